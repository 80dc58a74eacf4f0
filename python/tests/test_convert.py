"""tunelark.convert against tunelark-convert: the same bytes and notices."""

import io

import mido
import numpy as np
import pytest

import tunelark
from conftest import converter_output, eight_bit, tones, write_float_wav, write_wav

RATE = 11025


@pytest.fixture(scope="module")
def sounds(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sounds")
    mono = tones(3, RATE)
    stereo = np.stack([mono, tones(3, RATE, ((330, 0.5), (660, 0.5)), seed=1)], axis=1)
    stereo16 = np.round(stereo * 32767).astype(np.int16)
    return {
        "mono": mono,
        "stereo16": stereo16,
        "mono8.wav": write_wav(folder / "mono8.wav", eight_bit(mono), RATE),
        "stereo16.wav": write_wav(folder / "stereo16.wav", stereo16, RATE),
    }


def notes_as_mido_reads_them(data):
    """(onset, offset, key, velocity, channel) from mido's own reading."""
    notes, sounding, seconds = [], {}, 0.0
    for message in mido.MidiFile(file=io.BytesIO(data)):
        seconds += message.time
        key = (getattr(message, "channel", None), getattr(message, "note", None))
        if message.type == "note_on" and key not in sounding:
            sounding[key] = (seconds, message.velocity)
        elif message.type == "note_off":
            onset, velocity = sounding.pop(key)
            notes.append((onset, seconds, message.note, velocity, message.channel))
    assert not sounding
    return sorted(notes)


CASES = [
    # (name, convert() arguments, converter arguments)
    ("8-bit WAV", lambda s: (s["mono8.wav"], {}), lambda s: [s["mono8.wav"]]),
    ("uint8 samples", lambda s: (eight_bit(s["mono"]), {"rate": RATE}), lambda s: [s["mono8.wav"]]),
    ("float samples", lambda s: (s["mono"], {"rate": RATE}), lambda s: [s["mono8.wav"]]),
    ("float32 samples", lambda s: (s["mono"].astype(np.float32), {"rate": RATE}),
     lambda s: [s["mono8.wav"]]),
    ("refined", lambda s: (s["mono8.wav"], {"analysis": "refined"}),
     lambda s: ["--analysis", "refined", s["mono8.wav"]]),
    ("16-bit stereo WAV, any format", lambda s: (s["stereo16.wav"], {"any_format": True}),
     lambda s: ["--any-format", s["stereo16.wav"]]),
    ("int16 frames x channels", lambda s: (s["stereo16"], {"rate": RATE}),
     lambda s: ["--any-format", s["stereo16.wav"]]),
    ("float frames x channels", lambda s: (s["stereo16"] / 32768.0, {"rate": RATE}),
     lambda s: ["--any-format", s["stereo16.wav"]]),
    ("refined, frames x channels",
     lambda s: (s["stereo16"], {"rate": RATE, "analysis": "refined", "threads": 2}),
     lambda s: ["--analysis", "refined", "--any-format", s["stereo16.wav"]]),
]


@pytest.mark.parametrize("name,ours,theirs", CASES, ids=[c[0] for c in CASES])
def test_gives_the_converters_file(sounds, tmp_path, converter, name, ours, theirs):
    source, options = ours(sounds)
    result = tunelark.convert(source, **options)
    status, data, lines = converter_output(tmp_path, *theirs(sounds))
    assert status == 0 and data
    assert result.success
    assert result.midi_bytes == data
    assert result.notices == lines
    # mido reads it, and finds the notes the result lists.
    assert len(result.notes) > 0
    ours_read = sorted(tuple(n)[:5] for n in result.note_tuples)
    theirs_read = notes_as_mido_reads_them(result.midi_bytes)
    assert [n[2:] for n in ours_read] == [n[2:] for n in theirs_read]
    np.testing.assert_allclose([n[:2] for n in ours_read], [n[:2] for n in theirs_read],
                               atol=1e-9)
    out = tmp_path / "written.mid"
    assert result.write(out) is True
    assert out.read_bytes() == data
    assert [p.name for p in tmp_path.iterdir() if ".part" in p.name] == []


def test_every_kind_of_float_is_mixed_as_the_converter_mixes_a_float_file(tmp_path, converter):
    """Out of range, not a number, infinite, and each half step between two 8-bit values."""
    special = np.array([0, 1, -1, 1.5, -1.5, np.nan, np.inf, -np.inf, 0.99, -0.99], np.float32)
    halves = (np.arange(-130, 130) + 0.5) / 128  # where rounding goes up
    near = np.nextafter(halves.astype(np.float32), np.float32(0))
    tone = tones(2, RATE).astype(np.float32)
    for channels in (1, 3):
        extra = np.concatenate([special, halves.astype(np.float32), near])
        mono = np.concatenate([tone, np.resize(extra, tone.size)])
        sound = mono if channels == 1 else np.stack(
            [mono, np.roll(mono, 7), np.flip(mono)], axis=1)
        path = write_float_wav(tmp_path / ("f%d.wav" % channels), sound, RATE)
        status, data, _ = converter_output(tmp_path, "--any-format", path)
        assert status == 0
        assert tunelark.convert(sound, rate=RATE).midi_bytes == data
        assert tunelark.convert(sound.astype(np.float64), rate=RATE).midi_bytes == data


def test_the_notes_array_and_tuples(sounds):
    result = tunelark.convert(sounds["mono8.wav"])
    notes = result.notes
    assert notes.dtype.names == ("onset", "offset", "key", "velocity", "channel", "program")
    assert [tuple(n) for n in notes.tolist()] == result.note_tuples
    assert np.all(notes["offset"] > notes["onset"])
    assert np.all(np.diff(notes["onset"]) >= 0)
    # 440 Hz is key 57, 880 Hz key 69, each the loudest of its half.
    first = notes[notes["onset"] < 1.0]
    second = notes[notes["onset"] >= 1.0]
    assert first["key"][np.argmax(first["velocity"])] == 57
    assert second["key"][np.argmax(second["velocity"])] == 69


def test_note_times_follow_the_time_base_and_tempo(sounds):
    """Milliseconds (time base 0) and ticks at other tempos place the notes alike."""
    reference = tunelark.convert(sounds["mono8.wav"]).notes
    for time_base, tempo in [(0, 240), (96, 240), (768, 60)]:
        settings = tunelark.Settings()
        settings.time_base, settings.tempo = time_base, tempo
        notes = tunelark.convert(sounds["mono8.wav"], setup=settings).notes
        if tempo != 240:  # other windows: other notes, but within the sound
            assert notes["offset"].max() <= 3.0 + 1e-9
            continue
        assert list(notes["key"]) == list(reference["key"])
        np.testing.assert_allclose(notes["onset"], reference["onset"], atol=0.011)
        np.testing.assert_allclose(notes["offset"], reference["offset"], atol=0.011)


def test_a_setup_file_and_settings_give_the_converters_file(sounds, tmp_path, converter):
    settings = tunelark.Settings()
    settings.set_channel(0, (36, 60, 5))
    settings.set_channel(3, (61, 90, 40))
    settings.time_base = 0
    settings.tempo = 480
    setup = tmp_path / "two.SET"
    settings.save(setup)
    status, data, _ = converter_output(tmp_path, "--setup", str(setup), sounds["mono8.wav"])
    assert status == 0
    from_path = tunelark.convert(sounds["mono8.wav"], setup=setup)
    from_settings = tunelark.convert(sounds["mono8.wav"], setup=settings)
    assert from_path.midi_bytes == from_settings.midi_bytes == data
    assert set(from_path.notes["channel"]) == {0, 3}
    assert set(from_path.notes["program"]) == {5, 40}
    mido.MidiFile(file=io.BytesIO(data))


def test_no_event_is_success_without_a_file(tmp_path, converter):
    settings = tunelark.Settings()
    # The tone and everything near it fall between the two channels.
    settings.set_channel(0, (36, 40, 0))
    settings.set_channel(1, (75, 80, 0))
    setup = tmp_path / "gap.SET"
    settings.save(setup)
    tone = write_wav(tmp_path / "a.wav", eight_bit(tones(2, RATE, ((440, 0.6),), noise=0)), RATE)
    status, data, lines = converter_output(tmp_path, "--setup", str(setup), tone)
    result = tunelark.convert(tone, setup=settings)
    assert (status, data) == (0, None)
    assert result.success and result.midi_bytes == b"" and len(result.notes) == 0
    assert result.notices == lines == ["There is no event in the MIDI tracks ! Sorry !"]
    assert result.write(tmp_path / "none.mid") is False
    assert not (tmp_path / "none.mid").exists()


def test_silence_is_a_failed_result(tmp_path, converter):
    silent = np.full(RATE * 2, 128, np.uint8)
    path = write_wav(tmp_path / "silent.wav", silent, RATE)
    status, data, lines = converter_output(tmp_path, path)
    for source, options in [(path, {}), (silent, {"rate": RATE}),
                            (path, {"analysis": "refined"})]:
        result = tunelark.convert(source, **options)
        assert not result.success
        assert result.notices == ["Silence or Chaos ???"] == lines
        assert result.midi_bytes == b""
    assert (status, data) == (1, None)


def short_setup(tmp_path):
    path = tmp_path / "short.SET"
    path.write_bytes(b"\0" * 50)
    return path


def bad_filter_setup(tmp_path):
    path = tmp_path / "filter.SET"
    data = bytearray((tmp_path / "start.SET").read_bytes())
    data[96:98] = (150).to_bytes(2, "little", signed=True)
    path.write_bytes(bytes(data))
    return path


ERRORS = [
    # (name, what to convert, options, error, converter arguments)
    ("missing sound", lambda d: str(d / "missing.wav"), {}, tunelark.SoundError,
     lambda d: [str(d / "missing.wav")]),
    ("16-bit without any format", lambda d: str(d / "s16.wav"), {}, tunelark.SoundError,
     lambda d: [str(d / "s16.wav")]),
    ("not a sound, any format", lambda d: str(d / "text.wav"), {"any_format": True},
     tunelark.SoundError, lambda d: ["--any-format", str(d / "text.wav")]),
    ("missing setup", lambda d: str(d / "s8.wav"), {"setup": "SETUP-MISSING"},
     tunelark.SetupError, lambda d: ["--setup", str(d / "nothere.SET"), str(d / "s8.wav")]),
    ("short setup", lambda d: str(d / "s8.wav"), {"setup": "SETUP-SHORT"}, tunelark.SetupError,
     lambda d: ["--setup", str(short_setup(d)), str(d / "s8.wav")]),
    ("filter of 150 %", lambda d: str(d / "s8.wav"), {"setup": "SETUP-FILTER"},
     tunelark.SetupError, lambda d: ["--setup", str(bad_filter_setup(d)), str(d / "s8.wav")]),
    ("a rate too low for the tempo", lambda d: np.zeros(10, np.uint8), {"rate": 3},
     tunelark.SetupError, None),
]


@pytest.mark.parametrize("name,source,options,error,theirs", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_carry_the_converters_messages(tmp_path, converter, name, source, options, error,
                                              theirs):
    write_wav(tmp_path / "s16.wav", np.zeros(RATE, np.int16), RATE)
    write_wav(tmp_path / "s8.wav", np.full(RATE, 128, np.uint8), RATE)
    (tmp_path / "text.wav").write_text("not a sound")
    tunelark.Settings().save(tmp_path / "start.SET")
    setups = {"SETUP-MISSING": str(tmp_path / "nothere.SET"),
              "SETUP-SHORT": str(short_setup(tmp_path)),
              "SETUP-FILTER": str(bad_filter_setup(tmp_path))}
    options = {k: setups.get(v, v) if isinstance(v, str) else v for k, v in options.items()}
    with pytest.raises(error) as caught:
        tunelark.convert(source(tmp_path), **options)
    assert isinstance(caught.value, tunelark.Error)
    assert str(caught.value) == "\n".join(caught.value.notices)
    if theirs is None:
        assert "tempo" in str(caught.value)
        return
    status, data, lines = converter_output(tmp_path, *theirs(tmp_path))
    assert (status, data) == (1, None)
    assert caught.value.notices == lines


def test_a_write_that_fails_is_a_write_error_and_keeps_the_earlier_file(tmp_path):
    result = tunelark.convert(tones(2, RATE), rate=RATE)
    with pytest.raises(tunelark.WriteError) as caught:
        result.write(tmp_path / "no" / "such" / "folder.mid")
    assert caught.value.notices == ["File Error"]
    folder = tmp_path / "locked"
    folder.mkdir()
    (folder / "old.mid").write_bytes(b"earlier")
    folder.chmod(0o500)
    try:
        if (folder / "probe").exists() or _can_write(folder):
            pytest.skip("running as root: a read-only folder is writable")
        with pytest.raises(tunelark.WriteError):
            result.write(folder / "old.mid")
        assert (folder / "old.mid").read_bytes() == b"earlier"
    finally:
        folder.chmod(0o700)


def _can_write(folder):
    try:
        (folder / "probe").write_bytes(b"")
    except OSError:
        return False
    (folder / "probe").unlink()
    return True


@pytest.mark.parametrize("call,error", [
    (lambda: tunelark.convert(np.zeros(100, np.uint8)), ValueError),  # no rate
    (lambda: tunelark.convert("x.wav", rate=8000), ValueError),
    (lambda: tunelark.convert(np.zeros(100, np.uint8), rate=0), ValueError),
    (lambda: tunelark.convert(np.zeros(100, np.complex64), rate=8000), TypeError),
    (lambda: tunelark.convert(np.zeros((2, 2, 2), np.uint8), rate=8000), ValueError),
    (lambda: tunelark.convert(np.zeros((100, 0), np.uint8), rate=8000), ValueError),
    (lambda: tunelark.convert(np.zeros(100, np.uint8), rate=8000, analysis="x"), ValueError),
    (lambda: tunelark.convert(np.zeros(100, np.uint8), rate=8000, threads=0), ValueError),
    (lambda: tunelark.convert(np.zeros(100, np.uint8), rate=8000, setup=3), TypeError),
    (lambda: tunelark.convert(b"RIFF", rate=8000), TypeError),
    (lambda: tunelark.convert(np.zeros(100, ">f4"), rate=8000), TypeError),
    (lambda: tunelark.convert(np.zeros(100, np.int64), rate=8000), TypeError),
])
def test_wrong_arguments_are_pythons_errors(call, error):
    with pytest.raises(error):
        call()


def test_strided_and_odd_arrays_are_taken_as_their_values():
    sound = tones(2, RATE)
    wide = np.stack([sound, sound], axis=1)
    reference = tunelark.convert(sound, rate=RATE).midi_bytes
    assert tunelark.convert(wide[:, 0], rate=RATE).midi_bytes == reference  # a strided view
    assert tunelark.convert(np.asfortranarray(wide), rate=RATE).midi_bytes == reference
    assert tunelark.convert(list(sound), rate=RATE).midi_bytes == reference  # a plain list
    assert tunelark.convert(np.zeros(0, np.uint8), rate=RATE).notices == ["Silence or Chaos ???"]
