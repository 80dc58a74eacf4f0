// The MIDI file writer: turns the 16 track buffers into a Standard MIDI File,
// format 0 when only channel 0 got notes, else format 1 with a first track of
// tempo and a text about the program, then one track per channel up to the
// highest channel used. Each channel track carries its name "Tunelark.00" ..
// "Tunelark.15". A time base of 0 writes the division E7 28 (1000 ticks a second).
//
// The file is written as platform/file_replacer.h writes every file: put in
// place of the target only when complete, so a failed write never leaves half a
// file in place of an earlier one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/midi/track_buffers.h"
#include "engine/settings.h"

namespace tunelark {

// The path that writes the file to standard output instead (the converter's "-").
inline constexpr std::string_view kMidiToStandardOutput = "-";

// The text of the first track of a format 1 file.
inline constexpr std::string_view kMidiContactText =
    "Made with Tunelark, which turns a sound into a MIDI file";

// 1 after writing the file, and after the notice "There is no event in the MIDI
// tracks ! Sorry !" when no channel was used (no file is then written); both
// release the track buffers. 0 after the notice "File Error" (and its
// explanation with the system's reason) when the file cannot be created or
// written; the buffers are kept and an earlier file stays as it was.
int WriteMidiFile(const std::string& path, TrackBuffers& tracks,
                  const std::array<std::int16_t, kChannelCount>& channelUsed,
                  const AnalysisSettings& settings);

// The bytes of the file WriteMidiFile writes, the buffers left as they are;
// empty when no channel was used.
std::vector<std::uint8_t> MidiFileBytes(const TrackBuffers& tracks,
                                        const std::array<std::int16_t, kChannelCount>& channelUsed,
                                        const AnalysisSettings& settings);

}  // namespace tunelark
