"""Conversions on Python threads side by side, and Ctrl-C."""

import subprocess
import sys
import textwrap
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import tunelark
from conftest import tones

RATE = 22050


def test_threads_side_by_side_give_each_its_own_file():
    sounds = [tones(4, RATE, ((220 * (1 + i % 5), 0.5), (330 + 40 * i, 0.4)), seed=i)
              for i in range(12)]
    kinds = ["classic", "refined"]
    alone = [tunelark.convert(s, rate=RATE, analysis=kinds[i % 2], threads=1 + i % 3).midi_bytes
             for i, s in enumerate(sounds)]
    with ThreadPoolExecutor(max_workers=6) as pool:
        together = list(pool.map(
            lambda i: tunelark.convert(sounds[i], rate=RATE, analysis=kinds[i % 2],
                                       threads=1 + i % 3).midi_bytes, range(len(sounds))))
    assert together == alone
    assert len(set(alone)) == len(alone)


def test_the_interpreter_runs_on_while_a_sound_is_measured():
    sound = (tones(300, 44100, ((440, 0.5),)) * 127 + 128).astype(np.uint8)
    done = threading.Event()
    spins = 0

    def convert():
        tunelark.convert(sound, rate=44100, analysis="refined", threads=1)
        done.set()

    worker = threading.Thread(target=convert)
    worker.start()
    while not done.is_set():
        spins += 1
    worker.join()
    # With the lock held through the measuring, this loop would not have turned
    # until the conversion's end.
    assert spins > 1000


CTRL_C = textwrap.dedent("""
    import os, signal, threading, time
    import numpy as np
    import tunelark
    rate = 44100
    sound = np.full(rate * 60 * 30, 128, np.uint8)
    sound[::50] = 200  # something to measure everywhere
    started = time.monotonic()
    threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
    try:
        tunelark.convert(sound, rate=rate, analysis="refined", threads=1)
    except KeyboardInterrupt as stop:
        found = stop.conversion
        # A stop before the first note also says that there is none, as the converter does.
        assert not found.success and found.notices[0] == "Stop the analysis ?", found.notices
        print("stopped after %.1f s" % (time.monotonic() - started))
    else:
        print("not stopped")
""")


def test_ctrl_c_stops_a_conversion_on_the_main_thread():
    done = subprocess.run([sys.executable, "-c", CTRL_C], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("stopped after"), done.stdout + done.stderr
