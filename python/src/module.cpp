// tunelark._engine: the engine as Python sees it. The public face, with its
// documentation, is the package tunelark (python/tunelark/__init__.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch_names.h"
#include "collected_notices.h"
#include "conversion_run.h"
#include "engine/midi/midi_writer.h"
#include "engine/settings.h"
#include "engine/setup_file.h"
#include "engine/sound_files/any_format_reader.h"
#include "engine/value_rules.h"
#include "interrupt_check.h"
#include "midi_notes.h"
#include "platform/notices.h"
#include "samples.h"

namespace py = pybind11;

namespace tunelark::python {
namespace {

struct Errors {
    py::object base, sound, setup, write, conversion;
};
Errors& ErrorTypes() {
    static Errors* errors = new Errors;  // lives as long as the interpreter
    return *errors;
}

py::object NewErrorType(py::module_& m, const char* name, const py::object& base, const char* doc) {
    const std::string qualified = std::string("tunelark.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base.ptr(), nullptr);
    if (!type) throw py::error_already_set();
    py::object object = py::reinterpret_steal<py::object>(type);
    m.attr(name) = object;
    return object;
}

// Raises type with the notices: the message is their lines, `notices` the list.
[[noreturn]] void Raise(const py::object& type, const std::vector<std::string>& notices) {
    std::string text;
    for (const std::string& line : notices)
        text += (text.empty() ? "" : "\n") + line;
    py::object error = type(text);
    error.attr("notices") = py::cast(notices);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// ---- Settings ----------------------------------------------------------

AnalysisSettings StartSettings() {
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    return settings;
}

std::int16_t ChannelValue(const py::object& value) {
    if (value.is_none()) return -1;
    return ChannelValueFromText(std::to_string(value.cast<long long>()));
}

py::object ChannelRow(const AnalysisSettings& s, int channel) {
    if (channel < 0 || channel >= kChannelCount) throw py::index_error("a channel is 0 to 15");
    const int from = s.channelFrom[channel], to = s.channelTo[channel],
              program = s.channelProgram[channel];
    if (from == -1 || to == -1 || program == -1) return py::none();
    return py::make_tuple(from, to, program);
}

void SetChannelRow(AnalysisSettings& s, int channel, const py::object& row) {
    if (channel < 0 || channel >= kChannelCount) throw py::index_error("a channel is 0 to 15");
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

std::vector<int> Fields(const AnalysisSettings& s) {
    std::vector<int> v;
    for (int c = 0; c < kChannelCount; ++c)
        v.insert(v.end(), {s.channelFrom[c], s.channelTo[c], s.channelProgram[c]});
    v.insert(v.end(), {s.filterPercent, s.sustainWindows, s.tempo, s.timeBase});
    return v;
}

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
    if (!loaded) Raise(ErrorTypes().setup, notices.lines);
    return settings;
}

void SaveSettings(const AnalysisSettings& settings, const std::filesystem::path& path) {
    CollectedNotices notices;
    {
        py::gil_scoped_release unlocked;
        const ScopedThreadNotices scoped(notices);
        SaveSetupFile(settings, path.string());
    }
    if (!notices.lines.empty()) Raise(ErrorTypes().write, notices.lines);
}

std::string SettingsRepr(const AnalysisSettings& s) {
    std::string channels;
    for (int c = 0; c < kChannelCount; ++c) {
        if (s.channelFrom[c] == -1 || s.channelTo[c] == -1 || s.channelProgram[c] == -1) continue;
        channels += (channels.empty() ? "" : ", ") + std::to_string(c) + ": (" +
                    std::to_string(s.channelFrom[c]) + ", " + std::to_string(s.channelTo[c]) +
                    ", " + std::to_string(s.channelProgram[c]) + ")";
    }
    return "tunelark.Settings(channels={" + channels +
           "}, filter_percent=" + std::to_string(s.filterPercent) +
           ", sustain=" + std::to_string(s.sustainWindows) + ", tempo=" + std::to_string(s.tempo) +
           ", time_base=" + std::to_string(s.timeBase) + ")";
}

// The engine's own refusal of a filter, raised at once.
std::int16_t CheckedFilter(int percent) {
    AnalysisSettings probe;
    probe.filterPercent = static_cast<std::int16_t>(std::clamp(percent, -32768, 32767));
    const std::string refusal = UnusableSettingsNotice(probe);
    if (!refusal.empty()) throw py::value_error(refusal);
    return probe.filterPercent;
}

std::int16_t CheckedSustain(int windows) {
    if (windows < 1 || windows > 20) throw py::value_error("the sustain is 1 to 20 windows");
    return static_cast<std::int16_t>(windows);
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
                s.timeBase = TimeBaseFromText(std::to_string(v));
            })
        .def_property_readonly("note_range",
                               [](const AnalysisSettings& s) {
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

// ---- Conversions -------------------------------------------------------

class Conversion {
  public:
    explicit Conversion(ConversionOutcome outcome) : outcome_(std::move(outcome)) {
        notes_ = NotesOfMidiFile(outcome_.midiFile);
    }

    bool success() const { return outcome_.verdict == Verdict::Converted; }
    const std::vector<std::string>& notices() const { return outcome_.notices; }
    py::bytes midiBytes() const {
        return py::bytes(reinterpret_cast<const char*>(outcome_.midiFile.data()),
                         outcome_.midiFile.size());
    }
    py::array notes() const {
        return py::array_t<NoteRecord>(static_cast<py::ssize_t>(notes_.size()), notes_.data());
    }
    py::list noteTuples() const {
        py::list list;
        for (const NoteRecord& n : notes_)
            list.append(py::make_tuple(n.onset, n.offset, n.key, n.velocity, n.channel, n.program));
        return list;
    }
    // The program's MIDI writer on a copy of the tracks (it releases them).
    bool Write(const std::filesystem::path& path) const {
        if (outcome_.midiFile.empty()) return false;
        CollectedNotices notices;
        int written = 0;
        {
            py::gil_scoped_release unlocked;
            const ScopedThreadNotices scoped(notices);
            TrackBuffers tracks = CopyTracks(outcome_.tracks);
            written = WriteMidiFile(path.string(), tracks, outcome_.channelUsed,
                                    outcome_.measuredSettings);
        }
        if (!written) Raise(ErrorTypes().write, notices.lines);
        return true;
    }
    std::string Repr() const {
        return "<tunelark.Conversion " + std::string(success() ? "succeeded" : "failed") + ": " +
               std::to_string(notes_.size()) + " notes, " +
               std::to_string(outcome_.midiFile.size()) + " bytes of MIDI file>";
    }

  private:
    ConversionOutcome outcome_;
    std::vector<NoteRecord> notes_;
};

cli::Analysis AnalysisNamed(const std::string& name) {
    if (name == "classic") return cli::Analysis::Classic;
    if (name == "refined") return cli::Analysis::Refined;
    throw py::value_error("the analysis is \"classic\" or \"refined\", not \"" + name + "\"");
}

int ThreadCount(const py::object& threads) {
    if (threads.is_none()) return 0;
    const long long n = threads.cast<long long>();
    if (n < 1) throw py::value_error("threads is a count from 1 up, or None");
    return static_cast<int>(std::min<long long>(n, 1024));
}

Conversion Convert(const AnalysisSettings& given, const std::string& analysisName,
                   const WaveSource& source, const py::object& threads) {
    // Another thread may change the Settings object once the lock is released.
    const AnalysisSettings settings = given;
    const cli::Analysis analysis = AnalysisNamed(analysisName);
    const int threadCount = ThreadCount(threads);
    InterruptCheck interrupt;
    ConversionOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = RunConversion(settings, analysis, source, threadCount, interrupt);
    }
    const Errors& errors = ErrorTypes();
    switch (outcome.verdict) {
        case Verdict::Stopped: {
            if (!interrupt.RestoreException()) Raise(errors.conversion, outcome.notices);
            // What was found before the stop (the converter writes it) goes with the error.
            py::error_already_set interrupted;
            interrupted.value().attr("conversion") = py::cast(Conversion(std::move(outcome)));
            throw interrupted;
        }
        case Verdict::SoundRefused:
            Raise(errors.sound, outcome.notices);
        case Verdict::SetupRefused:
            Raise(errors.setup, outcome.notices);
        case Verdict::Failed:
            Raise(errors.conversion, outcome.notices);
        case Verdict::Converted:
        case Verdict::NotConverted:
            break;
    }
    return Conversion(std::move(outcome));
}

Conversion ConvertFile(const std::filesystem::path& path, const AnalysisSettings& settings,
                       const std::string& analysis, bool anyFormat, const py::object& threads) {
    const cli::ConversionKind kind{cli::Analysis::Classic, anyFormat};
    return Convert(settings, analysis, cli::InputSource(kind, path.string()), threads);
}

template <class T>
SampleBlock BlockOf(const py::array& samples, py::object& keep) {
    auto contiguous = py::array_t<T, py::array::c_style>::ensure(samples);
    if (!contiguous) throw py::error_already_set();
    SampleBlock block;
    block.data = contiguous.data();
    block.frames = static_cast<std::size_t>(contiguous.shape(0));
    block.channels = contiguous.ndim() == 2 ? static_cast<int>(contiguous.shape(1)) : 1;
    keep = contiguous;
    return block;
}

SampleBlock DescribeSamples(const py::array& samples, py::object& keep) {
    if (samples.ndim() != 1 && samples.ndim() != 2) {
        throw py::value_error("samples are one row (mono) or frames x channels");
    }
    if (samples.ndim() == 2 && (samples.shape(1) < 1 || samples.shape(1) > 1024)) {
        throw py::value_error("frames x channels samples need 1 to 1024 channels");
    }
    const py::dtype type = samples.dtype();
    if (!type.attr("isnative").cast<bool>()) {
        throw py::type_error(
            "samples must be in the machine's byte order: use "
            "samples.astype(samples.dtype.newbyteorder('='))");
    }
    const char kind = type.kind();
    const auto size = type.itemsize();
    SampleBlock block;
    if (kind == 'u' && size == 1) {
        block = BlockOf<std::uint8_t>(samples, keep);
        block.type = SampleType::UInt8;
    } else if (kind == 'i' && size == 2) {
        block = BlockOf<std::int16_t>(samples, keep);
        block.type = SampleType::Int16;
    } else if (kind == 'i' && size == 4) {
        block = BlockOf<std::int32_t>(samples, keep);
        block.type = SampleType::Int32;
    } else if (kind == 'f' && size == 4) {
        block = BlockOf<float>(samples, keep);
        block.type = SampleType::Float32;
    } else if (kind == 'f' && size == 8) {
        block = BlockOf<double>(samples, keep);
        block.type = SampleType::Float64;
    } else {
        throw py::type_error("samples are uint8, int16, int32, float32 or float64, not " +
                             type.attr("name").cast<std::string>());
    }
    return block;
}

Conversion ConvertSamples(const py::array& samples, long long rate,
                          const AnalysisSettings& settings, const std::string& analysis,
                          const py::object& threads) {
    if (rate < 1 || rate > 0xFFFFFFFFll) throw py::value_error("the rate is 1 to 4294967295 Hz");
    py::object keep;  // the samples in one block, alive until the conversion ends
    const SampleBlock block = DescribeSamples(samples, keep);
    if (block.frames > kMostFrames) {
        Raise(ErrorTypes().sound, {"The sound is too long for the analysis: it takes at most " +
                                   std::to_string(kMostFrames) + " samples"});
    }
    const auto hz = static_cast<std::uint32_t>(rate);
    const WaveSource source = [&block, hz] {
        std::unique_ptr<WaveData> wave = WaveFromSamples(block, hz);
        if (!wave) ShowNotice("Can't allocate memory");
        return wave;
    };
    return Convert(settings, analysis, source, threads);
}

py::list BatchNames(const std::vector<std::string>& inputs) {
    py::list names;
    for (const cli::OutputName& name : cli::OutputNames(inputs))
        names.append(py::make_tuple(name.fileName, name.renamed, name.baseName));
    return names;
}

}  // namespace
}  // namespace tunelark::python

PYBIND11_MODULE(_engine, m) {
    using namespace tunelark::python;
    m.doc() = "The Tunelark engine; use the package tunelark.";
    PYBIND11_NUMPY_DTYPE(NoteRecord, onset, offset, key, velocity, channel, program);
    Errors& errors = ErrorTypes();
    const py::object exception = py::reinterpret_borrow<py::object>(PyExc_Exception);
    errors.base = NewErrorType(m, "Error", exception,
                               "A conversion or a file of Tunelark failed. str() is the program's "
                               "own message; `notices` holds its lines.");
    errors.sound = NewErrorType(m, "SoundError", errors.base,
                                "The sound cannot be read, or it does not suit the analysis.");
    errors.setup = NewErrorType(m, "SetupError", errors.base,
                                "The setup file cannot be loaded, or its settings cannot be used "
                                "(at all, or at the rate of this sound).");
    errors.write = NewErrorType(m, "WriteError", errors.base,
                                "A MIDI file or a setup file cannot be written; an earlier file "
                                "of that name stays as it was.");
    errors.conversion = NewErrorType(m, "ConversionError", errors.base,
                                     "The conversion failed for want of memory.");

    BindSettings(m);
    py::class_<Conversion>(m, "Conversion", "What tunelark.convert() found in a sound.")
        .def_property_readonly("success", &Conversion::success,
                               "True when the whole sound was converted (also with no note); "
                               "False when nothing stood out (\"Silence or Chaos ???\").")
        .def_property_readonly("notices", &Conversion::notices,
                               "The lines tunelark-convert prints on standard error.")
        .def_property_readonly("midi_bytes", &Conversion::midiBytes,
                               "The MIDI file tunelark-convert writes, byte for byte; empty when "
                               "there was no event (the converter then writes no file).")
        .def_property_readonly(
            "notes", &Conversion::notes,
            "The notes of the MIDI file as a numpy structured array with the fields onset and "
            "offset (seconds), key, velocity, channel and program, in order of onset.")
        .def_property_readonly("note_tuples", &Conversion::noteTuples,
                               "The notes as (onset, offset, key, velocity, channel, program).")
        .def("write", &Conversion::Write, py::arg("path"),
             "Writes the MIDI file with the program's writer: under a temporary name beside "
             "path, renamed into place when complete. True when written, False when there was "
             "no event (nothing is written); WriteError when it cannot be written.")
        .def("__repr__", &Conversion::Repr);
    m.def("convert_file", &ConvertFile, py::arg("path"), py::arg("settings"), py::arg("analysis"),
          py::arg("any_format"), py::arg("threads"));
    m.def("convert_samples", &ConvertSamples, py::arg("samples"), py::arg("rate"),
          py::arg("settings"), py::arg("analysis"), py::arg("threads"));
    m.def("batch_names", &BatchNames, py::arg("inputs"));
}
