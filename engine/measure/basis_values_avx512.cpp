// FillBasisRow with AVX-512 (F, DQ): eight entries at once. This file alone is
// compiled for AVX-512; it is reached only after the processor and the
// operating system were found to support it.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "engine/measure/basis_values.h"
#include "engine/measure/basis_values_math.h"

namespace tunelark {

namespace {

using namespace basis_math;

constexpr __mmask8 kAll = 0xFF;  // the zero-masked forms: g++ 12 warns on the plain ones

// The floats nearest to y, and the lanes where they surely equal the rounded
// library value: where y - tolerance and y + tolerance round to the same float,
// so does every value between them (see basis_values_math.h).
__m256 SurelyRounded(__m512d y, __mmask8& ok) {
    const __m512d magnitude = _mm512_abs_pd(y);
    const __m512d tolerance = _mm512_mul_pd(magnitude, _mm512_set1_pd(kRelativeTolerance));
    const __m256 low = _mm512_maskz_cvtpd_ps(kAll, _mm512_sub_pd(y, tolerance));
    const __m256 high = _mm512_maskz_cvtpd_ps(kAll, _mm512_add_pd(y, tolerance));
    ok = _mm256_cmp_ps_mask(low, high, _CMP_EQ_OQ) &
         _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kSmallestResult), _CMP_GE_OQ);
    return _mm512_maskz_cvtpd_ps(kAll, y);
}

__m512d Polynomial(const double* coefficients, __m512d z) {
    __m512d p = _mm512_set1_pd(coefficients[7]);
    for (int k = 6; k >= 0; --k)
        p = _mm512_fmadd_pd(p, z, _mm512_set1_pd(coefficients[k]));
    return p;
}

// Eight entries from position i on; lanes past `count` are computed but not stored.
void FillEight(float step, int i, int count, float* cosines, float* sines) {
    const __m256i positions =
        _mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 arguments = _mm256_mul_ps(_mm256_cvtepi32_ps(positions), _mm256_set1_ps(step));
    const __m512d x = _mm512_maskz_cvtps_pd(kAll, arguments);
    const __m512d k = _mm512_maskz_roundscale_pd(kAll, _mm512_mul_pd(x, _mm512_set1_pd(kTwoOverPi)),
                                                 _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPi1), x);
    r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPi2), r);
    r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPi3), r);
    const __m512d z = _mm512_mul_pd(r, r);
    const __m512d s = _mm512_fmadd_pd(_mm512_mul_pd(r, z), Polynomial(kSin, z), r);
    const __m512d c = _mm512_fmadd_pd(z, Polynomial(kCos, z), _mm512_set1_pd(1.0));
    // Quadrant q = k mod 4: cos x is c, -s, -c, s and sin x is s, c, -s, -c.
    const __m512i q = _mm512_maskz_cvtpd_epi64(kAll, k);
    const __mmask8 odd = _mm512_test_epi64_mask(q, _mm512_set1_epi64(1));
    const __mmask8 sineNegative = _mm512_test_epi64_mask(q, _mm512_set1_epi64(2));
    const __mmask8 cosineNegative =
        _mm512_test_epi64_mask(_mm512_add_epi64(q, _mm512_set1_epi64(1)), _mm512_set1_epi64(2));
    const __m512d zero = _mm512_setzero_pd();
    __m512d cosine = _mm512_mask_blend_pd(odd, c, s);
    __m512d sine = _mm512_mask_blend_pd(odd, s, c);
    cosine = _mm512_mask_sub_pd(cosine, cosineNegative, zero, cosine);
    sine = _mm512_mask_sub_pd(sine, sineNegative, zero, sine);

    __mmask8 cosineOk = 0, sineOk = 0;
    const __m256 cosineFloats = SurelyRounded(cosine, cosineOk);
    const __m256 sineFloats = SurelyRounded(sine, sineOk);
    const __mmask8 inRange =
        _mm512_cmp_pd_mask(_mm512_abs_pd(x), _mm512_set1_pd(kLargestArgument), _CMP_LT_OQ);
    const __mmask8 stored = static_cast<__mmask8>((1u << count) - 1);
    if (count == 8) {  // a masked store is slower
        _mm256_storeu_ps(cosines + i, cosineFloats);
        _mm256_storeu_ps(sines + i, sineFloats);
    } else {
        _mm256_mask_storeu_ps(cosines + i, stored, cosineFloats);
        _mm256_mask_storeu_ps(sines + i, stored, sineFloats);
    }
    const unsigned cosineLeft = stored & ~(cosineOk & inRange) & 0xFFu;
    const unsigned sineLeft = stored & ~(sineOk & inRange) & 0xFFu;
    if ((cosineLeft | sineLeft) == 0) return;
    for (int lane = 0; lane < count; ++lane) {
        const double argument = static_cast<double>(static_cast<float>(i + lane) * step);
        if (cosineLeft >> lane & 1u) cosines[i + lane] = static_cast<float>(std::cos(argument));
        if (sineLeft >> lane & 1u) sines[i + lane] = static_cast<float>(std::sin(argument));
    }
}

}  // namespace

void FillBasisRowAvx512(float step, int first, int end, float* cosines, float* sines) {
    for (int i = first; i < end; i += 8)
        FillEight(step, i, end - i < 8 ? end - i : 8, cosines, sines);
}

}  // namespace tunelark
