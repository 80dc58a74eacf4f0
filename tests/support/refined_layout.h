// The refined analysis's windows as tests lay them out.
#pragma once

#include <cstdint>

#include "engine/refined/refined_notes.h"

namespace tunelark::testing {

// The refined analysis's windows at `rate` (eight a second, four hops each),
// notes 16..90 mapped, the bass below 38 through long windows of 12 hops.
inline RefinedLayout RefinedLayoutAt(std::int32_t rate) {
    RefinedLayout layout;
    layout.sampleRate = rate;
    layout.hop = rate / 8 / 4;
    layout.windowLength = layout.hop * 4;
    layout.noteMin = 16;
    layout.noteMax = 90;
    layout.longBelow = 38;
    layout.longHops = 12;
    return layout;
}

}  // namespace tunelark::testing
