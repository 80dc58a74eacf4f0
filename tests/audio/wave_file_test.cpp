// Opening and saving WAV files through the wave device: no sound hardware needed.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/sound_device.h"
#include "audio/wave_device.h"
#include "sound_test_support.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using test::ReadFile;
using test::ReadWaveHeader;
using test::WaveBytes;
using test::WriteFile;

// The step of 7 runs through all 256 byte values, and i / 256 shifts each following block by one:
// v[0] is 0 and v[256] is 1. A lost or repeated 256-byte block therefore shows up in a comparison.
std::vector<std::uint8_t> Ramp(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return v;
}

std::string Text(SoundError e) {
    return std::string(SoundErrorText(e));
}

// A sound opened from a file is saved in the format it has, sample for sample.
TEST(WaveFile, SavesAnOpenedSoundInItsOwnFormat) {
    struct Case {
        int rate, channels, bits;
        std::size_t bytes;
    };
    // Each byte count is a whole number of frames, for example 6000 bytes at 6 per frame. The 1001
    // is odd, so that case also covers the pad byte after the data.
    for (Case c : {Case{11025, 1, 8, 1001}, Case{22050, 2, 16, 4000}, Case{44100, 2, 24, 6000},
                   Case{8000, 1, 32, 400}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits);
        test::TempFolder folder;
        std::vector<std::uint8_t> data = Ramp(c.bytes);
        WriteFile(folder.Path("in.wav"), WaveBytes(c.rate, c.channels, c.bits, data));
        ScopedScriptedNotices messages;
        int device = OpenWaveFile(folder.Path("in.wav"));
        ASSERT_NE(device, -1);
        // Whole frames are counted first and the milliseconds then rounded down: 1001 frames at
        // 11025 Hz are 90 ms, and 4000 bytes in 4-byte frames at 22050 Hz are 45 ms.
        EXPECT_EQ(SoundLengthMs(device),
                  std::int64_t(c.bytes / (c.channels * c.bits / 8)) * 1000 / c.rate);
        ASSERT_EQ(SaveWave(folder.Path("out.wav"), device), 1);
        EXPECT_EQ(CloseWave(device), -1);
        auto saved = ReadWaveHeader(folder.Path("out.wav"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->channels, c.channels);
        EXPECT_EQ(saved->sampleRate, c.rate);
        EXPECT_EQ(saved->bitsPerSample, c.bits);
        EXPECT_EQ(saved->data, data);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(OpenSoundDeviceCount(), 0);
    }
}

TEST(WaveFile, AFileThatCannotBeOpenedGivesItsTextAndNoDevice) {
    test::TempFolder folder;
    WriteFile(folder.Path("text.wav"), {'h', 'e', 'l', 'l', 'o', '\n'});
    auto header = WaveBytes(11025, 1, 8, Ramp(100));
    // The RIFF header takes 12 bytes and the chunk header 8, so only 10 of the 16 format bytes
    // remain.
    header.resize(30);  // cut inside the format chunk
    WriteFile(folder.Path("cut.wav"), header);
    // A directory exists but holds no readable bytes, so it must give a different error from a
    // missing path.
    std::filesystem::create_directory(folder.Path("folder.wav"));
    struct Case {
        std::string name;
        SoundError error;
    };
    for (const Case& c :
         {Case{"missing.wav", SoundError::FileNotFound},
          Case{"nofolder/x.wav", SoundError::FileNotFound},
          Case{"text.wav", SoundError::NotAWaveFile}, Case{"cut.wav", SoundError::NotAWaveFile},
          Case{"folder.wav", SoundError::FileUnreadable}}) {
        SCOPED_TRACE(c.name);
        // A new collector for each case, so the count of one message below covers this open alone.
        ScopedScriptedNotices messages;
        EXPECT_EQ(OpenWaveFile(folder.Path(c.name)), -1);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, Text(c.error));
        EXPECT_EQ(messages.shown[0].caption, "");
        EXPECT_EQ(OpenSoundDeviceCount(), 0);
    }
}

class WaveSave : public testing::Test {
  protected:
    void SetUp() override {
        // Two seconds of sound, 22094 bytes with the header. It is much larger than the 48-byte
        // old.wav, so a partial or leftover write can be told from either file.
        WriteFile(folder.Path("in.wav"), WaveBytes(11025, 1, 8, Ramp(22050)));
        device = OpenWaveFile(folder.Path("in.wav"));
        ASSERT_NE(device, -1);
        WriteFile(folder.Path("old.wav"), old);
    }
    // This also runs when SetUp fails before a device is open; device is then -1, which CloseWave
    // accepts. The folder is a member, so it is removed only after the device is closed.
    void TearDown() override { CloseWave(device); }

    // The earlier file is untouched and no temporary file is left beside it.
    void ExpectOldFileIntact() {
        EXPECT_EQ(ReadFile(folder.Path("old.wav")), old);
        auto names = folder.Names();
        // Directory order is unspecified, so the names are sorted before comparing. A stray
        // temporary file would show as an extra name.
        std::sort(names.begin(), names.end());
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "old.wav"}));
    }

    test::TempFolder folder;
    std::vector<std::uint8_t> old = WaveBytes(8000, 1, 8, {1, 2, 3});
    int device = -1;
};

TEST_F(WaveSave, ToAnUnwritablePathGivesTheTextAndWritesNothing) {
    for (std::string name : {"nofolder/x.wav", ""}) {
        SCOPED_TRACE(name);
        ScopedScriptedNotices messages;
        EXPECT_EQ(SaveWave(folder.Path(name), device), 0);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{Text(SoundError::CannotWriteFile)});
    }
    // One check after the loop covers both attempts; a "nofolder" created by the save would appear
    // among the names.
    ExpectOldFileIntact();
}

// A disk that fills up during the save (here a file size limit) leaves the
// earlier file as it was.
TEST_F(WaveSave, AWriteThatFailsHalfWayLeavesTheEarlierFileIntact) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With it ignored, the
    // write fails with an error that the save can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lower than the 22094 bytes to be written, so the save fails part of the way through. Only
    // the soft limit changes, so it can be raised again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ScopedScriptedNotices messages;
    int result = SaveWave(folder.Path("old.wav"), device);
    // The limit and the signal setting apply to the whole process, so both are restored before
    // anything is checked; the result is kept in a variable until then.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{Text(SoundError::CannotWriteFile)});
    ExpectOldFileIntact();
}

TEST_F(WaveSave, ReplacesAnEarlierFileWhole) {
    ScopedScriptedNotices messages;
    ASSERT_EQ(SaveWave(folder.Path("old.wav"), device), 1);
    // Compares whole files, header included, so the save must produce the same plain layout that
    // WaveBytes builds, with no additional chunks.
    EXPECT_EQ(ReadFile(folder.Path("old.wav")), ReadFile(folder.Path("in.wav")));
    EXPECT_TRUE(messages.shown.empty());
}

TEST(WaveDevice, QuietOperationsShowNothingAndCloseWaveOfNoneSendsNothing) {
    test::QueuedNotices notices;
    ScopedScriptedNotices messages;
    // Measured against the starting count rather than zero, so the test does not depend on what is
    // already open.
    int before = OpenSoundDeviceCount();
    EXPECT_EQ(CloseWave(-1), -1);
    EXPECT_EQ(CloseWave(4321), -1);
    StopWave(4321);
    StopWave(-1);
    SetFullWaveVolume();
    // A notice could arrive late, so the queue is pumped for a while before its absence is
    // checked.
    notices.PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(notices.received.empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(OpenSoundDeviceCount(), before);
}

TEST(WaveDevice, OperationsOnADeviceThatIsNotOpenShowTheirText) {
    ScopedScriptedNotices messages;
    EXPECT_EQ(PlayWave(4321), 0);
    EXPECT_EQ(SaveWave("x.wav", 4321), 0);
    // One text from the play and one from the save, in contrast to closing or stopping such a
    // device, which shows nothing.
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>(2, Text(SoundError::NoSuchDevice))));
    // The path is relative to the working directory; a save without a device must not even create
    // the file.
    EXPECT_FALSE(std::filesystem::exists("x.wav"));
}

TEST(SoundError, EveryCodeHasItsOwnShortText) {
    std::vector<std::string> seen;
    // The bound is inclusive, so Count itself must also have a text of its own.
    for (std::uint32_t code = 0; code <= std::uint32_t(SoundError::Count); ++code) {
        std::string text = Text(SoundError(code));
        SCOPED_TRACE(code);
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 127u);
        // Comparing with earlier texts is enough, as each pair is checked when its later code
        // comes up.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0);
        seen.push_back(text);
    }
}

}  // namespace
}  // namespace tunelark
