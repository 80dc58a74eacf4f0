"""Scoring transcriptions of real music: the usual figures and the errors behind them.

Besides mir_eval's onset F1 (at 150 and 50 ms), onset-and-offset F1 and frame
F, it counts what goes wrong: the upper notes of octaves and twelfths, notes
struck in chords of each size, bass notes, how many pieces a long note comes
out in, ghosts an octave or a twelfth above a real note, and how far the
onsets drift from the beginning of a whole piece to its end. A reference note
is found when an estimated note of its pitch (within 50 cents) starts within
150 ms of it.
"""

import numpy as np
import mir_eval

import score

CHORD_SECONDS = 0.050  # notes struck this close together make one chord
DOUBLING_SECONDS = 0.050  # an octave's two notes start this close together
SUSTAINED_SECONDS = 1.0  # a note at least this long is a sustained one
BASS_BELOW = 48  # General MIDI keys below this are bass notes (C3, 131 Hz)
DRIFT_SECONDS = 20.0  # the span at each end of a whole piece where drift is read
DRIFT_TOLERANCE = 0.300  # the wider match used to read drift


def _matches(ref_i, ref_p, est_i, est_p, tolerance=score.ONSET_TOLERANCE):
    if len(est_p) == 0 or len(ref_p) == 0:
        return []
    return mir_eval.transcription.match_notes(
        ref_i, ref_p, est_i, est_p, onset_tolerance=tolerance,
        pitch_tolerance=score.PITCH_TOLERANCE, offset_ratio=None)


def _onset_f(ref_i, ref_p, est_i, est_p, tolerance):
    if len(est_p) == 0:
        return 0.0
    return mir_eval.transcription.precision_recall_f1_overlap(
        ref_i, ref_p, est_i, est_p, onset_tolerance=tolerance,
        pitch_tolerance=score.PITCH_TOLERANCE, offset_ratio=None)[2]


def _general_midi_key(hz):
    return int(round(69 + 12 * np.log2(hz / 440.0)))


def _by_key(notes):
    table = {}
    for index, (start, end, key) in enumerate(notes):
        table.setdefault(key, []).append((start, end, index))
    return table


def _doubling_uppers(reference, interval):
    """Indexes of reference notes with a note `interval` keys below, struck with it."""
    table = _by_key(reference)
    return [i for i, (start, _, key) in enumerate(reference)
            if any(abs(s - start) <= DOUBLING_SECONDS for s, _, _ in table.get(key - interval, []))]


def _chord_sizes(reference):
    """The size of the chord each reference note is struck in (1 when alone)."""
    order = sorted(range(len(reference)), key=lambda i: reference[i][0])
    sizes = [1] * len(reference)
    group = []
    for i in order + [None]:
        if i is not None and group and reference[i][0] - reference[group[0]][0] <= CHORD_SECONDS:
            group.append(i)
            continue
        for j in group:
            sizes[j] = len({reference[g][2] for g in group})
        group = [i] if i is not None else []
    return sizes


def _fragments(reference, estimate):
    """For each sustained reference note found at all: the estimated notes it came out as.

    Both in General MIDI keys."""
    ref_table, est_table = _by_key(reference), _by_key(estimate)
    counts = []
    for start, end, key in reference:
        if end - start < SUSTAINED_SECONDS:
            continue
        if sum(1 for s, e, _ in ref_table[key] if s < end and e > start) > 1:
            continue  # the same key struck again while it sounds: not one long note
        pieces = sum(1 for s, _, _ in est_table.get(key, [])
                     if start - score.ONSET_TOLERANCE <= s < end)
        if pieces:
            counts.append(pieces)
    return counts


def _ghosts(reference, estimate, matched_est, interval):
    """Unmatched estimated notes `interval` keys above a reference note sounding then."""
    table = _by_key(reference)
    return sum(1 for j, (s, _, k) in enumerate(estimate) if j not in matched_est and any(
        start - score.ONSET_TOLERANCE <= s < end for start, end, _ in table.get(k - interval, [])))


def _drift(reference, estimate, ref_hz, est_hz):
    """Median onset error (estimate minus reference, s) near the start and near the end."""
    ref_i, ref_p = score._arrays(reference, ref_hz)
    est_i, est_p = score._arrays(estimate, est_hz)
    pairs = _matches(ref_i, ref_p, est_i, est_p, DRIFT_TOLERANCE)
    if not pairs:
        return None
    end = ref_i[:, 0].max()
    first = [est_i[j, 0] - ref_i[i, 0] for i, j in pairs if ref_i[i, 0] < DRIFT_SECONDS]
    last = [est_i[j, 0] - ref_i[i, 0] for i, j in pairs if ref_i[i, 0] > end - DRIFT_SECONDS]
    if not first or not last:
        return None
    return float(np.median(first)), float(np.median(last))


def score_real(reference, estimate, ref_hz, est_hz, whole):
    """Every figure of one transcription; counts are (found, of) pairs.

    Estimated notes above 5 kHz (aubionotes gives a few) are left out: mir_eval
    refuses them, and no reference note is that high."""
    estimate = [n for n in estimate if est_hz(n[2]) < 5000.0]
    ref_i, ref_p = score._arrays(reference, ref_hz)
    est_i, est_p = score._arrays(estimate, est_hz)
    figures = score.score(reference, estimate, ref_hz, est_hz)
    figures["onset50"] = _onset_f(ref_i, ref_p, est_i, est_p, 0.050)
    pairs = _matches(ref_i, ref_p, est_i, est_p)
    found = {i for i, _ in pairs}
    matched_est = {j for _, j in pairs}

    def count(indexes):
        return [sum(1 for i in indexes if i in found), len(indexes)]

    figures["octave_upper"] = count(sorted(set(_doubling_uppers(reference, 12))
                                           | set(_doubling_uppers(reference, 24))))
    figures["twelfth_upper"] = count(_doubling_uppers(reference, 19))
    sizes = _chord_sizes(reference)
    for size in range(1, 7):
        members = [i for i, n in enumerate(sizes) if min(n, 6) == size]
        figures[f"chord{size}"] = count(members)
    figures["bass"] = count([i for i, (_, _, k) in enumerate(reference) if k < BASS_BELOW])
    in_keys = [(s, e, _general_midi_key(est_hz(k))) for s, e, k in estimate]
    fragments = _fragments(reference, in_keys)
    figures["sustained"] = [sum(fragments), len(fragments)]
    figures["ghost12"] = [_ghosts(reference, in_keys, matched_est, 12), len(reference)]
    figures["ghost19"] = [_ghosts(reference, in_keys, matched_est, 19), len(reference)]
    figures["reference_notes"] = len(reference)
    figures["drift"] = _drift(reference, estimate, ref_hz, est_hz) if whole else None
    return figures
