// Inputs that once cost far more than their size: a sound shorter than one
// window (at a slow tempo, or a very high rate) has nothing to measure and
// gets no tables.
#include <gtest/gtest.h>

#include "engine/analysis_run.h"
#include "engine/refined/refined_analysis.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;

TEST(SlowInput, SoundShorterThanAWindowBuildsNoTables) {
    ScratchFolder folder;
    // 100 samples at 44100 Hz; at tempo 1 a window is 2646000 samples, whose
    // tables would pass the limit (and, under it, take hundreds of MB).
    WriteFileBytes(folder / "short.wav",
                   testing::WavBytes(std::vector<std::uint8_t>(100, 0x90), 44100));
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    settings.tempo = 1;
    ScopedScriptedNotices notices;
    EngineState state;
    EXPECT_EQ(RunAnalysis(settings, state, (folder / "short.wav").string(),
                          (folder / "tmp.mid").string()),
              0);
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Silence or Chaos ???"});
    EXPECT_TRUE(state.analysis.cosineTable.empty());
}

TEST(SlowInput, RefinedAnalysisOfASoundShorterThanAWindowBuildsNoTables) {
    ScratchFolder folder;
    // 3000 samples at 8 MHz: the refined analysis's window of an eighth of a
    // second is a million samples, whose tables for every note would pass the
    // limit (and, under it, take hundreds of MB).
    WriteFileBytes(folder / "short.wav",
                   testing::WavBytes(testing::Melody({{57, 3000}}, 8000000), 8000000));
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    settings.channelFrom[0] = 0;
    settings.channelTo[0] = 95;
    NormaliseChannelMap(settings);
    ScopedScriptedNotices notices;
    EngineState state;
    EXPECT_EQ(RunRefinedAnalysis(settings, state, (folder / "short.wav").string(),
                                 (folder / "tmp.mid").string()),
              0);
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Silence or Chaos ???"});
}

}  // namespace
}  // namespace tunelark
