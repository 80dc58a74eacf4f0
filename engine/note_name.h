// Display names of note numbers: "C(1)" for 36, "A(2)" for 57.
#pragma once

#include <string>

namespace tunelark {

// The note's name and octave, "%s(%d)" of the semitone name and n / 12 - 2.
std::string NoteName(int note);

}  // namespace tunelark
