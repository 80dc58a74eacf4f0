// The front door's conversion over any source into any output: the same file
// as the converter's path, handed over instead of written.
#include "engine/conversion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/midi/midi_writer.h"
#include "engine/sound_files/wave_reader.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads through stream-buffer iterators, which skip no whitespace, so binary bytes arrive
// unchanged. A path that cannot be opened gives an empty vector, not an error.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rate times 60 over tempo in whole numbers: 661500 / 240 is 2756.25, cut to 2756 samples.
constexpr int kWindow = 11025 * 60 / 240;

TEST(ConvertWave, HandsAnOutputTheFileConvertWrites) {
    testing::ScratchFolder dir;
    const std::vector<std::uint8_t> melody =
        testing::Melody({{57, 8 * kWindow}, {-1, 2 * kWindow}, {64, 6 * kWindow}}, 11025);
    const std::string wav = (dir / "melody.wav").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Convert opens it.
    std::ofstream(wav, std::ios::binary) << testing::WavBytes(melody);
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    for (const cli::Analysis analysis : {cli::Analysis::Classic, cli::Analysis::Refined}) {
        ScopedScriptedNotices notices;
        const std::string midi = (dir / "written.mid").string();
        // The two paths get a state of their own, so nothing the first run leaves behind can help
        // or disturb the second.
        EngineState written;
        ASSERT_EQ(cli::Convert(settings, written, {analysis, false}, wav, midi).outcome,
                  cli::ConversionOutcome::Converted);

        // The samples held in memory, the notes taken by an output.
        const WaveSource inMemory = [&melody] {
            const std::string bytes = testing::WavBytes(melody);
            return LoadWaveFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size(), "melody");
        };
        Bytes handed;
        // The bytes must be taken before FreeTrackBuffers gives the tracks up. Its result becomes
        // the output's own result.
        const MidiOutput keep = [&](TrackBuffers& tracks,
                                    const std::array<std::int16_t, kChannelCount>& used,
                                    const AnalysisSettings& measured) {
            handed = MidiFileBytes(tracks, used, measured);
            return FreeTrackBuffers(tracks);
        };
        EngineState held;
        ASSERT_EQ(cli::ConvertWave(settings, held, analysis, inMemory, keep), 1);
        // Checked on its own because ReadBytes turns an unreadable file into no bytes, and two
        // empty vectors would compare equal.
        EXPECT_FALSE(handed.empty());
        EXPECT_EQ(handed, ReadBytes(midi));
        EXPECT_TRUE(notices.events.empty());
    }
}

TEST(ConvertWave, AnOutputThatFailsFailsTheConversion) {
    ScopedScriptedNotices notices;
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    const std::vector<std::uint8_t> tone = testing::Melody({{57, 8 * kWindow}}, 11025);
    const WaveSource source = [&tone] {
        const std::string bytes = testing::WavBytes(tone);
        return LoadWaveFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                  "tone");
    };
    // A result of 0 could also come from a source that failed to load. The count shows that both
    // conversions got as far as the output.
    int calls = 0;
    const MidiOutput refuse = [&](TrackBuffers& tracks, const std::array<std::int16_t, 16>&,
                                  const AnalysisSettings&) {
        ++calls;
        // The output frees the tracks even though it reports failure, just as the succeeding
        // output in the test above does.
        FreeTrackBuffers(tracks);
        return 0;
    };
    for (const cli::Analysis analysis : {cli::Analysis::Classic, cli::Analysis::Refined}) {
        EngineState state;
        EXPECT_EQ(cli::ConvertWave(settings, state, analysis, source, refuse), 0);
    }
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tunelark
