// tunelark-convert: the conversion of sound files into MIDI files without the window.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/batch_console.h"
#include "cli/interrupt_host.h"
#include "cli/options.h"
#include "engine/analysis_run.h"
#include "engine/conversion.h"
#include "engine/settings.h"
#include "engine/setup_file.h"
#include "platform/notices.h"
#include "platform/stderr_notices.h"

namespace {

constexpr int kConverted = 0;
constexpr int kNotConverted = 1;
constexpr int kUsageError = 2;

// The start settings and the setup file, if one is given; nothing when the
// setup file could not be loaded whole (its notice has been printed): the user
// asked for those settings, so converting with others would only look like success.
std::optional<tunelark::AnalysisSettings> StartSettings(const std::string& setupPath) {
    tunelark::AnalysisSettings settings;
    tunelark::SetDefaultChannelMap(settings);
    if (!setupPath.empty() && !tunelark::LoadSetupFile(settings, setupPath)) return std::nullopt;
    return settings;
}

int ConvertOneFile(const tunelark::cli::Options& options) {
    using namespace tunelark;
    StderrNotices notices;
    InstallNotices(&notices);
    cli::InterruptHost host;
    InstallAnalysisHost(&host);

    const std::optional<AnalysisSettings> settings = StartSettings(options.setupPath);
    if (!settings) return kNotConverted;
    EngineState state;
    const int result = cli::ConvertInput(*settings, state, options.kind, options.inputs.front(),
                                         options.outputPath);
    return result == 1 ? kConverted : kNotConverted;
}

int ConvertBatch(const tunelark::cli::Options& options) {
    using namespace tunelark;
    cli::BatchConsole console(stderr, ::isatty(STDERR_FILENO) == 1, options.inputs.size());
    cli::BatchNotices notices(console, "");
    InstallNotices(&notices);
    cli::InstallBatchInterrupt();
    const std::optional<AnalysisSettings> settings = StartSettings(options.setupPath);
    if (!settings) {
        InstallNotices(nullptr);
        return kNotConverted;
    }
    const cli::BatchRequest request{*settings, options.inputs, options.outDir, options.kind};
    const int status = cli::RunBatch(request, console);
    InstallNotices(nullptr);
    return status == 0 ? kConverted : kNotConverted;
}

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
    return options.batch ? ConvertBatch(options) : ConvertOneFile(options);
}
