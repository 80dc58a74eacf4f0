#include "engine/note_name.h"

namespace tunelark {
namespace {

constexpr const char* kSemitoneNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                            "F#", "G",  "G#", "A",  "A#", "B"};

}  // namespace

std::string NoteName(int note) {
    // Note numbers below 0 mark a channel that is off and have no name.
    if (note < 0) return {};
    return std::string(kSemitoneNames[note % 12]) + "(" + std::to_string(note / 12 - 2) + ")";
}

}  // namespace tunelark
