#include "engine/measure/dft_kernel.h"

#include "engine/measure/dft_kernel_variants.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tunelark {

float MagnitudeOfSums(float cosineSum, float sineSum) {
    // Each product of two floats is exact in double; only the sum rounds.
    const float power = static_cast<float>(static_cast<double>(cosineSum) * cosineSum +
                                           static_cast<double>(sineSum) * sineSum);
    return power != 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(power))) : 0.0f;
}

// One (window, note) pair after the other, exactly as a single measurement
// adds its products.
void MeasureBlockPortable(const KernelJob& job, std::uint64_t firstWindow,
                          std::uint64_t windowCount, int firstNote, int noteCount) {
    const std::size_t length = static_cast<std::size_t>(job.windowLength);
    for (std::uint64_t w = firstWindow; w < firstWindow + windowCount; ++w) {
        const std::uint8_t* x = job.samples + w * WindowStride(job);
        float* out = job.magnitudes + w * job.noteStride;
        for (int n = firstNote; n < firstNote + noteCount; ++n) {
            const std::size_t row = static_cast<std::size_t>(n - job.tableFirstNote) * length;
            const float* c = job.cosineTable + row;
            const float* s = job.sineTable + row;
            float cosineSum = 0.0f;
            float sineSum = 0.0f;
            for (std::size_t i = 0; i < length; ++i) {
                const float value = static_cast<float>(static_cast<int>(x[i]) - 128);
                cosineSum = std::fma(value, c[i], cosineSum);
                sineSum = std::fma(value, s[i], sineSum);
            }
            out[n - job.baseNote] = MagnitudeOfSums(cosineSum, sineSum);
        }
    }
}

namespace {

bool MachineHasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

std::atomic<KernelKind>& ActiveKernelSlot() {
    static std::atomic<KernelKind> slot{BestKernel()};
    return slot;
}

}  // namespace

KernelKind BestKernel() {
    const char* forced = std::getenv("TUNELARK_KERNEL");
    if (forced != nullptr && std::strcmp(forced, "portable") == 0) return KernelKind::Portable;
    return MachineHasAvx2() ? KernelKind::Avx2 : KernelKind::Portable;
}

KernelKind ActiveKernel() {
    return ActiveKernelSlot().load(std::memory_order_relaxed);
}

bool SelectKernel(KernelKind kind) {
    if (kind == KernelKind::Avx2 && !MachineHasAvx2()) return false;
    ActiveKernelSlot().store(kind, std::memory_order_relaxed);
    return true;
}

void MeasureBlock(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                  int firstNote, int noteCount) {
    if (windowCount == 0 || noteCount <= 0 || job.windowLength <= 0) return;
    if (noteCount > 96) noteCount = 96;  // no more notes exist
    if (ActiveKernel() == KernelKind::Avx2) {
        MeasureBlockAvx2(job, firstWindow, windowCount, firstNote, noteCount);
    } else {
        MeasureBlockPortable(job, firstWindow, windowCount, firstNote, noteCount);
    }
}

}  // namespace tunelark
