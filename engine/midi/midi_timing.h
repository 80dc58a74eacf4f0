// Times of the MIDI file: the tempo the file is written with and the ticks of a
// gap in milliseconds. Deltas and the Set Tempo event use the same tempo, so a
// file plays in the real time of the sound whatever the settings hold.
#pragma once

#include <cstdint>

namespace tunelark {

// The tempo written to the file for the tempo of the settings, taken as an
// unsigned 16-bit number. 0 gives 600: the analysis then measures windows of a
// tenth of a second, which is one beat at 600. 1 to 3 give 4: the quarter note
// of a slower tempo does not fit the 24 bits of Set Tempo.
std::uint32_t FileTempo(std::int16_t tempo);

// 60000000 / fileTempo: the microseconds of a quarter note, at most 24 bits.
std::uint32_t MicrosecondsPerQuarter(std::uint32_t fileTempo);

// timeBase * ms * fileTempo / 60000, truncated, without overflow.
std::uint64_t TicksFromMilliseconds(std::uint64_t ms, std::uint32_t timeBase,
                                    std::uint32_t fileTempo);

}  // namespace tunelark
