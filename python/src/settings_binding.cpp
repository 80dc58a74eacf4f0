/*
 * Exposes AnalysisSettings to Python as the class Settings. Channel values, tempo and time base
 * pass through the engine's text rules, while filter and sustain are checked and refused when out
 * of range. Setup files go through the engine's loader and saver with the interpreter lock
 * released. After a change to the channel map NormaliseChannelMap must run, since the note range
 * is worked out there. Equality and pickling share one flat list of fields.
 */
#include "settings_binding.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collected_notices.h"
#include "engine/analysis_run.h"
#include "engine/setup_file.h"
#include "engine/value_rules.h"
#include "errors.h"

namespace py = pybind11;

namespace tunelark::python {
namespace {

// None becomes -1, the mark of an unset value. A number is written out as text because the shared
// rule takes text, which keeps the limits in one place.
std::int16_t ChannelValue(const py::object& value) {
    if (value.is_none()) return -1;
    return ChannelValueFromText(std::to_string(value.cast<long long>()));
}

// One -1 among the three is enough for off: (36, 80, -1) is given as None.
py::object ChannelRow(const AnalysisSettings& s, int channel) {
    if (channel < 0 || channel >= kChannelCount) throw py::index_error("a channel is 0 to 15");
    const int from = s.channelFrom[channel], to = s.channelTo[channel],
              program = s.channelProgram[channel];
    if (from == -1 || to == -1 || program == -1) return py::none();
    return py::make_tuple(from, to, program);
}

void SetChannelRow(AnalysisSettings& s, int channel, const py::object& row) {
    if (channel < 0 || channel >= kChannelCount) throw py::index_error("a channel is 0 to 15");
    // All three values are converted before s is touched, so a wrong length or a value that does
    // not convert leaves the settings as they were.
    std::int16_t from = -1, to = -1, program = -1;
    if (!row.is_none()) {
        const auto values = row.cast<std::vector<py::object>>();
        if (values.size() != 3) {
            throw py::value_error("a channel is (lowest note, highest note, program) or None");
        }
        from = ChannelValue(values[0]);
        to = ChannelValue(values[1]);
        program = ChannelValue(values[2]);
    }
    s.channelFrom[channel] = from;
    s.channelTo[channel] = to;
    s.channelProgram[channel] = program;
    NormaliseChannelMap(s);
}

// The settings as 52 numbers: three for each of the 16 channels, then filter, sustain, tempo and
// time base. FromFields reads this same order and pickles store it, so changing it breaks pickles
// already made. The note range is left out because NormaliseChannelMap works it out from the
// channels.
std::vector<int> Fields(const AnalysisSettings& s) {
    std::vector<int> v;
    for (int c = 0; c < kChannelCount; ++c)
        v.insert(v.end(), {s.channelFrom[c], s.channelTo[c], s.channelProgram[c]});
    v.insert(v.end(), {s.filterPercent, s.sustainWindows, s.tempo, s.timeBase});
    return v;
}

// The inverse of Fields: channel 2's program stands at 3 * 2 + 2 = 8, and the four single values
// start at 3 * 16 = 48. Values are taken without the setters' checks, so settings from a setup
// file survive pickling even where a setter would refuse them.
AnalysisSettings FromFields(const std::vector<int>& v) {
    if (v.size() != 3 * kChannelCount + 4) throw py::value_error("not the fields of a Settings");
    AnalysisSettings s;
    for (int c = 0; c < kChannelCount; ++c) {
        s.channelFrom[c] = static_cast<std::int16_t>(v[3 * c]);
        s.channelTo[c] = static_cast<std::int16_t>(v[3 * c + 1]);
        s.channelProgram[c] = static_cast<std::int16_t>(v[3 * c + 2]);
    }
    s.filterPercent = static_cast<std::int16_t>(v[48]);
    s.sustainWindows = static_cast<std::int16_t>(v[49]);
    s.tempo = static_cast<std::int16_t>(v[50]);
    s.timeBase = static_cast<std::int16_t>(v[51]);
    NormaliseChannelMap(s);
    return s;
}

AnalysisSettings LoadSettings(const std::filesystem::path& path) {
    AnalysisSettings settings = StartSettings();
    CollectedNotices notices;
    bool loaded = false;
    {
        py::gil_scoped_release unlocked;
        const ScopedThreadNotices scoped(notices);
        loaded = LoadSetupFile(settings, path.string());
    }
    // Raised after the block, when the interpreter lock is held again; settings that were only
    // partly loaded do not reach the caller.
    if (!loaded) Raise(Errors().setup, notices.lines);
    return settings;
}

void SaveSettings(const AnalysisSettings& settings, const std::filesystem::path& path) {
    CollectedNotices notices;
    {
        py::gil_scoped_release unlocked;
        const ScopedThreadNotices scoped(notices);
        SaveSetupFile(settings, path.string());
    }
    // Failure is read from the notices: a single collected line counts as one.
    if (!notices.lines.empty()) Raise(Errors().write, notices.lines);
}

// Lists only the channels that are on, by the same test as ChannelRow. The start settings give
// tunelark.Settings(channels={0: (36, 80, 0)}, filter_percent=20, sustain=3, tempo=240,
// time_base=480).
std::string SettingsRepr(const AnalysisSettings& s) {
    std::string channels;
    for (int c = 0; c < kChannelCount; ++c) {
        if (s.channelFrom[c] == -1 || s.channelTo[c] == -1 || s.channelProgram[c] == -1) continue;
        if (!channels.empty()) channels += ", ";
        channels += std::to_string(c);
        channels += ": (" + std::to_string(s.channelFrom[c]) + ", " +
                    std::to_string(s.channelTo[c]) + ", " + std::to_string(s.channelProgram[c]) +
                    ")";
    }
    return "tunelark.Settings(channels={" + channels +
           "}, filter_percent=" + std::to_string(s.filterPercent) +
           ", sustain=" + std::to_string(s.sustainWindows) + ", tempo=" + std::to_string(s.tempo) +
           ", time_base=" + std::to_string(s.timeBase) + ")";
}

// The engine's own refusal of a filter, raised at once.
std::int16_t CheckedFilter(int percent) {
    // A fresh probe keeps its default values elsewhere, so an odd time base from a setup file
    // cannot cause a refusal of the filter.
    AnalysisSettings probe;
    // Clamped before the narrowing, which would wrap: 65556 would look like a plain 20, but
    // becomes 32767 here.
    probe.filterPercent = static_cast<std::int16_t>(std::clamp(percent, -32768, 32767));
    const std::string refusal = UnusableSettingsNotice(probe);
    if (!refusal.empty()) throw py::value_error(refusal);
    return probe.filterPercent;
}

// Tested as an int, before the narrowing to 16 bits could wrap it into range. Only the setter
// comes here; a pickle's value is not held to this range.
std::int16_t CheckedSustain(int windows) {
    if (windows < 1 || windows > 20) throw py::value_error("the sustain is 1 to 20 windows");
    return static_cast<std::int16_t>(windows);
}

}  // namespace

// Adds the default channel map to the struct's own defaults. Settings() and LoadSettings both
// start from here.
AnalysisSettings StartSettings() {
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    return settings;
}

void BindSettings(py::module_& m) {
    py::class_<AnalysisSettings>(m, "Settings", R"(The settings of the analysis.

Settings() are the settings the program starts with: channel 0 takes notes 36
to 80 with program 0, filter 20 %, sustain 3, tempo 240, time base 480.
Settings.load(path) reads a setup file (.SET, 104 bytes), save(path) writes
one. Values follow the setup dialog's rules: a note or program above 127 is
127 (below 0 is 0), a tempo of 0 is 240, a time base is 0 (milliseconds) or
48 to 768 rounded down to a multiple of 24. A setup file may hold values the
dialog never gives; they are kept, and a conversion refuses a filter or time
base it cannot use with SetupError.)")
        .def(py::init(&StartSettings))
        .def_static(
            "refined_start",
            [] {
                AnalysisSettings settings;
                SetRefinedStartSettings(settings);
                return settings;
            },
            "The refined analysis's own start settings, which tunelark-convert takes "
            "without a setup file: channel 0 takes notes 16 to 90 with program 0, filter 9 %.")
        .def_static("load", &LoadSettings, py::arg("path"),
                    "The settings of a setup file; SetupError when it cannot be read whole.")
        .def("save", &SaveSettings, py::arg("path"),
             "Writes a setup file; WriteError when it cannot be written, an earlier file "
             "of that name then staying as it was.")
        .def("channel", &ChannelRow, py::arg("channel"),
             "Channel 0..15 as (lowest note, highest note, program), or None when it is off.")
        .def("set_channel", &SetChannelRow, py::arg("channel"), py::arg("row"),
             "Sets channel 0..15 to (lowest note, highest note, program), or None for off; "
             "a None among the three switches the channel off too.")
        .def_property(
            "channels",
            [](const AnalysisSettings& s) {
                py::list rows;
                for (int c = 0; c < kChannelCount; ++c)
                    rows.append(ChannelRow(s, c));
                return rows;
            },
            [](AnalysisSettings& s, const std::vector<py::object>& rows) {
                if (rows.size() != kChannelCount) throw py::value_error("16 channels");
                // Works on a copy, so that a bad row, say row 7, leaves none of rows 0 to 6
                // changed in s.
                AnalysisSettings changed = s;
                for (int c = 0; c < kChannelCount; ++c)
                    SetChannelRow(changed, c, rows[c]);
                s = changed;
            })
        .def_property(
            "filter_percent", [](const AnalysisSettings& s) { return s.filterPercent; },
            [](AnalysisSettings& s, int v) { s.filterPercent = CheckedFilter(v); })
        .def_property(
            "sustain", [](const AnalysisSettings& s) { return s.sustainWindows; },
            [](AnalysisSettings& s, int v) { s.sustainWindows = CheckedSustain(v); })
        .def_property(
            "tempo", [](const AnalysisSettings& s) { return s.tempo; },
            [](AnalysisSettings& s, long long v) { s.tempo = TempoFromText(std::to_string(v)); })
        .def_property(
            "time_base", [](const AnalysisSettings& s) { return s.timeBase; },
            [](AnalysisSettings& s, long long v) {
                // Taken as long long and turned into text, so a large number reaches the rule
                // whole instead of wrapping to 16 bits first.
                s.timeBase = TimeBaseFromText(std::to_string(v));
            })
        .def_property_readonly("note_range",
                               [](const AnalysisSettings& s) {
                                   // Normalising a copy works out the range without changing the
                                   // settings that a getter was only asked to read.
                                   AnalysisSettings n = s;
                                   NormaliseChannelMap(n);
                                   return py::make_tuple(n.noteMin, n.noteMax);
                               })
        .def("__eq__", [](const AnalysisSettings& a,
                          const AnalysisSettings& b) { return Fields(a) == Fields(b); })
        .def("__repr__", &SettingsRepr)
        .def("__copy__", [](const AnalysisSettings& s) { return s; })
        .def("__deepcopy__", [](const AnalysisSettings& s, const py::object&) { return s; })
        .def(py::pickle(
            [](const AnalysisSettings& s) { return py::cast(Fields(s)); },
            [](const py::object& fields) { return FromFields(fields.cast<std::vector<int>>()); }));
}

}  // namespace tunelark::python
