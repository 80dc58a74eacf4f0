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

// Negates the lanes whose mask lane is all ones.
__m256d NegatedWhere(__m256d v, __m256d mask) {
    return _mm256_xor_pd(v, _mm256_and_pd(mask, _mm256_set1_pd(-0.0)));
}

// Four entries from position i on; lanes past `count` are computed but not stored.
void FillFour(float step, int i, int count, float* cosines, float* sines) {
    const __m128i positions = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
    const __m128 arguments = _mm_mul_ps(_mm_cvtepi32_ps(positions), _mm_set1_ps(step));
    const __m256d x = _mm256_cvtps_pd(arguments);
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(kTwoOverPi)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi1), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi2), r);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kHalfPi3), r);
    const __m256d z = _mm256_mul_pd(r, r);
    const __m256d s = _mm256_fmadd_pd(_mm256_mul_pd(r, z), Polynomial(kSin, z), r);
    const __m256d c = _mm256_fmadd_pd(z, Polynomial(kCos, z), _mm256_set1_pd(1.0));
    // Quadrant q = k mod 4: cos x is c, -s, -c, s and sin x is s, c, -s, -c.
    // k is below 2^22 where it counts (larger arguments go to the library).
    const __m256i q = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
    const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
    const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
    const __m256d sineNegative =
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, two), two));
    const __m256d cosineNegative = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(q, one), two), two));
    const __m256d cosine = NegatedWhere(_mm256_blendv_pd(c, s, odd), cosineNegative);
    const __m256d sine = NegatedWhere(_mm256_blendv_pd(s, c, odd), sineNegative);

    int cosineOk = 0, sineOk = 0;
    const __m128 cosineFloats = SurelyRounded(cosine, cosineOk);
    const __m128 sineFloats = SurelyRounded(sine, sineOk);
    const int inRange = _mm256_movemask_pd(
        _mm256_cmp_pd(Absolute(x), _mm256_set1_pd(kLargestArgument), _CMP_LT_OQ));
    alignas(16) float cosineLanes[4], sineLanes[4];
    _mm_store_ps(cosineLanes, cosineFloats);
    _mm_store_ps(sineLanes, sineFloats);
    for (int lane = 0; lane < count; ++lane) {
        const bool inside = (inRange >> lane & 1) != 0;
        const double argument = static_cast<double>(static_cast<float>(i + lane) * step);
        cosines[i + lane] = inside && (cosineOk >> lane & 1)
                                ? cosineLanes[lane]
                                : static_cast<float>(std::cos(argument));
        sines[i + lane] = inside && (sineOk >> lane & 1) ? sineLanes[lane]
                                                         : static_cast<float>(std::sin(argument));
    }
}

}  // namespace

void FillBasisRowAvx2(float step, int first, int end, float* cosines, float* sines) {
    for (int i = first; i < end; i += 4)
        FillFour(step, i, end - i < 4 ? end - i : 4, cosines, sines);
}

}  // namespace tunelark
