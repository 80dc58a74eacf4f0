// One input converted into one MIDI file, the way the command line asked:
// which analysis, and which reader. Shared by the single-file form and the
// batch; it may be called on any thread that has its own boxes and host.
#pragma once

#include <string>

#include "engine/analysis_run.h"
#include "engine/settings.h"

namespace tunelark::cli {

enum class Analysis { Classic, Refined };

struct ConversionKind {
    Analysis analysis = Analysis::Classic;
    bool anyFormat = false;  // every sound libsndfile reads, not only 8-bit mono WAV
};

// The chosen analysis's run over input: 1 when it converted the whole sound,
// 0 after the notices that say why not (as RunAnalysis).
int ConvertInput(const AnalysisSettings& settings, EngineState& state, const ConversionKind& kind,
                 const std::string& input, const std::string& midiPath);

// The reader the kind asks for, over the file at input.
WaveSource InputSource(const ConversionKind& kind, const std::string& input);

// The chosen analysis over a wave from any source (a file's reader, samples
// held in memory), its notes handed to output: ConvertInput's result.
int ConvertWave(const AnalysisSettings& settings, EngineState& state, Analysis analysis,
                const WaveSource& source, const MidiOutput& output);

}  // namespace tunelark::cli
