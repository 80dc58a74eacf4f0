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
#include "engine/sound_files/any_format_reader.h"
#include "errors.h"
#include "interrupt_check.h"
#include "midi_notes.h"
#include "platform/notices.h"
#include "samples.h"
#include "settings_binding.h"

namespace py = pybind11;

namespace tunelark::python {
namespace {

// Owns the outcome of one run and the notes read back from its MIDI bytes. Both are set in the
// constructor and no method changes them, so Python sees a read-only object.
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
        // With no base object given, array_t copies the records, so the array may outlive this
        // Conversion. The record type must be registered with PYBIND11_NUMPY_DTYPE beforehand, as
        // the module's start does.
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
            // Lets other Python threads run while the file is written. Nothing in this block may
            // touch a Python object; Raise waits until the block's end has taken the lock back.
            py::gil_scoped_release unlocked;
            const ScopedThreadNotices scoped(notices);
            TrackBuffers tracks = CopyTracks(outcome_.tracks);
            written = WriteMidiFile(path.string(), tracks, outcome_.channelUsed,
                                    outcome_.measuredSettings);
        }
        if (!written) Raise(Errors().write, notices.lines);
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

// Gives 0 for None, which no number from the caller can do, since counts below 1 are refused.
// Larger counts are cut to 1024 before the narrowing to int: 5000 gives 1024.
int ThreadCount(const py::object& threads) {
    if (threads.is_none()) return 0;
    const long long n = threads.cast<long long>();
    if (n < 1) throw py::value_error("threads is a count from 1 up, or None");
    return static_cast<int>(std::min<long long>(n, 1024));
}

// The common path of files and samples: checks the arguments, runs the engine without the
// interpreter lock, then turns the verdict into a Conversion or a Python exception. source is
// handed on with the lock released, so it must not use Python objects.
Conversion Convert(const AnalysisSettings& given, const std::string& analysisName,
                   const WaveSource& source, const py::object& threads) {
    // Another thread may change the Settings object once the lock is released.
    const AnalysisSettings settings = given;
    // Both calls may throw, and ThreadCount reads a Python object, so they run while the lock is
    // held and before the engine starts.
    const cli::Analysis analysis = AnalysisNamed(analysisName);
    const int threadCount = ThreadCount(threads);
    InterruptCheck interrupt;
    ConversionOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = RunConversion(settings, analysis, source, threadCount, interrupt);
    }
    const ErrorTypes& errors = Errors();
    // The cases that end in Raise have no break and rely on it not returning; otherwise one
    // refusal would run on into the next case. NotConverted is no error: it gives a Conversion
    // whose success is False.
    switch (outcome.verdict) {
        case Verdict::Stopped: {
            // Puts the pending Python exception back, which must happen before error_already_set
            // is built, since that takes the exception currently set. With none to restore, the
            // stop is reported as a plain conversion error.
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
    // The analysis that runs is the one passed by name to Convert; the kind says Classic here
    // whichever is asked for.
    const cli::ConversionKind kind{cli::Analysis::Classic, anyFormat};
    return Convert(settings, analysis, cli::InputSource(kind, path.string()), threads);
}

// Gets the samples as one C-ordered run of T and points a block at it. An array already laid out
// so is shared; others, such as a strided view, are copied. keep takes a reference to the array
// that owns the memory, so block.data is valid only as long as keep holds it.
template <class T>
SampleBlock BlockOf(const py::array& samples, py::object& keep) {
    auto contiguous = py::array_t<T, py::array::c_style>::ensure(samples);
    if (!contiguous) throw py::error_already_set();
    SampleBlock block;
    block.data = contiguous.data();
    block.frames = static_cast<std::size_t>(contiguous.shape(0));
    // One-dimensional samples have no second axis to ask: shape (44100,) is 44100 frames of 1
    // channel, shape (44100, 2) is 44100 frames of 2.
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
    // Kind and item size are the same in both byte orders, so swapped samples would pass the tests
    // below and be read as wrong values.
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
        // Set after BlockOf, whose result replaces the whole block and leaves the type at its
        // default.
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
    // WaveFromSamples narrows the frame count to 32 bits and needs this limit kept.
    if (block.frames > kMostFrames) {
        Raise(Errors().sound, {"The sound is too long for the analysis: it takes at most " +
                               std::to_string(kMostFrames) + " samples"});
    }
    const auto hz = static_cast<std::uint32_t>(rate);
    // Works on the raw memory that keep holds alive and calls nothing of Python, as Convert
    // requires. block is captured by reference, so the source must not be used after this function
    // returns.
    const WaveSource source = [&block, hz] {
        std::unique_ptr<WaveData> wave = WaveFromSamples(block, hz);
        if (!wave) ShowNotice("Can't allocate memory");
        return wave;
    };
    return Convert(settings, analysis, source, threads);
}

// Each tuple is (fileName, renamed, baseName), without field names, so the order is part of the
// interface.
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
    // The member names become the numpy field names, so renaming one changes what Python callers
    // see.
    PYBIND11_NUMPY_DTYPE(NoteRecord, onset, offset, key, velocity, channel, program);
    DefineErrors(m);
    // Bound before the functions that take Settings, so that their generated signatures show the
    // Python name rather than the C++ type.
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
    // No argument has a default here: a call must give all five, by position or by these names.
    m.def("convert_file", &ConvertFile, py::arg("path"), py::arg("settings"), py::arg("analysis"),
          py::arg("any_format"), py::arg("threads"));
    m.def("convert_samples", &ConvertSamples, py::arg("samples"), py::arg("rate"),
          py::arg("settings"), py::arg("analysis"), py::arg("threads"));
    m.def("batch_names", &BatchNames, py::arg("inputs"));
}
