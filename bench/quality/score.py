"""Reading the notes of a MIDI file and scoring them against the known notes.

Tunelark writes the note index as the key (440 Hz is key 57), twelve below
General MIDI (440 Hz is key 69); each side is turned into hertz with its own
rule before anything is compared.
"""

import mido
import numpy as np
import mir_eval

ONSET_TOLERANCE = 0.150  # s
PITCH_TOLERANCE = 50.0  # cents
OFFSET_RATIO = 0.2  # of the note's length
OFFSET_MIN_TOLERANCE = 0.150  # s
FRAME_HOP = 0.010  # s


def hz_of_general_midi_key(key):
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


def hz_of_tunelark_key(key):
    return 440.0 * 2.0 ** ((key - 57) / 12.0)


def _seconds_per_tick(midi, tempo):
    division = midi.ticks_per_beat
    if division & 0x8000:  # SMPTE: frames per second and ticks per frame
        frames = 256 - (division >> 8)
        return 1.0 / (frames * (division & 0xFF))
    return tempo / 1e6 / division


def read_notes(path):
    """(start s, end s, key) of every note in the file, all tracks together.

    A note-on for a key that is already sounding ends the earlier note and
    starts a new one, as a synthesizer strikes the key again; aftertouch
    changes nothing. Notes still sounding at the end of the file end there.
    """
    return [note[:3] for note in read_notes_with_velocity(path)]


def read_notes_with_velocity(path):
    """(start s, end s, key, velocity) of every note in the file, as read_notes reads them."""
    midi = mido.MidiFile(path)
    timed = []
    for track in midi.tracks:
        tick = 0
        for order, message in enumerate(track):
            tick += message.time
            timed.append((tick, order, message))
    timed.sort(key=lambda e: (e[0], e[1]))
    tempo, seconds, last_tick = 500000, 0.0, 0
    sounding, notes = {}, []
    for tick, _, message in timed:
        seconds += (tick - last_tick) * _seconds_per_tick(midi, tempo)
        last_tick = tick
        if message.type == "set_tempo":
            tempo = message.tempo
            continue
        if message.type not in ("note_on", "note_off"):
            continue
        key = (getattr(message, "channel", 0), message.note)
        if key in sounding:
            start, velocity = sounding.pop(key)
            notes.append((start, seconds, message.note, velocity))
        if message.type == "note_on" and message.velocity > 0:
            sounding[key] = (seconds, message.velocity)
    for (channel, note), (start, velocity) in sounding.items():
        notes.append((start, seconds, note, velocity))
    return sorted(notes)


def _arrays(notes, hz_of_key):
    if not notes:
        return np.zeros((0, 2)), np.zeros(0)
    intervals = np.array([[s, max(e, s + 1e-3)] for s, e, _ in notes])
    pitches = np.array([hz_of_key(k) for _, _, k in notes])
    return intervals, pitches


def _frames(intervals, pitches, times):
    frames = [[] for _ in times]
    for (start, end), hz in zip(intervals, pitches):
        first = int(np.ceil(start / FRAME_HOP - 1e-9))
        last = int(np.floor(end / FRAME_HOP - 1e-9))
        for i in range(max(first, 0), min(last, len(times) - 1) + 1):
            frames[i].append(hz)
    return [np.array(f) for f in frames]


def _f(p, r):
    return 0.0 if p + r == 0 else 2 * p * r / (p + r)


def score(reference, estimate, hz_of_reference_key, hz_of_estimate_key):
    """Onset F1, onset-and-offset F1 and frame F of estimate against reference."""
    ref_i, ref_p = _arrays(reference, hz_of_reference_key)
    est_i, est_p = _arrays(estimate, hz_of_estimate_key)
    if len(est_p) == 0:
        return {"onset": 0.0, "offset": 0.0, "frame": 0.0, "notes": 0}
    _, _, onset_f, _ = mir_eval.transcription.precision_recall_f1_overlap(
        ref_i, ref_p, est_i, est_p, onset_tolerance=ONSET_TOLERANCE,
        pitch_tolerance=PITCH_TOLERANCE, offset_ratio=None)
    _, _, offset_f, _ = mir_eval.transcription.precision_recall_f1_overlap(
        ref_i, ref_p, est_i, est_p, onset_tolerance=ONSET_TOLERANCE,
        pitch_tolerance=PITCH_TOLERANCE, offset_ratio=OFFSET_RATIO,
        offset_min_tolerance=OFFSET_MIN_TOLERANCE)
    end = max(ref_i[:, 1].max(), est_i[:, 1].max())
    times = np.arange(0.0, end + FRAME_HOP, FRAME_HOP)
    frame = mir_eval.multipitch.evaluate(times, _frames(ref_i, ref_p, times), times,
                                         _frames(est_i, est_p, times))
    return {"onset": onset_f, "offset": offset_f,
            "frame": _f(frame["Precision"], frame["Recall"]), "notes": len(est_p)}
