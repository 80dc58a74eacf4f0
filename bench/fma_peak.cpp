#include "bench/fma_peak.h"

#include <immintrin.h>

#include <algorithm>
#include <ctime>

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

}  // namespace

const FmaPeak& MachineFmaPeak() {
    static const FmaPeak peak = Measure();
    return peak;
}

}  // namespace tunelark::bench
