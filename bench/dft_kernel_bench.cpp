// The measuring kernels (AVX-512 and AVX2, where the machine runs them) on
// sounds of 30 s and 10 min at 44.1 kHz (tempo 240: windows of 11025 samples,
// notes 36..80), on one thread and on several. "of_peak" is the fraction of
// the processor's own fused multiply-add limit, measured before the runs
// (bench/fma_peak.h; its widest registers, on every thread used): notes x
// samples x 2 FMAs of one float lane each (its "_max" aggregate belongs with
// the "_min" time); "of_width" the same against the limit of the kernel's own
// register width; "together_glanes" the limit of as many threads running at
// once (bench/fma_peak.h), what that many cores can do together, in G float
// lanes a second, measured after each repetition's runs (its "_max" aggregate
// is the best over the repetitions, measured beside them); "cpu_all_ms" the CPU
// time of all the threads together.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/fma_peak.h"
#include "engine/measure/dft_kernel.h"
#include "engine/measure/fast_measurement.h"
#include "engine/measure/worker_pool.h"

namespace tunelark {
namespace {

constexpr int kLength = 11025;
constexpr int kNoteMin = 36;
constexpr int kNotes = 45;

struct Sound {
    std::vector<std::uint8_t> samples;
    std::vector<float> cosine, sine, magnitudes;
    std::uint64_t windows;

    explicit Sound(double seconds) {
        samples.resize(static_cast<std::size_t>(seconds * 44100));
        std::mt19937 random(1);
        for (auto& s : samples)
            s = static_cast<std::uint8_t>(random());
        windows = samples.size() / kLength;
        cosine.assign(96 * static_cast<std::size_t>(kLength), 0.0f);
        sine = cosine;
        for (int n = kNoteMin; n < kNoteMin + kNotes; ++n) {
            const float step =
                static_cast<float>(2 * M_PI * 440 * std::pow(2, (n - 57) / 12.0) / 44100);
            for (int i = 0; i < kLength; ++i) {
                const double argument = static_cast<float>(i) * step;
                cosine[n * kLength + i] = static_cast<float>(std::cos(argument));
                sine[n * kLength + i] = static_cast<float>(std::sin(argument));
            }
        }
        magnitudes.resize(windows * kNotes);
    }
    KernelJob Job() {
        KernelJob job;
        job.samples = samples.data();
        job.sampleCount = samples.size();
        job.windowLength = kLength;
        job.cosineTable = cosine.data();
        job.sineTable = sine.data();
        job.magnitudes = magnitudes.data();
        job.noteStride = kNotes;
        job.baseNote = kNoteMin;
        return job;
    }
    double Fmas() const { return 2.0 * kNotes * static_cast<double>(windows) * kLength; }
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Sound& SoundOf(int seconds) {
    static Sound shortSound(30), longSound(600);
    return seconds == 30 ? shortSound : longSound;
}

// The peaks in the report's context, before the runs.
const bool peaksInContext = [] {
    const bench::FmaPeak& peak = bench::MachineFmaPeak();
    benchmark::AddCustomContext("fma_peak_ymm_glanes_per_s",
                                std::to_string(peak.ymmLanesPerSecond / 1e9));
    benchmark::AddCustomContext("fma_peak_zmm_glanes_per_s",
                                std::to_string(peak.zmmLanesPerSecond / 1e9));
    return true;
}();

constexpr KernelKind kKernels[] = {KernelKind::Portable, KernelKind::Avx2, KernelKind::Avx512};

// Selects a kernel for the run, and the one before afterwards.
class ScopedKernel {
  public:
    explicit ScopedKernel(KernelKind kind) : previous_(ActiveKernel()) { SelectKernel(kind); }
    ~ScopedKernel() { SelectKernel(previous_); }
    ScopedKernel(const ScopedKernel&) = delete;
    ScopedKernel& operator=(const ScopedKernel&) = delete;

  private:
    KernelKind previous_;
};

// args: seconds of sound, threads, kernel (1 AVX2, 2 AVX-512)
void BM_Kernel(benchmark::State& state) {
    Sound& sound = SoundOf(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    const KernelKind kernel = kKernels[state.range(2)];
    ScopedKernel scoped(kernel);
    const KernelJob job = sound.Job();
    WorkerPool pool(threads);
    // The tasks a conversion cuts the whole sound into.
    const KernelTasks tasks = PlanKernelTasks(sound.windows, kNotes, threads, true);
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        pool.Run(tasks.count, [&](std::size_t index) {
            const KernelTask task = tasks.Task(index);
            MeasureBlock(job, task.firstWindow, task.windowCount, kNoteMin + task.firstNote,
                         task.noteCount);
        });
        benchmark::DoNotOptimize(sound.magnitudes.data());
    }
    const double iterations = static_cast<double>(state.iterations());
    const bench::FmaPeak& peak = bench::MachineFmaPeak();
    const double width =
        kernel == KernelKind::Avx512 ? peak.zmmLanesPerSecond : peak.ymmLanesPerSecond;
    // Seconds the sums take at the limit; as a rate, that over the time taken.
    const auto ofLimit = [&](double lanesPerSecond) {
        const double seconds = sound.Fmas() / (lanesPerSecond * threads);
        return benchmark::Counter(seconds * iterations, benchmark::Counter::kIsRate);
    };
    state.counters["of_peak"] = ofLimit(peak.Best());
    state.counters["of_width"] = ofLimit(width);
    state.counters["together_glanes"] = bench::FmaPeakTogether(threads, 10) / 1e9;
    // The CPU time of all threads together: near the one-thread time when the
    // threads slow each other down little, whatever the wall time on a shared machine.
    state.counters["cpu_all_ms"] = (ProcessCpuSeconds() - cpuBefore) * 1000.0 / iterations;
}

// 1, 2, 4, 8 threads and every thread the process is given, with each vector
// kernel the machine runs.
void ThreadCounts(benchmark::internal::Benchmark* b) {
    for (const int kernel : {2, 1}) {
        if (!MachineRuns(kKernels[kernel])) continue;
        for (const int seconds : {30, 600}) {
            for (const int threads : {1, 2, 4, 8, 16, 32, 64}) {
                if (threads < MachineThreads()) b->Args({seconds, threads, kernel});
            }
            b->Args({seconds, MachineThreads(), kernel});
        }
    }
}
BENCHMARK(BM_Kernel)
    ->Apply(ThreadCounts)
    ->ArgNames({"seconds", "threads", "kernel"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                            return *std::min_element(v.begin(), v.end());
                        })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                            return *std::max_element(v.begin(), v.end());
                        })
    ->UseRealTime();

}  // namespace
}  // namespace tunelark
