// tunelark-convert: the conversion of sound files into MIDI files without the window.
#include <unistd.h>

#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/batch_console.h"
#include "cli/interrupt_host.h"
#include "cli/options.h"
#include "cli/output_guard.h"
#include "cli/setup_failure.h"
#include "engine/analysis_run.h"
#include "engine/conversion.h"
#include "engine/settings.h"
#include "engine/setup_file.h"
#include "platform/mapped_file.h"
#include "platform/notices.h"
#include "platform/printable_name.h"
#include "platform/stderr_notices.h"
#include "platform/version.h"

namespace {

constexpr int kConverted = 0;
constexpr int kNotConverted = 1;
constexpr int kUsageError = 2;

// The start settings and the setup file, if one is given; nothing when the
// setup file could not be loaded whole (its notice has been printed and
// explained): the user asked for those settings, so converting with others
// would only look like success. Without a setup file the refined analysis
// takes its own start settings.
std::optional<tunelark::AnalysisSettings> StartSettings(const tunelark::cli::Options& options) {
    tunelark::AnalysisSettings settings;
    if (options.setupPath.empty() && options.kind.analysis == tunelark::cli::Analysis::Refined) {
        tunelark::SetRefinedStartSettings(settings);
    } else {
        tunelark::SetDefaultChannelMap(settings);
    }
    const std::string& setupPath = options.setupPath;
    if (!setupPath.empty() && !tunelark::LoadSetupFile(settings, setupPath)) {
        tunelark::ExplainNotice(setupPath, tunelark::cli::WhySetupFailed(setupPath));
        return std::nullopt;
    }
    return settings;
}

std::string NameOfInput(const std::string& input) {
    return input == tunelark::cli::kStandardStream ? tunelark::cli::kStandardInputName : input;
}

std::string NameOfOutput(const std::string& output) {
    return output == tunelark::cli::kStandardStream ? "standard output"
                                                    : tunelark::PrintableName(output);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return path != tunelark::cli::kStandardStream && ::stat(path.c_str(), &st) == 0;
}

// The line of our own after a conversion that wrote nothing it was asked to.
void ExplainEnd(const tunelark::cli::ConversionResult& result, const std::string& output,
                bool outputExisted) {
    using tunelark::cli::ConversionOutcome;
    if (result.outcome == ConversionOutcome::Stopped) {
        tunelark::ExplainNotice(
            "", result.midiWritten
                    ? "stopped: the notes found so far written to " + NameOfOutput(output)
                    : std::string("stopped: nothing written"));
    } else if (result.outcome == ConversionOutcome::NoEvent) {
        tunelark::ExplainNotice("", outputExisted ? "no MIDI file written; " +
                                                        NameOfOutput(output) + " was left as it was"
                                                  : std::string("no MIDI file written"));
    }
}

int ConvertOneFile(const tunelark::cli::Options& options) {
    using namespace tunelark;
    const std::string& input = options.inputs.front();
    const std::string& output = options.outputPath;
    StderrNotices notices;
    notices.SetSubject(NameOfInput(input));
    InstallNotices(&notices);
    if (output == cli::kStandardStream && ::isatty(STDOUT_FILENO) == 1) {
        ExplainNotice("standard output",
                      "is a terminal: a MIDI file is written to a file or "
                      "a pipe, not shown there");
        return kNotConverted;
    }
    if (const std::string refusal = cli::OutputRefusal(input, output, options.force);
        !refusal.empty()) {
        ExplainNotice(output, refusal);
        return kNotConverted;
    }
    cli::InterruptHost host;
    InstallAnalysisHost(&host);
    // The program ends after this one conversion.
    LeaveMappingsToTheProcessEnd();

    const std::optional<AnalysisSettings> settings = StartSettings(options);
    if (!settings) return kNotConverted;
    const bool outputExisted = Exists(output);
    EngineState state;
    const cli::ConversionResult result =
        cli::Convert(*settings, state, options.kind, input, output);
    ExplainEnd(result, output, outputExisted);
    return result.outcome == cli::ConversionOutcome::Converted ||
                   result.outcome == cli::ConversionOutcome::NoEvent
               ? kConverted
               : kNotConverted;
}

int ConvertBatch(const tunelark::cli::Options& options) {
    using namespace tunelark;
    cli::BatchConsole console(stderr, ::isatty(STDERR_FILENO) == 1, options.inputs.size());
    cli::BatchNotices notices(console, "");
    InstallNotices(&notices);
    cli::InstallBatchInterrupt();
    const std::optional<AnalysisSettings> settings = StartSettings(options);
    if (!settings) {
        InstallNotices(nullptr);
        return kNotConverted;
    }
    const cli::BatchRequest request{*settings, options.inputs, options.outDir, options.kind,
                                    options.force};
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
        std::fprintf(stderr, "tunelark-convert: %s\n%s\n", PrintableName(parsed.error).c_str(),
                     cli::kUsage);
        return kUsageError;
    }
    const cli::Options& options = parsed.options;
    if (options.help) {
        std::fputs(cli::kHelp, stdout);
        return kConverted;
    }
    if (options.version) {
        std::printf("tunelark-convert %s\n", TUNELARK_VERSION);
        return kConverted;
    }
    // A reader of standard output that goes away makes the write fail with a
    // message, instead of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    return options.batch ? ConvertBatch(options) : ConvertOneFile(options);
}
