/*
 * Slides a window of about an eighth of a second over the wave, a quarter window at a time, and
 * measures the layout's notes in it. Each window's magnitudes go to one note finder, which is
 * given the sink for its events. The scan runs until no full window is left, a stop is requested
 * or the finder returns false, and the result carries the sample position reached.
 */
#include "engine/refined_scan.h"

#include <algorithm>
#include <vector>

#include "platform/analysis_host.h"

namespace tunelark {

namespace {

// Long enough to part two semitones of the lowest mapped notes, short enough
// to follow sixteenths; a quarter of it between windows.
constexpr std::int32_t kWindowsPerSecond = 8;
constexpr std::int32_t kHopsPerWindow = 4;

std::uint64_t SampleCount(const AnalysisData& data) {
    if (!data.currentWave) return 0;
    return std::min<std::uint64_t>(data.currentWave->dataSize, data.currentWave->samples.size());
}

}  // namespace

RefinedLayout RefinedLayoutFor(std::int32_t sampleRate, const AnalysisSettings& settings) {
    RefinedLayout layout;
    layout.sampleRate = sampleRate;
    // At 44100 Hz the window is 5512 samples and the hop 1378. The minimum of 4 keeps the hop at 1
    // or more, since a hop of 0 would leave the scan on the same window.
    layout.windowLength = std::max(sampleRate / kWindowsPerSecond, kHopsPerWindow);
    layout.hop = layout.windowLength / kHopsPerWindow;
    layout.noteMin = settings.noteMin;
    layout.noteMax = std::min<int>(settings.noteMax, kNoteCount - 1);
    return layout;
}

RefinedScanResult ScanRefined(AnalysisData& data, const AnalysisSettings& settings,
                              const RefinedEventSink& sink) {
    const RefinedLayout layout = RefinedLayoutFor(data.sampleRate, settings);
    RefinedNoteFinder finder(layout, settings.filterPercent);
    data.windowLength = layout.windowLength;
    BuildBasisTables(data);

    const std::uint64_t sampleCount = SampleCount(data);
    const auto length = static_cast<std::uint64_t>(layout.windowLength);
    const int measuredMin = layout.MeasuredMin();
    // A negative count would become a huge unsigned size, so it is held to 0.
    std::vector<float> magnitudes(static_cast<std::size_t>(std::max(layout.MeasuredCount(), 0)));
    std::uint64_t windowStart = 0;
    ScanOutcome outcome = ScanOutcome::Ended;
    while (windowStart + length <= sampleCount) {
        ShowProgress(static_cast<std::int64_t>(sampleCount - windowStart));
        for (std::size_t i = 0; i < magnitudes.size(); ++i) {
            magnitudes[i] =
                MeasureNote(data, windowStart, measuredMin + static_cast<int>(i)).value_or(0.0f);
        }
        if (!finder.AddWindow(magnitudes.data(), sink)) {
            return {ScanOutcome::Failed, windowStart, finder.HeardAnything()};
        }
        // Moved on before the stop check, so a stopped scan ends where the first unmeasured window
        // begins.
        windowStart += static_cast<std::uint64_t>(layout.hop);
        if (CurrentAnalysisHost().StopRequested(2)) {
            outcome = ScanOutcome::Stopped;
            break;
        }
    }
    const std::uint64_t end = outcome == ScanOutcome::Stopped ? windowStart : sampleCount;
    if (!finder.Finish(end, sink)) return {ScanOutcome::Failed, end, finder.HeardAnything()};
    return {outcome, end, finder.HeardAnything()};
}

}  // namespace tunelark
