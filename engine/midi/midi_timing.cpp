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

std::uint64_t TickAtSample(std::uint64_t sampleIndex, std::uint32_t sampleRate,
                           std::uint32_t timeBase, std::uint32_t fileTempo) {
    if (sampleRate == 0) return 0;
    // ticks = sampleIndex * perMinute / (60 * sampleRate), rounded, in whole
    // minutes and the rest apart so that no product passes 64 bits.
    const std::uint64_t perMinute = timeBase == 0 ? 60000 : std::uint64_t{timeBase} * fileTempo;
    const std::uint64_t samplesPerMinute = std::uint64_t{60} * sampleRate;
    const std::uint64_t minutes = sampleIndex / samplesPerMinute;
    const std::uint64_t rest = sampleIndex % samplesPerMinute;
    return minutes * perMinute + (rest * perMinute + samplesPerMinute / 2) / samplesPerMinute;
}

}  // namespace tunelark
