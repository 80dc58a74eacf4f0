// The wave device against a real sound server (the test set-up starts one with
// a null sink and a 440 Hz sine source) or this machine's own sound card.
#include "audio/wave_device.h"

#include <gtest/gtest.h>

#include "audio/sound_device.h"
#include "engine/sound_files/wave_reader.h"
#include "sound_test_support.h"
#include "tests/support/private_sound_server.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using namespace std::chrono_literals;
using test::Clock;

std::string Text(SoundError e) {
    return std::string(SoundErrorText(e));
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Where every sound goes through the test set-up's server, taking the server
// away leaves no sound at all; a machine's own sound card would still answer.
bool OnlyTheTestServer() {
    return std::getenv("TUNELARK_TEST_SOUND_SERVER") != nullptr;
}

class WaveDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { SKIP_WITHOUT_SOUND(); }
    void TearDown() override {
        for (int d : devices)
            CloseWave(d);
        notices.Pump();
    }
    int Keep(int device) {
        if (device != -1) devices.push_back(device);
        return device;
    }
    bool WaitForNotices(std::size_t count, std::chrono::milliseconds timeout) {
        return notices.PumpUntil([&] { return notices.received.size() >= count; }, timeout);
    }

    test::QueuedNotices notices;
    ScopedScriptedNotices messages;
    test::TempFolder folder;
    std::vector<int> devices;
};

// A recording stopped by hand once it holds 2 s is an 8-bit mono 11025 Hz WAV
// of what it held, the 440 Hz that the input sounded. (The lengths are those
// of the sound, not of the wall clock, which a loaded machine stretches.)
TEST_F(WaveDeviceTest, ARecordingStoppedByHandSavesWhatWasHeard) {
    int device = Keep(OpenNewWave());
    ASSERT_NE(device, -1) << ::testing::PrintToString(messages.Texts());
    ASSERT_TRUE(notices.PumpUntil([&] { return SoundLengthMs(device) >= 2000; }, 30s));
    StopWave(device);
    const std::int64_t recorded = SoundLengthMs(device);
    notices.PumpFor(200ms);
    EXPECT_EQ(SoundLengthMs(device), recorded) << "the stopped recording went on";
    ASSERT_EQ(SaveWave(folder.Path("rec.wav"), device), 1);

    // The program's own reader loads it as the analysis would.
    auto wave = LoadWave(folder.Path("rec.wav"));
    ASSERT_TRUE(wave) << ::testing::PrintToString(messages.Texts());
    EXPECT_EQ(wave->format.wFormatTag, 1);
    EXPECT_EQ(wave->format.nChannels, 1);
    EXPECT_EQ(wave->format.nSamplesPerSec, 11025u);
    EXPECT_EQ(wave->format.wBitsPerSample, 8);
    EXPECT_EQ(std::int64_t(wave->dataSize) * 1000 / 11025, recorded);
    if (OnlyTheTestServer()) {
        EXPECT_NEAR(test::MidCrossingRate(wave->samples, 11025), 880, 40);
    }
    // The stop cut the recording short: one notice, for this device.
    ASSERT_TRUE(WaitForNotices(1, 20s));
    notices.PumpFor(200ms);
    ASSERT_EQ(notices.received.size(), 1u);
    EXPECT_EQ(notices.received[0].kind, WaveNotice::Aborted);
    EXPECT_EQ(notices.received[0].device, device);
    EXPECT_TRUE(messages.shown.empty());
}

// The recording ends by itself when it holds 30 s of sound. The input sounds
// in real time, so that takes 30 s at least; a loaded machine may take longer.
TEST_F(WaveDeviceTest, ARecordingNobodyStopsEndsAfterThirtySecondsWithOneNotice) {
    int device = Keep(OpenNewWave());
    auto start = Clock::now();
    ASSERT_NE(device, -1) << ::testing::PrintToString(messages.Texts());
    ASSERT_TRUE(WaitForNotices(1, 90s));
    EXPECT_GT(Seconds(notices.received[0].when - start), 29);
    EXPECT_EQ(notices.received[0].kind, WaveNotice::Success);
    EXPECT_EQ(notices.received[0].device, device);
    // What the panel does on the notice: stop the device, which sends nothing more.
    StopWave(device);
    notices.PumpFor(500ms);
    EXPECT_EQ(notices.received.size(), 1u);
    EXPECT_EQ(SoundLengthMs(device), recordLimit);
}

class WavePlayTest : public WaveDeviceTest {
  protected:
    void SetUp() override {
        WaveDeviceTest::SetUp();
        if (IsSkipped()) return;
        test::WriteFile(folder.Path("two.wav"),
                        test::WaveBytes(11025, 1, 8, test::SineBytes8(11025, 440, 2.0)));
    }
};

TEST_F(WavePlayTest, PlayAfterAStopHalfWayStartsFromTheStart) {
    int device = Keep(OpenWaveFile(folder.Path("two.wav")));
    ASSERT_NE(device, -1);
    ASSERT_EQ(PlayWave(device), 1) << ::testing::PrintToString(messages.Texts());
    notices.PumpFor(1000ms);
    StopWave(device);
    auto again = Clock::now();
    ASSERT_EQ(PlayWave(device), 1);
    ASSERT_TRUE(WaitForNotices(2, 20s));
    EXPECT_EQ(notices.received[0].kind, WaveNotice::Aborted);
    EXPECT_EQ(notices.received[1].kind, WaveNotice::Success);
    EXPECT_EQ(notices.received[1].device, device);
    // The whole 2 s played again, not the second that was left.
    EXPECT_GT(Seconds(notices.received[1].when - again), 1.7);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(WavePlayTest, PlayingAgainWhilePlayingSupersedesTheFirstPlayback) {
    int device = Keep(OpenWaveFile(folder.Path("two.wav")));
    ASSERT_EQ(PlayWave(device), 1);
    notices.PumpFor(300ms);
    ASSERT_EQ(PlayWave(device), 1);
    ASSERT_TRUE(WaitForNotices(2, 20s));
    EXPECT_EQ(notices.received[0].kind, WaveNotice::Superseded);
    EXPECT_EQ(notices.received[1].kind, WaveNotice::Success);
}

TEST_F(WaveDeviceTest, ASavedRecordingOpenedAgainPlays) {
    int recorder = OpenNewWave();
    ASSERT_NE(recorder, -1) << ::testing::PrintToString(messages.Texts());
    ASSERT_TRUE(notices.PumpUntil([&] { return SoundLengthMs(recorder) >= 1000; }, 30s));
    StopWave(recorder);
    const std::int64_t recorded = SoundLengthMs(recorder);
    ASSERT_EQ(SaveWave(folder.Path("again.wav"), recorder), 1);
    EXPECT_EQ(CloseWave(recorder), -1);

    int player = Keep(OpenWaveFile(folder.Path("again.wav")));
    ASSERT_NE(player, -1);
    EXPECT_EQ(SoundLengthMs(player), recorded);
    notices.Pump();
    notices.received.clear();
    auto start = Clock::now();
    ASSERT_EQ(PlayWave(player), 1) << ::testing::PrintToString(messages.Texts());
    ASSERT_TRUE(WaitForNotices(1, 20s));
    EXPECT_EQ(notices.received[0].kind, WaveNotice::Success);
    EXPECT_EQ(notices.received[0].device, player);
    EXPECT_GT(Seconds(notices.received[0].when - start), recorded / 1000.0 - 0.3);
    EXPECT_TRUE(messages.shown.empty());
}

// With no sound server, a new sound cannot be opened: its text, no device, and
// no wait.
TEST_F(WaveDeviceTest, WithTheServerGoneOpeningANewSoundFailsAtOnce) {
    if (!OnlyTheTestServer()) GTEST_SKIP() << "needs the test set-up's sound server";
    ASSERT_EQ(OpenSoundDeviceCount(), 0);
    test::ScopedEnv deadServer("PULSE_SERVER", "unix:" + folder.Path("no-server"));
    auto start = Clock::now();
    EXPECT_EQ(OpenNewWave(), -1);
    EXPECT_LT(Seconds(Clock::now() - start), 5);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{Text(SoundError::NoInputDevice)});
    EXPECT_EQ(OpenSoundDeviceCount(), 0);
}

// The server goes away while the program holds another sound: the new sound
// opens but its recording cannot start, and it is closed again.
TEST_F(WaveDeviceTest, ARecordingThatCannotStartLeavesNoDeviceOpen) {
    if (!OnlyTheTestServer()) GTEST_SKIP() << "needs the test set-up's sound server";
    test::WriteFile(folder.Path("short.wav"),
                    test::WaveBytes(11025, 1, 8, test::SineBytes8(11025, 440, 0.2)));
    int held = Keep(OpenWaveFile(folder.Path("short.wav")));
    ASSERT_EQ(PlayWave(held), 1) << ::testing::PrintToString(messages.Texts());
    StopWave(held);
    {
        test::ScopedEnv deadServer("PULSE_SERVER", "unix:" + folder.Path("no-server"));
        auto start = Clock::now();
        EXPECT_EQ(OpenNewWave(), -1);
        EXPECT_LT(Seconds(Clock::now() - start), 5);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{Text(SoundError::InputFailed)});
        EXPECT_EQ(OpenSoundDeviceCount(), 1);
        EXPECT_EQ(PlayWave(held), 0);
    }
    notices.PumpFor(200ms);
    ASSERT_EQ(notices.received.size(), 1u);  // the first playback's stop; nothing for the failures
    EXPECT_EQ(notices.received[0].device, held);
}

// The sound input goes away during a recording, with its server or alone, or
// its server hangs: the recording ends with a notice and the text that says
// so, and what was recorded until then stays as the sound, to be saved at
// once (a hung server's stream is still being shut down) and played.
TEST_F(WaveDeviceTest, ARecordingWhoseInputGoesAwayKeepsWhatWasRecorded) {
    enum class Loss { KillServer, FreezeServer, UnloadSource };
    struct Case {
        const char* what;
        Loss loss;
    } cases[] = {{"the server is killed", Loss::KillServer},
                 {"the server hangs", Loss::FreezeServer},
                 {"the source is unloaded", Loss::UnloadSource}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(OpenSoundDeviceCount(), 0);
        notices.received.clear();
        messages.Clear();
        int device = -1;
        std::int64_t before = 0;
        std::int64_t kept = 0;
        {
            testing::PrivateSoundServer server;
            if (!server.Running()) GTEST_SKIP() << "no pulseaudio to start";
            test::ScopedEnv env("PULSE_SERVER", server.Address());
            device = OpenNewWave();
            ASSERT_NE(device, -1) << ::testing::PrintToString(messages.Texts());
            ASSERT_TRUE(notices.PumpUntil([&] { return SoundLengthMs(device) >= 1000; }, 20s));
            before = SoundLengthMs(device);
            switch (c.loss) {
                case Loss::KillServer:
                    server.Kill();
                    break;
                case Loss::FreezeServer:
                    server.Freeze();
                    break;
                case Loss::UnloadSource:
                    ASSERT_TRUE(server.UnloadInput());
                    break;
            }
            ASSERT_TRUE(WaitForNotices(1, 20s))
                << "recorded " << before << " ms before, " << SoundLengthMs(device)
                << " ms now: " << ::testing::PrintToString(messages.Texts());
            EXPECT_EQ(notices.received[0].kind, WaveNotice::Failure);
            EXPECT_EQ(notices.received[0].device, device);
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{Text(SoundError::InputLost)});
            // What the panel does on the notice, and a save, while the server is still there.
            auto start = Clock::now();
            StopWave(device);
            kept = SoundLengthMs(device);
            ASSERT_EQ(SaveWave(folder.Path("kept.wav"), device), 1);
            EXPECT_LT(Seconds(Clock::now() - start), 2);
        }
        EXPECT_GE(kept, before);
        EXPECT_LT(kept, recordLimit);
        EXPECT_EQ(SoundLengthMs(device), kept);
        auto wave = LoadWave(folder.Path("kept.wav"));
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->format.nSamplesPerSec, 11025u);
        EXPECT_EQ(wave->format.wBitsPerSample, 8);
        EXPECT_EQ(std::int64_t(wave->dataSize) * 1000 / 11025, kept);
        EXPECT_NEAR(test::MidCrossingRate(wave->samples, 11025), 880, 40);

        // It plays on the server that is there, and the next recording works.
        notices.received.clear();
        ASSERT_EQ(PlayWave(device), 1) << ::testing::PrintToString(messages.Texts());
        ASSERT_TRUE(WaitForNotices(1, 30s));
        EXPECT_EQ(notices.received[0].kind, WaveNotice::Success);
        EXPECT_EQ(CloseWave(device), -1);
        int next = OpenNewWave();
        EXPECT_NE(next, -1) << ::testing::PrintToString(messages.Texts());
        CloseWave(next);
        notices.Pump();
    }
}

// The sound server dies during a playback: it ends with a notice and the text
// that says so, and the sound can be played again on the next server.
TEST_F(WaveDeviceTest, TheServerDyingEndsAPlaybackWithANotice) {
    test::WriteFile(folder.Path("long.wav"),
                    test::WaveBytes(11025, 1, 8, test::SineBytes8(11025, 440, 10)));
    int device = -1;
    {
        testing::PrivateSoundServer server;
        if (!server.Running()) GTEST_SKIP() << "no pulseaudio to start";
        test::ScopedEnv env("PULSE_SERVER", server.Address());
        device = Keep(OpenWaveFile(folder.Path("long.wav")));
        ASSERT_NE(device, -1);
        ASSERT_EQ(PlayWave(device), 1) << ::testing::PrintToString(messages.Texts());
        notices.PumpFor(500ms);
        server.Kill();
        ASSERT_TRUE(WaitForNotices(1, 20s));
    }
    EXPECT_EQ(notices.received[0].kind, WaveNotice::Failure);
    EXPECT_EQ(notices.received[0].device, device);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{Text(SoundError::OutputLost)});
    StopWave(device);
    EXPECT_EQ(SoundLengthMs(device), 10000);
    EXPECT_EQ(PlayWave(device), 1) << ::testing::PrintToString(messages.Texts());
    StopWave(device);
}

}  // namespace
}  // namespace tunelark
