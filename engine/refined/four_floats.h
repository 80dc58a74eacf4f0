// Four floats side by side in one register on every x86-64 (GCC's vector
// extension): each lane is added and multiplied as a float alone would be, so
// sums kept lane by lane come out the same on every processor.
#pragma once

#include <cstring>

namespace tunelark {

using FourFloats = float __attribute__((vector_size(16)));

inline FourFloats LoadFour(const float* from) {
    FourFloats four;
    std::memcpy(&four, from, sizeof four);
    return four;
}

}  // namespace tunelark
