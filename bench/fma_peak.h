// The processor's own limit of fused multiply-adds, measured when asked:
// float lanes a second on one core with ymm (AVX2, 8 lanes) and zmm (AVX-512,
// 16 lanes) registers, many independent sums at once; 0 for a width the
// machine cannot run. Timed in the thread's CPU time, best of several runs,
// so other work on a shared machine does not lower it.
#pragma once

namespace tunelark::bench {

struct FmaPeak {
    double ymmLanesPerSecond = 0;
    double zmmLanesPerSecond = 0;
    double Best() const {
        return ymmLanesPerSecond > zmmLanesPerSecond ? ymmLanesPerSecond : zmmLanesPerSecond;
    }
};

// Measured once per process (a few tens of milliseconds).
const FmaPeak& MachineFmaPeak();

}  // namespace tunelark::bench
