// The kernels behind MeasureBlock, for the dispatcher and the tests of each.
#pragma once

#include <cstdint>

#include "engine/measure/dft_kernel.h"

namespace tunelark {

inline std::uint64_t WindowStride(const KernelJob& job) {
    return static_cast<std::uint64_t>(job.hop > 0 ? job.hop : job.windowLength);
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
