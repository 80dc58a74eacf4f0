/*
 * Runs one conversion for the command line: picks the reader for the input, picks the analysis,
 * and turns the engine's 1 or 0 into an outcome. InputSource wraps the chosen reader in a function
 * that the analysis calls when it wants the wave, so nothing is read before that. Convert puts a
 * StopNotingHost around the thread's host, and the readers ask the current host for a stop through
 * StopWhileReading. That note is how a stopped run is told from a failed one, since both may give
 * 0.
 */
#include "engine/conversion.h"

#include <cstring>

#include "engine/refined/refined_analysis.h"
#include "engine/sound_files/any_format_reader.h"
#include "platform/analysis_host.h"
#include "platform/notices.h"
#include "platform/stream_input.h"

namespace tunelark::cli {
namespace {

// Standard input holds at most a wave the analysis can count, and its headers.
constexpr std::uint64_t kMostInputBytes = (std::uint64_t{1} << 32) + (1 << 20);

// The host of the calling thread, with a note of a stop it confirmed.
class StopNotingHost : public AnalysisHost {
  public:
    // Keeps a reference, so inner has to outlive this host.
    explicit StopNotingHost(AnalysisHost& inner) : inner_(inner) {}
    void ShowCountdown(std::int64_t count) override { inner_.ShowCountdown(count); }
    void SetBusyCursor(bool busy) override { inner_.SetBusyCursor(busy); }
    bool StopRequested(int pass) override {
        if (!inner_.StopRequested(pass)) return false;
        // Noted only once the inner host agrees, and never cleared, so each conversion needs a
        // host of its own.
        stopped_ = true;
        return true;
    }
    bool stopped() const { return stopped_; }

  private:
    AnalysisHost& inner_;
    bool stopped_ = false;
};

// While a sound is read, a stop is asked for as between windows (pass 0).
bool StopWhileReading() {
    return CurrentAnalysisHost().StopRequested(0);
}

// The bytes of standard input; nothing after a stop, or after the notice.
std::optional<std::vector<std::uint8_t>> StandardInputBytes() {
    StreamBytes input = ReadWholeStandardInput(kMostInputBytes, StopWhileReading);
    // No notice is shown for a stop. The empty result looks the same as after an error; the note
    // in the thread's host tells them apart.
    if (input.stopped) return std::nullopt;
    if (input.error || input.tooLong) {
        ShowNotice("Error reading file");
        ExplainNotice(kStandardInputName,
                      input.tooLong
                          ? "holds more than 4 GiB, more than the analysis counts"
                          : std::string("cannot be read (") + std::strerror(input.error) + ")");
        return std::nullopt;
    }
    return std::move(input.bytes);
}

std::unique_ptr<WaveData> ReadWaveInput(const std::string& input, std::uint64_t mappedFrom) {
    const WaveReading reading{true, StopWhileReading};
    WaveLoad load;
    if (input == kInputFromStandardInput) {
        const std::optional<std::vector<std::uint8_t>> bytes = StandardInputBytes();
        if (!bytes) return nullptr;
        load = LoadWaveBytes(bytes->data(), bytes->size(), kStandardInputName, reading);
    } else {
        load = LoadWaveFile(input, WaveReading{false, StopWhileReading, true, mappedFrom});
    }
    // A stopped load has no wave either, and must not be reported as a file that cannot be opened.
    if (!load.wave && !load.stopped) ShowNotice("Can't open the tmp file");
    return std::move(load.wave);
}

std::unique_ptr<WaveData> ReadAnyFormatInput(const std::string& input) {
    if (input != kInputFromStandardInput) return ReadAnyFormatFile(input, StopWhileReading).wave;
    const std::optional<std::vector<std::uint8_t>> bytes = StandardInputBytes();
    if (!bytes) return nullptr;
    return ReadAnyFormatBytes(*bytes, kStandardInputName, StopWhileReading).wave;
}

}  // namespace

ConversionResult Convert(const AnalysisSettings& settings, EngineState& state,
                         const ConversionKind& kind, const std::string& input,
                         const std::string& midiPath) {
    // Has to be in place before ConvertWave, so that a stop during the reading is noted too.
    StopNotingHost host(CurrentAnalysisHost());
    ScopedThreadAnalysisHost scopedHost(host);
    const int result = ConvertWave(settings, state, kind.analysis, InputSource(kind, input),
                                   MidiFileOutput(midiPath));
    ConversionResult r;
    r.midiWritten = state.midiWritten;
    // Asked before the result, because a stop in the second pass gives 0 even when notes were
    // written; r.midiWritten still says so. With no stop and a result other than 1, the outcome
    // keeps its initial value.
    if (host.stopped()) {
        r.outcome = ConversionOutcome::Stopped;
    } else if (result == 1) {
        r.outcome = state.midiWritten ? ConversionOutcome::Converted : ConversionOutcome::NoEvent;
    }
    return r;
}

WaveSource InputSource(const ConversionKind& kind, const std::string& input) {
    // Both functions hold copies of what they need, so they stay usable after kind and input are
    // gone.
    return kind.anyFormat
               ? WaveSource([input] { return ReadAnyFormatInput(input); })
               : WaveSource([input, from = kind.mappedFrom] { return ReadWaveInput(input, from); });
}

int ConvertWave(const AnalysisSettings& settings, EngineState& state, Analysis analysis,
                const WaveSource& source, const MidiOutput& output) {
    return analysis == Analysis::Refined ? RunRefinedAnalysisInto(settings, state, source, output)
                                         : RunAnalysisInto(settings, state, source, output);
}

}  // namespace tunelark::cli
