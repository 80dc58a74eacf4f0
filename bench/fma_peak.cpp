#include "bench/fma_peak.h"

#include <immintrin.h>

#include <ctime>

#include "engine/measure/processor_features.h"

namespace tunelark::bench {

namespace {

// Independent chains: more than the FMA units' latency times their count.
constexpr int kChains = 24;
constexpr long kRounds = 200000;  // 4.8 million instructions a run

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

__attribute__((target("avx512f"), noinline)) float ZmmChains(long rounds) {
    __m512 sums[kChains];
    for (int k = 0; k < kChains; ++k)
        sums[k] = _mm512_set1_ps(0.001f * static_cast<float>(k));
    const __m512 scale = _mm512_set1_ps(0.999999f), step = _mm512_set1_ps(1e-7f);
    for (long i = 0; i < rounds; ++i) {
#pragma GCC unroll 24
        for (int k = 0; k < kChains; ++k)
            sums[k] = _mm512_fmadd_ps(sums[k], scale, step);
    }
    __m512 all = sums[0];
    for (int k = 1; k < kChains; ++k)
        all = _mm512_add_ps(all, sums[k]);
    float lanes[16];
    _mm512_storeu_ps(lanes, all);
    return lanes[0];
}

__attribute__((target("avx2,fma"), noinline)) float YmmChains(long rounds) {
    __m256 sums[kChains];
    for (int k = 0; k < kChains; ++k)
        sums[k] = _mm256_set1_ps(0.001f * static_cast<float>(k));
    const __m256 scale = _mm256_set1_ps(0.999999f), step = _mm256_set1_ps(1e-7f);
    for (long i = 0; i < rounds; ++i) {
#pragma GCC unroll 24
        for (int k = 0; k < kChains; ++k)
            sums[k] = _mm256_fmadd_ps(sums[k], scale, step);
    }
    __m256 all = sums[0];
    for (int k = 1; k < kChains; ++k)
        all = _mm256_add_ps(all, sums[k]);
    float lanes[8];
    _mm256_storeu_ps(lanes, all);
    return lanes[0];
}

volatile float sink;

template <class Chains>
double LanesPerSecond(Chains chains, int lanes) {
    double best = 0;
    for (int run = 0; run < 7; ++run) {
        const double start = ThreadCpuSeconds();
        sink = chains(kRounds);
        const double seconds = ThreadCpuSeconds() - start;
        if (seconds > 0 && (best == 0 || seconds < best)) best = seconds;
    }
    return best > 0 ? static_cast<double>(kRounds) * kChains * lanes / best : 0;
}

FmaPeak Measure() {
    FmaPeak peak;
    if (MachineFeatures().avx2Fma) peak.ymmLanesPerSecond = LanesPerSecond(YmmChains, 8);
    if (MachineFeatures().avx512) peak.zmmLanesPerSecond = LanesPerSecond(ZmmChains, 16);
    return peak;
}

}  // namespace

const FmaPeak& MachineFmaPeak() {
    static const FmaPeak peak = Measure();
    return peak;
}

}  // namespace tunelark::bench
