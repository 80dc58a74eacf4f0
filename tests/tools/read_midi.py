#!/usr/bin/python3
"""Reads a MIDI file with mido, a reader we did not write, and prints what it holds.

    read_midi.py FILE.mid

Prints one item a line, times in seconds:
    type 1
    division 480
    tempo 250000
    track LENGTH NAME            (NAME: the track's first text, "-" when none)
    note CHANNEL KEY VELOCITY START END   (END "-" while still sounding)
    aftertouch COUNT
A restating note-on on a sounding key continues its note. Exits 1 with a
message when mido cannot read the file.
"""
import sys

import mido


def seconds_per_tick(division, tempo):
    if division & 0x8000:  # SMPTE: -frames per second, ticks per frame
        frames = 256 - (division >> 8)
        return 1.0 / (frames * (division & 0xFF))
    return tempo / 1e6 / division


def main():
    try:
        midi = mido.MidiFile(sys.argv[1])
    except Exception as error:  # anything mido refuses is a broken file
        print(f"unreadable: {error}", file=sys.stderr)
        return 1
    division = midi.ticks_per_beat & 0xFFFF  # mido reads the field as signed
    tempo = 500000
    tracks, notes, aftertouch = [], [], 0
    for track in midi.tracks:
        for msg in track:
            if msg.type == "set_tempo":
                tempo = msg.tempo
    tick = seconds_per_tick(division, tempo)
    for track in midi.tracks:
        name, now, sounding = None, 0, {}
        for msg in track:
            now += msg.time
            if msg.type == "text" and name is None:
                name = msg.text
            elif msg.type == "note_on" and msg.velocity > 0:
                key = (msg.channel, msg.note)
                if key not in sounding:
                    sounding[key] = {"channel": msg.channel, "key": msg.note,
                                     "velocity": msg.velocity, "start": now * tick}
            elif msg.type == "note_off" or msg.type == "note_on":
                note = sounding.pop((msg.channel, msg.note), None)
                if note is not None:
                    note["end"] = f"{now * tick:.6f}"
                    notes.append(note)
            elif msg.type == "polytouch":
                aftertouch += 1
        for note in sounding.values():
            note["end"] = "-"
            notes.append(note)
        tracks.append({"name": name, "length": now * tick})
    notes.sort(key=lambda n: (n["start"], n["key"]))
    print(f"type {midi.type}")
    print(f"division {division}")
    print(f"tempo {tempo}")
    for track in tracks:
        print(f"track {track['length']:.6f} {track['name'] or '-'}")
    for n in notes:
        print(f"note {n['channel']} {n['key']} {n['velocity']} {n['start']:.6f} {n['end']}")
    print(f"aftertouch {aftertouch}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
