// The AVX2 + FMA kernel. This file alone is compiled for AVX2 and FMA; it is
// reached only after the processor was found to have them.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/measure/dft_kernel.h"
#include "engine/measure/dft_kernel_variants.h"

namespace tunelark {

namespace {

// Positions per tile: the transposed samples of a tile (16 windows, 16 KiB)
// and the table rows of a few notes stay in the first-level cache. Every
// thread of a pool touches a tile's pages of its stack: 512 positions measured
// no faster and cost each thread 16 KiB more.
constexpr int kTile = 256;
constexpr int kGroupNotes = 3;
// Accumulators of one group of notes: [note][cosine, sine][window lane].
constexpr int kGroupSums = kGroupNotes * 2 * kKernelWindows;

inline void Transpose8x8(__m256 r[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// tile[i * 16 + lane] = sample (start of window lane) + first + i, minus 128;
// lanes past `lanes` hold 0.
void TransposeTile(const std::uint8_t* const* windows, int lanes, int first, int length,
                   float* tile) {
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        for (int half = 0; half < 2; ++half) {
            __m256 rows[8];
            for (int k = 0; k < 8; ++k) {
                const int lane = half * 8 + k;
                if (lane < lanes) {
                    const __m128i bytes = _mm_loadl_epi64(
                        reinterpret_cast<const __m128i*>(windows[lane] + first + i));
                    const __m256i values =
                        _mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), _mm256_set1_epi32(128));
                    rows[k] = _mm256_cvtepi32_ps(values);
                } else {
                    rows[k] = _mm256_setzero_ps();
                }
            }
            Transpose8x8(rows);
            for (int k = 0; k < 8; ++k)
                _mm256_store_ps(tile + (i + k) * 16 + half * 8, rows[k]);
        }
    }
    for (; i < length; ++i) {
        for (int lane = 0; lane < kKernelWindows; ++lane) {
            tile[i * 16 + lane] =
                lane < lanes ? static_cast<float>(static_cast<int>(windows[lane][first + i]) - 128)
                             : 0.0f;
        }
    }
}

// Advances the sums of three notes over one tile. The twelve accumulators are
// named variables: the compiler keeps them in registers, an array it spills.
void AccumulateGroup(const float* tile, int length, const float* const rows[6], float* sums) {
    __m256 c0a = _mm256_loadu_ps(sums + 0), c0b = _mm256_loadu_ps(sums + 8);
    __m256 s0a = _mm256_loadu_ps(sums + 16), s0b = _mm256_loadu_ps(sums + 24);
    __m256 c1a = _mm256_loadu_ps(sums + 32), c1b = _mm256_loadu_ps(sums + 40);
    __m256 s1a = _mm256_loadu_ps(sums + 48), s1b = _mm256_loadu_ps(sums + 56);
    __m256 c2a = _mm256_loadu_ps(sums + 64), c2b = _mm256_loadu_ps(sums + 72);
    __m256 s2a = _mm256_loadu_ps(sums + 80), s2b = _mm256_loadu_ps(sums + 88);
    const float* cos0 = rows[0];
    const float* sin0 = rows[1];
    const float* cos1 = rows[2];
    const float* sin1 = rows[3];
    const float* cos2 = rows[4];
    const float* sin2 = rows[5];
    for (int i = 0; i < length; ++i) {
        const __m256 xa = _mm256_load_ps(tile + i * 16);
        const __m256 xb = _mm256_load_ps(tile + i * 16 + 8);
        __m256 t = _mm256_broadcast_ss(cos0 + i);
        c0a = _mm256_fmadd_ps(xa, t, c0a);
        c0b = _mm256_fmadd_ps(xb, t, c0b);
        t = _mm256_broadcast_ss(sin0 + i);
        s0a = _mm256_fmadd_ps(xa, t, s0a);
        s0b = _mm256_fmadd_ps(xb, t, s0b);
        t = _mm256_broadcast_ss(cos1 + i);
        c1a = _mm256_fmadd_ps(xa, t, c1a);
        c1b = _mm256_fmadd_ps(xb, t, c1b);
        t = _mm256_broadcast_ss(sin1 + i);
        s1a = _mm256_fmadd_ps(xa, t, s1a);
        s1b = _mm256_fmadd_ps(xb, t, s1b);
        t = _mm256_broadcast_ss(cos2 + i);
        c2a = _mm256_fmadd_ps(xa, t, c2a);
        c2b = _mm256_fmadd_ps(xb, t, c2b);
        t = _mm256_broadcast_ss(sin2 + i);
        s2a = _mm256_fmadd_ps(xa, t, s2a);
        s2b = _mm256_fmadd_ps(xb, t, s2b);
    }
    _mm256_storeu_ps(sums + 0, c0a), _mm256_storeu_ps(sums + 8, c0b);
    _mm256_storeu_ps(sums + 16, s0a), _mm256_storeu_ps(sums + 24, s0b);
    _mm256_storeu_ps(sums + 32, c1a), _mm256_storeu_ps(sums + 40, c1b);
    _mm256_storeu_ps(sums + 48, s1a), _mm256_storeu_ps(sums + 56, s1b);
    _mm256_storeu_ps(sums + 64, c2a), _mm256_storeu_ps(sums + 72, c2b);
    _mm256_storeu_ps(sums + 80, s2a), _mm256_storeu_ps(sums + 88, s2b);
}

// Lane groups (sixteen windows each) measured together: each tile of table
// rows, read once from the shared cache, serves all of them from the core's own.
constexpr int kLaneGroups = kKernelLaneGroups;
constexpr int kMostGroups = (96 + kGroupNotes - 1) / kGroupNotes;

// The windows of one lane group: where each starts, how many lanes are used.
struct LaneGroup {
    const std::uint8_t* windows[kKernelWindows] = {};
    int lanes = 0;
};

// Up to kLaneGroups lane groups, three notes at a time, in tiles of positions
// with the partial sums carried from tile to tile.
void MeasureLaneGroups(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                       int firstNote, int noteCount) {
    const int length = job.windowLength;
    const int groups = (noteCount + kGroupNotes - 1) / kGroupNotes;
    const int lastNote = firstNote + noteCount - 1;
    LaneGroup laneGroups[kLaneGroups];
    const int used = static_cast<int>((windowCount + kKernelWindows - 1) / kKernelWindows);
    for (int b = 0; b < used; ++b) {
        const std::uint64_t w0 = firstWindow + static_cast<std::uint64_t>(b) * kKernelWindows;
        laneGroups[b].lanes = static_cast<int>(
            std::min<std::uint64_t>(kKernelWindows, firstWindow + windowCount - w0));
        for (int lane = 0; lane < laneGroups[b].lanes; ++lane) {
            laneGroups[b].windows[lane] = job.samples + (w0 + lane) * WindowStride(job);
        }
    }
    alignas(32) float tile[kTile * kKernelWindows];
    float sums[kLaneGroups * kMostGroups * kGroupSums];
    std::fill(sums, sums + used * groups * kGroupSums, 0.0f);
    for (int first = 0; first < length; first += kTile) {
        const int count = std::min(kTile, length - first);
        for (int b = 0; b < used; ++b) {
            TransposeTile(laneGroups[b].windows, laneGroups[b].lanes, first, count, tile);
            for (int g = 0; g < groups; ++g) {
                const float* rows[6];
                for (int k = 0; k < kGroupNotes; ++k) {
                    // A short last group repeats its last note; the extra sums are dropped.
                    const int note = std::min(firstNote + g * kGroupNotes + k, lastNote);
                    const std::size_t row =
                        static_cast<std::size_t>(note - job.tableFirstNote) * length + first;
                    rows[2 * k] = job.cosineTable + row;
                    rows[2 * k + 1] = job.sineTable + row;
                }
                AccumulateGroup(tile, count, rows, sums + (b * groups + g) * kGroupSums);
            }
        }
    }
    for (int b = 0; b < used; ++b) {
        for (int lane = 0; lane < laneGroups[b].lanes; ++lane) {
            const std::uint64_t w =
                firstWindow + static_cast<std::uint64_t>(b) * kKernelWindows + lane;
            for (int n = firstNote; n <= lastNote; ++n) {
                const int g = (n - firstNote) / kGroupNotes;
                const int k = (n - firstNote) % kGroupNotes;
                const float* group = sums + (b * groups + g) * kGroupSums + k * 2 * kKernelWindows;
                StorePair(job, w, n, group[lane], group[kKernelWindows + lane]);
            }
        }
    }
}

}  // namespace

void MeasureBlockAvx2(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                      int firstNote, int noteCount) {
    constexpr std::uint64_t kAtOnce = kLaneGroups * kKernelWindows;
    for (std::uint64_t w0 = firstWindow; w0 < firstWindow + windowCount; w0 += kAtOnce) {
        const std::uint64_t windows = std::min(kAtOnce, firstWindow + windowCount - w0);
        MeasureLaneGroups(job, w0, windows, firstNote, noteCount);
    }
}

}  // namespace tunelark
