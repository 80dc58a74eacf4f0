"""The quality pieces: short pieces with known notes, written as MIDI files.

Five kinds (a melody with soft notes, repeated notes, chords of two and three
notes, fast sixteenth runs, a bass under a melody), each played on two
instruments (piano, flute). Every note is given in General MIDI keys (69 is
440 Hz) with its start and end in seconds, so the same list is both what the
synthesizer plays and the reference the scorer compares against.
"""

import mido

TICKS_PER_BEAT = 480
INSTRUMENTS = {"piano": 0, "flute": 73}  # General MIDI programs
TAIL_SECONDS = 1.5  # silence after the last note, so that the sound can die away


class Note:
    def __init__(self, key, start, end, velocity):
        self.key, self.start, self.end, self.velocity = key, start, end, velocity


class Score:
    """Notes laid out in beats at one tempo."""

    def __init__(self, bpm):
        self.bpm = bpm
        self.notes = []

    def seconds(self, beats):
        return beats * 60.0 / self.bpm

    def add(self, key, beat, length, velocity, articulation=0.9):
        start = self.seconds(beat)
        end = self.seconds(beat + length * articulation)
        self.notes.append(Note(key, start, end, velocity))


def melody_soft():
    # Phrases alternate between loud and soft; the soft ones follow loud ones
    # at once, as a player would echo a phrase.
    s = Score(90)
    phrase = [(67, 1), (69, 0.5), (71, 0.5), (72, 1), (74, 1), (72, 0.5), (71, 0.5), (69, 2),
              (71, 1), (72, 1), (76, 1.5), (74, 0.5), (72, 2)]
    velocities = [100, 45, 90, 38]
    beat = 0.0
    for i, v in enumerate(velocities):
        shift = [0, 0, -5, 2][i]
        for key, length in phrase:
            s.add(key + shift, beat, length, v + (7 if length >= 1.5 else 0), 0.92)
            beat += length
    return s


def repeated_notes():
    # The same key struck again and again: in eighths, in quarters and in
    # triplets, with short gaps between the strokes.
    s = Score(100)
    beat = 0.0
    for key, count, length in [(64, 8, 0.5), (67, 4, 1), (72, 6, 0.5), (60, 6, 2 / 3),
                               (69, 8, 0.5), (65, 4, 1), (71, 6, 2 / 3), (64, 4, 1)]:
        for i in range(count):
            s.add(key, beat, length, 96 - 6 * (i % 2), 0.8)
            beat += length
    return s


def chords():
    # Close chords in the middle of the keyboard: thirds, sixths, fifths and
    # triads in their three positions.
    s = Score(80)
    progression = [
        ((60, 64, 67), 2), ((62, 65, 69), 2), ((64, 67, 72), 2), ((65, 69, 72), 2),
        ((67, 71), 1), ((65, 69), 1), ((64, 67), 2), ((62, 67, 71), 2), ((60, 64, 69), 2),
        ((69, 72), 1), ((67, 71), 1), ((65, 72), 2), ((64, 67, 72), 2), ((62, 65, 71), 2),
        ((60, 67), 2), ((64, 68, 71), 2), ((60, 64, 67), 4),
    ]
    beat = 0.0
    for keys, length in progression:
        for j, key in enumerate(keys):
            s.add(key, beat, length, 88 - 8 * j, 0.9)
        beat += length
    return s


def sixteenth_runs():
    # Scales and broken chords in sixteenths (150 ms a note), legato.
    s = Score(100)
    c_major = [60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84]
    up = c_major[:9]
    down = list(reversed(c_major[6:15]))
    broken = [60, 64, 67, 72, 76, 72, 67, 64]
    g_broken = [59, 62, 67, 71, 74, 71, 67, 62]
    lines = [up[:8], up[1:9], down[:8], down[1:9], broken, g_broken, broken, up[:8],
             [72, 71, 69, 67, 65, 64, 62, 60]]
    beat = 0.0
    for line in lines:
        for key in line:
            s.add(key, beat, 0.25, 92, 0.95)
            beat += 0.25
    s.add(60, beat, 2, 92, 0.9)
    return s


def bass_and_melody():
    # A bass in half notes and quarters under a melody in quarters and eighths,
    # the bass softer than the tune, as it is usually played.
    s = Score(90)
    bass = [(48, 2), (55, 2), (57, 2), (52, 2), (53, 2), (48, 2), (53, 1), (55, 1), (48, 2),
            (50, 2), (55, 2), (52, 2), (57, 2), (53, 2), (55, 2), (48, 4)]
    melody = [(76, 1), (74, 0.5), (72, 0.5), (74, 1), (76, 1), (77, 1), (76, 1), (74, 2),
              (72, 1), (71, 0.5), (72, 0.5), (74, 1), (79, 1), (77, 1), (76, 1), (74, 2),
              (74, 1), (76, 0.5), (77, 0.5), (79, 1), (76, 1), (72, 1), (74, 1), (76, 2),
              (77, 1), (76, 1), (74, 1), (71, 1), (72, 4)]
    for voice, velocity, articulation in [(bass, 70, 0.95), (melody, 95, 0.9)]:
        beat = 0.0
        for key, length in voice:
            s.add(key, beat, length, velocity, articulation)
            beat += length
    return s


KINDS = {
    "melody_soft": melody_soft,
    "repeated": repeated_notes,
    "chords": chords,
    "runs": sixteenth_runs,
    "bass_melody": bass_and_melody,
}


def all_pieces():
    """(name, kind, instrument, program, notes) for every piece, in a fixed order."""
    pieces = []
    for kind, make in KINDS.items():
        for instrument, program in INSTRUMENTS.items():
            score = make()
            pieces.append((f"{kind}_{instrument}", kind, instrument, program, score))
    return pieces


def write_midi(score, program, path):
    """One track: the tempo, the program, the notes; the end of track after the tail."""
    tempo = mido.bpm2tempo(score.bpm)
    events = []
    for n in score.notes:
        events.append((n.start, 1, mido.Message("note_on", note=n.key, velocity=n.velocity)))
        events.append((n.end, 0, mido.Message("note_off", note=n.key, velocity=0)))
    events.sort(key=lambda e: (e[0], e[1], e[2].note))  # offs before ons at the same time
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=tempo, time=0))
    track.append(mido.Message("program_change", program=program, time=0))
    now = 0
    for seconds, _, message in events:
        tick = round(mido.second2tick(seconds, TICKS_PER_BEAT, tempo))
        track.append(message.copy(time=tick - now))
        now = tick
    end = round(mido.second2tick(max(n.end for n in score.notes) + TAIL_SECONDS,
                                 TICKS_PER_BEAT, tempo))
    track.append(mido.MetaMessage("end_of_track", time=end - now))
    midi = mido.MidiFile(ticks_per_beat=TICKS_PER_BEAT)
    midi.tracks.append(track)
    midi.save(path)


def reference_notes(score):
    """The notes as the scorer reads them: (start s, end s, key in General MIDI)."""
    tempo = mido.bpm2tempo(score.bpm)

    def on_grid(seconds):  # the times the MIDI file really holds
        return mido.tick2second(round(mido.second2tick(seconds, TICKS_PER_BEAT, tempo)),
                                TICKS_PER_BEAT, tempo)

    return [(on_grid(n.start), on_grid(n.end), n.key) for n in score.notes]
