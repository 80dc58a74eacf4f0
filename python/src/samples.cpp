/*
 * Turns a block of samples of five number types into an 8-bit mono PCM wave. WaveFromSamples fills
 * in the format, makes room, and either copies the bytes or picks the Mix for the block's type.
 * Mix scales the samples with FullScale, averages the channels of a frame and rounds the mean to a
 * byte.
 */
#include "samples.h"

#include <algorithm>
#include <vector>

#include "engine/sound_files/any_format_reader.h"

namespace tunelark::python {
namespace {

template <class T>
float FullScale(T sample);
template <>
float FullScale(std::uint8_t s) {
    return static_cast<float>(int(s) - 128) * (1.0f / 128);
}
template <>
float FullScale(std::int16_t s) {
    return static_cast<float>(s) * (1.0f / 32768);
}
template <>
float FullScale(std::int32_t s) {
    // The conversion to float rounds to 24 significant bits: 2147483647 becomes 2147483648 and so
    // exactly 1.0.
    return static_cast<float>(s) * (1.0f / 2147483648.0f);
}
template <>
float FullScale(float s) {
    return s;
}
template <>
float FullScale(double s) {
    return static_cast<float>(s);
}

// cli::EightBitSample(mean), value for value, without a call of floor for
// each sample (half the time of a float sound's conversion): within -128..127
// the floor is the truncation, one lower for negative fractions.
std::uint8_t EightBitSampleInline(double mean) {
    const double value = mean * 128 + 0.5;
    if (value != value) return 128;  // not a number: silence
    if (value <= -128) return 0;
    if (value >= 127) return 255;
    // A mean of -0.5 gives the value -63.5: truncated to -63, lowered to -64, stored as 64. The
    // tests above must come first, because casting a value that does not fit an int, or is not a
    // number, is undefined.
    int whole = static_cast<int>(value);
    if (value < whole) --whole;
    return static_cast<std::uint8_t>(whole + 128);
}

template <class T>
void Mix(const SampleBlock& block, WaveData& wave) {
    // T must be the type that block.type names; nothing here checks it.
    const T* in = static_cast<const T*>(block.data);
    if (block.channels == 1) {  // the mean of one channel is its sample
        for (std::size_t i = 0; i < block.frames; ++i)
            wave.samples[i] = EightBitSampleInline(static_cast<double>(FullScale(in[i])));
        return;
    }
    std::vector<float> frame(static_cast<std::size_t>(block.channels));
    for (std::size_t i = 0; i < block.frames; ++i) {
        for (int c = 0; c < block.channels; ++c)
            frame[c] = FullScale(in[i * block.channels + c]);
        wave.samples[i] = EightBitSampleInline(cli::ChannelMean(frame.data(), block.channels));
    }
}

}  // namespace

std::unique_ptr<WaveData> WaveFromSamples(const SampleBlock& block, std::uint32_t rate) {
    auto wave = std::make_unique<WaveData>();
    PcmWaveFormat& f = wave->format;
    f.wFormatTag = 1;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    // One byte a frame, so the byte rate equals the sample rate.
    f.nAvgBytesPerSec = rate;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    try {
        wave->samples.resize(block.frames);
    } catch (const std::exception&) {
        return nullptr;
    }
    wave->dataSize = static_cast<std::uint32_t>(block.frames);
    if (block.type == SampleType::UInt8 && block.channels == 1) {
        const auto* in = static_cast<const std::uint8_t*>(block.data);
        // The mix would give the same bytes: 100 becomes -28 / 128, then -27.5, whose floor is
        // -28, and so 100 again.
        std::copy(in, in + block.frames, wave->samples.begin());
        return wave;
    }
    switch (block.type) {
        case SampleType::UInt8:
            Mix<std::uint8_t>(block, *wave);
            break;
        case SampleType::Int16:
            Mix<std::int16_t>(block, *wave);
            break;
        case SampleType::Int32:
            Mix<std::int32_t>(block, *wave);
            break;
        case SampleType::Float32:
            Mix<float>(block, *wave);
            break;
        case SampleType::Float64:
            Mix<double>(block, *wave);
            break;
    }
    return wave;
}

}  // namespace tunelark::python
