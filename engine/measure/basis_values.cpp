/*
 * Sends each row to the widest vector form the machine supports, or else to the C library's cosine
 * and sine.
 */
#include "engine/measure/basis_values.h"

#include <cmath>

#include "engine/measure/processor_features.h"

namespace tunelark {

namespace {

// The product is rounded to float before it is widened, as in the vector forms; multiplying in
// double would give other arguments and other table entries.
double Argument(int i, float step) {
    return static_cast<double>(static_cast<float>(i) * step);
}

}  // namespace

void FillBasisRowWithLibrary(float step, int first, int end, float* cosines, float* sines) {
    for (int i = first; i < end; ++i) {
        const double x = Argument(i, step);
        cosines[i] = static_cast<float>(std::cos(x));
        sines[i] = static_cast<float>(std::sin(x));
    }
}

void FillBasisRow(float step, int first, int end, float* cosines, float* sines) {
    if (MachineFeatures().avx512) {
        FillBasisRowAvx512(step, first, end, cosines, sines);
    } else if (MachineFeatures().avx2Fma) {
        FillBasisRowAvx2(step, first, end, cosines, sines);
    } else {
        FillBasisRowWithLibrary(step, first, end, cosines, sines);
    }
}

}  // namespace tunelark
