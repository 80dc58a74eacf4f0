// Sample rate and channel conversion between a sound and the hardware, for when
// the sound device will not open at the sound's own rate or channel count.
// Once set up, both converters write to caller storage, allocate nothing and
// take no lock, so the sound callback runs them. Samples are 32-bit, full scale
// in the top bits (as libsndfile's int samples).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SRC_STATE_tag;

namespace tunelark {

// One channel of 16-bit input from inRate to outRate, by libsamplerate's
// windowed-sinc converter: when the rate is reduced, what lies above the new
// Nyquist frequency is filtered out instead of folding back as false tones.
// Equal rates pass every sample through unchanged. The filter delays the sound
// by a few milliseconds.
class InputRateConverter {
  public:
    InputRateConverter() = default;
    ~InputRateConverter();
    InputRateConverter(const InputRateConverter&) = delete;
    InputRateConverter& operator=(const InputRateConverter&) = delete;

    // Before the sound callback runs: sets the rates and reserves everything
    // the conversion needs. False when the converter cannot be made.
    bool Prepare(int inRate, int outRate);

    // In the sound callback: converts count input samples (silence when in is
    // null) and writes at most room output samples, 32-bit with full scale in
    // the top bits, to out; returns how many it wrote. Allocates nothing and
    // takes no lock.
    std::size_t Convert(const std::int16_t* in, std::size_t count, std::int32_t* out,
                        std::size_t room);

  private:
    void Release();
    std::size_t ConvertBlock(std::size_t frames, std::int32_t* out, std::size_t room);

    SRC_STATE_tag* state_ = nullptr;  // null for equal rates
    double ratio_ = 1;
    std::vector<float> in_;
    std::vector<float> out_;
};

// Interleaved frames of a sound to interleaved frames for the hardware, from a
// start frame to the end, by linear interpolation. A mono sound goes to every
// output channel; a sound with more channels than the output is mixed down to
// mono output, or its extra channels are left out.
class OutputRateConverter {
  public:
    OutputRateConverter() = default;
    OutputRateConverter(int srcRate, int dstRate, int srcChannels, int dstChannels,
                        std::size_t startFrame)
        : srcRate_(srcRate),
          dstRate_(dstRate),
          srcChannels_(srcChannels),
          dstChannels_(dstChannels),
          pos_(startFrame) {}

    // Writes up to frames output frames into out at the given level (0..1);
    // returns how many it wrote, fewer once the sound has ended.
    std::size_t Render(const std::int32_t* src, std::size_t srcFrames, std::int32_t* out,
                       std::size_t frames, float level);

    bool Ended(std::size_t srcFrames) const { return pos_ >= srcFrames; }

  private:
    std::int32_t Sample(const std::int32_t* src, std::size_t srcFrames, int channel) const;
    std::int32_t OutputSample(const std::int32_t* src, std::size_t srcFrames, int channel) const;

    std::int64_t srcRate_ = 1;
    std::int64_t dstRate_ = 1;
    int srcChannels_ = 1;
    int dstChannels_ = 1;
    std::size_t pos_ = 0;
    std::int64_t frac_ = 0;  // in units of 1 / dstRate_ of a source frame
};

}  // namespace tunelark
