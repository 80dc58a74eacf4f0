// A long sound's samples are read in parts on several threads: every byte
// still lands in its place, from a file and from memory alike.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/sound_files/wave_reader.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

TEST(LongWaveRead, EveryByteOfALongSoundInItsPlace) {
    // 21 MB and an odd byte: parts of a few MB and a short last one.
    std::vector<std::uint8_t> samples(21 * 1000 * 1000 + 1);
    std::mt19937 random(3);
    for (auto& s : samples)
        s = static_cast<std::uint8_t>(random());
    const std::string bytes = testing::WavBytes(samples, 44100);
    testing::ScratchFolder dir;
    const std::string path = (dir / "long.wav").string();
    testing::WriteFileBytes(path, bytes);
    ScopedScriptedNotices notices;
    const auto fromFile = LoadWave(path);
    const auto fromMemory = LoadWaveFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size(), "long.wav");
    for (const auto* wave : {fromFile.get(), fromMemory.get()}) {
        ASSERT_NE(wave, nullptr);
        ASSERT_EQ(wave->samples.size(), samples.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), wave->samples.begin()));
    }
}

}  // namespace
}  // namespace tunelark
