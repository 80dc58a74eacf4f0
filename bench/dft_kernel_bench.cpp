// The measuring kernel on sounds of 30 s and 10 min at 44.1 kHz (tempo 240:
// windows of 11025 samples, notes 36..80), on one thread and on several.
// "fma_limit" is the fraction of the machine's fused multiply-add limit:
// notes x samples x 2 FMAs at 16 float lanes per cycle per thread, 2.7 GHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/dft_kernel.h"
#include "engine/worker_pool.h"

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

Sound& SoundOf(int seconds) {
    static Sound shortSound(30), longSound(600);
    return seconds == 30 ? shortSound : longSound;
}

// args: seconds of sound, threads
void BM_Kernel(benchmark::State& state) {
    Sound& sound = SoundOf(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    const KernelJob job = sound.Job();
    WorkerPool pool(threads);
    const std::uint64_t span = kKernelWindows;
    const std::uint64_t blocks = (sound.windows + span - 1) / span;
    // Enough tasks for every thread: split the notes when the windows are few.
    const int noteChunks = blocks >= 4u * threads ? 1 : 5;
    const int chunkNotes = kNotes / noteChunks;
    for (auto _ : state) {
        pool.Run(blocks * noteChunks, [&](std::size_t task) {
            const std::uint64_t first = (task / noteChunks) * span;
            const std::uint64_t count = std::min<std::uint64_t>(span, sound.windows - first);
            const int firstNote = kNoteMin + static_cast<int>(task % noteChunks) * chunkNotes;
            MeasureBlock(job, first, count, firstNote, chunkNotes);
        });
        benchmark::DoNotOptimize(sound.magnitudes.data());
    }
    const double limit = sound.Fmas() / (16.0 * 2.7e9 * threads);
    state.counters["fma_limit"] = benchmark::Counter(
        limit * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Kernel)
    ->ArgsProduct({{30, 600}, {1, 2, 4, 8, 15}})
    ->ArgNames({"seconds", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                            return *std::min_element(v.begin(), v.end());
                        })
    ->UseRealTime();

}  // namespace
}  // namespace tunelark
