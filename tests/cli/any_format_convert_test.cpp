// tunelark-convert --any-format as a process, checked against sox's own
// conversion to 8 bits.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/sound_files/any_format_reader.h"
#include "engine/sound_files/wave_reader.h"
#include "support/child_process.h"
#include "support/mido_reader.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

// Builds a 16-bit melody, lets sox reduce it to 8 bits, and holds the program to that copy twice:
// the samples read in this process must match, and so must the MIDI files two converter processes
// write. mido then reads one of those files, so two equally broken results would not pass. The
// remaining checks cover refusals: a 16-bit file without the option, and a text file with it. Each
// refusal must exit with 1 and give its exact words on stderr.
const std::string kConverter = TUNELARK_BINARY_DIR "/cli/tunelark-convert";

// A 16-bit mono melody at 44100 Hz whose samples fall between the 8-bit steps
// (a little noise keeps every rounding case in play), written by libsndfile.
void WriteSixteenBitMelody(const std::string& path) {
    const int rate = 44100;
    // 44100 * 60 / 240 = 11025 samples, a quarter of a second for each entry of notes.
    const int window = rate * 60 / 240;
    std::vector<short> samples;
    unsigned noise = 12345;
    const int notes[] = {57, 57, 57, 57, -1, -1, 64, 64, 64, 69, 69, 69, 69};
    for (int note : notes) {
        const double step = note < 0 ? 0 : 2 * std::numbers::pi * testing::NoteHz(note) / rate;
        for (int i = 0; i < window; ++i) {
            // Unsigned arithmetic wraps modulo 2^32 and the seed is fixed, so each run writes the
            // same samples.
            noise = noise * 1103515245u + 12345u;
            const double tone = note < 0 ? 0 : 21000.3 * std::sin(step * i);
            // The noise spans -300 to 300 while one 8-bit step is 256 wide, so it moves samples
            // across rounding borders, in the rests too.
            const double v = tone + static_cast<int>((noise >> 16) % 601) - 300;
            samples.push_back(static_cast<short>(std::lround(std::clamp(v, -32768.0, 32767.0))));
        }
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the file; sox and the readers open it by path afterwards.
    sf_close(f);
}

TEST(AnyFormatConvert, SixteenBitMonoGivesTheMidiFileOfItsSoxCopy) {
    testing::ScratchFolder dir, logs;
    const std::string in = (dir / "melody.wav").string();
    const std::string sox = (dir / "melody-8.wav").string();
    WriteSixteenBitMelody(in);
    // -D turns off sox's dither, whose noise would make its bytes differ from plain rounding.
    const testing::ChildResult converted = testing::RunChild(
        {"/usr/bin/sox", "-D", in, "-b", "8", "-e", "unsigned", sox}, logs.Path().string());
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;

    // The 8-bit samples themselves are sox's.
    {
        ScopedScriptedNotices notices;
        const std::unique_ptr<WaveData> ours = cli::ReadAnyFormat(in);
        const std::unique_ptr<WaveData> theirs = LoadWave(sox);
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(theirs->format.wBitsPerSample, 8);
        EXPECT_TRUE(ours->samples == theirs->samples);
    }

    const std::string fromSixteen = (dir / "a.mid").string();
    const std::string fromSox = (dir / "b.mid").string();
    // The first run converts the 16-bit file itself, the second reads sox's 8-bit copy without the
    // option, so equal output shows that the option changes the samples and nothing after them.
    const testing::ChildResult a =
        testing::RunChild({kConverter, "--any-format", in, fromSixteen}, logs.Path().string());
    const testing::ChildResult b =
        testing::RunChild({kConverter, sox, fromSox}, logs.Path().string());
    EXPECT_EQ(a.exitStatus, 0) << a.err;
    EXPECT_EQ(b.exitStatus, 0) << b.err;
    EXPECT_EQ(a.err, "");
    const std::string midi = testing::ReadFileBytes(fromSixteen);
    EXPECT_EQ(midi, testing::ReadFileBytes(fromSox));
    const testing::MidoReading mido = testing::ReadWithMido(fromSixteen);
    ASSERT_TRUE(mido.readable) << mido.output;
    EXPECT_FALSE(mido.notes.empty());

    // Without the option the reader stays the 8-bit mono one.
    const testing::ChildResult classic =
        testing::RunChild({kConverter, in, (dir / "c.mid").string()}, logs.Path().string());
    EXPECT_EQ(classic.exitStatus, 1);
    // The notice comes first, then the line that names the file and points to the option.
    EXPECT_EQ(classic.err, "Unsuitable wave format\ntunelark-convert: " + in +
                               ": holds 16-bit samples, 1 channel(s); the analysis reads 8-bit "
                               "mono, and --any-format converts other sounds to it\n");
}

TEST(AnyFormatConvert, AFileItCannotReadIsOneNoticeAndItsExplanation) {
    testing::ScratchFolder dir, logs;
    testing::WriteFileBytes(dir / "text.wav", "only words, not a sound");
    const testing::ChildResult r = testing::RunChild(
        {kConverter, "--any-format", (dir / "text.wav").string(), (dir / "out.mid").string()},
        logs.Path().string());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "Cannot read this sound file: Format not recognised.\ntunelark-convert: " +
                         (dir / "text.wav").string() + ": is not a sound file libsndfile knows\n");
    // A refused input must not leave an empty or partial MIDI file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
}

}  // namespace
}  // namespace tunelark
