// A hundred conversions in one process (and twenty by the refined analysis),
// through every way a run can end, leave no storage behind: LeakSanitizer checks it in the
// sanitizer build, the allocator's own count of storage in use in the normal build.
#include <malloc.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/analysis_run.h"
#include "engine/refined/refined_analysis.h"
#include "platform/analysis_host.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

#if defined(__SANITIZE_ADDRESS__)
#define TUNELARK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUNELARK_LEAK_CHECK 1
#endif
#endif
#ifdef TUNELARK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace tunelark {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;

std::string Wave(const std::vector<std::uint8_t>& samples, std::uint16_t channels = 1) {
    return testing::WavBytes(samples, 11025, 8, channels);
}

// Confirms a stop after the given number of windows of one pass.
class StopAfter : public AnalysisHost {
  public:
    StopAfter(int pass, int windows) : pass_(pass), windows_(windows) {}
    bool StopRequested(int pass) override { return pass == pass_ && --windows_ < 0; }

  private:
    int pass_;
    int windows_;
};

struct Conversion {
    const char* what;
    std::string wave;  // file name in the folder
    int stopPass = 0;  // 0: no stop
};

std::size_t StorageInUse() {
    return mallinfo2().uordblks;
}

TEST(Leaks, HundredConversionsLeaveNoStorageBehind) {
    ScratchFolder folder;
    const auto tune = testing::Melody({{57, 5000}, {64, 6000}}, 11025);
    WriteFileBytes(folder / "tone.wav", Wave(tune));
    WriteFileBytes(folder / "stereo.wav", Wave(tune, 2));
    WriteFileBytes(folder / "silence.wav", Wave(std::vector<std::uint8_t>(5000, 128)));
    WriteFileBytes(folder / "cut.wav", Wave(tune).substr(0, 3000));
    const Conversion kinds[] = {
        {"whole", "tone.wav"},
        {"stop in pass 1", "tone.wav", 1},
        {"stop in pass 2", "tone.wav", 2},
        {"unsuitable", "stereo.wav"},
        {"silence", "silence.wav"},
        {"unreadable", "cut.wav"},
        {"missing", "missing.wav"},
    };
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    const std::string mid = (folder / "tmp.mid").string();
    ScopedScriptedNotices notices;

    // Every fifth conversion is also made by the refined analysis.
    auto convert = [&](int i, EngineState& state) {
        const Conversion& c = kinds[i % std::size(kinds)];
        StopAfter stop(c.stopPass, 2);
        ScopedThreadAnalysisHost host(stop);
        RunAnalysis(settings, state, (folder / c.wave).string(), mid);
        if (i % 5 == 0) RunRefinedAnalysis(settings, state, (folder / c.wave).string(), mid);
        notices.Clear();
    };
    // The first run of each kind may set up what later runs reuse.
    EngineState kept;
    for (int i = 0; i < static_cast<int>(std::size(kinds)); ++i)
        convert(i, kept);
    const std::size_t before = StorageInUse();
    for (int i = 0; i < 100; ++i) {
        if (i % 2) {
            convert(i, kept);  // as the window program does: one state for every run
        } else {
            EngineState fresh;
            convert(i, fresh);
        }
    }
    const std::size_t after = StorageInUse();
#ifdef TUNELARK_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    (void)before;
    (void)after;
#else
    // What one state holds between runs (track buffers of 16 KiB) may differ
    // from run to run; a leak grows with the number of runs.
    EXPECT_LT(after, before + 64 * 1024) << "in use before " << before << ", after " << after;
#endif
}

}  // namespace
}  // namespace tunelark
