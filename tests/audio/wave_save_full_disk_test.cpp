// A save of the sound that runs out of room, at any point of the file, keeps
// the earlier file whole and shows the sound device's text.
#include <gtest/gtest.h>

#include "audio/wave_device.h"
#include "sound_test_support.h"
#include "support/file_size_limit.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

TEST(WaveSaveFullDisk, EarlierFileStaysWholeWhereverTheDiskFills) {
    test::TempFolder folder;
    std::vector<std::uint8_t> samples(20000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i * 3);
    test::WriteFile(folder.Path("in.wav"), test::WaveBytes(11025, 1, 8, samples));
    const std::vector<std::uint8_t> old = test::WaveBytes(8000, 1, 8, {1, 2, 3});
    const std::string target = folder.Path("old.wav");
    const std::string expected = std::string(SoundErrorText(SoundError::CannotWriteFile)) + "\n";
    // Before the first byte, within the header, within the samples, one byte short.
    for (rlim_t limit : {rlim_t{0}, rlim_t{20}, rlim_t{5000}, rlim_t{20043}}) {
        test::WriteFile(target, old);
        std::optional<std::string> shown = testing::RunWithFileSizeLimit(limit, [&] {
            ScopedScriptedNotices notices;
            const int device = OpenWaveFile(folder.Path("in.wav"));
            const int saved = SaveWave(target, device);
            CloseWave(device);
            std::string texts = std::to_string(saved) + "\n";
            for (const std::string& t : notices.Texts())
                texts += t + "\n";
            return texts;
        });
        EXPECT_EQ(shown, "0\n" + expected) << "full at " << limit;
        EXPECT_EQ(test::ReadFile(target), old) << "full at " << limit;
        EXPECT_EQ(folder.Names().size(), 2u) << "full at " << limit;
    }
}

}  // namespace
}  // namespace tunelark
