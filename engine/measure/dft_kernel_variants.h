// The kernels behind MeasureBlock, for the dispatcher and the tests of each.
#pragma once

#include <cstdint>

#include "engine/measure/dft_kernel.h"

namespace tunelark {

// Internal to each kernel's file (static): each is compiled with its own
// instruction set, and one merged copy could carry another file's.
static inline std::uint64_t WindowStride(const KernelJob& job) {
    return static_cast<std::uint64_t>(job.hop > 0 ? job.hop : job.windowLength);
}

// What the job wants of the pair of note `note` in window `window`: its two
// sums, or its magnitude.
static inline void StorePair(const KernelJob& job, std::uint64_t window, int note, float cosineSum,
                             float sineSum) {
    const std::uint64_t at =
        window * static_cast<std::uint64_t>(job.noteStride) + (note - job.baseNote);
    if (job.sums) {
        job.sums[2 * at] = cosineSum;
        job.sums[2 * at + 1] = sineSum;
    } else {
        job.magnitudes[at] = MagnitudeOfSums(cosineSum, sineSum);
    }
}

// One (window, note) pair after the other, exactly as a single measurement adds
// its products: the reference for every other kernel.
void MeasureBlockPortable(const KernelJob& job, std::uint64_t firstWindow,
                          std::uint64_t windowCount, int firstNote, int noteCount);
// Needs AVX2 and FMA.
void MeasureBlockAvx2(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                      int firstNote, int noteCount);
// Needs AVX-512 F, VL, BW and DQ.
void MeasureBlockAvx512(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                        int firstNote, int noteCount);

}  // namespace tunelark
