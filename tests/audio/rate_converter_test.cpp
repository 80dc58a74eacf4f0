#include "audio/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<std::int16_t> Sine16(int rate, double hz, int frames, double amplitude = 20000) {
    std::vector<std::int16_t> v(frames);
    for (int i = 0; i < frames; ++i) {
        v[i] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    }
    return v;
}

// Feeds the input in blocks of the given size, as the hardware hands it over.
std::vector<std::int32_t> ConvertInput(int inRate, int outRate, const std::vector<std::int16_t>& in,
                                       std::size_t block = 441) {
    InputRateConverter c;
    EXPECT_TRUE(c.Prepare(inRate, outRate));
    std::vector<std::int32_t> out(in.size() * outRate / inRate + 1024);
    std::size_t written = 0;
    for (std::size_t at = 0; at < in.size(); at += block) {
        std::size_t n = std::min(block, in.size() - at);
        written += c.Convert(in.data() + at, n, out.data() + written, out.size() - written);
    }
    out.resize(written);
    return out;
}

double Energy(const std::vector<std::int32_t>& v, std::size_t from) {
    double e = 0;
    for (std::size_t i = from; i < v.size(); ++i)
        e += double(v[i]) * v[i];
    return e;
}

TEST(InputRateConverter, EqualRatesPassEverySampleThrough) {
    std::vector<std::int16_t> in = {5, -7, 32767, -32768, 0, 42};
    EXPECT_EQ(
        ConvertInput(11025, 11025, in, 4),
        (std::vector<std::int32_t>{5 << 16, -7 * 65536, 32767 << 16, -32768 * 65536, 0, 42 << 16}));
}

// A second of 440 Hz at the rates sound hardware runs at becomes a second of
// 440 Hz at 11025 Hz: the length (less the filter's delay) and the pitch
// survive the conversion.
TEST(InputRateConverter, KeepsLengthAndPitchAtHardwareRates) {
    for (int rate : {8000, 22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        auto out = ConvertInput(rate, 11025, Sine16(rate, 440, rate));
        EXPECT_NEAR(int(out.size()), 11025, 110);
        EXPECT_NEAR(SignChanges(out) * 11025.0 / out.size(), 880, 4);
    }
}

// Tones the new rate cannot hold do not come back as false notes below its
// Nyquist frequency (5512.5 Hz): what is left of them is at least 80 dB below
// a tone of the same strength inside the band.
TEST(InputRateConverter, FiltersOutTonesAboveTheNewNyquistFrequency) {
    constexpr std::size_t kSettled = 2000;  // past the filter's start
    for (int rate : {22050, 44100, 48000, 96000}) {
        double inBand = Energy(ConvertInput(rate, 11025, Sine16(rate, 1000, rate)), kSettled);
        for (double hz : {6500.0, 7500.0, 10000.0, 0.45 * rate}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz in, a tone of " << hz << " Hz");
            double left = Energy(ConvertInput(rate, 11025, Sine16(rate, hz, rate)), kSettled);
            EXPECT_LT(10 * std::log10(left / inBand), -80);
        }
    }
}

// Blocks of any size give the same sound, and no more is written than there is room for.
TEST(InputRateConverter, GivesTheSameSoundWhateverTheBlocksAndKeepsToTheRoom) {
    auto in = Sine16(48000, 440, 48000);
    auto whole = ConvertInput(48000, 11025, in, in.size());
    EXPECT_EQ(ConvertInput(48000, 11025, in, 1), whole);
    EXPECT_EQ(ConvertInput(48000, 11025, in, 4096), whole);

    InputRateConverter c;
    ASSERT_TRUE(c.Prepare(48000, 11025));
    std::vector<std::int32_t> out(101, 7);
    EXPECT_EQ(c.Convert(in.data(), in.size(), out.data(), 100), 100u);
    EXPECT_EQ(out[100], 7);
    EXPECT_EQ(c.Convert(nullptr, 4800, out.data(), 100), 100u);  // silence when there is no input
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
