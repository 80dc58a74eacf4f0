// The analysis settings: per MIDI channel a note range and a program, the
// detection filter and sustain, the tempo and the time base, and the note range
// the analysis measures, derived from the channel map.
#pragma once

#include <cstdint>

namespace tunelark {

constexpr int kChannelCount = 16;
constexpr int kNoteCount = 96;  // notes measured: 0 (16.35 Hz) .. 95 (3951.07 Hz)

struct AnalysisSettings {
    // -1 marks a channel that is off.
    std::int16_t channelFrom[kChannelCount] = {36, -1, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1, -1, -1, -1};
    std::int16_t channelTo[kChannelCount] = {80, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1};
    std::int16_t channelProgram[kChannelCount] = {0,  -1, -1, -1, -1, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, -1, -1, -1};
    std::int16_t filterPercent = 20;
    std::int16_t sustainWindows = 3;
    std::int16_t tempo = 240;
    std::int16_t timeBase = 480;  // 0: millisecond mode
    std::int16_t noteMin = 36;
    std::int16_t noteMax = 80;
};

// Channel 0 takes notes 36..80 with program 0, the others nothing; then the map
// is normalised. The other four fields stay as they are.
void SetDefaultChannelMap(AnalysisSettings& settings);

// The refined analysis's own start settings, used without a setup file:
// channel 0 takes notes 16..90 (41 Hz to 2.8 kHz) with program 0, the others
// nothing, and the filter is 9 %; then the map is normalised. The other
// three fields stay as they are. The map is wider than the program's own and
// the filter lower, since the refined analysis tells the bass, the high notes
// and soft notes beside loud ones apart where the program's own would not.
void SetRefinedStartSettings(AnalysisSettings& settings);

// Switches off every channel with a value outside 0..127, orders each range and
// derives noteMin (the lowest from) and noteMax (the highest to, at most 95).
// With no channel in use noteMin is 127 and noteMax 0.
void NormaliseChannelMap(AnalysisSettings& settings);

}  // namespace tunelark
