// Inputs that once cost far more than their size: a sound shorter than one
// window at a slow tempo has nothing to measure and gets no tables.
#include <gtest/gtest.h>

#include "engine/analysis_run.h"
#include "platform/scripted_boxes.h"
#include "support/scratch_folder.h"

namespace tunelark {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;

std::string Le32(std::uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

TEST(SlowInput, SoundShorterThanAWindowBuildsNoTables) {
    ScratchFolder folder;
    // 100 samples at 44100 Hz; at tempo 1 a window is 2646000 samples, whose
    // tables would pass the limit (and, under it, take hundreds of MB).
    const std::string samples(100, '\x90');
    const std::string body =
        std::string("WAVEfmt ") + Le32(16) + std::string("\x01\x00\x01\x00", 4) + Le32(44100) +
        Le32(44100) + std::string("\x01\x00\x08\x00", 4) + "data" + Le32(samples.size()) + samples;
    WriteFileBytes(folder / "short.wav", "RIFF" + Le32(body.size()) + body);
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    settings.tempo = 1;
    ScopedScriptedBoxes boxes;
    EngineState state;
    EXPECT_EQ(RunAnalysis(settings, state, (folder / "short.wav").string(),
                          (folder / "tmp.mid").string()),
              0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Silence or Chaos ???"});
    EXPECT_TRUE(state.analysis.cosineTable.empty());
}

}  // namespace
}  // namespace tunelark
