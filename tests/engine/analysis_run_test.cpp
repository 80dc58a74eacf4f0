/*
 * Runs RunAnalysis in the test's own process on synthetic waves and checks its return value, its
 * notices and the MIDI file as mido reads it. The fixture holds the settings, engine state and
 * output path that Run passes on, so a test changes the settings first, then runs, then reads the
 * result. Tests of failing runs place an earlier file at the output path to see whether it
 * survives. Stops and failed allocations are set up from outside through a scripted host and
 * counted failures. The state lives on between the runs of one test, so later runs also show what
 * earlier ones left behind.
 */
#include "engine/analysis_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/allocation.h"
#include "platform/analysis_host.h"
#include "support/mido_reader.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MidoNote;
using testing::MidoReading;
using testing::Tone;

constexpr std::uint64_t kWindow = 2756;  // 11025 Hz at tempo 240

// Says stop at the given window of the given pass.
class StopAtWindow : public AnalysisHost {
  public:
    StopAtWindow(int pass, int window) : pass_(pass), window_(window) {}
    // Calls for the other pass are not counted, because the first comparison cuts the expression
    // short. The count starts at 1 and is tested for equality, so (1, 3) says stop at the third
    // call of pass one and at no other.
    bool StopRequested(int pass) override { return pass == pass_ && ++seen_ == window_; }

  private:
    int pass_, window_, seen_ = 0;
};

class AnalysisRunTest : public ::testing::Test {
  protected:
    // Requested allocation failures outlive the test that asked for them, so they are cleared
    // before each test and again after it.
    void SetUp() override { ResetAllocationFailures(); }
    void TearDown() override { ResetAllocationFailures(); }

    std::string Wav(const std::vector<std::uint8_t>& data, std::uint32_t rate = 11025,
                    std::uint16_t bits = 8, std::uint16_t channels = 1) {
        const std::string path = (dir / "in.wav").string();
        testing::WriteFileBytes(path, testing::WavBytes(data, rate, bits, channels));
        return path;
    }
    // Returns what RunAnalysis returns. The tests below show that 1 can come without a file and 0
    // with one, so they check the file separately.
    int Run(const std::string& wav) { return RunAnalysis(settings, state, wav, midi); }
    // The earlier file that runs which write nothing must leave as it was.
    void PutEarlierFile() { testing::WriteFileBytes(midi, "earlier"); }
    bool EarlierFileIntact() const { return testing::ReadFileBytes(midi) == "earlier"; }

    // The note of this key, or a failure.
    static MidoNote NoteOf(const MidoReading& r, int key) {
        // Takes the first note of the key. A missing one is reported with ADD_FAILURE, since
        // ASSERT cannot be used in a function that returns a value. The caller goes on with an
        // empty note.
        for (const MidoNote& n : r.notes) {
            if (n.key == key) return n;
        }
        ADD_FAILURE() << "no note " << key << " in\n" << r.output;
        return {};
    }

    ScopedScriptedNotices messages;
    testing::ScratchFolder dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    std::string midi = (dir / "tmp.mid").string();
    AnalysisSettings settings;
    EngineState state;
};

// Tones of four windows with two silent windows after each: a note starts at
// its tone's first window and, at sustain 3, ends at the second silent window.
const std::vector<Tone> kMelody = {
    {57, 4 * kWindow}, {-1, 2 * kWindow}, {69, 4 * kWindow},
    {-1, 2 * kWindow}, {45, 4 * kWindow}, {-1, 2 * kWindow},
};

double WindowSeconds(std::uint64_t window, std::uint64_t length = kWindow, double rate = 11025) {
    // Multiplies before dividing, in whole numbers, so the time is cut to full milliseconds:
    // window 5 starts at sample 13780, or 1249.89 ms, and gives 1.249.
    return double(window * length * 1000 / std::uint64_t(rate)) / 1000;
}

TEST_F(AnalysisRunTest, ASineMelodyComesOutAtItsKeysAndTimes) {
    SetDefaultChannelMap(settings);
    ASSERT_EQ(Run(Wav(testing::Melody(kMelody, 11025))), 1);
    EXPECT_THAT(messages.events, IsEmpty());
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.tempo, 250000);
    struct Expected {
        int key;
        std::uint64_t firstWindow;
    };
    // Each tone and its silence take six windows, hence starts at 0, 6 and 12. The note 57 sounds
    // in windows 0 to 3, windows 4 and 5 are silent, and the note ends where window 5 starts, five
    // after its first.
    for (const Expected& e : {Expected{57, 0}, Expected{69, 6}, Expected{45, 12}}) {
        const MidoNote n = NoteOf(r, e.key);
        EXPECT_NEAR(n.start, WindowSeconds(e.firstWindow), 0.002) << e.key;
        EXPECT_NEAR(n.end, WindowSeconds(e.firstWindow + 5), 0.002) << e.key;
        EXPECT_EQ(n.velocity, 127) << e.key;
        // The tone is the loudest note while it sounds.
        for (const MidoNote& other : r.notes) {
            // Looks only at notes that start during the tone, or up to 10 ms before it.
            if (other.key != e.key && other.start >= n.start - 0.01 && other.start < n.end) {
                EXPECT_LT(other.velocity, n.velocity) << e.key << " against " << other.key;
            }
        }
    }
}

TEST_F(AnalysisRunTest, ASixtySecondSoundAt44100KeepsItsTimesToTheEnd) {
    constexpr std::uint64_t second = 44100;
    SetDefaultChannelMap(settings);
    // The parts add up to 60 s. At 480 ticks to a quarter second the gap of 42.75 s is 82080
    // ticks, more than 16 bits can hold, and in milliseconds it is 42750. Both need three bytes as
    // a MIDI delta time.
    const std::string wav = Wav(testing::Melody({{57, 2 * second},
                                                 {-1, 43 * second},
                                                 {64, 5 * second},
                                                 {-1, 5 * second},
                                                 {69, 5 * second}},
                                                44100),
                                44100);
    for (std::int16_t timeBase : {480, 0}) {
        settings.timeBase = timeBase;
        ASSERT_EQ(Run(wav), 1) << timeBase;
        const MidoReading r = testing::ReadWithMido(midi);
        ASSERT_TRUE(r.readable) << r.output;
        // Windows of 0.25 s: every time below is exact in ms and in ticks.
        const MidoNote a = NoteOf(r, 57), b = NoteOf(r, 64), c = NoteOf(r, 69);
        EXPECT_DOUBLE_EQ(a.start, 0.0);
        // The tone stops at 2 s, and its note ends at the start of the second silent window, 0.25
        // s later. The note 64 likewise ends at 50.25 s.
        EXPECT_NEAR(a.end, 2.25, 1e-6);
        EXPECT_NEAR(b.start, 45.0, 1e-6) << "after a gap of 42.75 s on the channel";
        EXPECT_NEAR(b.end, 50.25, 1e-6);
        EXPECT_NEAR(c.start, 55.0, 1e-6);
        EXPECT_NEAR(c.end, 60.0, 1e-6);  // ended with the sound
    }
}

TEST_F(AnalysisRunTest, NotesSoundingAtTheEndEndOneWindowPastTheLastMeasured) {
    // 10000 samples: windows at 0, 2756 and 5512 are measured, the one at 8268
    // is cut short, and the notes end at 11024 (999 ms).
    settings.timeBase = 0;
    ASSERT_EQ(Run(Wav(testing::Melody({{57, 10000}}, 11025))), 1);
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_NEAR(NoteOf(r, 57).end, 0.999, 1e-9);
}

TEST_F(AnalysisRunTest, RunsThatEndWithANoticeWriteNothing) {
    const std::vector<std::uint8_t> melody = testing::Melody(kMelody, 11025);
    // The members with defaults still allow brace lists. An empty pair of braces for change gives
    // a null pointer, meaning default settings. A plain function pointer is enough because the
    // lambdas capture nothing.
    struct Case {
        std::string what;
        std::vector<std::uint8_t> data;
        std::uint16_t bits = 8, channels = 1;
        void (*change)(AnalysisSettings&) = nullptr;
        std::vector<std::string> notices;
    };
    const std::string silence = "Silence or Chaos ???";
    // A filter of 0 is within the permitted range, so it is not refused as a setting, but it lets
    // no note through and ends as silence. Time base 500 lies between 48 and 768 but is off the
    // steps of 24: 480 and 504 are its neighbours.
    const std::vector<Case> cases = {
        {"16-bit", melody, 16, 1, {}, {"Unsuitable wave format"}},
        {"stereo", melody, 8, 2, {}, {"Unsuitable wave format"}},
        {"shorter than a window", testing::Melody({{57, kWindow - 1}}, 11025), 8, 1, {}, {silence}},
        {"all 128", std::vector<std::uint8_t>(5 * kWindow, 128), 8, 1, {}, {silence}},
        {"no channel",
         melody,
         8,
         1,
         [](AnalysisSettings& s) {
             s.channelFrom[0] = s.channelTo[0] = s.channelProgram[0] = -1;
             NormaliseChannelMap(s);
         },
         {silence}},
        {"filter 0", melody, 8, 1, [](AnalysisSettings& s) { s.filterPercent = 0; }, {silence}},
        {"filter 100",
         melody,
         8,
         1,
         [](AnalysisSettings& s) { s.filterPercent = 100; },
         {"The filter of the setup (100 %) cannot be used: it must lie between 0 and 99 %"}},
        {"filter -1",
         melody,
         8,
         1,
         [](AnalysisSettings& s) { s.filterPercent = -1; },
         {"The filter of the setup (-1 %) cannot be used: it must lie between 0 and 99 %"}},
        {"time base 7",
         melody,
         8,
         1,
         [](AnalysisSettings& s) { s.timeBase = 7; },
         {"The time base of the setup (7) cannot be used: it must be milli (0) or 48 to 768 in "
          "steps of 24"}},
        {"time base 500",
         melody,
         8,
         1,
         [](AnalysisSettings& s) { s.timeBase = 500; },
         {"The time base of the setup (500) cannot be used: it must be milli (0) or 48 to 768 in "
          "steps of 24"}},
    };
    for (const Case& c : cases) {
        // Each case starts from default settings again. Otherwise the change made by one case
        // would carry over into the next.
        settings = {};
        if (c.change) c.change(settings);
        messages.Clear();
        PutEarlierFile();
        EXPECT_EQ(Run(Wav(c.data, 11025, c.bits, c.channels)), 0) << c.what;
        EXPECT_EQ(messages.Texts(), c.notices) << c.what;
        EXPECT_TRUE(EarlierFileIntact()) << c.what;
        // Runs that end early must also let go of the wave and the cosine table, whichever check
        // ended them.
        EXPECT_EQ(state.analysis.currentWave, nullptr) << c.what;
        EXPECT_TRUE(state.analysis.cosineTable.empty()) << c.what;
    }
}

TEST_F(AnalysisRunTest, AMissingWaveAndAnUnusableTempoAreSaidOnce) {
    PutEarlierFile();
    EXPECT_EQ(Run((dir / "missing.wav").string()), 0);
    EXPECT_THAT(messages.Texts(), ElementsAre("Error opening file", "Can't open the tmp file"));
    messages.Clear();
    // The earlier file is not written afresh for this second run, so the check at the end covers
    // both failures.
    settings.tempo = -5;
    EXPECT_EQ(Run(Wav(testing::Melody(kMelody, 11025))), 0);
    EXPECT_EQ(messages.Texts().size(), 1u);  // the measurement's own notice, nothing more
    EXPECT_TRUE(EarlierFileIntact());
}

TEST_F(AnalysisRunTest, TimeBase768AndTempo0GiveAFileThatPlaysInRealTime) {
    settings.timeBase = 768;
    // Tempo 0 gives windows of a tenth of a second, 1102.5 samples cut to 1102. The file's tempo
    // of 100000 microseconds a quarter is that same tenth, which keeps playback in real time.
    settings.tempo = 0;  // windows of 1102 samples
    ASSERT_EQ(Run(Wav(testing::Melody({{57, 11 * 1102}, {-1, 3 * 1102}}, 11025))), 1);
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_EQ(r.tempo, 100000);
    // The tone fills windows 0 to 10, so its note ends with the second silent window, number 12,
    // at 1.199 s.
    EXPECT_NEAR(NoteOf(r, 57).end, WindowSeconds(12, 1102), 0.002);
}

TEST_F(AnalysisRunTest, AStopInPassOneWritesNothingAndLeavesTheBuffers) {
    ASSERT_EQ(ResetTrackBuffers(state.tracks), 1);
    const std::uint8_t data[] = {1, 2};
    // The event takes four bytes: one for the delta time 0, one for the status 0x90 and two of
    // data. Finding that length again after the run shows that pass one left the track buffers
    // alone.
    ASSERT_EQ(AppendTrackEvent(0, 0x90, 4, data, 2, state.tracks), 1);
    PutEarlierFile();
    StopAtWindow host(1, 3);
    // Declared after the host it installs, so it is taken down first and does not outlast it.
    ScopedThreadAnalysisHost scope(host);
    EXPECT_EQ(Run(Wav(testing::Melody(kMelody, 11025))), 0);
    EXPECT_THAT(messages.events, IsEmpty());
    EXPECT_TRUE(EarlierFileIntact());
    EXPECT_EQ(state.tracks[4].length, 4u);
    EXPECT_EQ(state.analysis.currentWave, nullptr);
}

TEST_F(AnalysisRunTest, AStopInPassTwoEndsTheNotesAndWritesWhatWasFound) {
    PutEarlierFile();
    StopAtWindow host(2, 8);  // during the second tone
    ScopedThreadAnalysisHost scope(host);
    // A stop returns 0 in either pass, but in pass two the file is still written, over the earlier
    // one.
    EXPECT_EQ(Run(Wav(testing::Melody(kMelody, 11025))), 0);
    EXPECT_THAT(messages.events, IsEmpty());
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_NEAR(NoteOf(r, 57).end, WindowSeconds(5), 0.002);
    const MidoNote second = NoteOf(r, 69);
    EXPECT_NEAR(second.start, WindowSeconds(6), 0.002);
    // The eighth window is number 7, so the note is closed at the start of window 8: 22048
    // samples, or 1.999 s. The tone itself would have gone on through window 9.
    EXPECT_NEAR(second.end, WindowSeconds(8), 0.002);  // the window after the last measured
    for (const MidoNote& n : r.notes) {
        // The tone 45 begins at window 12, after the stop.
        EXPECT_NE(n.key, 45);
        EXPECT_GE(n.end, 0) << "note " << n.key << " left sounding";
    }
}

TEST_F(AnalysisRunTest, NoNoteInAnyChannelGivesTheNoEventNoticeAndStill1) {
    // The tone and everything near it fall in the gap between the two channels.
    settings.channelTo[0] = 40;
    settings.channelFrom[1] = 75, settings.channelTo[1] = 80, settings.channelProgram[1] = 0;
    NormaliseChannelMap(settings);
    PutEarlierFile();
    // The run counts as a success although no file is written. The notice is the only sign of it.
    EXPECT_EQ(Run(Wav(testing::Melody({{57, 8 * kWindow}}, 11025))), 1);
    EXPECT_THAT(messages.Texts(), ElementsAre("There is no event in the MIDI tracks ! Sorry !"));
    EXPECT_TRUE(EarlierFileIntact());
    // The track buffers are freed here too, although nothing was taken from them.
    for (const TrackBuffer& t : state.tracks)
        EXPECT_EQ(t.block, nullptr);
}

TEST_F(AnalysisRunTest, TrackMemoryErrorsEndTheRunWithoutAFile) {
    // A noisy sound: many notes come and go, so channel 0 passes 1 KiB.
    std::vector<std::uint8_t> noise(40 * kWindow);
    std::uint32_t seed = 12345;
    // The fixed seed gives the same noise on each run, and the unsigned product wraps round by
    // definition. The top byte is used because the low bits of such a generator repeat quickly.
    for (std::uint8_t& s : noise)
        s = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    const std::string wav = Wav(noise);
    struct Case {
        int skip;  // allocations that succeed first; the reset makes 16
        int beeps;
    };
    // With 3 the fourth allocation fails, while the reset is still making its 16 buffers, and
    // nothing beeps. With 16 the reset succeeds and the first buffer that has to grow fails, which
    // gives one beep.
    for (const Case& c : {Case{3, 0}, Case{16, 1}}) {
        ResetAllocationFailures();
        FailAllocations(AllocationSite::TrackBuffer, c.skip);
        messages.Clear();
        PutEarlierFile();
        EXPECT_EQ(Run(wav), 0);
        EXPECT_THAT(messages.Texts(), ElementsAre("Memory error while recording MIDI file"));
        EXPECT_EQ(messages.beeps, c.beeps);
        EXPECT_TRUE(EarlierFileIntact());
        EXPECT_EQ(state.analysis.currentWave, nullptr);
    }
    // The next run starts from silence and converts the sound whole.
    ResetAllocationFailures();
    messages.Clear();
    EXPECT_EQ(Run(wav), 1);
    EXPECT_THAT(messages.events, IsEmpty());
    EXPECT_TRUE(testing::ReadWithMido(midi).readable);
}

TEST_F(AnalysisRunTest, TheSameEventsWithoutTheTables) {
    const std::string wav = Wav(testing::Melody(kMelody, 11025));
    ASSERT_EQ(Run(wav), 1);
    const std::string withTables = testing::ReadFileBytes(midi);
    FailAllocations(AllocationSite::BasisTable);
    // Losing the tables is no failure: the run still returns 1, and the same bytes come out, only
    // more slowly and after a notice.
    ASSERT_EQ(Run(wav), 1);
    EXPECT_THAT(messages.Texts(), ElementsAre("Memory problem... Tunelark will be very slow !"));
    EXPECT_EQ(testing::ReadFileBytes(midi), withTables);
}

TEST_F(AnalysisRunTest, ConversionsSideBySideOnThreadsGiveTheSameFiles) {
    const std::string wav = Wav(testing::Melody(kMelody, 11025));
    ASSERT_EQ(Run(wav), 1);
    const std::string alone = testing::ReadFileBytes(midi);
    constexpr int kThreads = 4;
    // Sized before the threads start, so each writes an element of its own and the vector does not
    // move meanwhile.
    std::vector<int> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The loop counter is captured by value because it changes while the threads run. The
        // settings and the wave are shared, and each thread has its own notices, state and output
        // file.
        threads.emplace_back([&, i] {
            ScopedScriptedNotices own;
            EngineState own_state;
            results[i] = RunAnalysis(settings, own_state, wav,
                                     (dir / ("out" + std::to_string(i) + ".mid")).string());
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Checked after all threads have joined, against the file of the single run.
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], 1);
        EXPECT_EQ(testing::ReadFileBytes(dir / ("out" + std::to_string(i) + ".mid")), alone);
    }
}

}  // namespace
}  // namespace tunelark
