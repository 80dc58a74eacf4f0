#include "engine/measure/fast_measurement.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "engine/measure/basis_values.h"
#include "engine/measure/dft_kernel.h"
#include "engine/measure/measurement.h"
#include "engine/sound_files/wave_reader.h"
#include "platform/notices.h"

namespace tunelark {

namespace {

std::atomic<int> chosenMode{-1};

// A measurement on a machine shared with other work runs slower than the
// kernel's own speed: a chunk's size is planned for about this fraction of it.
constexpr double kKernelEfficiency = 0.5;
// A cosine and a sine from the library, for the direct path.
constexpr double kSecondsPerDirectProduct = 40e-9;
// A cosine and a sine for one table entry (FillBasisRow).
constexpr double kSecondsPerTableEntry = 2e-9;
// The stop check waits at most about this long for a chunk of windows.
constexpr double kChunkSeconds = 0.02;
// Positions of one table task.
constexpr int kTableSpan = 2048;

// A TUNELARK_KERNEL that cannot be followed is said once, by the first
// conversion; the measuring goes on with the best kernel the machine has.
void SayKernelChoiceProblemOnce() {
    static std::atomic<bool> said{false};
    const std::string problem = KernelChoiceProblem();
    if (!problem.empty() && !said.exchange(true)) ShowNotice(problem);
}

std::uint64_t SampleCountOf(const AnalysisData& data) {
    if (!data.currentWave) return 0;
    return std::min<std::uint64_t>(data.currentWave->dataSize, data.currentWave->BytesHeld());
}

}  // namespace

MeasurementMode CurrentMeasurementMode() {
    const int chosen = chosenMode.load();
    if (chosen >= 0) return static_cast<MeasurementMode>(chosen);
    const char* text = std::getenv("TUNELARK_MEASUREMENT");
    if (text != nullptr && std::strcmp(text, "reference") == 0) return MeasurementMode::Reference;
    return MeasurementMode::Fast;
}

void SetMeasurementMode(MeasurementMode mode) {
    chosenMode.store(static_cast<int>(mode));
}

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The active kernel's fused multiply-adds (one float lane each) per second on
// one core, timed on a small block of silence: the best of three runs of a
// few microseconds.
double MeasureKernelSpeed() {
    constexpr int kLength = 1024, kNotes = 6;
    // The portable kernel is slow: one window is enough to time it.
    const int windows = ActiveKernel() == KernelKind::Portable ? 1 : KernelTaskWindows();
    const std::vector<std::uint8_t> samples(windows * kLength, 128);
    const std::vector<float> table(kNotes * kLength, 0.5f);
    std::vector<float> magnitudes(windows * kNotes);
    KernelJob job;
    job.samples = samples.data();
    job.sampleCount = samples.size();
    job.windowLength = kLength;
    job.cosineTable = table.data();
    job.sineTable = table.data();
    job.magnitudes = magnitudes.data();
    job.noteStride = kNotes;
    MeasureBlock(job, 0, windows, 0, kNotes);  // the caches and the vector units warmed up
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const double start = ThreadCpuSeconds();
        MeasureBlock(job, 0, windows, 0, kNotes);
        const double seconds = ThreadCpuSeconds() - start;
        if (seconds > 0 && (best == 0 || seconds < best)) best = seconds;
    }
    const double fmas = 2.0 * kNotes * windows * kLength;
    // A clock that cannot time it: a core of ten years ago.
    return best > 0 ? fmas / best : 8 * 2e9;
}

}  // namespace

double KernelFmasPerSecond() {
    static const double speed = MeasureKernelSpeed();
    return speed;
}

double KernelSeconds(int notes, std::uint64_t samples) {
    return 2.0 * std::max(notes, 0) * static_cast<double>(samples) / KernelFmasPerSecond();
}

KernelTask KernelTasks::Task(std::size_t index) const {
    KernelTask task;
    std::uint64_t block = index;
    if (index < splitFrom) {
        task.noteCount = notes;
    } else {
        // Note chunk outer: the threads at work at once share the same table rows.
        const std::uint64_t splitBlocks = windowTasks - splitFrom;
        const std::uint64_t chunk = (index - splitFrom) / splitBlocks;
        block = splitFrom + (index - splitFrom) % splitBlocks;
        task.firstNote = static_cast<int>(chunk) * notesPerChunk;
        task.noteCount = std::min(notesPerChunk, notes - task.firstNote);
    }
    task.firstWindow = block * windowsPerTask;
    task.windowCount = std::min(windowsPerTask, windows - task.firstWindow);
    return task;
}

namespace {
// The last tasks of a long round, one for each thread, are cut into chunks
// of this many notes (three of the kernel's groups of six): on 15 threads the
// rounds ended sooner than with chunks of 12, 15 or 23 notes, or none.
constexpr int kTailChunkNotes = 18;
}  // namespace

KernelTasks PlanKernelTasks(std::uint64_t windows, int notes, int threads, bool kernel) {
    KernelTasks plan;
    plan.windows = windows;
    plan.notes = std::max(notes, 0);
    const std::uint64_t unit = kernel ? static_cast<std::uint64_t>(KernelTaskWindows()) : 1;
    const std::uint64_t units = (windows + unit - 1) / unit;
    const std::uint64_t workers = static_cast<std::uint64_t>(std::max(threads, 1));
    // With fewer windows than threads, the notes are split too, in groups of
    // three as the kernel takes them.
    int noteChunks = 1;
    const bool fewWindows = workers > 1 && units > 0 && units < 3 * workers;
    if (fewWindows) {
        const int wanted = static_cast<int>((3 * workers + units - 1) / units);
        noteChunks = std::clamp(wanted, 1, std::max(1, plan.notes / 6));
        plan.notesPerChunk = std::max(1, ((plan.notes + noteChunks - 1) / noteChunks + 2) / 3 * 3);
    } else if (kernel && workers > 1 && plan.notes >= 2 * kTailChunkNotes) {
        plan.notesPerChunk = kTailChunkNotes;
    } else {
        plan.notesPerChunk = std::max(plan.notes, 1);
    }
    noteChunks = std::max(1, (plan.notes + plan.notesPerChunk - 1) / plan.notesPerChunk);
    // Several lane groups a task read each table tile once for all of them, but
    // on a machine shared with other work the threads end together more often
    // with the smallest tasks, and that counts for more: several lane groups a
    // task only when one thread does them all.
    const std::uint64_t groups = kernel && workers == 1 ? kKernelLaneGroups : 1;
    plan.windowsPerTask = unit * groups;
    plan.windowTasks =
        std::max<std::uint64_t>(1, (windows + plan.windowsPerTask - 1) / plan.windowsPerTask);
    // With many windows only the last block of each thread is cut.
    const std::uint64_t splitBlocks =
        fewWindows ? plan.windowTasks : std::min<std::uint64_t>(plan.windowTasks, workers);
    plan.splitFrom = noteChunks == 1 ? plan.windowTasks : plan.windowTasks - splitBlocks;
    plan.count = windows == 0 || plan.notes == 0
                     ? 0
                     : static_cast<std::size_t>(plan.splitFrom +
                                                (plan.windowTasks - plan.splitFrom) * noteChunks);
    return plan;
}

FastMeasurement::FastMeasurement(const AnalysisData& data, int noteMin, int noteMax, int threads)
    : wave_(data.currentWave.get()),
      sampleCount_(SampleCountOf(data)),
      windowLength_(data.windowLength),
      tablesReady_(data.tablesReady),
      noteMin_(noteMin),
      noteMax_(noteMax),
      noteCount_(std::max(0, noteMax - noteMin + 1)),
      completeWindows_(data.windowLength > 0 ? SampleCountOf(data) / data.windowLength : 0),
      secondsPerWindow_(KernelSeconds(noteCount_, data.windowLength > 0 ? data.windowLength : 0) /
                        kKernelEfficiency),
      pool_(threads) {}

std::unique_ptr<FastMeasurement> FastMeasurement::Create(const AnalysisData& data, int noteMin,
                                                         int noteMax) {
    SayKernelChoiceProblemOnce();
    const int notes = std::max(0, noteMax - noteMin + 1);
    const std::uint64_t samples = SampleCountOf(data);
    // The tables cost more than the sums for a short sound: they count too.
    const double length = std::max(data.windowLength, 0);
    const double seconds =
        data.tablesReady ? KernelSeconds(notes, samples) + kSecondsPerTableEntry * notes * length
                         : kSecondsPerDirectProduct * notes * static_cast<double>(samples);
    const int threads = ThreadsForWork(seconds);
    std::unique_ptr<FastMeasurement> fast(new (std::nothrow)
                                              FastMeasurement(data, noteMin, noteMax, threads));
    if (!fast) return nullptr;
    try {
        fast->magnitudes_.resize(fast->completeWindows_ * notes);
    } catch (const std::exception&) {
        return nullptr;
    }
    return fast;
}

bool FastMeasurement::Serves(const AnalysisData& data, int noteMin, int noteMax) const {
    return wave_ == data.currentWave.get() && sampleCount_ == SampleCountOf(data) &&
           windowLength_ == data.windowLength && tablesReady_ == data.tablesReady &&
           noteMin_ == noteMin && noteMax_ == noteMax;
}

void FastMeasurement::FillTables(AnalysisData& data) {
    const int length = data.windowLength;
    if (noteCount_ == 0 || length <= 0) return;
    const std::size_t spans = (static_cast<std::size_t>(length) + kTableSpan - 1) / kTableSpan;
    float* cosine = data.cosineTable.data();
    float* sine = data.sineTable.data();
    const std::int32_t sampleRate = data.sampleRate;
    // The pages of a mapped sound are mapped ahead beside the tables, a part a
    // task: the measuring threads, faulting them in as they read, waited for
    // each other's page-table locks (on 15 threads a tenth of their time went
    // into that spinning), and on one thread a part mapped in one call cost
    // less than its faults (10 minutes: about 1 ms less of 36).
    const MappedFileRange* mapped = data.currentWave ? data.currentWave->mapped.get() : nullptr;
    const std::size_t parts = mapped ? mapped->PartCount() : 0;
    pool_.Run(parts + noteCount_ * spans, [&](std::size_t index) {
        if (index < parts) {
            mapped->MapPagesAhead(index);
            return;
        }
        const std::size_t task = index - parts;
        const int note = noteMin_ + static_cast<int>(task / spans);
        const int first = static_cast<int>(task % spans) * kTableSpan;
        const int end = std::min(length, first + kTableSpan);
        const float step = AngularStep(note, sampleRate);
        const std::size_t row = static_cast<std::size_t>(note - data.tableFirstNote) * length;
        FillBasisRow(step, first, end, cosine + row, sine + row);
    });
}

const float* FastMeasurement::Window(const AnalysisData& data, std::uint64_t window) {
    if (window >= completeWindows_ || noteCount_ == 0) return nullptr;
    while (window >= measuredWindows_)
        MeasureNext(data);
    return magnitudes_.data() + window * noteCount_;
}

void FastMeasurement::MeasureNext(const AnalysisData& data) {
    const int threads = pool_.threads();
    const double perWindow = data.tablesReady
                                 ? secondsPerWindow_
                                 : kSecondsPerDirectProduct * noteCount_ * data.windowLength;
    const std::uint64_t wanted = static_cast<std::uint64_t>(kChunkSeconds * threads / perWindow);
    std::uint64_t chunk = std::max<std::uint64_t>(wanted, 1);
    if (data.tablesReady) {
        const std::uint64_t unit = static_cast<std::uint64_t>(KernelTaskWindows());
        chunk = std::max<std::uint64_t>(chunk, unit * threads);
        chunk = (chunk + unit - 1) / unit * unit;
    }
    const std::uint64_t first = measuredWindows_;
    const std::uint64_t count = std::min(chunk, completeWindows_ - first);
    const KernelTasks tasks = PlanKernelTasks(count, noteCount_, threads, data.tablesReady);
    KernelJob job;
    job.samples = data.currentWave->SampleBytes();
    job.sampleCount = SampleCountOf(data);
    job.windowLength = data.windowLength;
    job.tableFirstNote = data.tableFirstNote;
    job.cosineTable = data.cosineTable.data();
    job.sineTable = data.sineTable.data();
    job.magnitudes = magnitudes_.data();
    job.noteStride = noteCount_;
    job.baseNote = noteMin_;
    pool_.Run(tasks.count, [&](std::size_t task) {
        const KernelTask t = tasks.Task(task);
        const std::uint64_t w0 = first + t.firstWindow;
        const std::uint64_t windows = t.windowCount;
        const int n0 = noteMin_ + t.firstNote;
        const int notes = t.noteCount;
        if (data.tablesReady) {
            MeasureBlock(job, w0, windows, n0, notes);
            return;
        }
        // Without tables every value is computed the one way MeasureNote does.
        for (std::uint64_t w = w0; w < w0 + windows; ++w) {
            for (int n = n0; n < n0 + notes; ++n) {
                const auto m = MeasureNote(data, w * data.windowLength, n);
                magnitudes_[w * noteCount_ + (n - noteMin_)] = m ? *m : 0.0f;
            }
        }
    });
    measuredWindows_ = first + count;
    // Every magnitude is kept: the threads are needed no more, and end while
    // the caller goes through the magnitudes.
    if (measuredWindows_ == completeWindows_) pool_.LetThreadsEnd();
}

}  // namespace tunelark
