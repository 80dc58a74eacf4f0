#include "engine/midi/midi_timing.h"

namespace tunelark {

std::uint32_t FileTempo(std::int16_t tempo) {
    std::uint32_t t = static_cast<std::uint16_t>(tempo);
    if (t == 0) return 600;
    if (t < 4) return 4;
    return t;
}

std::uint32_t MicrosecondsPerQuarter(std::uint32_t fileTempo) {
    return 60000000u / fileTempo;
}

std::uint64_t TicksFromMilliseconds(std::uint64_t ms, std::uint32_t timeBase,
                                    std::uint32_t fileTempo) {
    // Whole minutes and the rest apart: the same quotient as the plain product,
    // which could pass 64 bits for absurd gaps.
    const std::uint64_t perMinute = std::uint64_t{timeBase} * fileTempo;
    return ms / 60000 * perMinute + ms % 60000 * perMinute / 60000;
}

}  // namespace tunelark
