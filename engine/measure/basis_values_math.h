// The cosine and sine of our own behind FillBasisRow: constants and the
// error bound they rely on.
#pragma once

#include <cstdint>

namespace tunelark::basis_math {

// pi / 2 in three parts for fused multiply-adds: for an argument below
// kLargestArgument, x - k * kHalfPi1 is exact and the reduced argument keeps
// about 52 correct bits.
constexpr double kHalfPi1 = 0x1.921fb54442d18p+0;
constexpr double kHalfPi2 = 0x1.1a62633145c07p-54;
constexpr double kHalfPi3 = -0x1.f1976b7ed8fbcp-110;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kLargestArgument = 0x1p22;

// Taylor coefficients 1/n! with alternating signs: on |r| <= pi/4 (and a
// little beyond, for a reduction that rounds) the first omitted terms are
// below 2^-56 of the result.
constexpr double kSin[] = {
    -1.0 / 6,        1.0 / 120,        -1.0 / 5040,          1.0 / 362880,
    -1.0 / 39916800, 1.0 / 6227020800, -1.0 / 1307674368000, 1.0 / 355687428096000};
constexpr double kCos[] = {
    -1.0 / 2,       1.0 / 24,        -1.0 / 720,         1.0 / 40320,
    -1.0 / 3628800, 1.0 / 479001600, -1.0 / 87178291200, 1.0 / 20922789888000};

// Our value y and the library's differ from the true one by less than
// |y| * 2^-44 together (ours by a few 2^-53, the library's by at most one
// unit in the last place); a float is taken from ours only when no midpoint
// between two floats lies within that distance, that is when ours less and
// plus that distance round to the same float.
constexpr double kRelativeTolerance = 0x1p-44;
// Smaller results (near a zero of the cosine or sine) go to the library.
constexpr double kSmallestResult = 0x1p-30;

}  // namespace tunelark::basis_math
