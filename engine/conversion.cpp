#include "engine/conversion.h"

#include "engine/refined/refined_analysis.h"
#include "engine/sound_files/any_format_reader.h"

namespace tunelark::cli {

int ConvertInput(const AnalysisSettings& settings, EngineState& state, const ConversionKind& kind,
                 const std::string& input, const std::string& midiPath) {
    return ConvertWave(settings, state, kind.analysis, InputSource(kind, input),
                       MidiFileOutput(midiPath));
}

WaveSource InputSource(const ConversionKind& kind, const std::string& input) {
    return kind.anyFormat ? WaveSource([input] { return ReadAnyFormat(input); })
                          : WaveFileSource(input);
}

int ConvertWave(const AnalysisSettings& settings, EngineState& state, Analysis analysis,
                const WaveSource& source, const MidiOutput& output) {
    return analysis == Analysis::Refined ? RunRefinedAnalysisInto(settings, state, source, output)
                                         : RunAnalysisInto(settings, state, source, output);
}

}  // namespace tunelark::cli
