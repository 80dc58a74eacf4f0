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

// The widest registers' limit with this many threads running at once, in float
// lanes a second over all of them: the limit of that many cores together,
// which a processor reaches at a lower clock than one core alone, and a
// virtual machine only while its host gives it those cores. Timed in wall
// time over bursts of about 2 ms, as long as a 10-minute sound's kernel takes
// on many cores, the threads started before and released at once; the best of
// `bursts`. Measured afresh on every call: on a shared machine it changes as
// the host's other work comes and goes, so it is measured beside what it is
// compared with.
double FmaPeakTogether(int threads, int bursts);

}  // namespace tunelark::bench
