// The fast measuring kernel: the magnitudes of many (window, note) pairs at
// once, bit for bit the same as measuring each pair on its own. Every sum still
// adds its products one position after the other, one fused multiply-add each;
// only the order in which independent sums advance changes. Safe to call from
// any thread; the calls share nothing but what the job points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tunelark {

// What every block of one measurement shares.
struct KernelJob {
    const std::uint8_t* samples = nullptr;  // the whole sound, unsigned 8-bit
    std::uint64_t sampleCount = 0;
    int windowLength = 0;
    // Samples from the start of one window to the start of the next; 0 puts
    // them one after the other (windowLength), as the program's passes do.
    int hop = 0;
    // Entry (note - tableFirstNote) * windowLength + i, as the basis tables
    // hold them. Only the rows of the notes measured are read.
    int tableFirstNote = 0;
    const float* cosineTable = nullptr;
    const float* sineTable = nullptr;
    // Window-major: the magnitude of note n in window w lands at
    // magnitudes[w * noteStride + (n - baseNote)].
    float* magnitudes = nullptr;
    int noteStride = 0;
    int baseNote = 0;
    // When set, each pair's two sums land here in place of its magnitude: the
    // cosine sum at sums[2 * i] and the sine sum at sums[2 * i + 1], where i
    // is the index the magnitude would have.
    float* sums = nullptr;
};

enum class KernelKind { Portable, Avx2, Avx512 };

// "portable", "avx2", "avx512": the names TUNELARK_KERNEL takes.
const char* KernelName(KernelKind kind);
// True when the processor and the operating system can run the kernel.
bool MachineRuns(KernelKind kind);

// The kernel the machine runs best (AVX-512, else AVX2 + FMA, else the
// portable one), or the one TUNELARK_KERNEL names when the machine runs it.
KernelKind BestKernel();
// Why TUNELARK_KERNEL was not followed (an unknown name, or a kernel this
// processor cannot run), in words for the user; empty when it was, or is unset.
std::string KernelChoiceProblem();
// The kernel MeasureBlock uses; tests set it to compare both.
KernelKind ActiveKernel();
// Refuses (returns false) a kernel the processor cannot run.
bool SelectKernel(KernelKind kind);

// Windows wanted at once by the kernel (one SIMD lane each): a lane group.
constexpr int kKernelWindows = 16;
// Lane groups the kernel measures together, sharing each tile of table rows.
constexpr int kKernelLaneGroups = 4;
// The fewest windows a task of the active kernel should hold: the AVX-512
// kernel makes each table entry it reads serve two lane groups.
int KernelTaskWindows();

// Measures notes firstNote..firstNote+noteCount-1 in windows
// firstWindow..firstWindow+windowCount-1 from the tables; window w starts at
// w * hop (w * windowLength when hop is 0). Every window must be complete:
// (firstWindow + windowCount - 1) * hop + windowLength <= sampleCount.
void MeasureBlock(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                  int firstNote, int noteCount);

// The magnitude of one window's two sums, rounded as the measurement rounds it.
float MagnitudeOfSums(float cosineSum, float sineSum);

}  // namespace tunelark
