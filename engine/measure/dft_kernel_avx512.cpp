// The AVX-512 kernel (F, VL, BW, DQ). This file alone is compiled for AVX-512;
// it is reached only after the processor and the operating system were found
// to support it. One zmm register holds a lane group of sixteen windows, so
// each product is one fused multiply-add of sixteen lanes; six notes advance
// together so that twelve independent sums hide the latency of the additions.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/measure/dft_kernel.h"
#include "engine/measure/dft_kernel_variants.h"

namespace tunelark {

namespace {

// Positions per tile: the transposed samples of a lane group (16 KiB) and the
// table rows of six notes (12 KiB) stay in the first-level cache together.
constexpr int kTile = 256;
constexpr int kMostGroupNotes = 6;
// Sums of one note: [cosine, sine][window lane].
constexpr int kNoteSums = 2 * kKernelWindows;

// The 4-bit index reversed: four rounds of byte interleaving move byte c of
// register r to byte Reverse4(r) of register Reverse4(c).
constexpr int Reverse4(int v) {
    return (v & 1) << 3 | (v & 2) << 1 | (v & 4) >> 1 | (v & 8) >> 3;
}

// One round of byte interleaving of sixteen registers.
inline void InterleaveRound(const __m128i* in, __m128i* out) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        out[i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);
        out[i + 8] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);
    }
}

// rows[Reverse4(lane)] holds 16 samples of one window; afterwards
// rows[Reverse4(p)] holds position p of every window, in lane order.
inline void InterleaveBytes(__m128i rows[16]) {
    __m128i other[16];
    InterleaveRound(rows, other);
    InterleaveRound(other, rows);
    InterleaveRound(rows, other);
    InterleaveRound(other, rows);
}

// The bytes are samples with their sign bit flipped (x - 128 as a signed
// byte): widened with their sign and made floats.
inline __m512 CenteredFloats(__m128i flipped) {
    constexpr __mmask16 kAll = 0xFFFF;  // the zero-masked forms: g++ 12 warns on the plain ones
    return _mm512_maskz_cvtepi32_ps(kAll, _mm512_maskz_cvtepi8_epi32(kAll, flipped));
}

// tile[i * stride + lane] = sample (start of window lane) + first + i, minus
// 128; lanes past `lanes` hold 0.
void TransposeTile(const std::uint8_t* const* windows, int lanes, int first, int length, int stride,
                   float* tile) {
    int i = 0;
    for (; i + 16 <= length; i += 16) {
        __m128i rows[16];
        // The sound comes from memory, window after window far apart: the
        // next tile's bytes are asked for now, so they are near when wanted.
        if (i % 64 == 0) {
            for (int lane = 0; lane < lanes; ++lane) {
                _mm_prefetch(reinterpret_cast<const char*>(windows[lane] + first + i + kTile),
                             _MM_HINT_T1);
            }
        }
        const __m128i signBits = _mm_set1_epi8(static_cast<char>(0x80));
#pragma GCC unroll 16
        for (int lane = 0; lane < kKernelWindows; ++lane) {
            rows[Reverse4(lane)] =
                lane < lanes
                    ? _mm_xor_si128(signBits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                  windows[lane] + first + i)))
                    : _mm_setzero_si128();
        }
        InterleaveBytes(rows);
#pragma GCC unroll 16
        for (int p = 0; p < 16; ++p)
            _mm512_store_ps(tile + (i + p) * stride, CenteredFloats(rows[Reverse4(p)]));
    }
    for (; i < length; ++i) {
        for (int lane = 0; lane < kKernelWindows; ++lane) {
            tile[i * stride + lane] =
                lane < lanes ? static_cast<float>(static_cast<int>(windows[lane][first + i]) - 128)
                             : 0.0f;
        }
    }
}

// Advances the sums of kNotes notes in kPair lane groups (one or two) over one
// tile: rows[2k] and rows[2k + 1] are note k's cosines and sines from the
// tile's first position; the sums of lane group g start at sums[g]. Each table
// entry read serves both lane groups.
template <int kNotes, int kPair>
void AccumulateGroup(const float* tile, int length, const float* const* rows, float* const* sums) {
    constexpr int kStride = kPair * kKernelWindows;
    __m512 acc[kPair][2 * kNotes];
    const float* row[2 * kNotes];
#pragma GCC unroll 12
    for (int k = 0; k < 2 * kNotes; ++k) {
        row[k] = rows[k];
#pragma GCC unroll 2
        for (int g = 0; g < kPair; ++g)
            acc[g][k] = _mm512_loadu_ps(sums[g] + k * kKernelWindows);
    }
    for (int i = 0; i < length; ++i) {
        __m512 x[kPair];
#pragma GCC unroll 2
        for (int g = 0; g < kPair; ++g)
            x[g] = _mm512_load_ps(tile + i * kStride + g * kKernelWindows);
#pragma GCC unroll 12
        for (int k = 0; k < 2 * kNotes; ++k) {
            const __m512 entry = _mm512_set1_ps(row[k][i]);
#pragma GCC unroll 2
            for (int g = 0; g < kPair; ++g)
                acc[g][k] = _mm512_fmadd_ps(x[g], entry, acc[g][k]);
        }
    }
#pragma GCC unroll 12
    for (int k = 0; k < 2 * kNotes; ++k) {
#pragma GCC unroll 2
        for (int g = 0; g < kPair; ++g)
            _mm512_storeu_ps(sums[g] + k * kKernelWindows, acc[g][k]);
    }
}

using GroupFunction = void (*)(const float*, int, const float* const*, float* const*);
template <int kPair>
constexpr GroupFunction kGroupOf[kMostGroupNotes + 1] = {
    nullptr,
    AccumulateGroup<1, kPair>,
    AccumulateGroup<2, kPair>,
    AccumulateGroup<3, kPair>,
    AccumulateGroup<4, kPair>,
    AccumulateGroup<5, kPair>,
    AccumulateGroup<6, kPair>,
};

constexpr int kLaneGroups = kKernelLaneGroups;

// The notes cut into groups of nearly equal size, none above six: 45 notes
// make five groups of six and three of five rather than seven of six and a
// short one whose few sums would wait on each other.
struct NoteGroups {
    int count = 0;
    int first[96] = {};
    int size[96] = {};

    explicit NoteGroups(int notes) {
        count = (notes + kMostGroupNotes - 1) / kMostGroupNotes;
        const int small = notes / count;
        const int larger = notes % count;  // groups of small + 1
        int note = 0;
        for (int g = 0; g < count; ++g) {
            first[g] = note;
            size[g] = small + (g < larger ? 1 : 0);
            note += size[g];
        }
    }
};

struct LaneGroup {
    const std::uint8_t* windows[kKernelWindows] = {};
    int lanes = 0;
};

// Up to kLaneGroups lane groups, two at a time, in tiles of positions with the
// partial sums carried from tile to tile.
void MeasureLaneGroups(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                       int firstNote, int noteCount) {
    const int length = job.windowLength;
    const NoteGroups groups(noteCount);
    LaneGroup laneGroups[kLaneGroups];
    const int used = static_cast<int>((windowCount + kKernelWindows - 1) / kKernelWindows);
    for (int b = 0; b < used; ++b) {
        const std::uint64_t w0 = firstWindow + static_cast<std::uint64_t>(b) * kKernelWindows;
        laneGroups[b].lanes = static_cast<int>(
            std::min<std::uint64_t>(kKernelWindows, firstWindow + windowCount - w0));
        for (int lane = 0; lane < laneGroups[b].lanes; ++lane)
            laneGroups[b].windows[lane] = job.samples + (w0 + lane) * WindowStride(job);
    }
    // Two lane groups side by side at every position. On the stack, not in
    // thread-local storage: the C library zeroes a thread's static TLS as it
    // starts the thread, so 32 KiB there cost every thread of every pool its
    // pages and their zeroing, on processors that never run this kernel too.
    alignas(64) float tile[kTile * 2 * kKernelWindows];
    // [lane group][note][cosine, sine][lane]
    alignas(64) float sums[kLaneGroups * 96 * kNoteSums];
    std::fill(sums, sums + used * noteCount * kNoteSums, 0.0f);
    for (int first = 0; first < length; first += kTile) {
        const int count = std::min(kTile, length - first);
        for (int b = 0; b < used; b += 2) {
            const int pair = std::min(2, used - b);
            const int stride = pair * kKernelWindows;
            for (int g = 0; g < pair; ++g) {
                TransposeTile(laneGroups[b + g].windows, laneGroups[b + g].lanes, first, count,
                              stride, tile + g * kKernelWindows);
            }
            for (int g = 0; g < groups.count; ++g) {
                const float* rows[2 * kMostGroupNotes];
                for (int k = 0; k < groups.size[g]; ++k) {
                    const int note = firstNote + groups.first[g] + k;
                    const std::size_t row =
                        static_cast<std::size_t>(note - job.tableFirstNote) * length + first;
                    rows[2 * k] = job.cosineTable + row;
                    rows[2 * k + 1] = job.sineTable + row;
                }
                float* groupSums[2];
                for (int p = 0; p < pair; ++p)
                    groupSums[p] = sums + ((b + p) * noteCount + groups.first[g]) * kNoteSums;
                if (pair == 2) {
                    kGroupOf<2>[groups.size[g]](tile, count, rows, groupSums);
                } else {
                    kGroupOf<1>[groups.size[g]](tile, count, rows, groupSums);
                }
            }
        }
    }
    for (int b = 0; b < used; ++b) {
        for (int lane = 0; lane < laneGroups[b].lanes; ++lane) {
            const std::uint64_t w =
                firstWindow + static_cast<std::uint64_t>(b) * kKernelWindows + lane;
            for (int k = 0; k < noteCount; ++k) {
                const float* note = sums + (b * noteCount + k) * kNoteSums;
                StorePair(job, w, firstNote + k, note[lane], note[kKernelWindows + lane]);
            }
        }
    }
}

}  // namespace

void MeasureBlockAvx512(const KernelJob& job, std::uint64_t firstWindow, std::uint64_t windowCount,
                        int firstNote, int noteCount) {
    constexpr std::uint64_t kAtOnce = kLaneGroups * kKernelWindows;
    for (std::uint64_t w0 = firstWindow; w0 < firstWindow + windowCount; w0 += kAtOnce) {
        const std::uint64_t windows = std::min(kAtOnce, firstWindow + windowCount - w0);
        MeasureLaneGroups(job, w0, windows, firstNote, noteCount);
    }
}

}  // namespace tunelark
