"""Files a second of tunelark.cluster.convert_many on a LocalCluster of 1, 2
and 4 worker processes against one tunelark-convert --out-dir call, on the
same FILES (default 100) sounds of 30 s; the MIDI files are compared.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/convert_many.py [build]

The sounds are made as bench/batch.sh makes them (sox, 8-bit mono WAV at
44.1 kHz, each started at another place). A cluster's start is timed apart
from its run.
"""

import filecmp
import os
import pathlib
import subprocess
import sys
import tempfile
import time

from distributed import Client, LocalCluster

from tunelark.cluster import convert_many



def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    converter = str(build / "cli" / "tunelark-convert")
    files = int(os.environ.get("FILES", "100"))
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "in").mkdir()
        base = str(work / "base.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "8", "-e", "unsigned-integer",
                        base, "synth", "30", "sine", "110/1760", "sine", "330", "pinknoise",
                        "remix", "1-3", "gain", "-n", "-3"], check=True)
        inputs = []
        for i in range(1, files + 1):
            name = str(work / "in" / ("s%03d.wav" % i))
            offset = "0.%03d" % i
            subprocess.run(["sox", base, name, "trim", offset, "0", offset], check=True)
            inputs.append(name)

        start = time.perf_counter()
        subprocess.run([converter, "--out-dir", str(work / "batch"), *inputs], check=True,
                       stderr=subprocess.DEVNULL)
        batch = time.perf_counter() - start
        print("%d files of 30 s, %d threads, load %.1f" % (files, os.cpu_count(), os.getloadavg()[0]))
        print("%-34s %6.2f s  %6.1f files/s" % ("tunelark-convert --out-dir", batch, files / batch))
        for workers in (1, 2, 4):
            start = time.perf_counter()
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                client.wait_for_workers(workers)
                started = time.perf_counter() - start
                out = work / ("dask%d" % workers)
                start = time.perf_counter()
                summary = convert_many(inputs, out, client=client, progress=False)
                run = time.perf_counter() - start
            assert summary.ok and len(summary.converted) == files
            same = filecmp.dircmp(work / "batch", out)
            assert not same.diff_files and not same.left_only and not same.right_only
            for name in same.common_files:
                assert (work / "batch" / name).read_bytes() == (out / name).read_bytes()
            print("%-34s %6.2f s  %6.1f files/s  (cluster start %.1f s)"
                  % ("convert_many, %d worker%s" % (workers, "s" * (workers > 1)), run, files / run,
                     started))


# Dask starts its worker processes anew from this file: only the main one runs.
if __name__ == "__main__":
    main()
