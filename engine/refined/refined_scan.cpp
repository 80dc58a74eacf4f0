#include "engine/refined/refined_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/measure/basis_values.h"
#include "engine/measure/dft_kernel.h"
#include "engine/measure/fast_measurement.h"
#include "engine/measure/worker_pool.h"
#include "engine/refined/low_note_windows.h"
#include "engine/refined/note_features_file.h"
#include "engine/refined/note_judge.h"
#include "engine/refined/onset_timing.h"
#include "engine/refined/retimed_events.h"
#include "engine/refined/window_from_hops.h"
#include "platform/analysis_host.h"

namespace tunelark {

namespace {

// Long enough to part two semitones of the lowest mapped notes, short enough
// to follow sixteenths; a quarter of it between windows.
constexpr std::int32_t kWindowsPerSecond = 8;
constexpr std::int32_t kHopsPerWindow = 4;
// Windows measured at once: a few of the kernel's blocks for every thread.
constexpr std::uint64_t kBlocksPerThread = 4;
// Notes below this (about 147 Hz) are measured through windows this many hops
// long as well, so that neighbouring semitones part (tapered, so the window
// reaches about as far as an untapered one of two thirds the length).
constexpr int kLongWindowBelow = 38;
constexpr int kLongWindowHops = 12;

// TUNELARK_NOTE_JUDGE=off writes every note the finder proposes, unjudged.
bool JudgingNotes() {
    const char* setting = std::getenv("TUNELARK_NOTE_JUDGE");
    return !setting || std::strcmp(setting, "off") != 0;
}

std::uint64_t SampleCount(const AnalysisData& data) {
    if (!data.currentWave) return 0;
    return std::min<std::uint64_t>(data.currentWave->dataSize, data.currentWave->BytesHeld());
}

// The magnitudes of the windows of one chunk, window after window, from the
// sums of their hops, measured by the kernel: on the pool with the tables (a
// hop long), or without them note by note from a row made for the chunk.
class ChunkMeasurer {
  public:
    ChunkMeasurer(const AnalysisData& data, const RefinedLayout& layout, std::uint64_t windows)
        : data_(data),
          layout_(layout),
          notes_(std::max(layout.MeasuredCount(), 0)),
          shortNotes_(std::max(layout.noteMax - layout.ShortWindowMin() + 1, 0)),
          hopsPerWindow_(static_cast<std::uint64_t>(layout.windowLength / layout.hop)),
          pool_(ThreadsForWork(
              KernelSeconds(shortNotes_, (windows + hopsPerWindow_ - 1) * layout.hop))),
          unit_(static_cast<std::uint64_t>(KernelTaskWindows())),
          chunk_(unit_ * kBlocksPerThread * static_cast<std::uint64_t>(pool_.threads())),
          windowFromHops_(layout.sampleRate, layout.ShortWindowMin(), shortNotes_, layout.hop,
                          static_cast<int>(hopsPerWindow_)),
          hopSums_((chunk_ + hopsPerWindow_ - 1) * windowFromHops_.HopFloats()) {}

    std::uint64_t chunk() const { return chunk_; }
    std::size_t RowsSize() const { return chunk_ * static_cast<std::size_t>(notes_); }

    void Measure(std::uint64_t first, std::uint64_t count, std::vector<float>& magnitudes) {
        if (shortNotes_ == 0) return;
        // The last window of the chunk ends with this hop.
        const std::uint64_t hops = count + hopsPerWindow_ - 1;
        if (data_.tablesReady) {
            MeasureHops(first, hops);
        } else {
            MeasureHopsWithoutTables(first, hops);
        }
        const int skipped = layout_.ShortWindowMin() - layout_.MeasuredMin();
        for (std::uint64_t w = 0; w < count; ++w) {
            windowFromHops_.Magnitudes(hopSums_.data() + w * windowFromHops_.HopFloats(),
                                       magnitudes.data() + w * notes_ + skipped);
        }
    }

  private:
    // The kernel's job for the chunk's hops from `first` on, counted from the
    // first so that they land in its rows, from tables whose rows start at
    // tableFirstNote.
    KernelJob HopJob(std::uint64_t first, int tableFirstNote, const float* cosines,
                     const float* sines) {
        const std::uint64_t offset = first * static_cast<std::uint64_t>(layout_.hop);
        KernelJob job;
        job.samples = data_.currentWave->SampleBytes() + offset;
        job.sampleCount = SampleCount(data_) - offset;
        job.windowLength = layout_.hop;
        job.hop = layout_.hop;
        job.tableFirstNote = tableFirstNote;
        job.cosineTable = cosines;
        job.sineTable = sines;
        job.sums = hopSums_.data();
        job.noteStride = shortNotes_;
        job.baseNote = layout_.ShortWindowMin();
        return job;
    }

    void MeasureHops(std::uint64_t first, std::uint64_t hops) {
        const KernelJob job =
            HopJob(first, data_.tableFirstNote, data_.cosineTable.data(), data_.sineTable.data());
        // Blocks as wide as the kernel measures at once (two lane groups on AVX-512).
        const std::uint64_t blocks = (hops + unit_ - 1) / unit_;
        pool_.Run(blocks, [&](std::size_t block) {
            const std::uint64_t h0 = block * unit_;
            const std::uint64_t n = std::min<std::uint64_t>(unit_, hops - h0);
            MeasureBlock(job, h0, n, layout_.ShortWindowMin(), shortNotes_);
        });
    }

    // Each note's row of the tables, as they would hold it, made once for the
    // chunk: a hop's worth of memory where the tables could not be had.
    void MeasureHopsWithoutTables(std::uint64_t first, std::uint64_t hops) {
        rowCosines_.resize(static_cast<std::size_t>(layout_.hop));
        rowSines_.resize(rowCosines_.size());
        for (int note = layout_.ShortWindowMin(); note <= layout_.noteMax; ++note) {
            FillBasisRowWithLibrary(AngularStep(note, layout_.sampleRate), 0, layout_.hop,
                                    rowCosines_.data(), rowSines_.data());
            MeasureBlock(HopJob(first, note, rowCosines_.data(), rowSines_.data()), 0, hops, note,
                         1);
        }
    }

    const AnalysisData& data_;
    RefinedLayout layout_;
    int notes_;       // the magnitudes of a window: every note measured
    int shortNotes_;  // those of the short windows, the highest ones
    std::uint64_t hopsPerWindow_;
    WorkerPool pool_;
    std::uint64_t unit_;  // hops of one kernel task
    std::uint64_t chunk_;
    WindowFromHops windowFromHops_;
    std::vector<float> hopSums_;  // the chunk's hops, and those its last window reaches
    std::vector<float> rowCosines_, rowSines_;  // one note's row, without the tables
};

}  // namespace

RefinedLayout RefinedLayoutFor(std::int32_t sampleRate, const AnalysisSettings& settings) {
    RefinedLayout layout;
    layout.sampleRate = sampleRate;
    // A whole number of hops, so that each window's sums are its hops' sums.
    layout.hop = std::max(sampleRate / kWindowsPerSecond / kHopsPerWindow, 1);
    layout.windowLength = layout.hop * kHopsPerWindow;
    layout.noteMin = settings.noteMin;
    layout.noteMax = std::min<int>(settings.noteMax, kNoteCount - 1);
    layout.longBelow = kLongWindowBelow;
    layout.longHops = kLongWindowHops;
    return layout;
}

RefinedScanResult ScanRefined(AnalysisData& data, const AnalysisSettings& settings,
                              const RefinedEventSink& output) {
    const RefinedLayout layout = RefinedLayoutFor(data.sampleRate, settings);
    RefinedNoteFinder finder(layout, settings.filterPercent);
    // The tables' rows are a hop long: the kernel measures hops.
    data.windowLength = layout.hop;
    const std::uint64_t sampleCount = SampleCount(data);
    OnsetTiming timing(layout, data.currentWave ? data.currentWave->SampleBytes() : nullptr,
                       sampleCount);
    const bool judging = JudgingNotes();
    // Unjudged notes pass no judge to record them: no file then.
    const std::unique_ptr<NoteFeaturesFile> features =
        judging ? NoteFeaturesFile::FromEnvironment() : nullptr;
    NoteJudge judge(layout.sampleRate, layout.noteMin, layout.noteMax, output,
                    features ? features->Recorder() : NoteJudgeRecorder{});
    RetimedEvents retimed(
        layout, timing.Reach(), [&](int note, std::uint64_t at) { return timing.Retime(note, at); },
        [&](int note, std::uint64_t start, std::uint64_t end) {
            return timing.RetimeEnd(note, start, end);
        },
        judging ? judge.AsSink() : output);
    const RefinedEventSink sink = retimed.AsSink();
    const auto length = static_cast<std::uint64_t>(layout.windowLength);
    const std::uint64_t windows =
        sampleCount >= length ? (sampleCount - length) / layout.hop + 1 : 0;
    // Rows for every note measured, the ones below the map too. A sound shorter
    // than one window has nothing to measure: its tables would cost time and
    // memory (hundreds of MB at high rates) for nothing.
    if (windows > 0) BuildBasisTables(data, layout.ShortWindowMin(), layout.noteMax);
    // The magnitudes of the passes' windows are not wanted: the scan measures
    // on its own pool.
    data.fast.reset();
    ChunkMeasurer measurer(data, layout, windows);
    LowNoteWindows lowNotes(layout);
    std::vector<float> magnitudes(measurer.RowsSize());
    std::vector<float> attacks(static_cast<std::size_t>(lowNotes.LowNoteCount()));

    const auto notes = static_cast<std::size_t>(std::max(layout.MeasuredCount(), 0));
    std::uint64_t window = 0;
    ScanOutcome outcome = ScanOutcome::Ended;
    while (window < windows && outcome == ScanOutcome::Ended) {
        const std::uint64_t count = std::min(measurer.chunk(), windows - window);
        measurer.Measure(window, count, magnitudes);
        for (std::uint64_t i = 0; i < count; ++i, ++window) {
            const std::uint64_t start = window * layout.hop;
            ShowCountdown(static_cast<std::int64_t>(sampleCount - start));
            if (data.currentWave) {
                lowNotes.Replace(data.currentWave->SampleBytes(), sampleCount, window,
                                 magnitudes.data() + i * notes, attacks.data());
            }
            if (!attacks.empty()) finder.AddAttackLevels(attacks.data());
            if (!finder.AddWindow(magnitudes.data() + i * notes, sink)) {
                return {ScanOutcome::Failed, start, finder.HeardAnything()};
            }
            if (CurrentAnalysisHost().StopRequested(2)) {
                outcome = ScanOutcome::Stopped;
                ++window;
                break;
            }
        }
    }
    const std::uint64_t end = outcome == ScanOutcome::Stopped ? window * layout.hop : sampleCount;
    // The notes still sounding end where the analysis stopped, not where the
    // sound after it would have them end.
    timing.EndSoundAt(end);
    if (!finder.Finish(end, sink) || !retimed.Finish() || (judging && !judge.Finish())) {
        return {ScanOutcome::Failed, end, finder.HeardAnything()};
    }
    return {outcome, end, finder.HeardAnything()};
}

}  // namespace tunelark
