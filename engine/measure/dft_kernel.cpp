/*
 * Measures blocks of (window, note) pairs by handing them to one of three kernels, and decides
 * which. The choice is one process-wide atomic, set on first use from TUNELARK_KERNEL or the
 * machine's features and later changed only through SelectKernel. MeasureBlock reads it once per
 * call, so a change takes effect from the next block.
 */
#include "engine/measure/dft_kernel.h"

#include "engine/measure/dft_kernel_variants.h"
#include "engine/measure/processor_features.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tunelark {

float MagnitudeOfSums(float cosineSum, float sineSum) {
    // Each product of two floats is exact in double; only the sum rounds.
    const float power = static_cast<float>(static_cast<double>(cosineSum) * cosineSum +
                                           static_cast<double>(sineSum) * sineSum);
    // The root is taken of the power already rounded to float, so keeping the power in double
    // would change some results; sums 3 and 4 give power 25 and magnitude 5.
    return power != 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(power))) : 0.0f;
}

// One (window, note) pair after the other, exactly as a single measurement
// adds its products.
void MeasureBlockPortable(const KernelJob& job, std::uint64_t firstWindow,
                          std::uint64_t windowCount, int firstNote, int noteCount) {
    const std::size_t length = static_cast<std::size_t>(job.windowLength);
    for (std::uint64_t w = firstWindow; w < firstWindow + windowCount; ++w) {
        const std::uint8_t* x = job.samples + w * WindowStride(job);
        for (int n = firstNote; n < firstNote + noteCount; ++n) {
            // Rows count from tableFirstNote: if that is 21, note 23 with a window length of 1000
            // starts at entry 2000.
            const std::size_t row = static_cast<std::size_t>(n - job.tableFirstNote) * length;
            const float* c = job.cosineTable + row;
            const float* s = job.sineTable + row;
            float cosineSum = 0.0f;
            float sineSum = 0.0f;
            for (std::size_t i = 0; i < length; ++i) {
                // Unsigned samples are centred on 128, so 0 becomes -128 and 255 becomes 127, both
                // exact in float.
                const float value = static_cast<float>(static_cast<int>(x[i]) - 128);
                // Each step rounds once; a separate multiply and add could round twice and break
                // bit equality with the other kernels.
                cosineSum = std::fma(value, c[i], cosineSum);
                sineSum = std::fma(value, s[i], sineSum);
            }
            StorePair(job, w, n, cosineSum, sineSum);
        }
    }
}

namespace {

// In order of preference, because BestOfMachine takes the first kind the machine runs.
constexpr KernelKind kKinds[] = {KernelKind::Avx512, KernelKind::Avx2, KernelKind::Portable};

KernelKind BestOfMachine() {
    for (const KernelKind kind : kKinds) {
        if (MachineRuns(kind)) return kind;
    }
    return KernelKind::Portable;
}

// The kernel TUNELARK_KERNEL names, if it names one.
std::optional<KernelKind> NamedKernel(const char* name) {
    for (const KernelKind kind : kKinds) {
        if (std::strcmp(name, KernelName(kind)) == 0) return kind;
    }
    return std::nullopt;
}

// The local static is initialised once, even with several threads calling, so later changes to the
// environment variable do not move the active kernel.
std::atomic<KernelKind>& ActiveKernelSlot() {
    static std::atomic<KernelKind> slot{BestKernel()};
    return slot;
}

}  // namespace

const char* KernelName(KernelKind kind) {
    switch (kind) {
        case KernelKind::Avx512:
            return "avx512";
        case KernelKind::Avx2:
            return "avx2";
        case KernelKind::Portable:
            break;
    }
    return "portable";
}

bool MachineRuns(KernelKind kind) {
    switch (kind) {
        case KernelKind::Avx512:
            return MachineFeatures().avx512;
        case KernelKind::Avx2:
            return MachineFeatures().avx2Fma;
        case KernelKind::Portable:
            break;
    }
    return true;
}

KernelKind BestKernel() {
    const char* forced = std::getenv("TUNELARK_KERNEL");
    if (forced != nullptr && *forced != '\0') {
        const std::optional<KernelKind> named = NamedKernel(forced);
        // An unknown name or a kernel the machine cannot run falls through silently;
        // KernelChoiceProblem puts the reason into words.
        if (named && MachineRuns(*named)) return *named;
    }
    return BestOfMachine();
}

// Reads the environment afresh and repeats BestKernel's tests, so it does not reflect a kernel set
// through SelectKernel.
std::string KernelChoiceProblem() {
    const char* forced = std::getenv("TUNELARK_KERNEL");
    if (forced == nullptr || *forced == '\0') return {};
    const std::optional<KernelKind> named = NamedKernel(forced);
    const std::string fallback =
        std::string(": measuring with the ") + KernelName(BestOfMachine()) + " kernel instead";
    if (!named) {
        return std::string("TUNELARK_KERNEL=") + forced +
               " names no kernel (avx512, avx2 or portable)" + fallback;
    }
    if (!MachineRuns(*named)) {
        return std::string("TUNELARK_KERNEL=") + forced + " asks for a kernel this processor " +
               "or operating system cannot run" + fallback;
    }
    return {};
}

KernelKind ActiveKernel() {
    // Relaxed order is enough, since no other data is published through the slot.
    return ActiveKernelSlot().load(std::memory_order_relaxed);
}

int KernelTaskWindows() {
    return ActiveKernel() == KernelKind::Avx512 ? 2 * kKernelWindows : kKernelWindows;
}

bool SelectKernel(KernelKind kind) {
    // Checking before the store lets MeasureBlock dispatch without testing the processor again.
    if (!MachineRuns(kind)) return false;
    ActiveKernelSlot().store(kind, std::memory_order_relaxed);
    return true;
}

void MeasureBlock(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                  int firstNote, int noteCount) {
    if (windowCount == 0 || noteCount <= 0 || job.windowLength <= 0) return;
    // A larger count is cut, not refused: 120 notes from note 0 measures notes 0 to 95.
    if (noteCount > 96) noteCount = 96;  // no more notes exist
    switch (ActiveKernel()) {
        case KernelKind::Avx512:
            MeasureBlockAvx512(job, firstWindow, windowCount, firstNote, noteCount);
            return;
        case KernelKind::Avx2:
            MeasureBlockAvx2(job, firstWindow, windowCount, firstNote, noteCount);
            return;
        case KernelKind::Portable:
            break;
    }
    MeasureBlockPortable(job, firstWindow, windowCount, firstNote, noteCount);
}

}  // namespace tunelark
