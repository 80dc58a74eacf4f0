/*
 * Feeds hand-made RIFF images to the wave loader and checks the format, the samples and the notice
 * that goes with each failure. Fmt and Chunk make the chunks, Riff wraps them, and Load hands the
 * bytes over as memory. Declared sizes can be set apart from the real content, which gives
 * truncated files and files whose headers claim too much. Later tests script refused storage, load
 * from disk, and use libsndfile as an independent writer of valid files.
 */
#include "engine/sound_files/wave_reader.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include "platform/allocation.h"
#include "support/riff_bytes.h"
#include "support/scratch_folder.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;
using Bytes = std::string;

using testing::Chunk;
using testing::Le16;
using testing::Le32;

// The form must have at least four characters, since exactly four are copied. The size counts the
// form and the body but not the eight bytes before them: a body of 24 bytes gives 28. Passing a
// size replaces that number and leaves the content as it is.
Bytes Riff(const char* form, const Bytes& body, std::optional<std::uint32_t> size = {}) {
    Bytes content = Bytes(form, 4) + body;
    return Bytes("RIFF", 4) + Le32(size.value_or(static_cast<std::uint32_t>(content.size()))) +
           content;
}

// Builds 18 bytes of fields and cuts them to length. 16 gives the plain format, and 14 drops the
// bits per sample. The two zero bytes at the end allow lengths up to 18.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
          std::size_t length = 16) {
    // Bytes in one frame: 2 channels of 16 bits give 4. The byte rate below is this times the
    // sample rate.
    std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    Bytes f = Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) +
              Le16(bits) + Bytes("\0\0", 2);
    return Chunk("fmt ", f.substr(0, length));
}

// The length is given because the zero byte among the samples would end a plain C string.
const Bytes kSamples("\x80\x81\x7F\x00\xFF", 5);  // odd length: a pad byte follows

std::unique_ptr<WaveData> Load(const Bytes& bytes) {
    return LoadWaveFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              "memory.wav");
}

std::string SamplesOf(const WaveData& w) {
    return std::string(w.samples.begin(), w.samples.end());
}

TEST(WaveReader, EachFailingStepShowsItsMessageOnce) {
    const Bytes fmt8 = Fmt(1, 1, 11025, 8);
    const Bytes data = Chunk("data", kSamples);
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    // The cases roughly follow the loader's steps: find the RIFF form, find and read fmt, judge
    // it, find data, read it. Data in front of fmt, or after the end of the RIFF chunk, counts as
    // not found. Format tags 2 and 3 are refused even when a data chunk follows, and a data chunk
    // of size 0 fails although its header is well formed.
    const Case cases[] = {
        {"empty file", "", "Error descending file"},
        {"a MIDI file", Bytes("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14), "Error descending file"},
        {"RIFF of another form", Riff("AVI ", fmt8 + data), "Error descending file"},
        {"no fmt chunk", Riff("WAVE", data), "Error descending file"},
        {"fmt cut short by the end of the file",
         Riff("WAVE", Bytes("fmt ", 4) + Le32(16) + Bytes("\x01\x00\x01", 3)),
         "Error reading file"},
        {"compressed", Riff("WAVE", Fmt(2, 1, 11025, 4) + data), "Error int file structure"},
        {"floating point", Riff("WAVE", Fmt(3, 1, 11025, 32) + data), "Error int file structure"},
        {"fmt of size 0", Riff("WAVE", Chunk("fmt ", "") + data), "Error int file structure"},
        {"no data chunk", Riff("WAVE", fmt8 + Chunk("LIST", "abc")), "Error descending file"},
        {"data before fmt", Riff("WAVE", data + fmt8), "Error descending file"},
        {"data beyond the RIFF chunk", Riff("WAVE", fmt8) + data, "Error descending file"},
        {"data declares more than the file holds", Riff("WAVE", fmt8 + Chunk("data", kSamples, 8)),
         "Error reading file"},
        {"data declares 4 GiB", Riff("WAVE", fmt8 + Chunk("data", kSamples, 0xFFFFFFFF)),
         "Error reading file"},
        {"empty data", Riff("WAVE", fmt8 + Chunk("data", "")), "Memory locking error"},
        // A size of 0xFFFFFFFF must not wrap around to an end before the chunk.
        {"huge chunk before data",
         Riff("WAVE", fmt8 + Chunk("junk", "xx", 0xFFFFFFFF) + data, 0xFFFFFFFF),
         "Error descending file"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so the notices compared below come from this load only.
        ScopedScriptedNotices notices;
        EXPECT_EQ(Load(c.file), nullptr) << c.what;
        // Comparing the whole list also proves that a failed step ends the load, with no second
        // message from a later step.
        EXPECT_EQ(notices.Texts(), std::vector<std::string>{c.message}) << c.what;
        // Stops here when nothing was shown, because the checks below read the first notice.
        ASSERT_FALSE(notices.shown.empty());
        EXPECT_EQ(notices.shown[0].caption, "") << c.what;
        EXPECT_EQ(notices.shown[0].icon, NoticeIcon::Information) << c.what;
    }
}

TEST(WaveReader, LoadsTheFormatAndTheWholeDataChunk) {
    ScopedScriptedNotices notices;
    auto wave = Load(Riff("WAVE", Fmt(1, 1, 11025, 8) + Chunk("data", kSamples)));
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(notices.shown.empty());
    EXPECT_EQ(wave->fileName, "memory.wav");
    EXPECT_EQ(wave->format.wFormatTag, 1);
    EXPECT_EQ(wave->format.nChannels, 1);
    EXPECT_EQ(wave->format.nSamplesPerSec, 11025u);
    EXPECT_EQ(wave->format.nAvgBytesPerSec, 11025u);
    EXPECT_EQ(wave->format.nBlockAlign, 1);
    EXPECT_EQ(wave->format.wBitsPerSample, 8);
    // The declared size, without the pad byte that follows an odd length: 5, not 6.
    EXPECT_EQ(wave->dataSize, 5u);
    EXPECT_EQ(SamplesOf(*wave), kSamples);
}

TEST(WaveReader, ChunkSearchPassesOverOtherChunksWithTheirPadBytes) {
    ScopedScriptedNotices notices;
    // Another RIFF file in front, an extended 18-byte format, an odd-sized
    // information list and an odd-sized unknown chunk before the data.
    Bytes fmt18 = Fmt(1, 2, 22050, 16, 16);
    // Drops the chunk's name and size, eight bytes, and wraps the 16 bytes of fields again with
    // two zero bytes behind them, which makes 18.
    fmt18 = Chunk("fmt ", fmt18.substr(8) + Bytes("\0\0", 2));
    Bytes file = Riff("AVI ", Chunk("strh", "abc")) +
                 Riff("WAVE", fmt18 + Chunk("LIST", "INFOISFT\x01\0\0\0x") + Chunk("fake", "d") +
                                  Chunk("data", kSamples)) +
                 Chunk("data", "after the RIFF chunk");
    // Missing a pad byte would put the search one byte off and lose every later chunk. The last
    // data chunk lies outside the WAVE form and must not be taken.
    auto wave = Load(file);
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(notices.shown.empty());
    EXPECT_EQ(wave->format.nChannels, 2);
    EXPECT_EQ(wave->format.wBitsPerSample, 16);
    // Five bytes are no whole number of 4-byte frames, yet they all arrive: the loader doesn't
    // round to frames.
    EXPECT_EQ(SamplesOf(*wave), kSamples);
}

TEST(WaveReader, ShortFormatLeavesTheMissingFieldsZero) {
    ScopedScriptedNotices notices;
    // The 14 bytes end before the bits per sample. Such a file still loads, while a fmt of size 0
    // is refused, so users of the record must be ready for 0 bits.
    auto wave = Load(Riff("WAVE", Fmt(1, 1, 8000, 8, 14) + Chunk("data", kSamples)));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->format.nBlockAlign, 1);
    EXPECT_EQ(wave->format.wBitsPerSample, 0);
    EXPECT_EQ(wave->format.nSamplesPerSec, 8000u);
}

TEST(WaveReader, RefusedStorageShowsItsMessage) {
    const Bytes file = Riff("WAVE", Fmt(1, 1, 11025, 8) + Chunk("data", kSamples));
    // The record and the sample storage are allocated separately, and each refusal has its own
    // text.
    const std::pair<AllocationSite, const char*> cases[] = {
        {AllocationSite::WaveRecord, "Can't allocate memory"},
        {AllocationSite::WaveSamples, "Memory allocation error"},
    };
    for (auto [site, message] : cases) {
        ScopedScriptedNotices notices;
        FailAllocations(site, 0, 1);
        EXPECT_EQ(Load(file), nullptr);
        // Cleared right after the load, so that the next pass starts with its own failure only.
        ResetAllocationFailures();
        EXPECT_EQ(notices.Texts(), std::vector<std::string>{message});
    }
    // A data chunk longer than the file fails before its storage is asked for.
    ScopedScriptedNotices notices;
    // Sample storage is refused here, so asking for it would show "Memory allocation error".
    // Getting the reading error instead proves that the declared size was held against the file
    // first, and that a false size can't cause a request for nearly 4 GiB.
    FailAllocations(AllocationSite::WaveSamples);
    EXPECT_EQ(Load(Riff("WAVE", Fmt(1, 1, 11025, 8) + Chunk("data", kSamples, 0xFFFFFFF0))),
              nullptr);
    ResetAllocationFailures();
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Error reading file"});
}

TEST(WaveReader, FilesLoadLikeMemoryAndOnlyRegularFilesOpen) {
    ScratchFolder folder;
    ScopedScriptedNotices notices;
    const Bytes bytes = Riff("WAVE", Fmt(1, 1, 11025, 8) + Chunk("data", kSamples));
    std::string path = (folder / "tmp.wav").string();
    WriteFileBytes(path, bytes);
    auto wave = LoadWave(path);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->fileName, path);
    EXPECT_EQ(SamplesOf(*wave), kSamples);
    EXPECT_EQ(wave->format.nSamplesPerSec, 11025u);

    // The chunk ends in five samples and a pad byte. Cutting three bytes leaves three samples
    // where the header declares five.
    WriteFileBytes(path, bytes.substr(0, bytes.size() - 3));
    EXPECT_EQ(LoadWave(path), nullptr);
    // The good load before this showed nothing, so the list holds just this one failure.
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Error reading file"});

    // The folder itself is the second path: it must be refused at opening, not later when reading.
    for (std::string bad : {(folder / "missing.wav").string(), folder.Path().string()}) {
        // The recorder lives for the whole test, so earlier messages are removed before each load.
        notices.Clear();
        EXPECT_EQ(LoadWave(bad), nullptr);
        EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Error opening file"}) << bad;
    }
}

TEST(WaveReader, FreeWaveReleasesAndAcceptsNone) {
    std::unique_ptr<WaveData> none;
    // An empty pointer is accepted, so callers need no check of their own.
    FreeWave(none);
    EXPECT_EQ(none, nullptr);
    ScopedScriptedNotices notices;
    auto wave = Load(Riff("WAVE", Fmt(1, 1, 11025, 8) + Chunk("data", kSamples)));
    FreeWave(wave);
    // The caller's own pointer is emptied, so it can't be used or freed again by mistake.
    EXPECT_EQ(wave, nullptr);
}

// A WAV file written by libsndfile, with the raw sample bytes given.
void WriteWithSndfile(const std::string& path, int format, int channels, int rate,
                      const Bytes& raw) {
    // Zeroed first, so the fields not set below don't reach libsndfile with stray values.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // libsndfile takes the container and the sample encoding combined in one number.
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT leaves only this helper. The calling test goes on and then fails at its own
    // load.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Raw writing stores the bytes unconverted, so they can be compared one to one later. Their
    // count must be a whole number of frames: 4000 bytes are 1000 frames of 4.
    ASSERT_EQ(sf_write_raw(f, raw.data(), static_cast<sf_count_t>(raw.size())),
              static_cast<sf_count_t>(raw.size()));
    // The file is complete only once closed, so this must happen before it is loaded.
    sf_close(f);
}

TEST(WaveReader, ReadsWhatLibsndfileWrites) {
    ScratchFolder folder;
    ScopedScriptedNotices notices;
    struct Case {
        int format, channels, rate, bits;
        Bytes raw;
    };
    Bytes ramp;
    // 22051 bytes, an odd count, so the 8-bit file has an odd data size. Steps of 7 modulo 256
    // pass through all byte values: i = 37 gives 259, stored as 3.
    for (int i = 0; i < 11025 * 2 + 1; ++i)
        ramp += char(i * 7 & 0xFF);
    const Case cases[] = {
        {SF_FORMAT_PCM_U8, 1, 11025, 8, ramp},
        {SF_FORMAT_PCM_16, 2, 22050, 16, ramp.substr(0, 4000)},
    };
    for (const Case& c : cases) {
        std::string path = (folder / "written.wav").string();
        WriteWithSndfile(path, c.format, c.channels, c.rate, c.raw);
        auto wave = LoadWave(path);
        ASSERT_NE(wave, nullptr) << c.bits;
        EXPECT_EQ(wave->format.wFormatTag, 1);
        EXPECT_EQ(wave->format.nChannels, c.channels);
        EXPECT_EQ(wave->format.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
        // For the stereo case 2 x 16 / 8 = 4 bytes a frame, and 22050 x 4 = 88200 bytes a second.
        EXPECT_EQ(wave->format.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(wave->format.nAvgBytesPerSec,
                  static_cast<std::uint32_t>(c.rate * c.channels * c.bits / 8));
        EXPECT_EQ(wave->format.wBitsPerSample, c.bits);
        EXPECT_EQ(wave->dataSize, c.raw.size());
        // Compared as a truth value, so a mismatch doesn't print thousands of raw bytes.
        EXPECT_TRUE(SamplesOf(*wave) == c.raw) << c.bits;
    }
    EXPECT_TRUE(notices.shown.empty());
}

}  // namespace
}  // namespace tunelark
