// One input converted into one MIDI file, the way the command line asked:
// which analysis, and which reader. Shared by the single-file form and the
// batch; it may be called on any thread that has its own notices and host.
// "-" as input reads standard input, "-" as MIDI path writes standard output.
#pragma once

#include <cstdint>
#include <string>

#include "engine/analysis_run.h"
#include "engine/settings.h"

namespace tunelark::cli {

enum class Analysis { Classic, Refined };

struct ConversionKind {
    Analysis analysis = Analysis::Classic;
    bool anyFormat = false;  // every sound libsndfile reads, not only 8-bit mono WAV
    // A WAV file's sound is mapped from the file from this many bytes on, and
    // read into memory below.
    std::uint64_t mappedFrom = 0;
};

// The name that stands for standard input as the input.
inline constexpr const char* kInputFromStandardInput = "-";
// How standard input is named in messages.
inline constexpr const char* kStandardInputName = "standard input";

enum class ConversionOutcome {
    Converted,  // the whole sound, and its MIDI file written
    NoEvent,    // the whole sound, without a note: no MIDI file written
    Stopped,    // a stop was asked for and confirmed (midiWritten says whether notes were)
    Failed,     // after the notices that say why
};

struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::Failed;
    bool midiWritten = false;
};

// The chosen analysis's run over input, and how it ended.
ConversionResult Convert(const AnalysisSettings& settings, EngineState& state,
                         const ConversionKind& kind, const std::string& input,
                         const std::string& midiPath);

// The reader the kind asks for, over the file at input.
WaveSource InputSource(const ConversionKind& kind, const std::string& input);

// The chosen analysis over a wave from any source (a file's reader, samples
// held in memory), its notes handed to output: 1 when it converted the whole
// sound (also without a note), 0 after the notices that say why not.
int ConvertWave(const AnalysisSettings& settings, EngineState& state, Analysis analysis,
                const WaveSource& source, const MidiOutput& output);

}  // namespace tunelark::cli
