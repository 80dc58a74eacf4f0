// tunelark-convert, run as a process on malformed WAV files and setup files:
// each gets the program's own message on standard error, the process ends by
// itself (no signal) with the status the outcome calls for, and an output file
// is replaced only by a complete new one.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/riff_bytes.h"
#include "support/scratch_folder.h"
#include "support/unprivileged_child.h"
#include "support/wav_fixture.h"

namespace tunelark {
namespace {

using testing::ReadFileBytes;
using testing::ScratchFolder;
using testing::WriteFileBytes;
using Bytes = std::string;

const std::string kConverter = std::string(TUNELARK_BINARY_DIR) + "/cli/tunelark-convert";
// An earlier MIDI file the user keeps (only its first bytes are those of one).
const Bytes kEarlierMidi = "MThd: an earlier tmp.mid the user keeps";

// What one run left behind: how it ended, its exit status and its messages. Tests compare the
// lines as a whole list, so an extra, lacking or reordered message fails them.
struct RunResult {
    bool exited = false;  // false: ended by a signal
    int status = -1;
    std::vector<std::string> lines;  // standard error, line by line
};

// Takes args by value because the program's path is put in front of them before the run; callers
// pass the converter's own arguments alone.
RunResult RunConverter(const std::string& folder, std::vector<std::string> args) {
    args.insert(args.begin(), kConverter);
    const testing::ChildResult child = testing::RunChild(args, folder);
    RunResult r;
    // Both conditions are needed: a run counts as ended by itself when no signal is reported and
    // the status is not negative.
    r.exited = child.signal == 0 && child.exitStatus >= 0;
    r.status = child.exitStatus;
    std::size_t start = 0;
    // Splits on newlines without making an empty entry after the last one: "a\nb\n" gives two
    // lines, and empty error output gives an empty list. A blank line in the middle is kept as an
    // empty string.
    while (start < child.err.size()) {
        std::size_t end = child.err.find('\n', start);
        // A last line without a newline is still kept; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = child.err.size();
        r.lines.push_back(child.err.substr(start, end - start));
        start = end + 1;
    }
    return r;
}

using testing::Chunk;
using testing::Le16;
using testing::Le32;

// Wraps body in a RIFF header. The size field counts the four bytes of form plus body, so an empty
// body gives 4; passing size writes a false length while the content stays as it is. Four bytes
// are read from form, so it must hold at least that many.
Bytes Riff(const Bytes& body, std::optional<std::uint32_t> size = {}, const char* form = "WAVE") {
    Bytes content = Bytes(form, 4) + body;
    return Bytes("RIFF", 4) + Le32(size.value_or(static_cast<std::uint32_t>(content.size()))) +
           content;
}
// Builds a format chunk whose block size and byte rate follow from the arguments: 8-bit stereo
// gives 2 bytes a frame and 22050 bytes a second. The division is on integers, so 4-bit mono gives
// 0 for both.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::size_t length = 16) {
    const std::uint32_t rate = 11025;
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    Bytes f =
        Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
    // The fields fill 16 bytes, with the bits per sample in the last two. A length of 14 cuts off
    // just that field, and the converter is then expected to report 0-bit samples.
    return Chunk("fmt ", f.substr(0, length));
}
// One second of 440 Hz, 8-bit mono at 11025 Hz: notes for the start settings.
Bytes Tone() {
    const std::vector<std::uint8_t> s = testing::Melody({{57, 11025}}, 11025);
    return Bytes(s.begin(), s.end());
}
Bytes RandomBytes(std::size_t n) {
    // The seed is fixed, so each run of the test gets the same bytes and the expected message
    // cannot change from run to run.
    std::mt19937 pick(8);
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b += static_cast<char>(pick() & 0xFF);
    return b;
}

// GoogleTest builds a new fixture for each test, so no test sees files left by another. Within one
// test the rows share these paths and overwrite the same input file.
class ConvertBadInput : public ::testing::Test {
  protected:
    // Must stay above the three paths below: members are initialised in the order they are
    // declared, and the paths are built from this folder.
    ScratchFolder folder;
    std::string wav = (folder / "in.wav").string();
    std::string mid = (folder / "tmp.mid").string();
    std::string set = (folder / "song.SET").string();
    // The converter's outputs go to a folder of their own, apart from its files.
    ScratchFolder outputFolder;
    // Depends on outputFolder, so it has to be declared after it.
    std::string outputs = outputFolder.Path().string();
    void SetUp() override { WriteFileBytes(mid, kEarlierMidi); }
};

TEST_F(ConvertBadInput, MalformedWavesGetTheReaderMessageAndLeaveTheOutput) {
    // PCM (tag 1), mono, 8 bits is the format the analysis accepts, so rows using it fail for
    // their other parts and not for the format.
    const Bytes fmt8 = Fmt(1, 1, 8);
    const Bytes data = Chunk("data", Tone());
    struct Case {
        const char* what;
        Bytes file;
        const char* message;  // the reader's notice, before "Can't open the tmp file"
        std::string why;      // the explanation after it, after "tunelark-convert: FILE: "
    };
    const std::string noRiff = "is not a WAV file: it has no RIFF chunk of form \"WAVE\"";
    const std::string noFmt = "has no \"fmt \" chunk";
    const std::string noData = "has no \"data\" chunk after its \"fmt \" chunk";
    const std::string toTheEnd =
        "; --any-format, or the file given as standard input (-), reads the sound to its end";
    // Some numbers behind the rows: the truncated header keeps 30 bytes, which are 12 of RIFF
    // header, 8 of chunk header and 10 of the 16 format bytes. The 11026 bytes held after the data
    // header are the 11025 samples of the tone and the pad byte that makes the chunk even. With
    // the junk chunk claiming 0xFFFFFFFF bytes, the real data chunk lies inside its claimed length
    // and is not found. Literals with zero bytes are given a length, since they would otherwise
    // end at the first zero.
    const Case cases[] = {
        {"not RIFF", Bytes("MThd\0\0\0\x06", 8) + fmt8 + data, "Error descending file", noRiff},
        {"not WAVE", Riff(fmt8 + data, {}, "AVI "), "Error descending file", noRiff},
        {"no fmt", Riff(data), "Error descending file", noFmt},
        {"short fmt", Riff(Bytes("fmt ", 4) + Le32(16) + Bytes("\x01\x00\x01", 3)),
         "Error reading file", "ends inside its \"fmt \" chunk, before the format is complete"},
        {"format tag 2", Riff(Fmt(2, 1, 4) + data), "Error int file structure",
         "is not PCM (format tag 2); --any-format reads it if libsndfile knows its encoding"},
        {"format tag 3", Riff(Fmt(3, 1, 32) + data), "Error int file structure",
         "is not PCM (format tag 3); --any-format reads it if libsndfile knows its encoding"},
        {"data before fmt", Riff(data + fmt8), "Error descending file", noData},
        {"data past the end", Riff(fmt8 + Chunk("data", Tone(), 20000)), "Error reading file",
         "its \"data\" chunk declares 20000 bytes, but the file holds 11026 after it" + toTheEnd},
        {"data size 0", Riff(fmt8 + Chunk("data", "")), "Memory locking error",
         "its \"data\" chunk declares no length (0), as programs writing to a pipe leave it" +
             toTheEnd},
        {"size 0", "", "Error descending file", noRiff},
        {"truncated header", Riff(fmt8 + data).substr(0, 30), "Error reading file",
         "ends inside its \"fmt \" chunk, before the format is complete"},
        {"random bytes", RandomBytes(4096), "Error descending file", noRiff},
        {"RIFF size 0xFFFFFFFF, no data", Riff(fmt8, 0xFFFFFFFF), "Error descending file", noData},
        {"every size 0xFFFFFFFF", Riff(fmt8 + Chunk("junk", "xx", 0xFFFFFFFF) + data, 0xFFFFFFFF),
         "Error descending file", noData},
        {"missing file", "", "Error opening file", "cannot be opened (No such file or directory)"},
    };
    for (const Case& c : cases) {
        // The row is picked by its label, so the two texts must stay equal. The wave of the row
        // before is still on disk and has to go; writing this row's empty content instead would
        // test an empty file, which has another message.
        if (std::string(c.what) == "missing file") {
            std::filesystem::remove(wav);
        } else {
            WriteFileBytes(wav, c.file);
        }
        RunResult r = RunConverter(outputs, {wav, mid});
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        // Three lines in this order: the notice, the explanation with the path, and the closing
        // line that follows when the reader fails.
        EXPECT_EQ(r.lines,
                  (std::vector<std::string>{c.message, "tunelark-convert: " + wav + ": " + c.why,
                                            "Can't open the tmp file"}))
            << c.what;
        // The earlier file is written once, in SetUp, and not restored between rows, so a row that
        // damages it makes the later rows fail too.
        EXPECT_EQ(ReadFileBytes(mid), kEarlierMidi) << c.what;
    }
}

// These files can be read as RIFF, but their format or their sound is of no use to the analysis.
// The closing line about the tmp file is therefore not expected, and two lines remain.
TEST_F(ConvertBadInput, WavesTheAnalysisCannotUseSayWhy) {
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
        std::string why;
    };
    auto format = [](int bits, int channels) {
        return "holds " + std::to_string(bits) + "-bit samples, " + std::to_string(channels) +
               " channel(s); the analysis reads 8-bit mono, and --any-format converts other "
               "sounds to it";
    };
    // The silence row has an accepted format and fails only after the analysis: 0x80 is the middle
    // of unsigned 8-bit samples, so 11025 of them make one flat second. No setup is passed, so the
    // 36 to 80 and 20 % in its message are the start settings that StartSetup also writes.
    const Case cases[] = {
        {"stereo", Riff(Fmt(1, 2, 8) + Chunk("data", Tone())), "Unsuitable wave format",
         format(8, 2)},
        {"16 bits", Riff(Fmt(1, 1, 16) + Chunk("data", Tone())), "Unsuitable wave format",
         format(16, 1)},
        {"fmt of 14 bytes", Riff(Fmt(1, 1, 8, 14) + Chunk("data", Tone())),
         "Unsuitable wave format", format(0, 1)},
        {"silence", Riff(Fmt(1, 1, 8) + Chunk("data", Bytes(11025, '\x80'))),
         "Silence or Chaos ???",
         "no note stood out: the sound is silent, or no note of 36 to 80 passed the filter of "
         "20 %"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(wav, c.file);
        RunResult r = RunConverter(outputs, {wav, mid});
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.lines,
                  (std::vector<std::string>{c.message, "tunelark-convert: " + wav + ": " + c.why}))
            << c.what;
        EXPECT_EQ(ReadFileBytes(mid), kEarlierMidi) << c.what;
    }
}

// Only the outer size is false here; the data chunk declares its true length. The converter is
// expected to go by the chunk and succeed without a message, whereas a data chunk that claims too
// much is refused.
TEST_F(ConvertBadInput, RiffSizeBeyondTheFileStillReadsTheSound) {
    WriteFileBytes(wav, Riff(Fmt(1, 1, 8) + Chunk("data", Tone()), 0xFFFFFFFF));
    RunResult r = RunConverter(outputs, {wav, mid});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(ReadFileBytes(mid).substr(0, 4), "MThd");
}

// The start settings as a setup file holds them.
Bytes StartSetup() {
    // Three tables of 16 two-byte values: from, to and program. Channel one takes notes 36 to 80
    // with program 0, and the other fifteen hold 0xFFFF, which means off. Each table is 2 + 30 =
    // 32 bytes, 96 in all.
    Bytes b =
        Le16(36) + Bytes(30, '\xFF') + Le16(80) + Bytes(30, '\xFF') + Le16(0) + Bytes(30, '\xFF');
    // Filter, sustain, time base and tempo follow at offsets 96, 98, 100 and 102, which makes 104
    // bytes. The rows that cut at 96 and append a byte rely on the filter coming first.
    return b + Le16(20) + Le16(3) + Le16(480) + Le16(240);
}

// A setup file that loads whole converts; one that cannot be opened or read
// whole says so and converts nothing, leaving the output alone.
void ExpectOutcome(const RunResult& r, int status, const std::vector<std::string>& lines,
                   const std::string& output, const std::string& what) {
    EXPECT_TRUE(r.exited) << what;
    EXPECT_EQ(r.status, status) << what;
    EXPECT_EQ(r.lines, lines) << what;
    if (status == 0) {
        EXPECT_EQ(output.substr(0, 4), "MThd") << what;
    } else {
        // After a failure the output must equal the earlier file byte for byte, not just look like
        // a MIDI file.
        EXPECT_EQ(output, kEarlierMidi) << what;
    }
}

TEST_F(ConvertBadInput, SetupFilesOfEveryShape) {
    // One good wave serves all rows, so the outcome depends on the setup file alone.
    WriteFileBytes(wav, Riff(Fmt(1, 1, 8) + Chunk("data", Tone())));
    const std::string folderPath = folder.Path().string();
    const std::string missing = (folder / "missing.SET").string();
    struct Case {
        const char* what;
        std::optional<Bytes> content;  // nothing: the path names no file of ours
        std::string path;
        int status;
        std::vector<std::string> lines;
    };
    const std::string setLine = "tunelark-convert: " + set + ": holds ";
    auto shortFile = [&](int bytes) {
        return setLine + std::to_string(bytes) +
               " bytes, and a setup file has 104: nothing is converted";
    };
    // The lengths lie around the limits: 96 ends before the filter, 97 inside it, 103 is one byte
    // short, 104 is whole, and the extra 96 bytes of the 200 are ignored. The byte 0x96 is 150,
    // low byte first. In a file of 97 bytes it must still give the read error, so the length is
    // judged before the values; with seven zeros added the file is whole (96 + 1 + 7 = 104) and
    // the filter itself is refused.
    const Case cases[] = {
        {"0 bytes", "", set, 1, {"Read Error", shortFile(0)}},
        {"96 bytes", StartSetup().substr(0, 96), set, 1, {"Read Error", shortFile(96)}},
        {"97 bytes", StartSetup().substr(0, 97), set, 1, {"Read Error", shortFile(97)}},
        {"97 bytes making the filter 150",
         StartSetup().substr(0, 96) + "\x96",
         set,
         1,
         {"Read Error", shortFile(97)}},
        {"103 bytes", StartSetup().substr(0, 103), set, 1, {"Read Error", shortFile(103)}},
        {"104 bytes", StartSetup(), set, 0, {}},
        {"200 bytes", StartSetup() + RandomBytes(96), set, 0, {}},
        {"104 bytes making the filter 150",
         StartSetup().substr(0, 96) + "\x96" + Bytes(7, '\0'),
         set,
         1,
         {"The filter of the setup (150 %) cannot be used: it must lie between 0 and 99 %"}},
        {"a directory",
         std::nullopt,
         folderPath,
         1,
         {folderPath, "tunelark-convert: " + folderPath +
                          ": is a folder, not a setup file: nothing is converted"}},
        {"a missing file",
         std::nullopt,
         missing,
         1,
         {missing, "tunelark-convert: " + missing +
                       ": the setup file cannot be opened (No such file or directory), so "
                       "nothing is converted"}},
    };
    for (const Case& c : cases) {
        // An empty string still counts as content, so the row of 0 bytes writes an empty file.
        // Rows with nullopt write nothing, which leaves the folder a folder and the absent path
        // absent.
        if (c.content) WriteFileBytes(c.path, *c.content);
        // Rows with status 0 replace the output, so the earlier file is put back before each run
        // for the next failing row to be compared with.
        WriteFileBytes(mid, kEarlierMidi);
        RunResult r = RunConverter(outputs, {"--setup", c.path, wav, mid});
        ExpectOutcome(r, c.status, c.lines, ReadFileBytes(mid), c.what);
    }
}

TEST_F(ConvertBadInput, UnreadableSetupFileShowsItsPath) {
    WriteFileBytes(wav, Riff(Fmt(1, 1, 8) + Chunk("data", Tone())));
    // The content is a valid setup, so the permissions are the one reason left for the run to
    // fail.
    WriteFileBytes(set, StartSetup());
    ::chmod(set.c_str(), 0);
    // The child that drops its rights must reach the folder and its files.
    ::chmod(folder.Path().c_str(), 0777);
    ::chmod(outputs.c_str(), 0777);
    ::chmod(wav.c_str(), 0644);
    // Permission bits do not stop a privileged user such as root, so the run needs a process
    // without those rights. The checks are folded into one returned bool because a failed
    // expectation recorded in a child process would not reach this one.
    EXPECT_TRUE(testing::RunUnprivileged([&] {
        RunResult r = RunConverter(outputs, {"--setup", set, wav, mid});
        return r.exited && r.status == 1 &&
               r.lines == std::vector<std::string>{
                              set, "tunelark-convert: " + set +
                                       ": the setup file cannot be opened (Permission denied), "
                                       "so nothing is converted"};
    }));
    // Checked back in the test's own process, once the unprivileged run is over.
    EXPECT_EQ(ReadFileBytes(mid), kEarlierMidi);
}

}  // namespace
}  // namespace tunelark
