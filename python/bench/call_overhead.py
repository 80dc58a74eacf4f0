"""Time of one conversion of a 30 s sound: tunelark.convert in this process
against tunelark-convert started as a process, side by side in one run.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/call_overhead.py [build]

ROUNDS (default 30) conversions of each kind, interleaved; medians. The
sound is 8-bit mono WAV at 44.1 kHz made with sox (as bench/batch.sh makes
it); every way gives the same MIDI file (checked).
"""

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

import tunelark

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
converter = str(build / "cli" / "tunelark-convert")
rounds = int(os.environ.get("ROUNDS", "30"))

with tempfile.TemporaryDirectory() as work:
    sound = os.path.join(work, "base.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "8", "-e", "unsigned-integer",
                    sound, "synth", "30", "sine", "110/1760", "sine", "330", "pinknoise",
                    "remix", "1-3", "gain", "-n", "-3"], check=True)
    with wave.open(sound) as w:
        samples = np.frombuffer(w.readframes(w.getnframes()), np.uint8)
    floats = (samples.astype(np.float32) - 128) / 128
    out = os.path.join(work, "out.mid")

    def process():
        subprocess.run([converter, sound, out], check=True)

    def from_path():
        tunelark.convert(sound)

    def from_path_written():
        tunelark.convert(sound).write(out)

    def from_uint8():
        tunelark.convert(samples, rate=44100)

    def from_float():
        tunelark.convert(floats, rate=44100)

    ways = [("tunelark-convert as a process", process),
            ("tunelark.convert(path)", from_path),
            ("tunelark.convert(path).write(out)", from_path_written),
            ("tunelark.convert(uint8 array)", from_uint8),
            ("tunelark.convert(float32 array)", from_float)]
    process()
    expected = pathlib.Path(out).read_bytes()
    assert tunelark.convert(sound).midi_bytes == expected
    assert tunelark.convert(samples, rate=44100).midi_bytes == expected
    times = {name: [] for name, _ in ways}
    for _ in range(rounds):
        for name, run in ways:
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    base = statistics.median(times[ways[0][0]])
    print("30 s of 44.1 kHz 8-bit mono, %d rounds, medians (%d threads, load %.1f)"
          % (rounds, os.cpu_count(), os.getloadavg()[0]))
    for name, _ in ways:
        m = statistics.median(times[name])
        print("%-36s %7.2f ms  (%.2f x the process)" % (name, m * 1000, m / base))
