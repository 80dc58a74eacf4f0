// The entries of one row of the basis tables, fast: entry i of the row of a
// note whose step is `step` is float32(cos(a)) and float32(sin(a)) with
// a = double(float32(i) * step), exactly the values of the library's cos and
// sin rounded to float. A vectorised double-precision cosine and sine of our
// own, accurate to far more bits than a float keeps, gives the float; where
// that value lies so near the middle between two floats that the library's
// could round the other way, the library's own cos and sin give it. Any thread.
#pragma once

namespace tunelark {

// Entries first..end-1 of the row: cosines[i] and sines[i] (the arrays are
// indexed from the row's start).
void FillBasisRow(float step, int first, int end, float* cosines, float* sines);

// The straightforward way, the library's cos and sin for every entry: the
// reference the fast way is checked against.
void FillBasisRowWithLibrary(float step, int first, int end, float* cosines, float* sines);

// The fast ways FillBasisRow takes where it can: eight entries at once with
// AVX-512 (F, DQ; only where MachineFeatures().avx512), four with AVX2 and FMA
// (only where MachineFeatures().avx2Fma). Elsewhere it takes the library's
// way: a scalar cosine and sine of our own is no faster than the library's.
void FillBasisRowAvx512(float step, int first, int end, float* cosines, float* sines);
void FillBasisRowAvx2(float step, int first, int end, float* cosines, float* sines);

}  // namespace tunelark
