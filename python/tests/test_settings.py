"""tunelark.Settings: the start settings, the dialog's value rules, setup files."""

import copy
import pickle

import pytest

import tunelark


def test_the_start_settings():
    s = tunelark.Settings()
    assert s.channels == [(36, 80, 0)] + [None] * 15
    assert (s.filter_percent, s.sustain, s.tempo, s.time_base) == (20, 3, 240, 480)
    assert s.note_range == (36, 80)


@pytest.mark.parametrize("field,given,kept", [
    ("tempo", 0, 240), ("tempo", 90, 90), ("tempo", -30, -30), ("tempo", 10**9, 32767),
    ("time_base", 0, 0), ("time_base", 100, 96), ("time_base", 10, 48), ("time_base", 5000, 768),
    ("filter_percent", 0, 0), ("filter_percent", 99, 99),
    ("sustain", 1, 1), ("sustain", 20, 20),
])
def test_fields_follow_the_dialogs_rules(field, given, kept):
    s = tunelark.Settings()
    setattr(s, field, given)
    assert getattr(s, field) == kept


@pytest.mark.parametrize("field,given,message", [
    ("filter_percent", 100, "The filter of the setup (100 %) cannot be used: it must lie "
                            "between 0 and 99 %"),
    ("filter_percent", -1, "The filter of the setup (-1 %) cannot be used"),
    ("sustain", 0, "sustain"),
    ("sustain", 21, "sustain"),
])
def test_values_no_setting_takes_are_refused(field, given, message):
    s = tunelark.Settings()
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        setattr(s, field, given)


def test_channels_follow_the_dialogs_rules():
    s = tunelark.Settings()
    s.set_channel(2, (200, -5, 300))  # above 127 is 127, below 0 is 0
    assert s.channel(2) == (0, 127, 127)  # and the range is ordered
    s.set_channel(2, (40, 50, None))  # an empty field switches the channel off
    assert s.channel(2) is None
    s.channels = [None] * 15 + [(60, 70, 9)]
    assert s.channels[15] == (60, 70, 9) and s.channel(0) is None
    assert s.note_range == (60, 70)
    with pytest.raises(IndexError):
        s.channel(16)
    with pytest.raises(ValueError):
        s.set_channel(0, (1, 2))
    with pytest.raises(ValueError):
        s.channels = [None] * 3


def test_a_setup_file_round_trip_keeps_every_byte(tmp_path):
    s = tunelark.Settings()
    s.set_channel(0, (30, 60, 1))
    s.set_channel(9, (61, 95, 118))
    s.tempo, s.time_base, s.filter_percent, s.sustain = 120, 0, 35, 7
    s.save(tmp_path / "a.SET")
    data = (tmp_path / "a.SET").read_bytes()
    assert len(data) == 104
    loaded = tunelark.Settings.load(tmp_path / "a.SET")
    assert loaded == s
    loaded.save(tmp_path / "b.SET")
    assert (tmp_path / "b.SET").read_bytes() == data


def test_a_file_may_hold_values_the_dialog_never_gives(tmp_path):
    tunelark.Settings().save(tmp_path / "start.SET")
    data = bytearray((tmp_path / "start.SET").read_bytes())
    data[96:98] = (150).to_bytes(2, "little")  # filter
    data[98:100] = (0).to_bytes(2, "little")  # sustain
    (tmp_path / "odd.SET").write_bytes(bytes(data))
    s = tunelark.Settings.load(tmp_path / "odd.SET")
    assert (s.filter_percent, s.sustain) == (150, 0)


def test_loading_and_saving_failures(tmp_path):
    with pytest.raises(tunelark.SetupError) as missing:
        tunelark.Settings.load(tmp_path / "none.SET")
    assert missing.value.notices == [str(tmp_path / "none.SET")]
    (tmp_path / "short.SET").write_bytes(b"\1" * 10)
    with pytest.raises(tunelark.SetupError) as short:
        tunelark.Settings.load(tmp_path / "short.SET")
    assert short.value.notices == ["Read Error"]
    with pytest.raises(tunelark.WriteError) as unwritable:
        tunelark.Settings().save(tmp_path / "no" / "folder.SET")
    assert unwritable.value.notices == [str(tmp_path / "no" / "folder.SET")]


def test_settings_copy_and_pickle():
    s = tunelark.Settings()
    s.set_channel(4, (50, 60, 3))
    s.tempo = 100
    for other in (copy.copy(s), copy.deepcopy(s), pickle.loads(pickle.dumps(s))):
        assert other == s
        assert other is not s
    assert "tempo=100" in repr(s) and "4: (50, 60, 3)" in repr(s)
