// Sound files of every kind libsndfile reads (WAV of any sample size, float
// WAV, FLAC, Ogg, AIFF, ...), turned into the 8-bit unsigned mono wave the
// analysis measures, at the file's own rate. The file is read in blocks, and
// the memory for the wave is reserved as frames come, never more than the
// file's bytes can hold, so the wave in memory is the largest thing the
// reading holds. Only regular files are read by name: a pipe or a device
// could make the program wait for ever. Failures are notices, each explained.
// Any thread; the notices go to that thread's notices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound_files/wave_reader.h"

namespace tunelark::cli {

// The 8-bit unsigned sample for a frame whose channels average `mean` (full
// scale is -1..1, so a 16-bit sample s is s / 32768): floor(mean * 128 + 0.5)
// + 128, clamped to 0..255; a value that is not a number is silence, 128.
std::uint8_t EightBitSample(double mean);

// EightBitSample of each of `count` mono samples, several at once.
void EightBitSamples(const float* samples, std::size_t count, std::uint8_t* out);

// The mean of a frame's channels, summed in double.
double ChannelMean(const float* frame, int channels);

// The sound as an 8-bit mono PCM wave, or nullptr after a notice saying why.
std::unique_ptr<WaveData> ReadAnyFormat(const std::string& path);

// The same with a stop asked between blocks (a stop shows nothing). A WAV
// "data" chunk that declares no length (0) is read to the end of the file; a
// file that ends before its declared length is read as far as it goes and
// reported in an explanation.
WaveLoad ReadAnyFormatFile(const std::string& path, const std::function<bool()>& stopRequested);

// The same over bytes read from a stream (standard input), named `name` in the
// messages. A stream writer cannot know the length it declares, so a shorter
// stream is not reported.
WaveLoad ReadAnyFormatBytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                            const std::function<bool()>& stopRequested);

}  // namespace tunelark::cli
