// Samples held in memory turned into the 8-bit unsigned mono wave the
// analysis measures. 8-bit unsigned mono samples are taken as they are, as
// the converter reads them; every other kind is mixed the way --any-format
// mixes a file's frames: each sample at full scale -1..1 as a 32-bit float
// (an 8-bit sample s as (s - 128) / 128, a 16-bit one as s / 32768, a 32-bit
// one as s / 2^31), the mean of a frame's channels, then its 8-bit sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/sound_files/wave_reader.h"

namespace tunelark::python {

enum class SampleType { UInt8, Int16, Int32, Float32, Float64 };

// frames x channels samples, one frame after the other.
struct SampleBlock {
    const void* data = nullptr;
    SampleType type = SampleType::UInt8;
    std::size_t frames = 0;
    int channels = 1;
};

// The most samples the analysis counts (32 bits).
constexpr std::uint64_t kMostFrames = 0xFFFFFFFFu;

// The wave of the block at rate samples a second, 8-bit mono PCM; nullptr
// when its memory cannot be had. frames must not exceed kMostFrames.
std::unique_ptr<WaveData> WaveFromSamples(const SampleBlock& block, std::uint32_t rate);

}  // namespace tunelark::python
