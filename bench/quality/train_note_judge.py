#!/usr/bin/python3
"""Trains the refined analysis's note judge on the tune half of the real-music evaluation.

Converts every render of the tune half and of more pieces that neither half
uses (those also rendered by FluidR3_GM, as they are and with every voice
played by a held instrument, and by csound's GM bank; real_music.py's work
folder, renders missing there are made), and
an 8-bit copy of each at 11 025 Hz, with TUNELARK_NOTE_FEATURES set, so that
every note the finder proposes comes out with the features the judge weighs
(written by the converter itself, so they are the judge's to the last digit);
labels each note by whether a reference note of its pitch starts within 150 ms
of it, and by whether, where none does, one an octave lower does with no other
note proposed there; learns gradient-boosted trees over those features for
each (whether a note is kept, whether it is taken an octave lower), and, from
the notes that match a reference note, trees for how far the start should move
to meet it; and writes them as C++ into engine/refined/note_judge_model.cpp.
The test half is never read.

    train_note_judge.py --convert build/cli/tunelark-convert [--work DIR]
                        [--jobs N] [--folds] [--out FILE]

It first prints a digest of the sounds and of the notes it learns from, by
synthesizer, to tell where two machines' trees come to differ. --folds then
prints, for a few thresholds, the figures of the judge trained on three
quarters of the tune half's pieces and scored on the fourth (its renders
as they are, each dropped note that begins as a kept note of its key ends
continuing that note, as the judge does), each quarter in turn, and last with
the kept notes' starts moved as the judge moves them: that is how the
thresholds were chosen.

Needs python3-sklearn besides what real_music.py needs.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import math
import os
import random
import subprocess
import sys
import warnings

import mido
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import real_music  # noqa: E402
import real_pieces  # noqa: E402
import real_scoring  # noqa: E402
import score  # noqa: E402

THRESHOLD = 0.35  # a note is kept when the trees give it at least this chance
# ... and a note whose level at its peak, after the stronger overtone removal,
# stays under the threshold (that feature below 0: the finder heard it only
# because less of the notes below it was taken off) from this chance: such
# notes are more often an octave's ghost over a bright sound.
THRESHOLD_AFTER_STRONGER = 0.5
STRONGER = 53  # that feature's column
# ... and a key struck again by a smaller rise (that feature 1)
# from this chance: a flute's swell rises as little.
THRESHOLD_SOFT_RESTRIKE = 0.5
SOFT_RESTRIKE = 52


def kept_from(alone, chances, X, threshold=THRESHOLD):
    """Which notes the judge keeps, as NoteJudge does."""
    needed = np.where(X[:, STRONGER] < 0, max(threshold, THRESHOLD_AFTER_STRONGER), threshold)
    needed = np.where(X[:, SOFT_RESTRIKE] > 0, np.maximum(needed, THRESHOLD_SOFT_RESTRIKE), needed)
    return alone | (chances >= needed)

# A note is taken an octave lower (and kept) when the second trees give it at
# least this chance, and nothing else is proposed there near it: the 2nd
# harmonic of a note whose own first one is weak.
LOWER_FROM = 0.4
OCTAVE = 12
NEAR_LOWER = 0.15  # seconds: no note proposed an octave lower starting this near
LOWEST_KEY = 16  # the lowest note of the refined analysis's own map


# A kept note's start moves by what a third set of trees gives, at most this
# many seconds either way and never later than half the note's length: the
# starts of slow attacks (strings, pads, choirs) come out late, and the
# features tell them apart. A start moved into the last note written at its
# key ends that note there, as a key struck again does.
SHIFT_REACH = 0.15
SHORTEST = 0.01  # seconds: the shortest note the refined analysis writes


def shifted_start(start, end, shift, before):
    """Where a kept note starts once moved, as NoteJudge moves it; before is the
    last note written at its key, [start, end], whose end it may move earlier."""
    moved = max(start + min(max(shift, -SHIFT_REACH), SHIFT_REACH, (end - start) / 2), 0.0)
    if before is not None:
        if moved < before[1]:
            before[1] = max(moved, before[0] + SHORTEST)
        moved = max(moved, before[1])
    return moved


def free_below(notes):
    """Whether the key an octave under each note is free for it: no note
    proposed there starts within NEAR_LOWER of it or sounds while it does
    (touching counts), and the key is in the map."""
    free = np.ones(len(notes), bool)
    for i, (start, end, key, _) in enumerate(notes):
        there = notes[notes[:, 2] == key - OCTAVE]
        if key - OCTAVE < LOWEST_KEY or np.any((np.abs(there[:, 0] - start) <= NEAR_LOWER) |
                                               ((there[:, 0] <= end) & (there[:, 1] >= start))):
            free[i] = False
    return free


def lowered_from(free, lower_chances, threshold=LOWER_FROM):
    """Which notes the judge takes an octave lower, as NoteJudge does."""
    return free & (lower_chances >= threshold)

# Trees of up to 127 leaves, each leaf at least 40 notes: on the folds they
# told more notes apart than 31 leaves did, and both more and fewer notes a
# leaf did no better.
TREES, LEAVES, LEAST_IN_LEAF, RATE = 200, 127, 40, 0.1
# Besides the tune half, pieces of the same packages that neither half uses,
# 30 s of each from 20 s in, drums played: learnt from, never scored. (Three
# more of OpenTTD's songs are left out: fluidsynth rendered their excerpts
# without end. Of mma's examples, only songs of 50 s or more are taken: not its
# demonstrations of a single feature, nor a song's further versions.)
TRAINING_FILES = [
    ("openmsx", ["5432gone_redfarn.mid", "busy_schedule.mid", "careless_perc_redfarn.mid",
                 "flying_scotsman.mid", "mighty_giant_run.mid", "modern_motion.mid",
                 "moo_redfarn.mid", "no_work_song_redfarn.mid", "say_what_redfarn.mid",
                 "the_fast_route.mid", "ttsong_iii_imuh3.mid", "ttsong_iv_imuh3.mid",
                 "tttheme2.mid", "ultimate_run.mid", "wood_whistles.mid"]),
    ("blupi", ["music000.mid", "music002.mid", "music003.mid", "music006.mid", "music008.mid",
               "music009.mid"]),
    ("jam", ["ragtime/bethena.mid"]),
    ("mma", ["tutorial/fella2.mid", "aria/girl.mid", "aria/barb.mid", "aria/bossa.mid",
             "aria/when-or-where.mid", "plectrum/lullaby2.mid", "plectrum/mandala.mid",
             "plectrum/pldemo.mid", "midi-inc/frankie.mid",
             "midi-inc/mid2seq/shes-just-my-style.mid", "misc/grooves.mid"]),
]
TRAINING_PIECES = [
    real_pieces.Piece((os.path.splitext(os.path.basename(f))[0] + "_training", source, f,
                       "ensemble", 20, 30, None, True, "training"))
    for source, files in TRAINING_FILES for f in files]
# The further pieces are rendered by FluidR3_GM too, which the evaluation
# leaves to bench/quality's own pieces, so the judge knows one more kind of sound.
TRAINING_SYNTHS = dict(real_music.SYNTHS,
                       fluidr3=("fluidsynth", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                "fluidsynth FluidR3_GM"))
# And once more with every voice played by a held instrument of the orchestra
# (flute, violin, clarinet, oboe, cello, trumpet, by channel): their vibrato
# swells a held note as a key struck again does, which the piano and the
# ensembles of the evaluation seldom show the judge.
TRAINING_SYNTHS["fluidr3_winds"] = TRAINING_SYNTHS["fluidr3"]
# And by csound's GM bank, a kind of sound neither half is rendered with.
TRAINING_SYNTHS["csound"] = ("fluidsynth", "/usr/share/sounds/sf2/sf_GMbank.sf2",
                             "fluidsynth csound GM bank")
WIND_PROGRAMS = [73, 40, 71, 68, 42, 56]
DRUM_CHANNEL = 9
ALL_SOUND_OFF = 120
# Each render is learnt from as it is (16-bit, 44.1 kHz) and as the window
# program records (8-bit, this rate), whose noise the judge must know too.
SMALL_RATE = 11025


def matched_starts(reference, notes, shift=0):
    """(reference start, note index) for each note, taken `shift` keys away,
    that a reference note of its pitch starts within 150 ms of."""
    ref = [n for n in reference if n[1] > n[0]]
    ref_i, ref_p = score._arrays(ref, score.hz_of_general_midi_key)
    est_i, est_p = score._arrays([(s, max(e, s + 1e-3), k + shift) for s, e, k, _ in notes],
                                 score.hz_of_tunelark_key)
    return [(ref_i[r][0], e) for r, e in real_scoring._matches(ref_i, ref_p, est_i, est_p)]


def labels(reference, notes, shift=0):
    y = np.zeros(len(notes))
    for _, e in matched_starts(reference, notes, shift):
        y[e] = 1
    return y


def start_errors(reference, notes):
    """For each note, how much later the reference note it matches starts (NaN
    where it matches none): what the start should move by."""
    errors = np.full(len(notes), np.nan)
    for start, e in matched_starts(reference, notes):
        errors[e] = start - notes[e][0]
    return errors


def lower_labels(reference, notes, y, free):
    """1 for a note the reference has an octave lower and not at its own key,
    where that key is free for it."""
    return np.where((y == 0) & free, labels(reference, notes, -OCTAVE), 0)


def small_copy(wav, work):
    """The sound as the window program records it: 8-bit at 11 025 Hz."""
    out = os.path.join(work, "note-judge", "8-bit", os.path.basename(os.path.dirname(wav)),
                       os.path.basename(wav))
    if not os.path.exists(out):
        os.makedirs(os.path.dirname(out), exist_ok=True)
        subprocess.run(["sox", "-R", "-q", wav, "-r", str(SMALL_RATE), "-b", "8", out + ".tmp.wav"],
                       check=True)
        os.replace(out + ".tmp.wav", out)
    return out


# One render converted: the notes the finder proposes (start, end, key,
# velocity), whether each is kept for having nothing around it, their features
# and their labels.
Converted = collections.namedtuple("Converted",
                                   "piece reference notes alone X y small synth wav lower free")


def no_notes():
    return np.zeros((0, 4)), np.zeros(0, bool), np.zeros((0, 0)), np.zeros(0)


def no_lower():
    return np.zeros(0), np.zeros(0, bool)


def convert(job):
    program, piece, synth, wav, reference, work, small = job
    if small:
        try:
            wav = small_copy(wav, work)
        except subprocess.CalledProcessError:
            print(f"left out: no 8-bit copy of {wav}", file=sys.stderr)
            return Converted(piece, reference, *no_notes(), small, synth, wav, *no_lower())
    out = os.path.join(work, "note-judge", synth + ("-8-bit" if small else ""),
                       os.path.basename(wav)[:-4] + ".mid")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    features = out[:-4] + ".features"
    if os.path.exists(features):
        os.remove(features)
    env = dict(os.environ, TUNELARK_THREADS="1", TUNELARK_NOTE_FEATURES=features)
    env.pop("TUNELARK_NOTE_JUDGE", None)
    done = subprocess.run([program, "--any-format", "--analysis", "refined", "--force", wav, out],
                          env=env, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(features):
        print(f"left out: {wav} could not be converted", file=sys.stderr)
        return Converted(piece, reference, *no_notes(), small, synth, wav, *no_lower())
    rows = np.loadtxt(features, ndmin=2)
    if len(rows) == 0:
        return Converted(piece, reference, *no_notes(), small, synth, wav, *no_lower())
    notes = rows[:, :4]
    y, free = labels(reference, notes), free_below(notes)
    return Converted(piece, reference, notes, rows[:, 4] > 0, rows[:, 5:], y, small, synth, wav,
                     lower_labels(reference, notes, y, free), free)


# The keep and lowering trees weigh the features before the attack's shape;
# the start's trees weigh them all. With the shape, the keep trees told fewer
# notes apart on the folds (onset F1 0.8262 against 0.8268), while the start's
# trees put more of them within 50 ms (0.7891 against 0.7848).
JUDGED_FEATURES = 65
SHAPE_HOPS = 6  # kAttackShapeHops: the attack's shape ends the judge's features


def judged(X):
    """The features the keep and lowering trees weigh: the first ones, so that
    their indices are those of the judge's whole vector."""
    if X.shape[1] != JUDGED_FEATURES + SHAPE_HOPS:
        raise ValueError(f"the converter wrote {X.shape[1]} features a note, not "
                         f"{JUDGED_FEATURES + SHAPE_HOPS}: say here which the keep trees weigh")
    return X[:, :JUDGED_FEATURES]


def fit(rows, target="y"):
    from sklearn.ensemble import HistGradientBoostingClassifier
    rows = [r for r in rows if len(r.notes)]
    X = judged(np.concatenate([r.X for r in rows]))
    y = np.concatenate([getattr(r, target) for r in rows])
    return HistGradientBoostingClassifier(max_iter=TREES, learning_rate=RATE,
                                          max_leaf_nodes=LEAVES, min_samples_leaf=LEAST_IN_LEAF,
                                          random_state=0).fit(X, y)


def fit_shift(rows):
    """Trees that give how far a matched note's start should move."""
    from sklearn.ensemble import HistGradientBoostingRegressor
    rows = [r for r in rows if len(r.notes)]
    X = np.concatenate([r.X for r in rows])
    errors = np.concatenate([start_errors(r.reference, r.notes) for r in rows])
    matched = ~np.isnan(errors)
    return HistGradientBoostingRegressor(max_iter=TREES, learning_rate=RATE,
                                         max_leaf_nodes=LEAVES, min_samples_leaf=LEAST_IN_LEAF,
                                         random_state=0).fit(X[matched], errors[matched])


def judged_notes(notes, kept, lowered=None, shifts=None):
    """The notes the judge hands on: the kept ones, each going on through the
    dropped notes of its key that begin just as it ends, and the ones taken an
    octave lower, which go on through none. With shifts, each kept note's start
    moves as NoteJudge moves it."""
    out, last, written = [], {}, {}
    for i in np.argsort(notes[:, 0], kind="stable"):
        start, end, key, _ = notes[i]
        if lowered is not None and lowered[i]:
            out.append([start, end, key - OCTAVE])
            written[key - OCTAVE] = len(out) - 1
            last.pop(key, None)
        elif kept[i]:
            if shifts is not None:
                before = out[written[key]] if key in written else None
                start = shifted_start(start, end, shifts[i], before)
            out.append([start, end, key])
            last[key] = written[key] = len(out) - 1
        elif key in last and out[last[key]][1] == start:
            out[last[key]][1] = end
    return [tuple(n) for n in out]


def folds(rows):
    names = sorted({r.piece.name for r in rows if r.piece.half == "tune"})
    random.Random(0).shuffle(names)
    fold = {n: i % 4 for i, n in enumerate(names)}
    fold.update({r.piece.name: -1 for r in rows if r.piece.half != "tune"})
    chances = [np.zeros(0)] * len(rows)
    lower = [np.zeros(0)] * len(rows)
    shifts = [np.zeros(0)] * len(rows)
    for f in range(4):
        learnt = [r for r in rows if fold[r.piece.name] != f]
        model, lower_model, shift_model = fit(learnt), fit(learnt, "lower"), fit_shift(learnt)
        for i, r in enumerate(rows):
            if fold[r.piece.name] == f and len(r.notes):
                chances[i] = model.predict_proba(judged(r.X))[:, 1]
                lower[i] = lower_model.predict_proba(judged(r.X))[:, 1]
                shifts[i] = shift_model.predict(r.X)
    # Scored on the evaluation's own renders alone, not on the 8-bit copies.
    scored_rows = [(r, c, lc, sh) for r, c, lc, sh in zip(rows, chances, lower, shifts)
                   if not r.small and r.piece.half == "tune"]
    tries = [(t, 2.0, False) for t in (0.0, 0.2, 0.25, 0.3, 0.35, 0.4)] + \
        [(THRESHOLD, t, False) for t in (0.3, 0.4, 0.5, 0.6)] + [(THRESHOLD, LOWER_FROM, True)]
    for threshold, lower_from, shifted in tries:
        scored = [real_scoring.score_real(r.reference,
                                          judged_notes(r.notes,
                                                       kept_from(r.alone, c, r.X, threshold),
                                                       lowered_from(r.free, lc, lower_from),
                                                       sh if shifted else None),
                                          score.hz_of_general_midi_key, score.hz_of_tunelark_key,
                                          r.piece.whole) for r, c, lc, sh in scored_rows]
        whole = [s["onset"] for s, (r, *_) in zip(scored, scored_rows) if r.piece.whole]
        lowering = f", lower from {lower_from:.2f}" if lower_from <= 1 else ""
        lowering += ", starts moved" if shifted else ""
        print(f"threshold {threshold:.2f}{lowering}: " + " ".join(
            f"{k} {np.mean([s[k] for s in scored]):.4f}"
            for k in ("onset", "onset50", "offset", "frame")) + f" whole {np.mean(whole):.4f}")


def trees(model, name):
    """One model's trees as C++: one array of nodes, each tree's root in another,
    and the sum they start from. The trees are stored depth first, so a node's
    left child is the node after it and only the right one needs an index."""
    nodes, roots = [], []
    for (tree,) in model._predictors:
        roots.append(len(nodes))
        base = len(nodes)
        for i, n in enumerate(tree.nodes):
            if n["is_leaf"]:
                nodes.append(f"{{{float(n['value'])!r}, -1, 0}}")
            else:
                # The C++ walks to the next node for the left branch: a layout
                # other than sklearn's depth first one must not pass unseen.
                if int(n["left"]) != i + 1:
                    raise ValueError("a split's left branch is not the node after it")
                nodes.append(f"{{{float(n['num_threshold'])!r}, {int(n['feature_idx'])}, "
                             f"{base + int(n['right'])}}}")
    bias = float(np.ravel(model._baseline_prediction)[0])
    return ([f"constexpr Node k{name}Nodes[] = {{"] + [f"    {n}," for n in nodes] +
            ["};", f"constexpr int k{name}Roots[] = {{" + ", ".join(map(str, roots)) + "};",
             f"constexpr double k{name}Bias = {bias!r};"])


def cpp(model, lower_model, shift_model):
    """The three models' trees as C++."""
    def log_odds(chance):
        return math.log(chance / (1 - chance))
    lines = ["// Made by bench/quality/train_note_judge.py from the tune half of the real-music",
             "// evaluation; make it again rather than edit it.",
             '#include "engine/refined/note_judge_model.h"', "", "#include <algorithm>",
             "#include <cstddef>", "#include <iterator>", "",
             "namespace tunelark {", "", "namespace {", "",
             "// A split sends a note whose feature is at most its value to the node",
             "// after it, others to `right`; a leaf holds its value.",
             "struct Node {",
             "    double value;",
             "    int feature;  // -1 for a leaf",
             "    int right;",
             "};", "",
             "// clang-format off"]
    lines += trees(model, "Kept") + trees(lower_model, "Lower") + trees(shift_model, "Shift")
    lines += ["// clang-format on", "",
              f"constexpr double kKeptFrom = {log_odds(THRESHOLD)!r};  // the log odds of {THRESHOLD}",
              f"constexpr double kKeptAfterStrongerFrom = {log_odds(THRESHOLD_AFTER_STRONGER)!r};"
              f"  // of {THRESHOLD_AFTER_STRONGER}",
              f"constexpr double kKeptSoftRestrikeFrom = {log_odds(THRESHOLD_SOFT_RESTRIKE)!r};"
              f"  // of {THRESHOLD_SOFT_RESTRIKE}",
              f"constexpr double kLowerFrom = {log_odds(LOWER_FROM)!r};  // of {LOWER_FROM}", "",
              "// The node after `at` on the way to a leaf, or `at` itself at a leaf.",
              "int Next(const Node* nodes, int at, const double* features) {",
              "    const Node& n = nodes[at];",
              "    if (n.feature < 0) return at;",
              "    return features[n.feature] <= n.value ? at + 1 : n.right;",
              "}", "",
              "// The trees' sum for a note's features: for a yes or no, the log odds of",
              "// their answer. Four trees are walked side by side, as each step waits for",
              "// a node from memory and the four waits overlap; their leaves are still",
              "// added one tree after the other, so the sum is the same.",
              "template <std::size_t kTrees>",
              "double Sum(const Node* nodes, const int (&roots)[kTrees], double bias,",
              "           const double* features) {",
              "    double sum = bias;",
              "    std::size_t t = 0;",
              "    for (; t + 4 <= kTrees; t += 4) {",
              "        int a = roots[t], b = roots[t + 1], c = roots[t + 2], d = roots[t + 3];",
              "        while (nodes[a].feature >= 0 || nodes[b].feature >= 0 || nodes[c].feature >= 0 ||",
              "               nodes[d].feature >= 0) {",
              "            a = Next(nodes, a, features);",
              "            b = Next(nodes, b, features);",
              "            c = Next(nodes, c, features);",
              "            d = Next(nodes, d, features);",
              "        }",
              "        sum += nodes[a].value;",
              "        sum += nodes[b].value;",
              "        sum += nodes[c].value;",
              "        sum += nodes[d].value;",
              "    }",
              "    for (; t < kTrees; ++t) {",
              "        int at = roots[t];",
              "        while (nodes[at].feature >= 0)",
              "            at = Next(nodes, at, features);",
              "        sum += nodes[at].value;",
              "    }",
              "    return sum;",
              "}", "",
              "}  // namespace", "",
              "bool NoteJudgeKeeps(const double* features, bool onlyAfterWeakerRemoval,",
              "                    bool softRestrike) {",
              "    double needed = onlyAfterWeakerRemoval ? kKeptAfterStrongerFrom : kKeptFrom;",
              "    if (softRestrike) needed = std::max(needed, kKeptSoftRestrikeFrom);",
              "    return Sum(kKeptNodes, kKeptRoots, kKeptBias, features) >= needed;",
              "}", "",
              "bool NoteIsAnOctaveLower(const double* features) {",
              "    return Sum(kLowerNodes, kLowerRoots, kLowerBias, features) >= kLowerFrom;",
              "}", "",
              f"const double kNoteStartShiftReach = {SHIFT_REACH!r};", "",
              "double NoteStartShift(const double* features) {",
              "    const double shift = Sum(kShiftNodes, kShiftRoots, kShiftBias, features);",
              "    return std::clamp(shift, -kNoteStartShiftReach, kNoteStartShiftReach);",
              "}", "",
              "static_assert(std::size(kKeptRoots) > 0 && std::size(kLowerRoots) > 0 &&",
              "              std::size(kShiftRoots) > 0);", "",
              "}  // namespace tunelark", ""]
    return "\n".join(lines)


def winds_copy(midi, work):
    """The piece with each pitched channel's program set to a held instrument."""
    out = os.path.join(work, "note-judge", "winds", os.path.basename(midi))
    source = mido.MidiFile(midi)
    track = mido.MidiTrack()
    channels = sorted({m.channel for t in source.tracks for m in t
                       if m.type == "note_on" and m.channel != DRUM_CHANNEL})
    for c in channels:
        track.append(mido.Message("program_change", channel=c,
                                  program=WIND_PROGRAMS[c % len(WIND_PROGRAMS)], time=0))
    carried = 0  # the delta times of the messages left out
    for m in mido.merge_tracks(source.tracks):
        if (m.type == "program_change" and m.channel != DRUM_CHANNEL) or m.type == "end_of_track":
            carried += m.time
            continue
        track.append(m.copy(time=m.time + carried))
        carried = 0
    # Some of FluidR3_GM's held sounds never die away after their note-off,
    # and fluidsynth renders for as long as a sound is heard.
    for c in channels:
        track.append(mido.Message("control_change", channel=c, control=ALL_SOUND_OFF, value=0,
                                  time=carried))
        carried = 0
    track.append(mido.MetaMessage("end_of_track", time=0))
    written = mido.MidiFile(ticks_per_beat=source.ticks_per_beat)
    written.tracks.append(track)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    written.save(out + ".tmp")
    os.replace(out + ".tmp", out)
    return out


def render_to_learn(midi, synth, work):
    if synth == "fluidr3_winds":
        midi = winds_copy(midi, work)
    return real_music.render(midi, synth, work, TRAINING_SYNTHS)


def convert_all(program, work, jobs):
    """Every render to learn from converted, each as it is and as an 8-bit copy."""
    folders = real_pieces.fetch_sources(work)
    chosen = [p for p in real_pieces.all_pieces() if p.half == "tune"] + TRAINING_PIECES
    excerpts = {p.name: real_pieces.excerpt(p, folders, work) for p in chosen}
    # A training piece shorter than its excerpt's start has nothing to learn from.
    chosen = [p for p in chosen if excerpts[p.name][1]]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        items = [(program, p, s,
                 pool.submit(render_to_learn, excerpts[p.name][0], s, work),
                 excerpts[p.name][1], work) for p in chosen for s in TRAINING_SYNTHS
                if s in real_music.SYNTHS or p.half == "training"]
        rows = list(pool.map(convert, [j[:3] + (j[3].result(),) + j[4:] + (small,)
                                       for j in items for small in (False, True)]))
    return rows


def print_digests(rows):
    """A digest of the sounds and of the notes learnt from, by synthesizer: where
    two machines learn different trees, the first that differs says where."""
    groups = collections.defaultdict(list)
    for r in sorted(rows, key=lambda r: (r.synth, r.small, r.wav)):
        groups[r.synth + (" 8-bit" if r.small else "")].append(r)
    print("learnt from                 sounds        notes         count")
    for name, group in sorted(groups.items()):
        sounds, notes = hashlib.sha1(), hashlib.sha1()
        for r in group:
            sounds.update(real_music.digest(r.wav).encode())
            for a in (r.notes, r.X, r.y):
                notes.update(np.ascontiguousarray(a, dtype=np.float64).tobytes())
        print(f"{name:<27} {sounds.hexdigest()[:12]}  {notes.hexdigest()[:12]}  "
              f"{sum(len(r.notes) for r in group):>6}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--convert", required=True)
    parser.add_argument("--work", default=os.path.join(HERE, "..", "..", "build",
                                                       "quality-real"))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--folds", action="store_true")
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "engine", "refined",
                                                      "note_judge_model.cpp"))
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    work = os.path.abspath(args.work)
    rows = convert_all(os.path.abspath(args.convert), work, args.jobs)
    print_digests(rows)
    if args.folds:
        folds(rows)
    model, lower_model, shift_model = fit(rows), fit(rows, "lower"), fit_shift(rows)
    with open(args.out + ".tmp", "w") as f:
        f.write(cpp(model, lower_model, shift_model))
    os.replace(args.out + ".tmp", args.out)
    print(f"{sum(len(r.notes) for r in rows)} notes; wrote {args.out}")


if __name__ == "__main__":
    main()
