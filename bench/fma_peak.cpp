#include "bench/fma_peak.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "engine/measure/processor_features.h"

namespace tunelark::bench {

namespace {

// Independent chains: more than the FMA units' latency times their count,
// and few enough to stay in registers (16 ymm registers without AVX-512, 32 zmm).
constexpr int kZmmChains = 24;
constexpr int kYmmChains = 12;
constexpr long kRounds = 100000;  // 2.4 million instructions a run

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

__attribute__((target("avx512f"), noinline)) float ZmmChains(long rounds) {
    __m512 sums[kZmmChains];
    for (int k = 0; k < kZmmChains; ++k)
        sums[k] = _mm512_set1_ps(0.001f * static_cast<float>(k));
    const __m512 scale = _mm512_set1_ps(0.999999f), step = _mm512_set1_ps(1e-7f);
    for (long i = 0; i < rounds; ++i) {
#pragma GCC unroll 24
        for (int k = 0; k < kZmmChains; ++k)
            sums[k] = _mm512_fmadd_ps(sums[k], scale, step);
    }
    __m512 all = sums[0];
    for (int k = 1; k < kZmmChains; ++k)
        all = _mm512_add_ps(all, sums[k]);
    float lanes[16];
    _mm512_storeu_ps(lanes, all);
    return lanes[0];
}

__attribute__((target("avx2,fma"), noinline)) float YmmChains(long rounds) {
    __m256 sums[kYmmChains];
    for (int k = 0; k < kYmmChains; ++k)
        sums[k] = _mm256_set1_ps(0.001f * static_cast<float>(k));
    const __m256 scale = _mm256_set1_ps(0.999999f), step = _mm256_set1_ps(1e-7f);
    for (long i = 0; i < rounds; ++i) {
#pragma GCC unroll 12
        for (int k = 0; k < kYmmChains; ++k)
            sums[k] = _mm256_fmadd_ps(sums[k], scale, step);
    }
    __m256 all = sums[0];
    for (int k = 1; k < kYmmChains; ++k)
        all = _mm256_add_ps(all, sums[k]);
    float lanes[8];
    _mm256_storeu_ps(lanes, all);
    return lanes[0];
}

volatile float sink;

// The lanes a second of one run.
template <class Chains>
double LanesPerSecond(Chains chains, int chainCount, int lanes) {
    const double start = ThreadCpuSeconds();
    sink = chains(kRounds);
    const double seconds = ThreadCpuSeconds() - start;
    return seconds > 0 ? static_cast<double>(kRounds) * chainCount * lanes / seconds : 0;
}

// Both widths in turns, the best of many runs each: a run slowed by other
// work, or by vector units still waking up, does not count.
FmaPeak Measure() {
    FmaPeak peak;
    for (int run = 0; run < 15; ++run) {
        if (MachineFeatures().avx2Fma) {
            peak.ymmLanesPerSecond =
                std::max(peak.ymmLanesPerSecond, LanesPerSecond(YmmChains, kYmmChains, 8));
        }
        if (MachineFeatures().avx512) {
            peak.zmmLanesPerSecond =
                std::max(peak.zmmLanesPerSecond, LanesPerSecond(ZmmChains, kZmmChains, 16));
        }
    }
    return peak;
}

using Clock = std::chrono::steady_clock;

// One burst on every thread at once: each waits, spinning, for the burst's
// number, so that all start within a microsecond or so of each other, and
// notes when it began and ended.
class Bursts {
  public:
    explicit Bursts(int threads) : slots_(static_cast<std::size_t>(threads)) {}

    // The burst's length, from the first start to the last end, in seconds.
    double Run(int burst, long rounds, bool zmm) {
        rounds_ = rounds;
        zmm_ = zmm;
        done_.store(0);
        release_.store(burst, std::memory_order_release);
        RunSlot(0);
        // Yielding lets a helper that shares this CPU on a busy machine run.
        while (done_.load(std::memory_order_acquire) < static_cast<int>(slots_.size()))
            std::this_thread::yield();
        Clock::time_point first = slots_[0].start, last = slots_[0].end;
        for (const Slot& slot : slots_) {
            first = std::min(first, slot.start);
            last = std::max(last, slot.end);
        }
        return std::chrono::duration<double>(last - first).count();
    }

    // Thread `index` (from 1) runs its part of every burst up to `bursts`.
    void Serve(std::size_t index, int bursts) {
        for (int burst = 1; burst <= bursts; ++burst) {
            while (release_.load(std::memory_order_acquire) < burst)
                std::this_thread::yield();
            RunSlot(index);
        }
    }

  private:
    struct Slot {
        Clock::time_point start, end;
        volatile float sum = 0;  // keeps the sums from being left out
    };
    void RunSlot(std::size_t index) {
        Slot& slot = slots_[index];
        slot.start = Clock::now();
        slot.sum = zmm_ ? ZmmChains(rounds_) : YmmChains(rounds_);
        slot.end = Clock::now();
        done_.fetch_add(1, std::memory_order_acq_rel);
    }

    std::vector<Slot> slots_;
    std::atomic<int> release_{0}, done_{0};
    long rounds_ = 0;
    bool zmm_ = false;
};

double MeasureTogether(int threads, int burstCount) {
    const bool zmm = MachineFeatures().avx512;
    if (!zmm && !MachineFeatures().avx2Fma) return 0;
    // About 2 ms a burst at the one-core limit.
    const double lanesPerRound = zmm ? kZmmChains * 16.0 : kYmmChains * 8.0;
    const long rounds =
        std::max(1000L, static_cast<long>(2e-3 * MachineFmaPeak().Best() / lanesPerRound));
    Bursts bursts(threads);
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(
            [&bursts, i, burstCount] { bursts.Serve(static_cast<std::size_t>(i), burstCount); });
    double best = 0;
    for (int burst = 1; burst <= burstCount; ++burst) {
        const double seconds = bursts.Run(burst, rounds, zmm);
        if (seconds > 0) best = std::max(best, rounds * lanesPerRound * threads / seconds);
    }
    for (std::thread& helper : helpers)
        helper.join();
    return best;
}

}  // namespace

const FmaPeak& MachineFmaPeak() {
    static const FmaPeak peak = Measure();
    return peak;
}

double FmaPeakTogether(int threads, int bursts) {
    return MeasureTogether(std::max(1, threads), std::max(1, bursts));
}

}  // namespace tunelark::bench
