#include "audio/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tunelark {
namespace {

std::vector<std::int32_t> Sine(int rate, double hz, int frames) {
    std::vector<std::int32_t> v(frames);
    for (int i = 0; i < frames; ++i) {
        v[i] = static_cast<std::int32_t>(std::lround(1e9 * std::sin(2 * M_PI * hz * i / rate)));
    }
    return v;
}

int SignChanges(const std::vector<std::int32_t>& v, int stride = 1, int channel = 0) {
    int n = 0;
    for (std::size_t i = stride + channel; i < v.size(); i += stride) {
        if ((v[i - stride] < 0) != (v[i] < 0)) ++n;
    }
    return n;
}

std::vector<std::int32_t> ConvertInput(int inRate, int outRate,
                                       const std::vector<std::int32_t>& in) {
    InputRateConverter c(inRate, outRate);
    std::vector<std::int32_t> out;
    for (std::int32_t s : in)
        c.Push(s, [&](std::int32_t v) { out.push_back(v); });
    return out;
}

TEST(InputRateConverter, EqualRatesPassEverySampleThrough) {
    std::vector<std::int32_t> in = {5, -7, 1 << 30, -(1 << 30), 0, 42};
    EXPECT_EQ(ConvertInput(11025, 11025, in), in);
}

// A second of 440 Hz at the rates sound hardware runs at becomes a second of
// 440 Hz at 11025 Hz: the length and the pitch survive the conversion.
TEST(InputRateConverter, KeepsLengthAndPitchAtHardwareRates) {
    for (int rate : {8000, 22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        auto out = ConvertInput(rate, 11025, Sine(rate, 440, rate));
        EXPECT_NEAR(int(out.size()), 11025, 1);
        EXPECT_NEAR(SignChanges(out), 880, 4);
    }
}

TEST(InputRateConverter, AveragesTheSamplesOfEachOutputPeriod) {
    EXPECT_EQ(ConvertInput(4, 1, {4, 8, 12, 16, 100, 100, 100, 100}),
              (std::vector<std::int32_t>{10, 100}));
}

std::vector<std::int32_t> Render(OutputRateConverter c, const std::vector<std::int32_t>& src,
                                 int srcChannels, int dstChannels, float level = 1.0f) {
    std::size_t frames = src.size() / srcChannels;
    std::vector<std::int32_t> out;
    std::vector<std::int32_t> block(7 * dstChannels);  // an odd block size, as hardware asks
    for (;;) {
        std::size_t n = c.Render(src.data(), frames, block.data(), 7, level);
        out.insert(out.end(), block.begin(), block.begin() + n * dstChannels);
        if (n < 7) return out;
    }
}

TEST(OutputRateConverter, EqualFormatsCopyFromTheStartFrame) {
    std::vector<std::int32_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Render(OutputRateConverter(11025, 11025, 1, 1, 0), src, 1, 1), src);
    EXPECT_EQ(Render(OutputRateConverter(11025, 11025, 2, 2, 5), src, 2, 2),
              (std::vector<std::int32_t>(src.begin() + 10, src.end())));
}

TEST(OutputRateConverter, MapsChannels) {
    std::vector<std::int32_t> mono = {10, -20};
    EXPECT_EQ(Render(OutputRateConverter(100, 100, 1, 2, 0), mono, 1, 2),
              (std::vector<std::int32_t>{10, 10, -20, -20}));
    std::vector<std::int32_t> stereo = {10, 30, -20, 0};
    EXPECT_EQ(Render(OutputRateConverter(100, 100, 2, 1, 0), stereo, 2, 1),
              (std::vector<std::int32_t>{20, -10}));
    std::vector<std::int32_t> three = {1, 2, 3};
    EXPECT_EQ(Render(OutputRateConverter(100, 100, 3, 2, 0), three, 3, 2),
              (std::vector<std::int32_t>{1, 2}));
}

TEST(OutputRateConverter, RaisesTheRateKeepingLengthAndPitch) {
    auto src = Sine(11025, 440, 11025);
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        auto out = Render(OutputRateConverter(11025, rate, 1, 2, 0), src, 1, 2);
        EXPECT_NEAR(int(out.size() / 2), rate, 2);
        EXPECT_NEAR(SignChanges(out, 2, 1), 880, 4);
    }
}

TEST(OutputRateConverter, AppliesTheLevel) {
    std::vector<std::int32_t> src = {1000, -1000};
    EXPECT_EQ(Render(OutputRateConverter(100, 100, 1, 1, 0), src, 1, 1, 0.5f),
              (std::vector<std::int32_t>{500, -500}));
}

}  // namespace
}  // namespace tunelark
