// Sample rate and channel conversion between a sound and the hardware, for when
// the sound device will not open at the sound's own rate or channel count.
// Both converters work in place on caller storage: they allocate nothing and
// take no lock, so the sound callback runs them. Samples are 32-bit, full scale
// in the top bits (as libsndfile's int samples).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunelark {

// One channel from inRate to outRate: each output sample is the mean of the
// input samples that fall in its period (a plain anti-alias filter when
// reducing the rate); when raising the rate a sample is held. Equal rates pass
// every sample through unchanged.
class InputRateConverter {
  public:
    InputRateConverter() = default;
    InputRateConverter(int inRate, int outRate) : inRate_(inRate), outRate_(outRate) {}

    // Feeds one input sample; calls emit(value) once per finished output sample.
    template <class Emit>
    void Push(std::int32_t sample, Emit&& emit) {
        sum_ += sample;
        ++count_;
        phase_ += outRate_;
        while (phase_ >= inRate_) {
            phase_ -= inRate_;
            if (count_ > 0) last_ = static_cast<std::int32_t>(sum_ / count_);
            sum_ = 0;
            count_ = 0;
            emit(last_);
        }
    }

  private:
    std::int64_t inRate_ = 1;
    std::int64_t outRate_ = 1;
    std::int64_t phase_ = 0;
    std::int64_t sum_ = 0;
    std::int64_t count_ = 0;
    std::int32_t last_ = 0;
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
