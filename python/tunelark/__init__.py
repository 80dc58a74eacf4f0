"""Tunelark turns a sound into a Standard MIDI File.

    >>> import tunelark
    >>> result = tunelark.convert("tune.wav")
    >>> result.notes["key"], result.notes["onset"]
    >>> result.write("tune.mid")

convert() takes a path or samples held in a numpy array and runs the same
analysis as tunelark-convert: midi_bytes is the file the converter writes for
the same input and options. Settings are those of the setup dialog and its
setup files. Errors are exceptions carrying the program's own message:
SoundError, SetupError, WriteError, ConversionError (all tunelark.Error).
tunelark.cluster converts collections on a Dask cluster.

The interpreter lock is released while a sound is measured, so Python threads
converting side by side use the cores; Ctrl-C stops a conversion on the main
thread (KeyboardInterrupt).
"""

from __future__ import annotations

import os
from typing import Optional, Union

import numpy as np

from ._engine import (
    Conversion,
    ConversionError,
    Error,
    Settings,
    SetupError,
    SoundError,
    WriteError,
)
from . import _engine

# Documented and pickled as tunelark.Conversion and tunelark.Settings.
Conversion.__module__ = Settings.__module__ = "tunelark"

__all__ = [
    "convert",
    "Conversion",
    "Settings",
    "Error",
    "SoundError",
    "SetupError",
    "WriteError",
    "ConversionError",
]

PathLike = Union[str, "os.PathLike[str]"]


def _settings_of(setup: Union[None, PathLike, Settings]) -> Settings:
    if setup is None:
        return Settings()
    if isinstance(setup, Settings):
        return setup
    if isinstance(setup, (str, os.PathLike)):
        return Settings.load(setup)
    raise TypeError("setup is a path to a setup file or a tunelark.Settings, not %r" % (setup,))


def convert(
    source: Union[PathLike, np.ndarray],
    *,
    rate: Optional[int] = None,
    setup: Union[None, PathLike, Settings] = None,
    analysis: str = "classic",
    any_format: bool = False,
    threads: Optional[int] = None,
) -> Conversion:
    """Converts a sound into MIDI, as tunelark-convert does.

    source: the path of a sound file, or its samples in a numpy array with
        their rate (samples a second). An 8-bit WAV file (and any_format
        False) is read as the converter reads it: 8-bit mono PCM only. With
        any_format every sound libsndfile reads is taken, its channels mixed
        to 8 bits as --any-format does. Arrays: uint8 mono samples are taken
        as they are; float samples (-1..1), int16, int32, and frames x
        channels arrays of any of these are mixed as --any-format mixes.
    setup: a setup file's path or a Settings; the start settings when None.
    analysis: "classic" (the program's own) or "refined".
    threads: the threads that measure this sound; None lets the engine choose.

    Returns a Conversion: notes, note_tuples, midi_bytes, notices, success,
    write(path). A sound in which nothing stands out gives success False with
    the notice "Silence or Chaos ???"; a sound without any note gives success
    True and no MIDI file. Raises SoundError (the sound cannot be read or does
    not suit), SetupError (the setup file cannot be loaded or its settings
    cannot be used), ConversionError (no memory), KeyboardInterrupt on Ctrl-C
    (its `conversion` holds what was found before the stop, success False, as
    the converter writes it).
    """
    settings = _settings_of(setup)
    if isinstance(source, (str, os.PathLike)):
        if rate is not None:
            raise ValueError("rate is for samples; a sound file has its own")
        return _engine.convert_file(os.fspath(source), settings, analysis, bool(any_format), threads)
    if isinstance(source, (bytes, bytearray)):
        raise TypeError("source is a path or a numpy array of samples, not bytes")
    if rate is None:
        raise ValueError("samples need their rate: convert(samples, rate=...)")
    return _engine.convert_samples(np.asarray(source), int(rate), settings, analysis, threads)
