/*
 * Fills in channel maps and derives the measured note range from them. Both presets end in the
 * normalising step, because the range is stale once a channel changes.
 */
#include "engine/settings.h"

#include <utility>

namespace tunelark {

void SetDefaultChannelMap(AnalysisSettings& settings) {
    for (int c = 0; c < kChannelCount; ++c) {
        settings.channelFrom[c] = -1;
        settings.channelTo[c] = -1;
        settings.channelProgram[c] = -1;
    }
    settings.channelFrom[0] = 36;
    settings.channelTo[0] = 80;
    settings.channelProgram[0] = 0;
    NormaliseChannelMap(settings);
}

void SetRefinedStartSettings(AnalysisSettings& settings) {
    SetDefaultChannelMap(settings);
    settings.channelFrom[0] = 16;
    settings.channelTo[0] = 90;
    settings.filterPercent = 9;
    NormaliseChannelMap(settings);
}

void NormaliseChannelMap(AnalysisSettings& settings) {
    auto outside = [](int v) { return v < 0 || v > 127; };
    // Starts inverted, so that the first channel in use narrows both ends to its own notes.
    settings.noteMin = 127;
    settings.noteMax = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        std::int16_t& from = settings.channelFrom[c];
        std::int16_t& to = settings.channelTo[c];
        std::int16_t& program = settings.channelProgram[c];
        // One bad value switches the whole channel off, and it then adds nothing to the range.
        if (outside(from) || outside(to) || outside(program)) {
            from = to = program = -1;
            continue;
        }
        if (from > to) std::swap(from, to);
        if (from < settings.noteMin) settings.noteMin = from;
        if (to > settings.noteMax) {
            settings.noteMax = to;
            // Only the measured range is cut: a channel up to 100 keeps its 100 while noteMax
            // becomes 95.
            if (settings.noteMax >= kNoteCount) settings.noteMax = kNoteCount - 1;
        }
    }
}

}  // namespace tunelark
