#include "engine/conversion.h"

#include "engine/refined/refined_analysis.h"
#include "engine/sound_files/any_format_reader.h"

namespace tunelark::cli {

int ConvertInput(const AnalysisSettings& settings, EngineState& state, const ConversionKind& kind,
                 const std::string& input, const std::string& midiPath) {
    const WaveSource source = kind.anyFormat ? WaveSource([input] { return ReadAnyFormat(input); })
                                             : WaveFileSource(input);
    return kind.analysis == Analysis::Refined
               ? RunRefinedAnalysisFrom(settings, state, source, midiPath)
               : RunAnalysisFrom(settings, state, source, midiPath);
}

}  // namespace tunelark::cli
