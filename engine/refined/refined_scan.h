// The measuring loop of the refined analysis: windows an eighth of a second
// long, advanced by a quarter of their length, each measured with the
// program's single-frequency DFT for every note from a few octaves below the
// lowest mapped note up to the highest, and handed to the note finder.
#pragma once

#include <cstdint>

#include "engine/measure/measurement.h"
#include "engine/refined/refined_notes.h"
#include "engine/settings.h"

namespace tunelark {

// The windows of the refined analysis for a sound of sampleRate.
RefinedLayout RefinedLayoutFor(std::int32_t sampleRate, const AnalysisSettings& settings);

struct RefinedScanResult {
    ScanOutcome outcome;
    std::uint64_t endSample;  // where the notes still sounding end
    bool heardAnything;       // some note was louder than one step of the sound
};

// Measures data.currentWave (accepted, so sampleRate is set) window after
// window, with its own window length and tables in data. Shows the countdown
// and checks for a stop after every window, as pass 2 does. A stopped scan
// still ends the notes that sound, at the stop.
RefinedScanResult ScanRefined(AnalysisData& data, const AnalysisSettings& settings,
                              const RefinedEventSink& sink);

}  // namespace tunelark
