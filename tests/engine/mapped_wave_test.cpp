// The converter maps a WAV file's "data" chunk instead of reading it: the same
// bytes wherever the chunk lies, and a file that another program cuts short
// while it is converted neither crashes the program nor gives a MIDI file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/measure/worker_pool.h"
#include "engine/sound_files/wave_reader.h"
#include "platform/mapped_file.h"
#include "platform/read_only_file.h"
#include "support/riff_bytes.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

const WaveReading kMapped{false, {}, true};

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::mt19937 random(7);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The canonical file with a chunk of `padding` bytes before "data", so that the
// data starts anywhere in a page.
std::string WavWithPadding(const std::vector<std::uint8_t>& samples, std::size_t padding) {
    const std::string plain = testing::WavBytes(samples, 11025);
    if (padding == 0) return plain;
    std::string extra = "LIST";
    testing::PutLittleEndian(extra, static_cast<std::uint32_t>(padding), 4);
    extra.append(padding + padding % 2, 'x');
    std::string out = plain.substr(0, 36) + extra + plain.substr(36);
    const auto riffSize = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<char>(riffSize >> (8 * i));
    return out;
}

TEST(MappedWave, TheSameBytesAsReadWhereverTheDataLies) {
    testing::ScratchFolder dir;
    const std::string path = (dir / "sound.wav").string();
    struct Case {
        std::size_t samples;
        std::size_t padding;  // bytes of a chunk before "data"
    };
    // Data at 44 bytes in, at a page, just past one, across several pages.
    for (const Case c : {Case{1, 0}, Case{5000, 0}, Case{5000, 4096 - 44 - 8},
                         Case{70001, 4096 - 44 - 8 + 1}, Case{3 << 20, 9000}}) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples after " + std::to_string(c.padding));
        const std::vector<std::uint8_t> samples = RandomBytes(c.samples);
        testing::WriteFileBytes(path, WavWithPadding(samples, c.padding));
        ScopedScriptedNotices notices;
        const WaveLoad read = LoadWaveFile(path, {});
        const WaveLoad mapped = LoadWaveFile(path, kMapped);
        ASSERT_TRUE(read.wave && mapped.wave);
        EXPECT_FALSE(read.wave->mapped);
        ASSERT_TRUE(mapped.wave->mapped);
        EXPECT_TRUE(mapped.wave->samples.empty());
        ASSERT_EQ(mapped.wave->BytesHeld(), samples.size());
        EXPECT_EQ(mapped.wave->dataSize, read.wave->dataSize);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), mapped.wave->SampleBytes()));
        EXPECT_TRUE(WaveStayedWhole(*mapped.wave));
        EXPECT_TRUE(notices.shown.empty());
    }
}

// A batch reads its smaller sounds into memory: mapped only from mapFrom bytes.
TEST(MappedWave, OnlyASoundOfAtLeastTheSizeAskedForIsMapped) {
    testing::ScratchFolder dir;
    const std::string path = (dir / "sound.wav").string();
    const std::vector<std::uint8_t> samples = RandomBytes(5000);
    testing::WriteFileBytes(path, WavWithPadding(samples, 0));
    struct Case {
        std::uint64_t mapFrom;
        bool mapped;
    };
    for (const Case c : {Case{0, true}, Case{4999, true}, Case{5000, true}, Case{5001, false},
                         Case{std::uint64_t{16} << 20, false}}) {
        SCOPED_TRACE("mapped from " + std::to_string(c.mapFrom));
        ScopedScriptedNotices notices;
        WaveReading reading = kMapped;
        reading.mapFrom = c.mapFrom;
        const WaveLoad load = LoadWaveFile(path, reading);
        ASSERT_TRUE(load.wave);
        EXPECT_EQ(load.wave->mapped != nullptr, c.mapped);
        EXPECT_EQ(load.wave->samples.empty(), c.mapped);
        ASSERT_EQ(load.wave->BytesHeld(), samples.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), load.wave->SampleBytes()));
        EXPECT_TRUE(notices.shown.empty());
    }
}

TEST(MappedWave, AFileCutShortReadsZerosAndIsRefused) {
    testing::ScratchFolder dir;
    const std::string path = (dir / "sound.wav").string();
    const std::vector<std::uint8_t> samples = RandomBytes(300000);
    testing::WriteFileBytes(path, testing::WavBytes(samples, 11025));
    ScopedScriptedNotices notices;
    const WaveLoad load = LoadWaveFile(path, kMapped);
    ASSERT_TRUE(load.wave && load.wave->mapped);
    const std::size_t kept = 100000;
    std::filesystem::resize_file(path, 44 + kept);

    const std::uint8_t* bytes = load.wave->SampleBytes();
    std::uint64_t sumPastTheCut = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (i >= kept + 4096) sumPastTheCut += bytes[i];
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + kept, bytes));
    EXPECT_EQ(sumPastTheCut, 0u);
    EXPECT_FALSE(WaveStayedWhole(*load.wave));
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Error reading file"});
    ASSERT_EQ(notices.explained.size(), 1u);
    EXPECT_NE(notices.explained[0].find(
                  "became shorter, or could no longer be read, while it was converted"),
              std::string::npos);
}

// The file is cut right after it is mapped: both analyses, on one thread and
// on several, read past the cut while they measure.
TEST(MappedWave, AConversionOfAFileCutShortWritesNothing) {
    testing::ScratchFolder dir;
    const std::string path = (dir / "melody.wav").string();
    const std::string midi = (dir / "melody.mid").string();
    constexpr int kWindow = 11025 * 60 / 240;
    const std::vector<std::uint8_t> melody =
        testing::Melody({{57, 400 * kWindow}, {64, 400 * kWindow}}, 11025);
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    for (const cli::Analysis analysis : {cli::Analysis::Classic, cli::Analysis::Refined}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            testing::WriteFileBytes(path, testing::WavBytes(melody, 11025));
            const WaveSource cutAfterMapping = [&] {
                WaveLoad load = LoadWaveFile(path, kMapped);
                std::filesystem::resize_file(path, 44 + 3 * kWindow);
                return std::move(load.wave);
            };
            ScopedThreadCount count(threads);
            ScopedScriptedNotices notices;
            EngineState state;
            EXPECT_EQ(
                cli::ConvertWave(settings, state, analysis, cutAfterMapping, MidiFileOutput(midi)),
                0);
            EXPECT_FALSE(std::filesystem::exists(midi));
            EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Error reading file"});
        }
    }
}

// A fault outside the mappings the program watches still ends the program.
TEST(MappedWaveDeathTest, AFaultElsewhereStillEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::ScratchFolder dir;
    const std::string path = (dir / "other.bin").string();
    testing::WriteFileBytes(path, std::string(3 * 4096, 'x'));
    EXPECT_DEATH(
        {
            std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path);
            auto watched = file->MapAt(0, 4096);  // installs the handler
            auto* other = static_cast<volatile char*>(::mmap(
                nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, ::open(path.c_str(), O_RDONLY), 0));
            std::filesystem::resize_file(path, 0);
            volatile char sink = other[2 * 4096];
            (void)sink;
            (void)watched;
        },
        "");
}

// A program that ends after its conversion leaves its mappings to the end of
// the process: a mapping that goes stays readable, and its watch is free for
// the next (more mappings than there are watches, one after the other).
TEST(MappedWaveDeathTest, AMappingLeftToTheProcessEndStaysReadableAndFreesItsWatch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::ScratchFolder dir;
    const std::string path = (dir / "sound.bin").string();
    testing::WriteFileBytes(path, std::string(4096, 'a') + std::string(4096, 'b'));
    EXPECT_EXIT(
        {
            LeaveMappingsToTheProcessEnd();
            std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path);
            const volatile std::uint8_t* first = nullptr;
            int mapped = 0;
            for (int i = 0; i < 200; ++i) {
                auto range = file->MapAt(4096, 4096);
                if (!range) break;
                if (i == 0) first = range->data();
                ++mapped;
            }
            ::_exit(mapped == 200 && first[0] == 'b' && first[4095] == 'b' ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tunelark
