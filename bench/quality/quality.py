#!/usr/bin/python3
"""How well tunelark-convert gets the notes right, on pieces whose notes are known.

Writes the pieces as MIDI files, renders them with fluidsynth and the FluidR3_GM
sound font, turns the sound into 8-bit mono at 11025 Hz with sox, converts it
with each analysis and prints onset F1, onset-and-offset F1 and frame F per
kind of piece and over all pieces.

    quality.py --convert build/cli/tunelark-convert [--analysis classic,refined]
               [--pieces NAME,...] [--work DIR] [--per-piece]
               [--floor ANALYSIS:ONSET:OFFSET:FRAME ...]

--floor makes it a check: the exit status is 1 when an analysis's mean scores
fall below the given figures. Exit status 77 when fluidsynth or the sound font
is missing, so that a test runner counts the check as skipped.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SAMPLE_RATE = 11025
SKIPPED = 77

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import pieces  # noqa: E402
    import score  # noqa: E402
except ImportError as missing:  # python3-mido or python3-mir-eval
    print(f"{missing.name} is missing: nothing measured")
    sys.exit(SKIPPED)
MANY_THREADS = max(2, os.cpu_count() or 2)

def render(piece_name, program, notes_score, work):
    """The piece as the converter reads it: 8-bit unsigned mono at 11025 Hz."""
    midi_path = os.path.join(work, piece_name + ".mid")
    full = os.path.join(work, piece_name + "-44k.wav")
    small = os.path.join(work, piece_name + ".wav")
    pieces.write_midi(notes_score, program, midi_path)
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-r", "44100", "-F", full, SOUND_FONT,
                    midi_path], check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    # Normalised to 1 dB under full scale, as a careful recording would be;
    # the dither is sox's repeatable one, so every run reads the same bytes.
    subprocess.run(["sox", "-R", "-q", full, "-b", "8", "-e", "unsigned-integer", small,
                    "channels", "1", "rate", str(SAMPLE_RATE), "norm", "-1"], check=True)
    os.remove(full)
    return small


def sound_seconds(wav_path):
    return (os.path.getsize(wav_path) - 44) / SAMPLE_RATE


def convert(tool, analysis, wav_path, out_path, threads=None):
    """Runs the converter; its seconds, or None when it gave no file."""
    if os.path.exists(out_path):
        os.remove(out_path)
    command = [tool]
    if analysis != "classic":
        command += ["--analysis", analysis]
    command += [wav_path, out_path]
    env = dict(os.environ)
    if threads is not None:
        env["TUNELARK_THREADS"] = str(threads)
    began = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True, env=env)
    spent = time.perf_counter() - began
    if result.returncode != 0 or not os.path.exists(out_path):
        sys.stderr.write(f"{analysis} on {os.path.basename(wav_path)}: exit "
                         f"{result.returncode} {result.stderr.strip()}\n")
        return None
    return spent


def same_file_on_threads(tool, analysis, wav_path, out_path, work):
    """True when as many threads as the machine has write the one-thread file."""
    other = os.path.join(work, "threads-" + os.path.basename(out_path))
    if convert(tool, analysis, wav_path, other, threads=MANY_THREADS) is None:
        return False
    with open(out_path, "rb") as a, open(other, "rb") as b:
        return a.read() == b.read()


def mean(values):
    return sum(values) / len(values) if values else 0.0


def print_table(analyses, results, kinds, per_piece):
    header = f"{'analysis':<30} {'pieces':<14} {'onset F1':>9} {'on+off F1':>10} {'frame F':>8}"
    print(header)
    print("-" * len(header))
    for analysis in analyses:
        rows = results[analysis]
        groups = [(k, [r for r in rows if r["kind"] == k]) for k in kinds]
        if per_piece:
            groups = [(r["name"], [r]) for r in rows]
        for label, group in groups + [("all", rows)]:
            if not group:
                continue
            print(f"{'Tunelark ' + analysis:<30} {label:<14} "
                  f"{mean([r['onset'] for r in group]):>9.2f} "
                  f"{mean([r['offset'] for r in group]):>10.2f} "
                  f"{mean([r['frame'] for r in group]):>8.2f}")


def print_speed(analyses, results):
    for analysis in analyses:
        rows = results[analysis]
        work = sum(r["seconds"] for r in rows)
        sound = sum(r["sound"] for r in rows)
        differing = [r["name"] for r in rows if not r["same"]]
        if sound > 0:
            print(f"Tunelark {analysis}: {work:.3f} s on one thread (the whole program, start to "
                  f"end) for {sound:.1f} s of sound, 1/{sound / max(work, 1e-9):.0f} of real "
                  f"time; the file on {MANY_THREADS} threads "
                  + ("the same for every piece" if not differing
                     else "DIFFERS for " + ", ".join(differing)))


def check_floors(floors, results):
    failed = False
    for floor in floors:
        analysis, *figures = floor.split(":")
        rows = results.get(analysis, [])
        for measure, least in zip(["onset", "offset", "frame"], map(float, figures)):
            got = mean([r[measure] for r in rows])
            if not rows or got < least:
                print(f"FAILED: {analysis} {measure} {got:.2f} is below {least:.2f}")
                failed = True
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--convert", required=True, help="the tunelark-convert program")
    parser.add_argument("--analysis", default="classic,refined")
    parser.add_argument("--pieces", default="", help="names of pieces, comma-separated")
    parser.add_argument("--work", help="folder for the files made (default: a temporary one)")
    parser.add_argument("--per-piece", action="store_true")
    parser.add_argument("--floor", action="append", default=[])
    args = parser.parse_args()

    if shutil.which("fluidsynth") is None or not os.path.exists(SOUND_FONT):
        print("fluidsynth or the FluidR3_GM sound font is missing: nothing measured")
        return SKIPPED
    warnings.simplefilter("ignore")  # mir_eval warns about empty frames
    analyses = [a for a in args.analysis.split(",") if a]
    wanted = {p for p in args.pieces.split(",") if p}
    chosen = [p for p in pieces.all_pieces() if not wanted or p[0] in wanted]
    work = args.work or tempfile.mkdtemp(prefix="tunelark-quality-")
    os.makedirs(work, exist_ok=True)
    results = {a: [] for a in analyses}
    try:
        for name, kind, _, program, notes_score in chosen:
            wav = render(name, program, notes_score, work)
            reference = pieces.reference_notes(notes_score)
            for analysis in analyses:
                out = os.path.join(work, f"{name}-{analysis}.mid")
                spent = convert(args.convert, analysis, wav, out, threads=1)
                found = score.read_notes(out) if spent is not None else []
                same = spent is not None and same_file_on_threads(args.convert, analysis, wav,
                                                                  out, work)
                figures = score.score(reference, found, score.hz_of_general_midi_key,
                                      score.hz_of_tunelark_key)
                figures.update(name=name, kind=kind, seconds=spent or 0.0,
                               sound=sound_seconds(wav), same=same)
                results[analysis].append(figures)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    kinds = list(dict.fromkeys(p[1] for p in chosen))
    print(f"{len(chosen)} pieces, {sum(len(p[4].notes) for p in chosen)} notes; "
          f"onsets within {score.ONSET_TOLERANCE * 1000:.0f} ms, pitch within "
          f"{score.PITCH_TOLERANCE:.0f} cents, offsets within max(150 ms, 20 % of the note), "
          f"frames every {score.FRAME_HOP * 1000:.0f} ms; means over the pieces")
    print_table(analyses, results, kinds, args.per_piece)
    print_speed(analyses, results)
    differing = any(not r["same"] for rows in results.values() for r in rows)
    return 1 if check_floors(args.floor, results) or differing else 0


if __name__ == "__main__":
    sys.exit(main())
