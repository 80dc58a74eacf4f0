#include "engine/refined/refined_analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/measure/dft_kernel.h"
#include "engine/measure/fast_measurement.h"
#include "engine/measure/worker_pool.h"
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

// A note sounding from start to end (seconds), at an amplitude of 8-bit steps.
struct Sound {
    int note;
    double start, end;
    double amplitude = 40;
    bool bright = false;  // harmonics at 0.8, 0.6 and 0.45 of it, not 1/2 and 1/3
};

// 8-bit unsigned samples of the sounds added together, each with a few
// harmonics as an instrument has them and a short fade at both ends.
std::vector<std::uint8_t> Render(const std::vector<Sound>& sounds, double seconds,
                                 std::uint32_t rate = 11025) {
    std::vector<double> mix(static_cast<std::size_t>(seconds * rate));
    for (const Sound& s : sounds) {
        const double hz = testing::NoteHz(s.note);
        const auto first = static_cast<std::size_t>(s.start * rate);
        const auto last = std::min(mix.size(), static_cast<std::size_t>(s.end * rate));
        for (std::size_t k = first; k < last; ++k) {
            const double t = static_cast<double>(k - first) / rate;
            const double fade = std::min({1.0, t / 0.005, (s.end - s.start - t) / 0.005});
            constexpr double kBrightParts[] = {1.0, 0.8, 0.6, 0.45};
            double v = 0;
            for (int h = 1; h <= (s.bright ? 4 : 3); ++h) {
                const double part = s.bright ? kBrightParts[h - 1] : 1.0 / h;
                v += part * std::sin(2 * std::numbers::pi * hz * h * t);
            }
            mix[k] += s.amplitude * fade * v;
        }
    }
    std::vector<std::uint8_t> out(mix.size());
    for (std::size_t k = 0; k < mix.size(); ++k) {
        out[k] = static_cast<std::uint8_t>(std::clamp(std::lround(128 + mix[k]), 0L, 255L));
    }
    return out;
}

class StopAtWindow : public AnalysisHost {
  public:
    explicit StopAtWindow(int window) : window_(window) {}
    bool StopRequested(int pass) override { return pass == 2 && ++seen_ == window_; }

  private:
    int window_, seen_ = 0;
};

class RefinedAnalysisTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetAllocationFailures(); }
    void TearDown() override {
        ResetAllocationFailures();
        SetThreadCount(0);
    }

    std::string Wav(const std::vector<std::uint8_t>& data, std::uint16_t bits = 8,
                    std::uint16_t channels = 1) {
        const std::string path = (dir / "in.wav").string();
        testing::WriteFileBytes(path, testing::WavBytes(data, 11025, bits, channels));
        return path;
    }
    int Run(const std::string& wav) { return RunRefinedAnalysis(settings, state, wav, midi); }
    void PutEarlierFile() { testing::WriteFileBytes(midi, "earlier"); }
    bool EarlierFileIntact() const { return testing::ReadFileBytes(midi) == "earlier"; }

    ScopedScriptedNotices messages;
    testing::ScratchFolder dir;
    std::string midi = (dir / "tmp.mid").string();
    AnalysisSettings settings;
    EngineState state;
};

// A tune with what the program's own analysis gets wrong: notes shorter than a
// beat, a key struck again after a short gap, a soft note after loud ones,
// a chord of three and a note an octave and a fifth over a lower one.
const std::vector<Sound> kTune = {
    {57, 0.10, 0.40},     {60, 0.40, 0.55},     {64, 0.55, 0.70},
    {57, 1.00, 1.40},     {57, 1.46, 1.90},     {48, 2.20, 3.20},
    {52, 2.20, 3.20, 30}, {55, 2.20, 3.20, 30}, {62, 4.00, 4.50, 6},
};

TEST_F(RefinedAnalysisTest, NotesComeOutAtTheirKeysAndTimes) {
    ASSERT_EQ(Run(Wav(Render(kTune, 5.0))), 1);
    EXPECT_THAT(messages.events, IsEmpty());
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.tempo, 250000);
    EXPECT_EQ(r.aftertouch, 0);
    ASSERT_EQ(r.notes.size(), kTune.size()) << r.output;
    std::vector<Sound> sorted = kTune;
    std::sort(sorted.begin(), sorted.end(), [](const Sound& a, const Sound& b) {
        return a.start != b.start ? a.start < b.start : a.note < b.note;
    });
    std::vector<MidoNote> found = r.notes;
    std::sort(found.begin(), found.end(), [](const MidoNote& a, const MidoNote& b) {
        return std::abs(a.start - b.start) > 0.02 ? a.start < b.start : a.key < b.key;
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        SCOPED_TRACE(::testing::Message()
                     << "note " << sorted[i].note << " at " << sorted[i].start);
        EXPECT_EQ(found[i].key, sorted[i].note);
        EXPECT_NEAR(found[i].start, sorted[i].start, 0.045);
        // A key struck again after a short gap ends where it is struck again.
        const bool restruck = i + 1 < sorted.size() && sorted[i + 1].note == sorted[i].note &&
                              sorted[i + 1].start - sorted[i].end < 0.1;
        EXPECT_NEAR(found[i].end, restruck ? found[i + 1].start : sorted[i].end, 0.045);
        EXPECT_GE(found[i].velocity, 1);
    }
}

TEST_F(RefinedAnalysisTest, TheOvertonesOfABrightSoundAreNotNotes) {
    // Bright enough that its octave, twelfth and double octave keep a level
    // after the part of the removal the notes are found by: the judge drops
    // them.
    const std::vector<Sound> sounds = {{45, 0.2, 1.7, 30, true}, {52, 2.0, 3.0, 30, true}};
    ASSERT_EQ(Run(Wav(Render(sounds, 3.5))), 1);
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    ASSERT_EQ(r.notes.size(), 2u) << r.output;
    EXPECT_EQ(r.notes[0].key, 45);
    EXPECT_EQ(r.notes[1].key, 52);
}

// An hour of clicks, one every 32 hops of the analysis so that each is
// heard exactly as the first: every note must then lie the same time after
// its click, to the tick, at the end of the hour as at the start.
TEST_F(RefinedAnalysisTest, AnHourOfClicksKeepsEveryNoteWithinATick) {
    constexpr std::size_t kPeriod = 344 * 32;  // samples at 11025 Hz, about a second
    constexpr std::size_t kClicks = 3600;
    constexpr std::size_t kClickLength = 2205;  // 0.2 s
    std::vector<std::uint8_t> clicks(kPeriod * kClicks, 128);
    for (std::size_t k = 0; k < kClickLength; ++k) {
        const double t = static_cast<double>(k) / 11025;
        const double fade = std::min({1.0, t / 0.005, (0.2 - t) / 0.005});
        const auto v = static_cast<std::uint8_t>(
            std::lround(128 + 40 * fade * std::sin(2 * std::numbers::pi * 440 * t)));
        for (std::size_t c = 0; c < kClicks; ++c)
            clicks[c * kPeriod + kPeriod / 2 + k] = v;
    }
    struct Case {
        std::int16_t timeBase;
        double tick;  // seconds
    };
    for (const Case& c : {Case{480, 1.0 / 1920}, Case{0, 0.001}}) {
        settings.timeBase = c.timeBase;
        ASSERT_EQ(Run(Wav(clicks)), 1);
        const MidoReading r = testing::ReadWithMido(midi);
        ASSERT_EQ(r.notes.size(), kClicks) << "time base " << c.timeBase;
        const double first = static_cast<double>(kPeriod / 2) / 11025;
        const double startLag = r.notes[0].start - first, endLag = r.notes[0].end - first;
        int far = 0;
        for (std::size_t i = 0; i < kClicks; ++i) {
            const double click = static_cast<double>(i * kPeriod + kPeriod / 2) / 11025;
            if (std::abs(r.notes[i].start - click - startLag) > c.tick ||
                std::abs(r.notes[i].end - click - endLag) > c.tick) {
                if (++far <= 3)
                    ADD_FAILURE() << "click " << i << " at " << click << " s: note "
                                  << r.notes[i].start << " to " << r.notes[i].end;
            }
        }
        EXPECT_EQ(far, 0) << "time base " << c.timeBase;
    }
}

// Bass notes a semitone apart are too close for the short windows: each must
// come out once, at its key, not as a cluster of its neighbours.
TEST_F(RefinedAnalysisTest, EachBassNoteComesOutOnceAtItsKey) {
    SetRefinedStartSettings(settings);
    const std::vector<Sound> bass = {
        {24, 0.3, 1.3}, {25, 1.6, 2.6}, {28, 2.9, 3.9}, {31, 4.2, 4.7}, {35, 5.0, 6.0}};
    ASSERT_EQ(Run(Wav(Render(bass, 6.5))), 1);
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_EQ(r.notes.size(), bass.size()) << r.output;
    for (std::size_t i = 0; i < bass.size(); ++i) {
        EXPECT_EQ(r.notes[i].key, bass[i].note);
        EXPECT_NEAR(r.notes[i].start, bass[i].start, 0.07) << "note " << bass[i].note;
        EXPECT_NEAR(r.notes[i].end, bass[i].end, 0.1) << "note " << bass[i].note;
    }
}

// Bursts of noise from start to end (seconds) added to 8-bit samples, as a
// drum's hits are heard: every note at once, none for long.
void AddNoise(std::vector<std::uint8_t>& samples,
              const std::vector<std::pair<double, double>>& bursts, double amplitude,
              std::uint32_t rate = 11025) {
    std::uint32_t seed = 12345;
    for (const auto& [start, end] : bursts) {
        for (auto k = static_cast<std::size_t>(start * rate);
             k < std::min(samples.size(), static_cast<std::size_t>(end * rate)); ++k) {
            seed = seed * 1664525u + 1013904223u;
            const double v = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 2 * amplitude;
            samples[k] =
                static_cast<std::uint8_t>(std::clamp(std::lround(samples[k] + v), 0L, 255L));
        }
    }
}

// Kick drums struck at the given times (seconds) added to 8-bit samples: a
// thump whose pitch falls from 110 to 45 Hz as it dies away within a tenth of
// a second, heard across the whole bass.
void AddKicks(std::vector<std::uint8_t>& samples, const std::vector<double>& hits, double amplitude,
              std::uint32_t rate = 11025) {
    for (const double hit : hits) {
        const auto first = static_cast<std::size_t>(hit * rate);
        double phase = 0;
        for (std::size_t k = first; k < std::min(samples.size(), first + rate / 4); ++k) {
            const double t = static_cast<double>(k - first) / rate;
            phase += 2 * std::numbers::pi * (45 + 65 * std::exp(-t / 0.03)) / rate;
            const double v = amplitude * std::exp(-t / 0.05) * std::sin(phase);
            samples[k] =
                static_cast<std::uint8_t>(std::clamp(std::lround(samples[k] + v), 0L, 255L));
        }
    }
}

// What the bass and the drums of real music ask: a bass note struck again a
// little after it ended comes out again, the lowest notes of the map come out
// at their keys and not their neighbours, and noise and kick drums come out
// as nothing.
TEST_F(RefinedAnalysisTest, BassLinesAndDrumHitsComeOutAsTheirNotesAlone) {
    struct Case {
        const char* what;
        std::vector<Sound> sounds;
        std::vector<std::pair<double, double>> noise;
        std::vector<double> kicks = {};
    };
    const std::vector<Case> cases = {
        {"a bass key struck four times",
         {{20, 0.3, 0.6}, {20, 0.7, 1.0}, {20, 1.1, 1.4}, {20, 1.5, 1.8}, {28, 2.2, 2.5}},
         {}},
        {"the lowest notes a semitone apart", {{18, 0.3, 1.3}, {19, 1.6, 2.6}, {21, 2.9, 3.9}}, {}},
        {"a note among drum hits",
         {{45, 0.3, 2.5}},
         {{0.5, 0.55}, {1.0, 1.05}, {1.5, 1.55}, {2.0, 2.05}, {2.8, 2.85}, {3.3, 3.35}}},
        {"drum hits alone",
         {{45, 0.1, 0.15, 1}},
         {{0.5, 0.55}, {1.0, 1.05}, {1.5, 1.55}, {2.0, 2.05}, {2.8, 2.85}, {3.3, 3.35}}},
        {"kick drums alone", {{45, 0.1, 0.15, 1}}, {}, {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}},
        {"a bass line among kick drums",
         {{31, 0.3, 0.9}, {36, 1.2, 1.8}, {28, 2.2, 2.8}},
         {},
         {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}},
    };
    SetRefinedStartSettings(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> samples = Render(c.sounds, 4.0);
        AddNoise(samples, c.noise, 60);
        AddKicks(samples, c.kicks, 60);
        std::filesystem::remove(midi);
        Run(Wav(samples));
        const MidoReading r = testing::ReadWithMido(midi);
        std::vector<Sound> heard;
        for (const Sound& s : c.sounds) {
            if (s.amplitude > 1) heard.push_back(s);
        }
        ASSERT_EQ(r.notes.size(), heard.size()) << r.output;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(r.notes[i].key, heard[i].note) << "note " << i;
            EXPECT_NEAR(r.notes[i].start, heard[i].start, 0.07) << "note " << i;
        }
    }
}

TEST_F(RefinedAnalysisTest, EveryThreadCountAndKernelWritesTheSameFile) {
    const std::string wav = Wav(Render(kTune, 5.0));
    SetThreadCount(1);
    ASSERT_EQ(Run(wav), 1);
    const std::string alone = testing::ReadFileBytes(midi);
    for (int threads : {2, 3, 8}) {
        SetThreadCount(threads);
        ASSERT_EQ(Run(wav), 1);
        EXPECT_EQ(testing::ReadFileBytes(midi), alone) << threads << " threads";
    }
    const KernelKind best = ActiveKernel();
    for (const KernelKind kind : {KernelKind::Portable, KernelKind::Avx2, KernelKind::Avx512}) {
        if (!SelectKernel(kind)) continue;  // not on this machine
        ASSERT_EQ(Run(wav), 1);
        EXPECT_EQ(testing::ReadFileBytes(midi), alone) << KernelName(kind) << " kernel";
    }
    SelectKernel(best);
    // The straightforward tables hold every note's row, the fast ones only
    // those measured, from below the map up.
    const MeasurementMode mode = CurrentMeasurementMode();
    SetMeasurementMode(MeasurementMode::Reference);
    ASSERT_EQ(Run(wav), 1);
    SetMeasurementMode(mode);
    EXPECT_EQ(testing::ReadFileBytes(midi), alone) << "straightforward tables";
}

// Without the tables each note's row is made for each chunk and measured by
// the same kernel: the very file the tables give.
TEST_F(RefinedAnalysisTest, WithoutTablesTheSameFileAfterTheNotice) {
    const std::string wav = Wav(Render(kTune, 5.0));
    ASSERT_EQ(Run(wav), 1);
    const std::string withTables = testing::ReadFileBytes(midi);
    FailAllocations(AllocationSite::BasisTable);
    ASSERT_EQ(Run(wav), 1);
    EXPECT_THAT(messages.Texts(), ElementsAre("Memory problem... Tunelark will be very slow !"));
    EXPECT_EQ(testing::ReadFileBytes(midi), withTables);
}

TEST_F(RefinedAnalysisTest, TheFileTakesTheTempoTimeBaseAndChannelMap) {
    // Channel 0 below 55 with program 32, channel 3 from 55 up with program 73.
    settings.channelTo[0] = 54;
    settings.channelProgram[0] = 32;
    settings.channelFrom[3] = 55, settings.channelTo[3] = 80, settings.channelProgram[3] = 73;
    settings.tempo = 120;
    settings.timeBase = 0;
    NormaliseChannelMap(settings);
    ASSERT_EQ(Run(Wav(Render({{50, 0.2, 0.8}, {64, 1.0, 1.6}}, 2.0))), 1);
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.division, 0xE728);
    EXPECT_EQ(r.tempo, 500000);
    ASSERT_EQ(r.notes.size(), 2u) << r.output;
    EXPECT_EQ(r.notes[0].channel, 0);
    EXPECT_EQ(r.notes[0].key, 50);
    EXPECT_EQ(r.notes[1].channel, 3);
    EXPECT_EQ(r.notes[1].key, 64);
    EXPECT_NEAR(r.notes[1].start, 1.0, 0.045);  // milliseconds, whatever the tempo
}

TEST_F(RefinedAnalysisTest, RunsThatEndWithANoticeWriteNothing) {
    const std::vector<std::uint8_t> tune = Render(kTune, 5.0);
    struct Case {
        std::string what;
        std::vector<std::uint8_t> data;
        std::uint16_t bits = 8, channels = 1;
        void (*change)(AnalysisSettings&) = nullptr;
        std::vector<std::string> notices;
    };
    const std::string silence = "Silence or Chaos ???";
    const std::vector<Case> cases = {
        {"16-bit", tune, 16, 1, {}, {"Unsuitable wave format"}},
        {"stereo", tune, 8, 2, {}, {"Unsuitable wave format"}},
        {"shorter than a window", Render({{57, 0, 0.1}}, 0.1), 8, 1, {}, {silence}},
        {"all 128", std::vector<std::uint8_t>(11025, 128), 8, 1, {}, {silence}},
        {"fainter than one step", Render({{57, 0, 1, 0.4}}, 1.0), 8, 1, {}, {silence}},
        {"no channel",
         tune,
         8,
         1,
         [](AnalysisSettings& s) {
             s.channelFrom[0] = s.channelTo[0] = s.channelProgram[0] = -1;
             NormaliseChannelMap(s);
         },
         {silence}},
        {"filter 100",
         tune,
         8,
         1,
         [](AnalysisSettings& s) { s.filterPercent = 100; },
         {"The filter of the setup (100 %) cannot be used: it must lie between 0 and 99 %"}},
        {"tempo -5",
         tune,
         8,
         1,
         [](AnalysisSettings& s) { s.tempo = -5; },
         {"The tempo is -5: the analysis needs a tempo above 0. Please change it in the setup."}},
    };
    for (const Case& c : cases) {
        settings = {};
        if (c.change) c.change(settings);
        messages.Clear();
        PutEarlierFile();
        EXPECT_EQ(Run(Wav(c.data, c.bits, c.channels)), 0) << c.what;
        EXPECT_EQ(messages.Texts(), c.notices) << c.what;
        EXPECT_TRUE(EarlierFileIntact()) << c.what;
        EXPECT_EQ(state.analysis.currentWave, nullptr) << c.what;
        EXPECT_TRUE(state.analysis.cosineTable.empty()) << c.what;
    }
}

TEST_F(RefinedAnalysisTest, AStopEndsTheNotesAndWritesWhatWasFound) {
    // Windows start every 344 samples (31 ms): the 40th is at 1.25 s, during
    // the fourth note.
    StopAtWindow host(40);
    ScopedThreadAnalysisHost scope(host);
    PutEarlierFile();
    EXPECT_EQ(Run(Wav(Render(kTune, 5.0))), 0);
    EXPECT_THAT(messages.events, IsEmpty());
    const MidoReading r = testing::ReadWithMido(midi);
    ASSERT_TRUE(r.readable) << r.output;
    ASSERT_EQ(r.notes.size(), 4u) << r.output;
    EXPECT_EQ(r.notes[3].key, 57);
    EXPECT_NEAR(r.notes[3].end, 40 * 344 / 11025.0, 0.005);  // in ticks, each delta truncated
    for (const MidoNote& n : r.notes)
        EXPECT_GE(n.end, 0) << n.key;
}

TEST_F(RefinedAnalysisTest, TrackMemoryErrorsEndTheRunWithoutAFile) {
    FailAllocations(AllocationSite::TrackBuffer, 3);
    PutEarlierFile();
    EXPECT_EQ(Run(Wav(Render(kTune, 5.0))), 0);
    EXPECT_THAT(messages.Texts(), ElementsAre("Memory error while recording MIDI file"));
    EXPECT_TRUE(EarlierFileIntact());
    EXPECT_EQ(state.analysis.currentWave, nullptr);
}

}  // namespace
}  // namespace tunelark
