#include "audio/rate_converter.h"

#include <cmath>

namespace tunelark {

std::int32_t OutputRateConverter::Sample(const std::int32_t* src, std::size_t srcFrames,
                                         int channel) const {
    std::int64_t a = src[pos_ * srcChannels_ + channel];
    if (frac_ == 0 || pos_ + 1 >= srcFrames) return static_cast<std::int32_t>(a);
    std::int64_t b = src[(pos_ + 1) * srcChannels_ + channel];
    return static_cast<std::int32_t>(a + (b - a) * frac_ / dstRate_);
}

std::int32_t OutputRateConverter::OutputSample(const std::int32_t* src, std::size_t srcFrames,
                                               int channel) const {
    if (srcChannels_ == dstChannels_) return Sample(src, srcFrames, channel);
    if (srcChannels_ == 1) return Sample(src, srcFrames, 0);
    if (dstChannels_ == 1) {
        std::int64_t sum = 0;
        for (int c = 0; c < srcChannels_; ++c)
            sum += Sample(src, srcFrames, c);
        return static_cast<std::int32_t>(sum / srcChannels_);
    }
    return channel < srcChannels_ ? Sample(src, srcFrames, channel) : 0;
}

std::size_t OutputRateConverter::Render(const std::int32_t* src, std::size_t srcFrames,
                                        std::int32_t* out, std::size_t frames, float level) {
    std::size_t written = 0;
    while (written < frames && pos_ < srcFrames) {
        for (int c = 0; c < dstChannels_; ++c) {
            std::int32_t v = OutputSample(src, srcFrames, c);
            if (level != 1.0f) v = static_cast<std::int32_t>(std::lround(v * double(level)));
            out[written * dstChannels_ + c] = v;
        }
        ++written;
        frac_ += srcRate_;
        while (frac_ >= dstRate_) {
            frac_ -= dstRate_;
            ++pos_;
        }
    }
    return written;
}

}  // namespace tunelark
