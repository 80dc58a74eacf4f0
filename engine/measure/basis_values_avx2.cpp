// FillBasisRow with AVX2 and FMA: four entries at once. This file alone is
// compiled for AVX2 and FMA; it is reached only after the processor and the
// operating system were found to support them.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "engine/measure/basis_values.h"
#include "engine/measure/basis_values_math.h"

namespace tunelark {

namespace {

using namespace basis_math;

__m256d Absolute(__m256d v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}

// The floats nearest to y, and a bit for each lane where they surely equal the
// rounded library value: where y - tolerance and y + tolerance round to the
// same float, so does every value between them (see basis_values_math.h).
__m128 SurelyRounded(__m256d y, int& ok) {
    const __m256d magnitude = Absolute(y);
    const __m256d tolerance = _mm256_mul_pd(magnitude, _mm256_set1_pd(kRelativeTolerance));
    const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(y, tolerance));
    const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(y, tolerance));
    ok = _mm_movemask_ps(_mm_cmp_ps(low, high, _CMP_EQ_OQ)) &
         _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(kSmallestResult), _CMP_GE_OQ));
    return _mm256_cvtpd_ps(y);
}

__m256d Polynomial(const double* coefficients, __m256d z) {
    __m256d p = _mm256_set1_pd(coefficients[7]);
    for (int k = 6; k >= 0; --k)
        p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(coefficients[k]));
    return p;
}

// Four entries from position i on, and a bit for each lane whose float is
// surely the rounded library value.
struct FourEntries {
    __m128 cosines, sines;
    int cosinesOk, sinesOk;
};

double Argument(int i, float step) {
    return static_cast<double>(static_cast<float>(i) * step);
}

// Inlined: called out of line it handed its lanes back through memory.
[[gnu::always_inline]] inline FourEntries ComputeFour(float step, int i) {
    const __m128i positions = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
    const __m128 arguments = _mm_mul_ps(_mm_cvtepi32_ps(positions), _mm_set1_ps(step));
    const __m256d x = _mm256_cvtps_pd(arguments);
    // k, the nearest whole number to x * 2 / pi, in the low bits of kBits too.
    const __m256d shift = _mm256_set1_pd(0x1.8p52);
    const __m256d kShifted = _mm256_fmadd_pd(x, _mm256_set1_pd(kTwoOverPi), shift);
    const __m256d k = _mm256_sub_pd(kShifted, shift);
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi1), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi2), r);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi3), r);
    const __m256d z = _mm256_mul_pd(r, r);
    const __m256d s = _mm256_fmadd_pd(_mm256_mul_pd(r, z), Polynomial(kSin, z), r);
    const __m256d c = _mm256_fmadd_pd(z, Polynomial(kCos, z), _mm256_set1_pd(1.0));
    // Quadrant q = k mod 4: cos x is c, -s, -c, s and sin x is s, c, -s, -c.
    // Bit 0 of q, moved to the sign bit, chooses (blendv reads only that bit);
    // bit 1 of q, and of q + 1, moved there, is the sign of the sine and the
    // cosine. k is below 2^22 where it counts (larger arguments go to the library).
    const __m256i kBits = _mm256_castpd_si256(kShifted);
    const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(kBits, 63));
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d sineSign =
        _mm256_and_pd(_mm256_castsi256_pd(_mm256_slli_epi64(kBits, 62)), signBit);
    const __m256d cosineSign = _mm256_and_pd(
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(kBits, _mm256_set1_epi64x(1)), 62)),
        signBit);
    const __m256d cosine = _mm256_xor_pd(_mm256_blendv_pd(c, s, odd), cosineSign);
    const __m256d sine = _mm256_xor_pd(_mm256_blendv_pd(s, c, odd), sineSign);

    FourEntries four{};
    four.cosines = SurelyRounded(cosine, four.cosinesOk);
    four.sines = SurelyRounded(sine, four.sinesOk);
    const int inRange = _mm256_movemask_pd(
        _mm256_cmp_pd(Absolute(x), _mm256_set1_pd(kLargestArgument), _CMP_LT_OQ));
    four.cosinesOk &= inRange;
    four.sinesOk &= inRange;
    return four;
}

// Stores four entries from position i on, with the library's values for the
// lanes whose float is not surely the rounded one (rare).
void StoreFour(const FourEntries& four, float step, int i, float* cosines, float* sines) {
    _mm_storeu_ps(cosines + i, four.cosines);
    _mm_storeu_ps(sines + i, four.sines);
    if ((four.cosinesOk & four.sinesOk) == 0xF) return;
    for (int bad = ~four.cosinesOk & 0xF; bad != 0; bad &= bad - 1) {
        const int at = i + __builtin_ctz(static_cast<unsigned>(bad));
        cosines[at] = static_cast<float>(std::cos(Argument(at, step)));
    }
    for (int bad = ~four.sinesOk & 0xF; bad != 0; bad &= bad - 1) {
        const int at = i + __builtin_ctz(static_cast<unsigned>(bad));
        sines[at] = static_cast<float>(std::sin(Argument(at, step)));
    }
}

// The last entries of a row, fewer than four: lane by lane, so that nothing
// past the row is written.
void FillTail(float step, int i, int count, float* cosines, float* sines) {
    const FourEntries four = ComputeFour(step, i);
    alignas(16) float cosineLanes[4], sineLanes[4];
    _mm_store_ps(cosineLanes, four.cosines);
    _mm_store_ps(sineLanes, four.sines);
    for (int lane = 0; lane < count; ++lane) {
        const double argument = Argument(i + lane, step);
        cosines[i + lane] = (four.cosinesOk >> lane & 1) != 0
                                ? cosineLanes[lane]
                                : static_cast<float>(std::cos(argument));
        sines[i + lane] = (four.sinesOk >> lane & 1) != 0 ? sineLanes[lane]
                                                          : static_cast<float>(std::sin(argument));
    }
}

}  // namespace

void FillBasisRowAvx2(float step, int first, int end, float* cosines, float* sines) {
    int i = first;
    // Whole groups are stored at once: lane by lane took a fifth of the time.
    for (; end - i >= 4; i += 4)
        StoreFour(ComputeFour(step, i), step, i, cosines, sines);
    if (i < end) FillTail(step, i, end - i, cosines, sines);
}

}  // namespace tunelark
