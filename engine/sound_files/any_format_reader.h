// Sound files of every kind libsndfile reads (WAV of any sample size, float
// WAV, FLAC, Ogg, AIFF, ...), turned into the 8-bit unsigned mono wave the
// analysis measures, at the file's own rate. The file is read in blocks, so
// the wave in memory is the largest thing the reading holds. Failures are
// notices. Any thread; the notices go to that thread's notices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sound_files/wave_reader.h"

namespace tunelark::cli {

// The 8-bit unsigned sample for a frame whose channels average `mean` (full
// scale is -1..1, so a 16-bit sample s is s / 32768): floor(mean * 128 + 0.5)
// + 128, clamped to 0..255; a value that is not a number is silence, 128.
std::uint8_t EightBitSample(double mean);

// The mean of a frame's channels, summed in double.
double ChannelMean(const float* frame, int channels);

// The sound as an 8-bit mono PCM wave, or nullptr after a notice saying why.
std::unique_ptr<WaveData> ReadAnyFormat(const std::string& path);

}  // namespace tunelark::cli
