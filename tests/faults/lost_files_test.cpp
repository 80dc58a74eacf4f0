// A write that fails part-way, as on a full disk, leaves the user's earlier
// file as it was, leaves no half-written file behind and is reported.
#include <gtest/gtest.h>

#include "engine/analysis_run.h"
#include "engine/settings.h"
#include "engine/setup_file.h"
#include "platform/profile.h"
#include "support/file_size_limit.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using testing::ReadFileBytes;
using testing::RunWithFileSizeLimit;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::WriteFileBytes;

// What the boxes showed, one event a line ("beep" or the text).
std::string Events(const ScriptedNotices& notices) {
    std::string all;
    for (const std::string& e : notices.events)
        all += e + "\n";
    return all;
}

// File sizes at which the disk is full: before the first byte, within the
// first field, just before the end.
constexpr rlim_t kFullAt[] = {0, 1, 40, 103};

TEST(LostFiles, SetupFileSaveThatRunsOutOfRoomKeepsTheEarlierFile) {
    for (rlim_t limit : kFullAt) {
        ScratchFolder folder;
        const std::filesystem::path file = folder / "song.set";
        const std::string earlier(104, '\x11');
        WriteFileBytes(file, earlier);
        std::optional<std::string> shown = RunWithFileSizeLimit(limit, [&] {
            ScopedScriptedNotices notices;
            AnalysisSettings settings;
            SetDefaultChannelMap(settings);
            SaveSetupFile(settings, file.string());
            return Events(notices);
        });
        EXPECT_EQ(shown, "beep\nWrite Error\n") << "full at " << limit;
        EXPECT_EQ(ReadFileBytes(file), earlier) << "full at " << limit;
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.set"}) << "full at " << limit;
    }
}

TEST(LostFiles, ProfileWriteThatRunsOutOfRoomKeepsTheEarlierFile) {
    // A profile write reports only through its result; nothing is shown.
    for (rlim_t limit : {rlim_t{0}, rlim_t{10}, rlim_t{60}}) {
        ScratchFolder folder;
        const std::filesystem::path file = folder / "tunelark.ini";
        const std::string earlier =
            "; kept by hand\n[Tunelark]\nSequencer=timidity\n[Other]\nKey=value\n";
        WriteFileBytes(file, earlier);
        ScopedEnv named("TUNELARK_PROFILE", file.string());
        std::optional<std::string> outcome = RunWithFileSizeLimit(limit, [] {
            ScopedScriptedNotices notices;
            bool written = WriteProfileString("Tunelark", "Sequencer",
                                              "a much longer player command than before");
            return std::string(written ? "written" : "refused") + "\n" + Events(notices);
        });
        EXPECT_EQ(outcome, "refused\n") << "full at " << limit;
        EXPECT_EQ(ReadFileBytes(file), earlier) << "full at " << limit;
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"tunelark.ini"}) << "full at " << limit;
    }
}

TEST(LostFiles, ConversionWhoseMidiFileRunsOutOfRoomKeepsTheEarlierFile) {
    ScratchFolder folder;
    const std::string wav = (folder / "in.wav").string();
    const std::string mid = (folder / "tmp.mid").string();
    WriteFileBytes(wav, testing::WavBytes(testing::Melody({{57, 6000}, {60, 6000}}, 11025)));
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    auto convert = [&] {
        ScopedScriptedNotices notices;
        EngineState state;
        const int result = RunAnalysis(settings, state, wav, mid);
        return std::to_string(result) + "\n" + Events(notices);
    };
    ASSERT_EQ(convert(), "1\n");
    const std::string whole = ReadFileBytes(mid);
    const std::string earlier = "the tmp.mid of an earlier conversion";
    // Full before the header, within it, within the track, one byte short.
    for (rlim_t limit : {rlim_t{0}, rlim_t{10}, rlim_t{40}, rlim_t{whole.size() - 1}}) {
        WriteFileBytes(mid, earlier);
        EXPECT_EQ(RunWithFileSizeLimit(limit, convert), "0\nFile Error\n") << "full at " << limit;
        EXPECT_EQ(ReadFileBytes(mid), earlier) << "full at " << limit;
        EXPECT_EQ(folder.Names().size(), 2u) << "full at " << limit;
    }
}

}  // namespace
}  // namespace tunelark
