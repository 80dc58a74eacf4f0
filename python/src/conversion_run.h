// One conversion for Python: the engine's conversion with its notes kept in
// memory, its notices collected, and its end sorted into what Python makes of
// it (a result, or the kind of error to raise). Runs on the calling thread
// with the stop check the caller installed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis_run.h"
#include "engine/conversion.h"
#include "engine/settings.h"
#include "platform/analysis_host.h"

namespace tunelark::python {

enum class Verdict {
    Converted,     // the whole sound: the notes (perhaps none) are in the outcome
    NotConverted,  // the analysis found nothing to go by ("Silence or Chaos ???")
    SoundRefused,  // the sound could not be read or does not suit the analysis
    SetupRefused,  // the settings cannot be used, with this sound's rate or at all
    Failed,        // memory ran out
    Stopped,       // the stop check said stop
};

struct ConversionOutcome {
    Verdict verdict = Verdict::Failed;
    std::vector<std::string> notices;
    std::vector<std::uint8_t> midiFile;  // the bytes tunelark-convert writes; empty: no event
    // What the file was made of, for writing it again with the program's writer.
    TrackBuffers tracks;
    std::array<std::int16_t, kChannelCount> channelUsed{};
    AnalysisSettings measuredSettings;
};

// threads: the measuring threads, 0 to let the engine choose; host: the stop check.
ConversionOutcome RunConversion(const AnalysisSettings& settings, cli::Analysis analysis,
                                const WaveSource& source, int threads, AnalysisHost& host);

// A copy of the buffers, for a writer that releases what it writes.
TrackBuffers CopyTracks(const TrackBuffers& tracks);

}  // namespace tunelark::python
