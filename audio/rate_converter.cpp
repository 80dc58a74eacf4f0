/*
 * Converts audio between a sound's rate and the hardware's, in both directions. For input, Prepare
 * builds the libsamplerate state and its float buffers, then Convert cuts the samples into blocks
 * and ConvertBlock runs each through the filter, whose memory in state_ joins one block to the
 * next. For output, Render walks the source with pos_ and frac_, while OutputSample picks or mixes
 * the channels that Sample interpolates. Both carry their position from one call to the next.
 */
#include "audio/rate_converter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace tunelark {
namespace {

// Input is converted in blocks of this many samples, whatever the hardware hands over.
constexpr std::size_t kBlockFrames = 512;

}  // namespace

InputRateConverter::~InputRateConverter() {
    Release();
}

void InputRateConverter::Release() {
    if (state_ != nullptr) src_delete(state_);
    state_ = nullptr;
}

// After false no converter is held, and Convert would then copy samples at the wrong rate, so the
// result must be checked.
bool InputRateConverter::Prepare(int inRate, int outRate) {
    Release();
    ratio_ = 1;
    if (inRate == outRate) return true;
    if (inRate <= 0 || outRate <= 0) return false;
    ratio_ = double(outRate) / inRate;
    if (src_is_valid_ratio(ratio_) == 0) return false;
    int error = 0;
    state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (state_ == nullptr) return false;
    try {
        in_.assign(kBlockFrames, 0.0f);
        // Room for one block's output with some spare: 44100 to 11025 gives a ratio of 0.25, so
        // 128 + 16 = 144 samples.
        out_.assign(static_cast<std::size_t>(std::ceil(kBlockFrames * ratio_)) + 16, 0.0f);
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    return true;
}

std::size_t InputRateConverter::Convert(const std::int16_t* in, std::size_t count,
                                        std::int32_t* out, std::size_t room) {
    if (state_ == nullptr) {
        std::size_t n = std::min(count, room);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = in == nullptr ? 0 : std::int32_t{in[i]} * 65536;
        return n;
    }
    std::size_t written = 0;
    // Input left over when room runs out is dropped, not kept for the next call.
    while (count > 0 && written < room) {
        std::size_t frames = std::min(count, kBlockFrames);
        if (in == nullptr) {
            std::fill(in_.begin(), in_.begin() + frames, 0.0f);
        } else {
            src_short_to_float_array(in, in_.data(), static_cast<int>(frames));
            in += frames;
        }
        count -= frames;
        written += ConvertBlock(frames, out + written, room - written);
    }
    return written;
}

// Converts the first frames samples of in_; the converter may take them in
// several steps when its output block fills.
std::size_t InputRateConverter::ConvertBlock(std::size_t frames, std::int32_t* out,
                                             std::size_t room) {
    std::size_t used = 0;
    std::size_t written = 0;
    while (used < frames && written < room) {
        // end_of_input stays 0, so the filter holds back its tail for the samples still to come.
        SRC_DATA data{};
        data.data_in = in_.data() + used;
        data.input_frames = static_cast<long>(frames - used);
        data.data_out = out_.data();
        data.output_frames = static_cast<long>(out_.size());
        data.src_ratio = ratio_;
        if (src_process(state_, &data) != 0) break;
        std::size_t n = std::min(static_cast<std::size_t>(data.output_frames_gen), room - written);
        src_float_to_int_array(out_.data(), out + written, static_cast<int>(n));
        written += n;
        used += static_cast<std::size_t>(data.input_frames_used);
        // A step that neither takes nor gives samples would repeat for ever.
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    }
    return written;
}

std::int32_t OutputRateConverter::Sample(const std::int32_t* src, std::size_t srcFrames,
                                         int channel) const {
    // 64 bits, because b - a can exceed the 32-bit range. With a = 1000, b = 2000, frac_ = 11025
    // and dstRate_ = 44100 the result is 1250. The last frame has no successor and is held.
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
        // The average stays within 32 bits where the bare sum might not: 300 and 100 give 200.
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
        // Whole-number steps, so no rounding drift builds up: from 11025 to 44100 pos_ moves on
        // after every fourth output frame, from 44100 to 11025 by four after each.
        frac_ += srcRate_;
        while (frac_ >= dstRate_) {
            frac_ -= dstRate_;
            ++pos_;
        }
    }
    return written;
}

}  // namespace tunelark
