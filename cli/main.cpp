// tunelark-convert: the conversion of a WAV file into a MIDI file without the window.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/interrupt_host.h"
#include "cli/options.h"
#include "engine/analysis_run.h"
#include "engine/refined_analysis.h"
#include "engine/settings.h"
#include "engine/setup_file.h"
#include "platform/boxes.h"
#include "platform/stderr_boxes.h"

namespace {

constexpr int kConverted = 0;
constexpr int kNotConverted = 1;
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace tunelark;
    const cli::ParsedOptions parsed =
        cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tunelark-convert: %s\n%s\n", parsed.error.c_str(), cli::kUsage);
        return kUsageError;
    }
    const cli::Options& options = parsed.options;
    if (options.help) {
        std::fputs(cli::kHelp, stdout);
        return kConverted;
    }

    StderrBoxes boxes;
    InstallBoxes(&boxes);
    cli::InterruptHost host;
    InstallAnalysisHost(&host);

    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    if (!options.setupPath.empty()) LoadSetupFile(settings, options.setupPath);

    EngineState state;
    const int result =
        options.analysis == cli::Analysis::Refined
            ? RunRefinedAnalysis(settings, state, options.inputPath, options.outputPath)
            : RunAnalysis(settings, state, options.inputPath, options.outputPath);
    return result == 1 ? kConverted : kNotConverted;
}
