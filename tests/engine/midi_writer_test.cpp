/*
 * Checks the Standard MIDI File that WriteMidiFile makes from per-channel track buffers, both byte
 * by byte and as notes read back with ReadWithMido. Tests fill the buffers through
 * AppendTrackEvent, flag channels in used, write into a scratch folder and split the result with
 * Chunks. The used flags, not the buffer contents, decide how many tracks come out. A call that
 * returns 1 releases the buffers, so a test must copy or measure them first; one that returns 0
 * keeps them, so the same data can be written again.
 */
#include "engine/midi/midi_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/midi/midi_timing.h"
#include "support/mido_reader.h"
#include "support/scratch_folder.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using ::testing::ElementsAre;
using testing::ReadWithMido;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// Chars become values from 0 to 255 here, so bytes from 0x80 up compare equal to the unsigned
// literals in the tests.
Bytes ReadBytes(const std::string& path) {
    const std::string bytes = testing::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    testing::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

struct ChunkView {
    std::string type;
    Bytes body;
};

// Walks the chunks by their length fields; fails when a length does not end
// exactly at the next chunk or at the end of the file.
std::vector<ChunkView> Chunks(const Bytes& file) {
    std::vector<ChunkView> chunks;
    std::size_t at = 0;
    while (at + 8 <= file.size()) {
        // Chunk lengths are big-endian. The first byte is widened to unsigned 32 bits, so that a
        // value from 0x80 up is not shifted into the sign bit of an int.
        const std::uint32_t length = std::uint32_t{file[at + 4]} << 24 | file[at + 5] << 16 |
                                     file[at + 6] << 8 | file[at + 7];
        // ASSERT needs a void function, so this only records the failure; the break below keeps
        // the copies from running past the end of the file.
        EXPECT_LE(at + 8 + length, file.size()) << "chunk at " << at;
        if (at + 8 + length > file.size()) break;
        chunks.push_back({std::string(file.begin() + at, file.begin() + at + 4),
                          Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)});
        // Steps over type and length (8 bytes) as well as the body: in the 60-byte file the walk
        // goes from 0 to 14 (body 6) to 60 (body 38).
        at += 8 + length;
    }
    // Also catches a tail of 1 to 7 bytes, which is too short for the loop to look at.
    EXPECT_EQ(at, file.size());
    return chunks;
}

// Text event at delta 0 that opens a channel's track. The length 0x0B covers nine characters of
// text and two digits, so the event takes 15 bytes; channel 5 ends in '0', '5'.
Bytes NameEvent(int channel) {
    Bytes e = {0x00, 0xFF, 0x01, 0x0B, 'T', 'u', 'n', 'e', 'l', 'a', 'r', 'k', '.'};
    e.push_back(static_cast<std::uint8_t>('0' + channel / 10));
    e.push_back(static_cast<std::uint8_t>('0' + channel % 10));
    return e;
}

class MidiWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ResetTrackBuffers(tracks), 1); }

    // Program change, then a note of key 60 from tick 0 to 480 on the channel.
    void AddNote(int channel) {
        // One call adds 12 bytes: 3 for the program change, 4 for the note-on and 5 for the
        // note-off, whose delta of 480 needs two bytes (3 x 128 + 96, so 0x83 0x60).
        const std::uint8_t program[] = {0}, on[] = {0x3C, 0x64}, off[] = {0x3C, 0x00};
        ASSERT_EQ(AppendTrackEvent(0, 0xC0, channel, program, 1, tracks), 1);
        ASSERT_EQ(AppendTrackEvent(0, 0x90, channel, on, 2, tracks), 1);
        ASSERT_EQ(AppendTrackEvent(480, 0x80, channel, off, 2, tracks), 1);
        used[channel] = 1;
    }
    // Returns a copy, since the block itself is gone after a successful write.
    Bytes Buffer(int channel) const {
        return {tracks[channel].block.get(), tracks[channel].block.get() + tracks[channel].length};
    }

    ScopedScriptedNotices notices;
    ScratchFolder dir;
    // Built from dir, which must therefore stay declared before it.
    std::string path = (dir / "tmp.mid").string();
    // The defaults give 480 ticks a quarter (0x01E0) and 240 quarters a minute (0x03D090
    // microseconds each); the expected bytes rest on both.
    AnalysisSettings settings;
    TrackBuffers tracks;
    std::array<std::int16_t, kChannelCount> used{};
};

TEST_F(MidiWriterTest, OneChannelGivesTheSixtyByteFormat0File) {
    AddNote(0);
    ASSERT_EQ(WriteMidiFile(path, tracks, used, settings), 1);
    // The track length 0x26 is 38: tempo 7, name 15, program 3, note-on 4, note-off 5, end of
    // track 4. With 14 bytes of MThd and 8 of MTrk type and length that makes 60.
    Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0,    6, 0,    0,    0, 1,    0x01, 0xE0, 0x4D,
                      0x54, 0x72, 0x6B, 0,    0, 0, 0x26, 0, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90};
    const Bytes name = NameEvent(0);
    expected.insert(expected.end(), name.begin(), name.end());
    expected.insert(expected.end(), {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80,
                                     0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(ReadBytes(path).size(), 60u);
    for (const TrackBuffer& t : tracks)
        EXPECT_EQ(t.block, nullptr);  // released
    EXPECT_TRUE(notices.events.empty());
    EXPECT_THAT(dir.Names(), ElementsAre("tmp.mid"));  // no temporary left beside it

    const testing::MidoReading mido = ReadWithMido(path);
    ASSERT_TRUE(mido.readable) << mido.output;
    EXPECT_EQ(mido.type, 0);
    EXPECT_EQ(mido.tempo, 250000);
    ASSERT_EQ(mido.notes.size(), 1u);
    EXPECT_EQ(mido.notes[0].key, 60);
    EXPECT_DOUBLE_EQ(mido.notes[0].start, 0.0);
    // 480 ticks are one quarter, which lasts 250000 microseconds.
    EXPECT_DOUBLE_EQ(mido.notes[0].end, 0.25);
}

TEST_F(MidiWriterTest, TheBytesAreTheFileWrittenAndKeepTheBuffers) {
    for (const std::set<int>& noted : {std::set<int>{0}, std::set<int>{2, 7}, std::set<int>{}}) {
        ASSERT_EQ(ResetTrackBuffers(tracks), 1);
        used = {};
        for (int ch : noted)
            AddNote(ch);
        const std::uint32_t length = tracks[noted.empty() ? 0 : *noted.begin()].length;
        const Bytes bytes = MidiFileBytes(tracks, used, settings);
        EXPECT_EQ(tracks[noted.empty() ? 0 : *noted.begin()].length, length);  // left as they were
        // Removes the file of the round before, so that the comparison cannot pass on stale bytes.
        std::filesystem::remove(path);
        // Has to follow MidiFileBytes, because writing releases the buffers that both read.
        ASSERT_EQ(WriteMidiFile(path, tracks, used, settings), 1);
        // Without a used channel no file exists, so ReadBytes must not be called and the bytes
        // must be empty.
        EXPECT_EQ(bytes, noted.empty() ? Bytes{} : ReadBytes(path));
    }
}

TEST_F(MidiWriterTest, TracksUpToTheHighestUsedChannelWithRightLengths) {
    struct Case {
        std::set<int> noted;        // channels with a note (and so used)
        std::set<int> programOnly;  // channels with only a program change
        int format;
        std::vector<int> chunkOfChannel;
    };
    // Only channels with a note raise the highest used channel. Noted 5 with programs on 0 and 3
    // gives tracks 0 to 5, of which 1, 2 and 4 hold no events; noted 0 with a program on 1 stays a
    // single track, and channel 1's program is left out.
    const std::vector<Case> cases = {
        {{0, 1, 2}, {}, 1, {0, 1, 2}},
        {{5}, {0, 3}, 1, {0, 1, 2, 3, 4, 5}},
        {{0}, {1}, 0, {0}},
        {{9, 15}, {}, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ResetTrackBuffers(tracks), 1);
        used = {};
        for (int ch : c.noted)
            AddNote(ch);
        for (int ch : c.programOnly) {
            const std::uint8_t program[] = {9};
            ASSERT_EQ(AppendTrackEvent(0, 0xC0, ch, program, 1, tracks), 1);
        }
        // Taken before the write, which releases the blocks.
        std::vector<Bytes> buffers;
        for (int ch = 0; ch < kChannelCount; ++ch)
            buffers.push_back(Buffer(ch));
        ASSERT_EQ(WriteMidiFile(path, tracks, used, settings), 1);

        const Bytes file = ReadBytes(path);
        const std::vector<ChunkView> chunks = Chunks(file);
        // Format 1 puts a track with the tempo and the contact text before the channels, so
        // channels 0 to 5 make seven tracks.
        const std::size_t trackCount = c.chunkOfChannel.size() + (c.format == 1 ? 1 : 0);
        ASSERT_EQ(chunks.size(), 1 + trackCount);
        EXPECT_EQ(chunks[0].type, "MThd");
        EXPECT_EQ(chunks[0].body, (Bytes{0, static_cast<std::uint8_t>(c.format), 0,
                                         static_cast<std::uint8_t>(trackCount), 0x01, 0xE0}));
        std::size_t first = 1;
        if (c.format == 1) {
            Bytes body = {0,
                          0xFF,
                          0x51,
                          3,
                          0x03,
                          0xD0,
                          0x90,
                          0,
                          0xFF,
                          0x01,
                          static_cast<std::uint8_t>(kMidiContactText.size())};
            body.insert(body.end(), kMidiContactText.begin(), kMidiContactText.end());
            body.insert(body.end(), {0, 0xFF, 0x2F, 0});
            EXPECT_EQ(chunks[1].body, body);
            first = 2;
        }
        for (int ch : c.chunkOfChannel) {
            const ChunkView& chunk = chunks[first + ch];
            EXPECT_EQ(chunk.type, "MTrk");
            // Format 0 has no separate tempo track, so the tempo event leads its only track.
            Bytes body = c.format == 0 ? Bytes{0, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90} : Bytes{};
            const Bytes name = NameEvent(ch);
            body.insert(body.end(), name.begin(), name.end());
            body.insert(body.end(), buffers[ch].begin(), buffers[ch].end());
            body.insert(body.end(), {0, 0xFF, 0x2F, 0});
            EXPECT_EQ(chunk.body, body) << "channel " << ch;
            // What remains is the name (15) and the end of track (4).
            if (buffers[ch].empty()) {
                EXPECT_EQ(chunk.body.size(), 19u);
            }
        }
        const testing::MidoReading mido = ReadWithMido(path);
        ASSERT_TRUE(mido.readable) << mido.output;
        EXPECT_EQ(mido.type, c.format);
        EXPECT_EQ(mido.notes.size(), c.noted.size());
        EXPECT_EQ(mido.tracks.back().name,
                  "Tunelark." + std::string(c.chunkOfChannel.back() < 10 ? "0" : "") +
                      std::to_string(c.chunkOfChannel.back()));
    }
}

TEST_F(MidiWriterTest, MillisecondModeWritesE728AndPlaysInRealTime) {
    settings.timeBase = 0;
    const std::uint8_t on[] = {57, 90}, off[] = {57, 0};
    ASSERT_EQ(AppendTrackEvent(249, 0x90, 0, on, 2, tracks), 1);
    ASSERT_EQ(AppendTrackEvent(1500, 0x80, 0, off, 2, tracks), 1);
    used[0] = 1;
    ASSERT_EQ(WriteMidiFile(path, tracks, used, settings), 1);
    const Bytes file = ReadBytes(path);
    ASSERT_GE(file.size(), 14u);
    // Bytes 12 and 13 are the time division. 0xE7 is -25, for 25 frames a second, and 0x28 is 40
    // ticks a frame: 1000 ticks a second, one a millisecond. So the note starts at 0.249 s and
    // ends 1500 ticks later at 1.749 s.
    EXPECT_EQ(file[12], 0xE7);
    EXPECT_EQ(file[13], 0x28);
    const testing::MidoReading mido = ReadWithMido(path);
    ASSERT_TRUE(mido.readable) << mido.output;
    ASSERT_EQ(mido.notes.size(), 1u);
    EXPECT_NEAR(mido.notes[0].start, 0.249, 1e-9);
    EXPECT_NEAR(mido.notes[0].end, 1.749, 1e-9);
}

TEST_F(MidiWriterTest, TempoOfTheFile) {
    struct Case {
        std::int16_t tempo;
        std::uint32_t usPerQuarter;
    };
    // The result is 60000000 / tempo, cut to a whole number: 999 gives 60060. A tempo of 3 would
    // give 20000000, above the 16777215 that three bytes hold, hence the floor of 4. As an
    // unsigned 16-bit number, -5 is 65531.
    const std::vector<Case> cases = {
        {240, 250000}, {120, 500000},          {60, 1000000}, {999, 60060}, {4, 15000000},
        {0, 100000},                            // windows of a tenth of a second: 600 a minute
        {1, 15000000},                          // 1 to 3 do not fit 24 bits: 4
        {3, 15000000}, {-5, 60000000 / 65531},  // taken as unsigned
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MicrosecondsPerQuarter(FileTempo(c.tempo)), c.usPerQuarter) << c.tempo;
        EXPECT_LE(c.usPerQuarter, 0xFFFFFFu);
    }
    settings.tempo = 0;
    AddNote(0);
    ASSERT_EQ(WriteMidiFile(path, tracks, used, settings), 1);
    const Bytes file = ReadBytes(path);
    // Bytes 22 to 28 come right after MThd (14) and the MTrk type and length (8). 0x0186A0 is
    // 100000 microseconds, the 600 beats a minute used for a tempo of 0.
    EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 29),
              (Bytes{0, 0xFF, 0x51, 3, 0x01, 0x86, 0xA0}));
}

TEST_F(MidiWriterTest, ABufferBeyond64KiBGoesWholeIntoItsTrack) {
    // A round adds 8 bytes, two events with a one-byte delta, so 8750 rounds reach exactly 70000,
    // more than a 16-bit length could hold. The key stays below 96 and so is a valid data byte.
    for (int i = 0; tracks[3].length < 70000; ++i) {
        const std::uint8_t on[] = {static_cast<std::uint8_t>(i % 96), 100};
        const std::uint8_t off[] = {on[0], 0};
        ASSERT_EQ(AppendTrackEvent(10, 0x90, 3, on, 2, tracks), 1);
        ASSERT_EQ(AppendTrackEvent(10, 0x80, 3, off, 2, tracks), 1);
    }
    used[3] = 1;
    const std::uint32_t length = tracks[3].length;
    ASSERT_EQ(WriteMidiFile(path, tracks, used, settings), 1);
    const std::vector<ChunkView> chunks = Chunks(ReadBytes(path));
    // MThd, the tempo track and channels 0 to 3, which makes channel 3 chunk 5.
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks[5].body.size(), 19 + length);
    const testing::MidoReading mido = ReadWithMido(path);
    ASSERT_TRUE(mido.readable) << mido.output;
    EXPECT_EQ(mido.notes.size(), length / 8);
}

TEST_F(MidiWriterTest, NoUsedChannelWritesNothingAndReleasesTheBuffers) {
    WriteBytes(path, {'o', 'l', 'd'});
    // The buffer of channel 0 is not empty, but its used flag stays 0, and that alone decides that
    // there is nothing to write.
    const std::uint8_t program[] = {0};
    ASSERT_EQ(AppendTrackEvent(0, 0xC0, 0, program, 1, tracks), 1);
    // Returns 1: having nothing to write is reported by a notice, not as a failure.
    EXPECT_EQ(WriteMidiFile(path, tracks, used, settings), 1);
    EXPECT_THAT(notices.Texts(), ElementsAre("There is no event in the MIDI tracks ! Sorry !"));
    EXPECT_EQ(notices.shown[0].caption, "");
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    for (const TrackBuffer& t : tracks)
        EXPECT_EQ(t.block, nullptr);
    // The buffers are already released at this point; the call still returns 1 and creates no
    // file.
    EXPECT_EQ(WriteMidiFile((dir / "new.mid").string(), tracks, used, settings), 1);
    EXPECT_THAT(dir.Names(), ElementsAre("tmp.mid"));
}

TEST_F(MidiWriterTest, AFileThatCannotBeCreatedIsAFileError) {
    AddNote(0);
    // The folder "missing" does not exist, so no file can be opened inside it.
    EXPECT_EQ(WriteMidiFile((dir / "missing/tmp.mid").string(), tracks, used, settings), 0);
    EXPECT_THAT(notices.Texts(), ElementsAre("File Error"));
    EXPECT_NE(tracks[0].block, nullptr);  // kept until the next reset
}

// The file size limit makes every write past it fail, as a full disk does.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write call fail
        // with an error instead, so this must come before the limit is lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Starting from the old values keeps the hard limit, so the destructor can raise the soft
        // one again without privileges.
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit before the handler returns, so that the low limit and the default action are
    // never in force together.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

TEST_F(MidiWriterTest, AFailedWriteKeepsTheEarlierFileAndLeavesNoPart) {
    const Bytes earlier(5000, 0x42);
    WriteBytes(path, earlier);
    for (int ch : {0, 1}) {
        // 250 calls fill a buffer to 3000 bytes. One track would fit under the limit of 4096; the
        // two together do not, so the write must fail.
        while (tracks[ch].length < 3000)
            AddNote(ch);
    }
    int result;
    {
        // The inner scope confines the limit to this one call; result is declared outside it so
        // that it can be checked afterwards.
        FileSizeLimit limit(4096);
        result = WriteMidiFile(path, tracks, used, settings);
    }
    EXPECT_EQ(result, 0);
    EXPECT_THAT(notices.Texts(), ElementsAre("File Error"));
    EXPECT_EQ(ReadBytes(path), earlier);
    EXPECT_THAT(dir.Names(), ElementsAre("tmp.mid"));
    // With room again the same buffers give the whole file.
    notices.Clear();
    EXPECT_EQ(WriteMidiFile(path, tracks, used, settings), 1);
    EXPECT_TRUE(ReadWithMido(path).readable);
    EXPECT_TRUE(notices.events.empty());
}

}  // namespace
}  // namespace tunelark
