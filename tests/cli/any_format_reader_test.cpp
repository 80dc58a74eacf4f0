// The reader of other sound formats: the 8-bit rule, and files of every kind
// written by libsndfile read back as the analysis sees them.
#include "engine/sound_files/any_format_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/measure/worker_pool.h"
#include "platform/allocation.h"
#include "support/scratch_folder.h"
#include "tests/support/scripted_notices.h"

namespace tunelark::cli {
namespace {

// The samples as a plain vector, for comparing and printing.
std::vector<std::uint8_t> SamplesOf(const WaveData& wave) {
    return {wave.samples.begin(), wave.samples.end()};
}

// The rule is floor(mean * 128 + 0.5) + 128, held to 0..255. A mean of 0.5 / 128 gives floor(1.0)
// + 128 = 129, while -0.5 / 128 gives floor(0.0) + 128 = 128: halves go up on both sides of the
// middle, not away from it.
TEST(AnyFormatRule, RoundsHalfUpAroundTheMiddleAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double mean;
        int expected;
    };
    // Full scale is not symmetric: -1.0 lands exactly on 0, but 1.0 would be 256 and is held to
    // 255. The last two rows sit on either side of the lowest rounding border, since -128 + 0.6 +
    // 0.5 = -126.9 has the floor -127 and gives 1. A value that is not a number counts as silence,
    // 128.
    const Case cases[] = {
        {0.0, 128},
        {1.0 / 128, 129},
        {-1.0 / 128, 127},
        {0.5 / 128, 129},
        {-0.5 / 128, 128},
        {0.49 / 128, 128},
        {-0.51 / 128, 127},
        {127.0 / 128, 255},
        {-1.0, 0},
        {1.0, 255},
        {2.5, 255},
        {-3.0, 0},
        {nan, 128},
        {-1.0 + 0.4 / 128, 0},
        {-1.0 + 0.6 / 128, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EightBitSample(c.mean), c.expected) << c.mean;
}

// The rule as it reads, floor and all, against the program's own, over
// means spread across every float exponent in and beyond full scale (both
// signs, the halfway points included) and the values that are not numbers.
TEST(AnyFormatRule, EightBitSamplesFollowTheRuleForEveryKindOfMean) {
    // NaN passes through floor and the additions unchanged, so one test after them is enough. The
    // clamp has to come before the cast, because converting a double outside the range of the
    // target type is undefined; infinities and products that overflow to infinity end at 0 or 255
    // this way.
    const auto rule = [](double mean) {
        const double value = std::floor(mean * 128 + 0.5) + 128;
        if (std::isnan(value)) return std::uint8_t{128};
        return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    };
    std::vector<double> means = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -std::numeric_limits<double>::denorm_min(),
                                 0.0,
                                 -0.0};
    // mean * 128 runs from -400 to 400 in hundredths with k / 128.0 / 100, and halfway between
    // those with the other line. That reaches about three times full scale, so both clamped ends
    // are covered as well as the steps between them.
    for (int k = -40000; k <= 40000; ++k) {
        means.push_back((k + 0.5) / 128 / 100);  // where the halves fall
        means.push_back(k / 128.0 / 100);
    }
    // Patterns below 0x80000000 have the sign bit clear; the negated copy below supplies the other
    // sign. Patterns from 0x7f800000 up are infinity and NaN. The odd stride keeps the low
    // mantissa bits changing instead of visiting round values.
    for (std::uint32_t bits = 0; bits < 0x80000000u; bits += 4099) {
        float f;
        // memcpy is the defined way to read an integer's bits as a float; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        means.push_back(f);
        means.push_back(-f);
        // The neighbour is taken as a double, so it lies closer to f than a float could, and a
        // rule that narrowed its argument to float would lose the difference.
        means.push_back(std::nextafter(static_cast<double>(f), 0.0));
    }
    int wrong = 0;
    for (const double mean : means) {
        // The && counts a mismatch only when there is one, and the limit of five affects just the
        // printing: wrong goes on counting for the check after the loop.
        if (EightBitSample(mean) != rule(mean) && ++wrong <= 5)
            ADD_FAILURE() << "mean " << mean << ": " << int{EightBitSample(mean)} << " against "
                          << int{rule(mean)};
    }
    EXPECT_EQ(wrong, 0);
}

// Many mono samples at once give the bytes one at a time gives, for floats
// spread over every exponent and sign, the halfway points, values out of full
// scale, infinities and values that are not numbers, at every place in a
// group of eight and in the tail after the last whole group.
TEST(AnyFormatRule, ManySamplesAtOnceGiveWhatOneAtATimeGives) {
    std::vector<float> samples = {std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::denorm_min(),
                                  -std::numeric_limits<float>::denorm_min(),
                                  0.0f,
                                  -0.0f};
    // Each border is tried exactly and one float to either side. For k = 0 the border is 0.5 /
    // 128: it gives 129 and the float just below it gives 128. With k up to 300 the borders go on
    // past full scale, where the clamp must hold.
    for (int k = -300; k <= 300; ++k) {
        const float half = static_cast<float>((k + 0.5) / 128);
        samples.insert(samples.end(), {half, std::nextafter(half, -10.0f),
                                       std::nextafter(half, 10.0f), static_cast<float>(k / 128.0)});
    }
    for (std::uint32_t bits = 0; bits < 0x80000000u; bits += 2053) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        samples.push_back(f);
        samples.push_back(-f);
    }
    // The three counts leave different tails after whole groups of eight. The list holds 2,094,460
    // samples, which leaves 4; three fewer leave 1; and 7 samples form no whole group at all, so
    // the tail does all the work.
    for (const std::size_t count : {samples.size(), samples.size() - 3, std::size_t{7}}) {
        std::vector<std::uint8_t> many(count);
        // The output must already have room for count bytes, because the function is handed a bare
        // pointer.
        EightBitSamples(samples.data(), count, many.data());
        int wrong = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // EightBitSample is the reference here; the tests above check it against the rule on
            // its own.
            if (many[i] != EightBitSample(samples[i]) && ++wrong <= 5)
                ADD_FAILURE() << "sample " << samples[i] << ": " << int{many[i]} << " against "
                              << int{EightBitSample(samples[i])};
        }
        EXPECT_EQ(wrong, 0) << count << " samples";
    }
}

// The sum is divided by the channel count: (0.5 - 0.25) / 2 = 0.125 and (1 + 1 - 0.5) / 3 = 0.5.
// With a count of 1 the second value of the pair must not be looked at.
TEST(AnyFormatRule, MixesChannelsToTheirMean) {
    const float stereo[] = {0.5f, -0.25f};
    EXPECT_DOUBLE_EQ(ChannelMean(stereo, 2), 0.125);
    const float three[] = {1.0f, 1.0f, -0.5f};
    EXPECT_DOUBLE_EQ(ChannelMean(three, 3), 0.5);
    EXPECT_DOUBLE_EQ(ChannelMean(stereo, 1), 0.5);
}

// Frames of samples as libsndfile takes them (ints or floats, interleaved).
struct Written {
    std::vector<int> ints;      // used for integer encodings, full scale 2^31
    std::vector<float> floats;  // used for float encodings
};

// Writes interleaved samples through libsndfile, which converts them to the encoding named in
// format. The samples must fill whole frames, since their number is divided by channels. ASSERT_NE
// leaves only this function, so the calling test goes on after a failed open.
void WriteSound(const std::string& path, int format, int rate, int channels,
                const Written& frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // A non-empty floats list decides the branch, so callers fill one list of Written and leave
    // the other empty.
    if (!frames.floats.empty()) {
        sf_writef_float(f, frames.floats.data(),
                        static_cast<sf_count_t>(frames.floats.size()) / channels);
    } else {
        sf_writef_int(f, frames.ints.data(),
                      static_cast<sf_count_t>(frames.ints.size()) / channels);
    }
    // The file is complete once it is closed; the tests read it, or cut it, by path after this
    // returns.
    sf_close(f);
}

// A 16-bit sample s as libsndfile's int, which holds it in the top bits.
int From16(int s) {
    // The extremes just fit: -32768 * 65536 is -2^31, the lowest int, and 32767 * 65536 stays
    // below 2^31.
    return s * 65536;
}
// Like From16 for 24-bit samples: -8388608 * 256 is again -2^31, so s must stay within 24 signed
// bits.
int From24(int s) {
    return s * 256;
}

TEST(AnyFormatReader, ReadsEveryFormatIntoEightBitMonoByTheRule) {
    testing::ScratchFolder dir;
    // The values sit around the rounding borders. 127 gives floor(0.996) = 0 and stays 128, and
    // 128 gives floor(1.0) = 1 and becomes 129. On the negative side -128 is still 128, while -129
    // is the first to become 127.
    const std::vector<int> s16 = {0, 127, 128, -128, -129, 384, -384, 1000, -1000, 32767, -32768};
    // s / 32768 * 128 = s / 256: the expected bytes, worked out by hand.
    const std::vector<std::uint8_t> e16 = {128, 128, 129, 128, 127, 130, 127, 132, 124, 255, 0};
    std::vector<int> ints16;
    for (int s : s16)
        ints16.push_back(From16(s));
    // 24-bit: s / 2^23 * 128 = s / 65536.
    const std::vector<int> s24 = {0, 32767, 32768, -32768, -32769, 8388607, -8388608, 100000};
    // The last one traced: 100000 / 65536 = 1.53, plus 0.5 has the floor 2, which gives 130.
    const std::vector<std::uint8_t> e24 = {128, 128, 129, 128, 127, 255, 0, 130};
    std::vector<int> ints24;
    for (int s : s24)
        ints24.push_back(From24(s));
    // 1.5 and -7.0 lie beyond full scale, which a float file can hold, so they must come back as
    // 255 and 0 and not wrap around.
    const std::vector<float> f = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -7.0f, 0.3f / 128};
    const std::vector<std::uint8_t> ef = {128, 192, 64, 255, 0, 255, 0, 128};
    // Stereo: the mean of each pair.
    const std::vector<int> st = {From16(1000), From16(-1000), From16(32767),
                                 From16(0),    From16(-256),  From16(-512)};
    // The pairs have the means 0, 16383.5 and -384. 16383.5 / 256 + 0.5 = 64.5 has the floor 64
    // and gives 192; -384 / 256 + 0.5 = -1 gives 127. Rounding each channel before taking the mean
    // could end on another byte.
    const std::vector<std::uint8_t> est = {128, 192, 127};

    struct Case {
        const char* what;
        const char* name;
        int format;
        int rate;
        int channels;
        Written written;
        std::vector<std::uint8_t> expected;
    };
    // Each row fills one list of Written, ints for the PCM encodings and floats for the float
    // file. In the 24-bit stereo row, 65536 and -65536 cancel to 128. In the 8-bit row, the
    // multiples of 256 are exact 8-bit steps, so 5 steps above the middle come back as 133.
    const std::vector<Case> cases = {
        {"16-bit WAV", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, {ints16, {}}, e16},
        {"24-bit WAV", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, {ints24, {}}, e24},
        {"float WAV", "c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, {{}, f}, ef},
        {"stereo 16-bit WAV", "d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, {st, {}}, est},
        {"48 kHz", "e.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, {ints16, {}}, e16},
        {"FLAC", "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, {ints16, {}}, e16},
        {"stereo 24-bit FLAC",
         "g.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         96000,
         2,
         {{From24(65536), From24(-65536), From24(8388607), From24(8388607)}, {}},
         {128, 255}},
        {"AIFF", "h.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1, {ints16, {}}, e16},
        {"8-bit WAV",
         "i.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
         11025,
         1,
         {{From16(0), From16(256 * 5), From16(-256 * 128), From16(256 * 127)}, {}},
         {128, 133, 0, 255}},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        WriteSound(path, c.format, c.rate, c.channels, c.written);
        // A new collector for each case, so a notice from one file cannot be counted against the
        // next.
        ScopedScriptedNotices notices;
        const std::unique_ptr<WaveData> wave = ReadAnyFormat(path);
        ASSERT_NE(wave, nullptr) << c.what;
        EXPECT_TRUE(notices.Texts().empty()) << c.what;
        EXPECT_EQ(SamplesOf(*wave), c.expected) << c.what;
        // One byte for each mono sample makes the data size equal to the number of frames,
        // whatever the file's own channels and width were.
        EXPECT_EQ(wave->dataSize, c.expected.size()) << c.what;
        EXPECT_EQ(wave->fileName, path) << c.what;
        const PcmWaveFormat& fmt = wave->format;
        EXPECT_EQ(fmt.wFormatTag, 1) << c.what;
        EXPECT_EQ(fmt.nChannels, 1) << c.what;
        EXPECT_EQ(fmt.wBitsPerSample, 8) << c.what;
        EXPECT_EQ(fmt.nBlockAlign, 1) << c.what;
        // The file's rate is kept, 48000 and 96000 included: the reader changes width and channels
        // but does not resample. With a block of one byte, bytes per second equal samples per
        // second.
        EXPECT_EQ(fmt.nSamplesPerSec, static_cast<std::uint32_t>(c.rate)) << c.what;
        EXPECT_EQ(fmt.nAvgBytesPerSec, static_cast<std::uint32_t>(c.rate)) << c.what;
    }
}

// Vorbis is lossy: the bytes come out within a step or two of the rule.
TEST(AnyFormatReader, ReadsOggVorbisCloseToTheRule) {
    testing::ScratchFolder dir;
    const int rate = 48000;
    std::vector<float> stereo;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < rate; ++i) {
        const float left =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / rate));
        // Both channels get the same value, so their mean is that value and the expected byte can
        // be worked out from left alone.
        stereo.push_back(left);
        stereo.push_back(left);
        expected.push_back(EightBitSample(left));
    }
    const std::string path = (dir / "tone.ogg").string();
    WriteSound(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, 2, {{}, stereo});
    ScopedScriptedNotices notices;
    const std::unique_ptr<WaveData> wave = ReadAnyFormat(path);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->format.nSamplesPerSec, 48000u);
    // This has to stop the test on a mismatch, because the loop below indexes both lists up to the
    // expected size.
    ASSERT_EQ(wave->samples.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int{wave->samples[i]} - int{expected[i]}));
    EXPECT_LE(worst, 2);
}

TEST(AnyFormatReader, LongerThanOneBlockKeepsEveryFrameInOrder) {
    testing::ScratchFolder dir;
    // Three blocks and a bit of stereo frames, as a ramp that repeats.
    std::vector<int> frames;
    std::vector<std::uint8_t> expected;
    // 3 * 524288 + 77 = 1,572,941 frames, so the reader must also handle a last block that is not
    // full.
    for (int i = 0; i < 3 * (1 << 19) + 77; ++i) {
        // The sample is a whole number of 8-bit steps, s / 256 = i % 256 - 128, so the expected
        // byte is simply i % 256, with no rounding involved.
        const int s = (i % 256 - 128) * 256;
        frames.push_back(From16(s));
        frames.push_back(From16(s));
        expected.push_back(static_cast<std::uint8_t>(i % 256));
    }
    const std::string path = (dir / "long.flac").string();
    WriteSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, {frames, {}});
    ScopedScriptedNotices notices;
    const std::unique_ptr<WaveData> wave = ReadAnyFormat(path);
    ASSERT_NE(wave, nullptr);
    // Vector equality compares the lengths too, so a lost or repeated block fails even where the
    // ramp would line up again. EXPECT_TRUE keeps a failure from printing over a million values.
    EXPECT_TRUE(SamplesOf(*wave) == expected);
}

// A long sound is decoded in parts side by side; each part must give the very
// samples a reading from the start gives, wherever the parts meet (inside a
// FLAC frame, between two channels' samples), and a file that is not what it
// declares must read as it did in order, with the same notices.
TEST(AnyFormatReader, ReadingInPartsGivesWhatReadingInOrderGives) {
    testing::ScratchFolder dir;
    // Noise over a slow swing, so that every sample counts and FLAC cannot
    // store long runs; an odd number of frames, so no part ends on a block.
    constexpr int kFrames = 1'700'003;
    std::vector<int> stereo;
    std::vector<float> floats;
    std::uint32_t random = 12345;
    for (int i = 0; i < kFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            random = random * 1664525u + 1013904223u;
            // The factor c + 1 gives the channels different swings. A part that started one sample
            // off would pair the wrong values, and the means would show it.
            const double swing = 0.6 * std::sin(i * (c + 1) * 0.0007);
            // random >> 8 has 24 bits, so the fraction lies in [0, 1) and the noise within 0.15 of
            // zero. With the swing of 0.6 the value stays below 0.75 in size and is never clipped.
            const double value = swing + 0.3 * (static_cast<double>(random >> 8) / (1 << 24) - 0.5);
            stereo.push_back(static_cast<int>(value * 2147483647.0));
            floats.push_back(static_cast<float>(value));
        }
    }
    // These are the first kFrames values of the interleaved list, not one of its channels. For the
    // mono file only their number and their noise matter.
    std::vector<int> mono(stereo.begin(), stereo.begin() + kFrames);
    struct Case {
        const char* what;
        const char* name;
        int format;
        int channels;
        std::uintmax_t cutBytes;  // taken off the end of the file
    };
    // The cut files still declare their full length in the header. A stereo 16-bit frame has 4
    // bytes, so the 100,001 bytes taken off the WAV leave its end inside a sample.
    const std::vector<Case> cases = {
        {"16-bit stereo FLAC", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 0},
        {"24-bit mono FLAC", "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 0},
        {"16-bit stereo WAV", "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0},
        {"float stereo WAV", "d.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 0},
        {"24-bit stereo AIFF", "e.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 0},
        {"FLAC cut short", "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 100'000},
        {"WAV cut short", "g.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 100'001},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        // SF_FORMAT_SUBMASK strips the container from the format and leaves the encoding, which
        // tells which of the two lists to write.
        const bool isFloat = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
        WriteSound(path, c.format, 44100, c.channels,
                   isFloat ? Written{{}, floats} : Written{c.channels == 2 ? stereo : mono, {}});
        if (c.cutBytes > 0) {
            std::filesystem::resize_file(path, std::filesystem::file_size(path) - c.cutBytes);
        }
        // Reads the same file with a given number of threads and returns samples and notices
        // together. The pair holds its own copies, so it outlives the collector; a missing wave
        // becomes an empty list.
        const auto read = [&](int threads) {
            ScopedThreadCount scopedThreads(threads);
            ScopedScriptedNotices notices;
            const std::unique_ptr<WaveData> wave = ReadAnyFormat(path);
            return std::pair{wave ? SamplesOf(*wave) : std::vector<std::uint8_t>{},
                             notices.Texts()};
        };
        const auto inOrder = read(1);
        const auto inParts = read(3);
        // Two failed readings would both be empty and compare equal; this bound rules that out
        // before the comparison. It is low enough for the files that were cut.
        ASSERT_GT(inOrder.first.size(), 1'000'000u) << c.what;
        EXPECT_TRUE(inParts.first == inOrder.first) << c.what;
        EXPECT_EQ(inParts.second, inOrder.second) << c.what;
        if (c.cutBytes == 0) {
            EXPECT_EQ(inParts.first.size(), std::size_t{kFrames}) << c.what;
        }
    }
}

TEST(AnyFormatReader, AStopWhileReadingInPartsGivesNoWaveAndNoNotice) {
    testing::ScratchFolder dir;
    const std::string path = (dir / "long.flac").string();
    WriteSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
               {std::vector<int>(2 * 3'000'000, From16(1000)), {}});
    ScopedThreadCount scopedThreads(3);
    ScopedScriptedNotices notices;
    int asked = 0;
    // The first three questions are answered with no and the fourth with yes, so the stop comes
    // after the reading has begun and not before it.
    const WaveLoad load = ReadAnyFormatFile(path, [&] { return ++asked > 3; });
    // stopped is what tells this result from a failure: both have no wave, but a failure shows a
    // notice and a stop must not.
    EXPECT_TRUE(load.stopped);
    EXPECT_EQ(load.wave, nullptr);
    EXPECT_TRUE(notices.Texts().empty());
}

TEST(AnyFormatReader, FailuresAreNoticesAndGiveNoWave) {
    testing::ScratchFolder dir;
    const std::string text = (dir / "notes.txt").string();
    {
        std::FILE* f = std::fopen(text.c_str(), "w");
        std::fputs("not a sound at all, only some words in a file", f);
        std::fclose(f);
    }
    const std::string sound = (dir / "ok.wav").string();
    // This file is sound and readable, so in the case that refuses memory the refused allocation
    // is the only reason to fail.
    WriteSound(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, {{0, 0, 0, 0}, {}});
    struct Case {
        const char* what;
        std::string path;
        bool refuseMemory;
        std::string notice;
    };
    // An empty notice means that the wording is not compared; exactly one notice is still
    // required.
    const std::vector<Case> cases = {
        {"missing", (dir / "none.wav").string(), false,
         "Cannot read this sound file: System error : No such file or directory."},
        {"not a sound", text, false, "Cannot read this sound file: Format not recognised."},
        {"a folder", dir.Path().string(), false, ""},
        {"no memory", sound, true, "Can't allocate memory"},
    };
    for (const Case& c : cases) {
        ScopedScriptedNotices notices;
        if (c.refuseMemory) FailAllocations(AllocationSite::WaveSamples);
        EXPECT_EQ(ReadAnyFormat(c.path), nullptr) << c.what;
        // The refusal is lifted before the ASSERT below, which may leave the test, so it cannot
        // carry over into a later case or test.
        ResetAllocationFailures();
        ASSERT_EQ(notices.Texts().size(), 1u) << c.what;
        if (!c.notice.empty()) {
            EXPECT_EQ(notices.Texts()[0], c.notice) << c.what;
        }
    }
}

}  // namespace
}  // namespace tunelark::cli
