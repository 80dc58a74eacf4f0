"""Fixtures of the module's tests: sounds made here, and the converter to
compare with (TUNELARK_CONVERT, set by CTest; else the one in ./build)."""

import os
import pathlib
import struct
import subprocess
import wave

import numpy as np
import pytest

HERE = pathlib.Path(__file__).resolve().parent


def converter_path():
    given = os.environ.get("TUNELARK_CONVERT")
    if given:
        return given
    return str(HERE.parents[1] / "build" / "cli" / "tunelark-convert")


def tones(seconds, rate, pieces=((440, 0.6), (880, 0.4)), seed=0, noise=0.01):
    """A float sound in -1..1: the tones one after the other, a little noise."""
    rng = np.random.default_rng(seed)
    parts = []
    for hz, level in pieces:
        t = np.arange(int(seconds * rate / len(pieces))) / rate
        parts.append(level * np.sin(2 * np.pi * hz * t))
    sound = np.concatenate(parts)
    return np.clip(sound + noise * rng.standard_normal(sound.size), -1, 1)


def eight_bit(sound):
    """What --any-format makes of float samples, for a mono 8-bit WAV."""
    return np.clip(np.floor(sound * 128 + 0.5) + 128, 0, 255).astype(np.uint8)


def write_wav(path, samples, rate):
    samples = np.asarray(samples)
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(samples.dtype.itemsize)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())
    return str(path)


def write_float_wav(path, samples, rate):
    """A 32-bit float WAV file (format 3), frames x channels or mono."""
    samples = np.asarray(samples, np.float32)
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    data = samples.astype("<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)
    return str(path)


def run_converter(*args):
    """(exit status, MIDI bytes or None, stderr lines) of tunelark-convert ARGS... OUT."""
    return subprocess.run([converter_path(), *args], capture_output=True, text=True)


def converter_output(tmp_path, *args):
    out = tmp_path / ("cli-%d.mid" % len(list(tmp_path.iterdir())))
    done = run_converter(*args, str(out))
    data = out.read_bytes() if out.exists() else None
    # The converter follows its notices with explanation lines of its own
    # ("tunelark-convert: FILE: ..."); the module reports the notices.
    lines = [l for l in done.stderr.splitlines() if not l.startswith("tunelark-convert: ")]
    return done.returncode, data, lines


@pytest.fixture(scope="session")
def converter():
    path = converter_path()
    if not os.access(path, os.X_OK):
        pytest.skip("tunelark-convert is not built")
    return path
