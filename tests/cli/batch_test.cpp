// tunelark-convert --out-dir as a process: many inputs, one folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/mido_reader.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "support/terminal_child.h"
#include "support/wav_fixture.h"

namespace tunelark {
namespace {

using testing::ChildResult;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Runs the converter as a child process over several inputs and judges it by exit status, stderr
// and the files in the output folder. The yardstick for a batch is the single-file form: each file
// must have the bytes that a run on its input alone gives. Other tests interrupt a batch with
// signals and check that earlier files survive and nothing partial is left. The fixture keeps
// inputs, results and logs in separate folders, so a listing of the output folder shows just what
// the converter left there.
const std::string kConverter = TUNELARK_BINARY_DIR "/cli/tunelark-convert";
// In samples: 2756 at 11025 Hz are just under a quarter of a second.
constexpr std::uint64_t kWindow = 2756;

// Makes the inputs and runs the converter for the tests below. googletest builds a new fixture for
// each test, so each one starts with new folders.
class BatchTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Wav(const std::string& name, const std::vector<std::uint8_t>& data,
                    std::uint32_t rate = 11025, std::uint16_t bits = 8) const {
        // Names such as "sub/a.wav" need their folder first; an existing folder is no error here.
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        testing::WriteFileBytes(Path(name), testing::WavBytes(data, rate, bits));
        return Path(name);
    }
    // The same sound as a stereo 16-bit FLAC, written by libsndfile.
    std::string Flac(const std::string& name, const std::vector<std::uint8_t>& data) const {
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(Path(name).c_str(), SFM_WRITE, &info);
        std::vector<short> frames;
        for (std::uint8_t b : data) {
            // Each byte becomes a whole 8-bit step, 0 to -32768 and 255 to 32512, and both
            // channels are equal. Mixing and rounding in the reader therefore give back the very
            // same byte.
            frames.push_back(static_cast<short>((b - 128) * 256));
            frames.push_back(static_cast<short>((b - 128) * 256));
        }
        // The count is in frames, one for each byte of data, although frames holds two shorts for
        // each.
        sf_writef_short(f, frames.data(), static_cast<sf_count_t>(data.size()));
        sf_close(f);
        return Path(name);
    }
    // Takes the arguments without the program name, puts the converter in front and returns its
    // exit status and output once it has ended.
    ChildResult Convert(std::vector<std::string> args) const {
        args.insert(args.begin(), kConverter);
        return testing::RunChild(args, logs.Path().string());
    }
    // Two notes of 11024 samples each, about a second, with a rest of half that length between
    // them; -1 stands for the rest.
    static std::vector<std::uint8_t> Melody(int first, int second) {
        return testing::Melody({{first, 4 * kWindow}, {-1, 2 * kWindow}, {second, 4 * kWindow}},
                               11025);
    }

    testing::ScratchFolder dir, out, logs;
};

TEST_F(BatchTest, ConvertsEveryInputItCanAndNamesTheOthers) {
    const std::string a = Wav("a.wav", Melody(57, 69));
    const std::string b = Wav("b.wav", Melody(60, 64));
    const std::string sameName = Wav("sub/a.wav", Melody(62, 65));
    const std::string sixteen = Wav("sixteen.wav", Melody(57, 69), 11025, 16);
    const std::string missing = Path("missing.wav");
    // A file from an earlier run is already there under b's name, so the comparison below also
    // shows that it is replaced.
    testing::WriteFileBytes(out / "b.mid", "MThd, earlier");

    const ChildResult r =
        Convert({"--out-dir", out.Path().string(), a, sixteen, b, missing, sameName});
    // One failed input is enough for exit status 1, though the others are still converted.
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(out.Names(), UnorderedElementsAre("a.mid", "b.mid", "a-2.mid"));
    // Each file is the one the single-file form writes.
    for (const auto& [input, name] : std::vector<std::pair<std::string, std::string>>{
             {a, "a.mid"}, {b, "b.mid"}, {sameName, "a-2.mid"}}) {
        // single.mid is written anew for each input, so it is compared before the next round
        // replaces it.
        ASSERT_EQ(Convert({input, Path("single.mid")}).exitStatus, 0);
        EXPECT_EQ(testing::ReadFileBytes(out / name), testing::ReadFileBytes(Path("single.mid")))
            << name;
    }
    // Notices keep the command line's words after the input's name; lines of
    // files converted side by side come in any order, the summary last.
    std::vector<std::string> lines;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);)
        lines.push_back(line);
    // The two iterators below step back from the end, which needs at least two lines.
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> summary(lines.end() - 2, lines.end());
    EXPECT_EQ(summary[0], "tunelark-convert: 3 of 5 files converted into " + out.Path().string());
    // Failed inputs are listed in the order of the command line, not in the order in which they
    // failed.
    EXPECT_EQ(summary[1], "tunelark-convert: failed: " + sixteen + ", " + missing);
    lines.resize(lines.size() - 2);
    EXPECT_THAT(lines, UnorderedElementsAre(
                           sameName + ": written as a-2.mid, since an earlier input is also "
                                      "named a",
                           sixteen + ": Unsuitable wave format",
                           sixteen + ": holds 16-bit samples, 1 channel(s); the analysis reads "
                                     "8-bit mono, and --any-format converts other sounds to it",
                           missing + ": Error opening file",
                           missing + ": cannot be opened (No such file or directory)",
                           missing + ": Can't open the tmp file"));
    // stderr is not a terminal here, so no progress line may appear in it.
    EXPECT_THAT(r.err, Not(HasSubstr("\r")));
}

TEST_F(BatchTest, EveryFileConvertedIsExitZeroAndTheFolderIsMade) {
    const std::string wav = Wav("one.wav", Melody(57, 69));
    const std::string flac = Flac("two.flac", Melody(57, 69));
    // Neither of the two levels exists yet, so the converter has to make both.
    const std::string folder = (out / "new" / "folder").string();
    const ChildResult r = Convert({"--any-format", "--out-dir=" + folder, wav, flac});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // An exact comparison, so a notice for either file would fail the test.
    EXPECT_EQ(r.err, "tunelark-convert: 2 of 2 files converted into " + folder + "\n");
    // 16-bit copies of 8-bit samples come back as the same bytes.
    EXPECT_EQ(testing::ReadFileBytes(folder + "/one.mid"),
              testing::ReadFileBytes(folder + "/two.mid"));
    const testing::MidoReading mido = testing::ReadWithMido(folder + "/two.mid");
    ASSERT_TRUE(mido.readable) << mido.output;
    EXPECT_FALSE(mido.notes.empty());
}

TEST_F(BatchTest, TheRefinedAnalysisGivesEachFileItsSingleFileConversion) {
    // Tones of an eighth of a second, which the two analyses write apart.
    std::vector<testing::Tone> quick;
    for (int i = 0; i < 8; ++i)
        quick.push_back({i % 2 ? 60 : 64, 1378});
    quick.push_back({-1, 11025});
    const std::string a = Wav("a.wav", testing::Melody(quick, 11025));
    const std::string b = Wav("b.wav", Melody(60, 64));
    const std::string c = Flac("c.flac", testing::Melody(quick, 11025));
    struct Case {
        std::vector<std::string> options;
        bool anyFormat;
    };
    // The rows also cover both spellings of the option, with a space and with an equals sign. The
    // FLAC joins only in the second, since reading it takes --any-format.
    const std::vector<Case> cases = {
        {{"--analysis", "refined"}, false},
        {{"--analysis=refined", "--any-format"}, true},
    };
    for (const auto& [options, anyFormat] : cases) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::pair<std::string, std::string>> files = {{a, "a.mid"}, {b, "b.mid"}};
        if (anyFormat) files.push_back({c, "c.mid"});
        // Each row gets its own folder, so files from the first cannot stand in for missing ones
        // in the second.
        const std::string folder = (out / (anyFormat ? "any" : "wav")).string();
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--out-dir", folder});
        for (const auto& file : files)
            args.push_back(file.first);
        const ChildResult r = Convert(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        for (const auto& [input, name] : files) {
            std::vector<std::string> single = options;
            single.insert(single.end(), {input, Path("single.mid")});
            ASSERT_EQ(Convert(single).exitStatus, 0) << name;
            EXPECT_EQ(testing::ReadFileBytes(folder + "/" + name),
                      testing::ReadFileBytes(Path("single.mid")))
                << name;
        }
        ASSERT_EQ(Convert({a, Path("classic.mid")}).exitStatus, 0);
        // Without this, a batch that ignored the option could pass whenever the single-file form
        // ignored it too.
        EXPECT_NE(testing::ReadFileBytes(folder + "/a.mid"),
                  testing::ReadFileBytes(Path("classic.mid")));
        // The FLAC holds the same samples as a.wav.
        if (anyFormat) {
            EXPECT_EQ(testing::ReadFileBytes(folder + "/c.mid"),
                      testing::ReadFileBytes(folder + "/a.mid"));
        }
    }
}

TEST_F(BatchTest, AWrongBatchCommandLineIsAUsageError) {
    // In order: no input, an option without its value, an empty folder name, an unknown analysis,
    // and --analysis at the end without a value. a.wav does not exist yet, so status 2 comes from
    // the arguments and not from reading a file.
    const std::vector<std::vector<std::string>> cases = {
        {"--out-dir", out.Path().string()},
        {Path("a.wav"), "--out-dir"},
        {"--out-dir=", Path("a.wav")},
        {"--analysis", "fine", "--out-dir", out.Path().string(), Path("a.wav")},
        {"--out-dir", out.Path().string(), Path("a.wav"), "--analysis"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ChildResult r = Convert(args);
        EXPECT_EQ(r.exitStatus, 2) << ::testing::PrintToString(args);
        EXPECT_THAT(r.err, HasSubstr("usage: tunelark-convert"));
    }
    // A folder that cannot be made.
    testing::WriteFileBytes(out / "file", "x");
    const ChildResult r =
        Convert({"--out-dir", (out / "file").string(), Wav("a.wav", Melody(57, 69))});
    // The command line itself is right, so this is a failure with status 1 and not a usage error
    // with 2. A plain file stands where the folder should be.
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_THAT(r.err, HasSubstr("tunelark-convert: cannot make the folder"));
}

TEST_F(BatchTest, OutputNamesUpToTheFolderLimitAreWrittenALongerOneIsRefused) {
    // Two inputs of the same 251-byte name: the first is written as the
    // 255-byte NAME.mid, the second would be NAME-2.mid, 257 bytes.
    const std::string name(251, 'n');
    const std::string first = Wav(name + ".wav", Melody(57, 69));
    const std::string second = Wav("sub/" + name + ".wav", Melody(60, 64));
    const ChildResult r = Convert({"--out-dir", out.Path().string(), first, second});
    EXPECT_EQ(r.exitStatus, 1);
    // The refused file must leave nothing behind, not even under another name, and must not harm
    // the first one.
    EXPECT_THAT(out.Names(), UnorderedElementsAre(name + ".mid"));
    EXPECT_TRUE(testing::ReadWithMido((out / (name + ".mid")).string()).readable);
    EXPECT_THAT(r.err, HasSubstr(second + ": Cannot write into the folder " + out.Path().string() +
                                 ": File name too long\n"));
}

TEST_F(BatchTest, CtrlCStopsTheBatchAndWritesNothingHalfDone) {
    // The straightforward measuring on two threads: minutes of work, stopped
    // within a second; two files run, two wait.
    testing::ScopedEnv slow("TUNELARK_MEASUREMENT", "reference");
    // The child inherits both variables, so they have to be set before it is started.
    testing::ScopedEnv threads("TUNELARK_THREADS", "2");
    std::vector<std::string> args = {kConverter, "--out-dir", out.Path().string()};
    // 120 * 44100 = 5,292,000 samples for each file.
    const std::vector<std::uint8_t> sound = testing::Melody({{57, 120 * 44100}}, 44100);
    for (const char* name : {"w.wav", "x.wav", "y.wav", "z.wav"})
        args.push_back(Wav(name, sound, 44100));
    testing::WriteFileBytes(out / "x.mid", "MThd, earlier");
    testing::Child child(args, logs.Path().string());
    // Until the child has its own handler for SIGINT, the signal would simply kill it, and the
    // check for an ordinary exit below would fail.
    ASSERT_TRUE(child.WaitUntilCatching(SIGINT, std::chrono::seconds(10)));
    // Gives the two threads time to take up w.wav and x.wav, so that the signal finds two files
    // running and two waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child.Pid(), SIGINT);
    const ChildResult r = child.Wait();
    // No ending signal: the converter caught Ctrl-C, cleaned up and left through its own exit with
    // status 1.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_THAT(out.Names(), UnorderedElementsAre("x.mid"));
    // x.wav was being converted when the stop came, so its earlier result must still be whole.
    EXPECT_EQ(testing::ReadFileBytes(out / "x.mid"), "MThd, earlier");
    EXPECT_THAT(r.err, HasSubstr(Path("w.wav") + ": Stop the analysis ?\n"));
    EXPECT_THAT(r.err, HasSubstr(Path("x.wav") + ": Stop the analysis ?\n"));
    EXPECT_THAT(r.err, HasSubstr("tunelark-convert: 0 of 4 files converted into"));
    EXPECT_THAT(r.err, HasSubstr("tunelark-convert: stopped: " + Path("w.wav") + ", " +
                                 Path("x.wav") + "\n"));
    EXPECT_THAT(r.err, HasSubstr("tunelark-convert: not started after Ctrl-C: 2 files\n"));
}

TEST_F(BatchTest, ABatchEndedBySIGTERMOrSIGHUPLeavesNoFileBehind) {
    testing::ScopedEnv slow("TUNELARK_MEASUREMENT", "reference");
    testing::ScopedEnv threads("TUNELARK_THREADS", "2");
    const std::vector<std::uint8_t> sound = testing::Melody({{57, 120 * 44100}}, 44100);
    const std::string x = Wav("x.wav", sound, 44100);
    const std::string y = Wav("y.wav", sound, 44100);
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        // Written again for each signal, so the second round does not depend on what the first one
        // left.
        testing::WriteFileBytes(out / "x.mid", "earlier");
        testing::Child child({kConverter, "--out-dir", out.Path().string(), x, y},
                             logs.Path().string());
        // Catching SIGINT serves as the sign that the child has got past its start, although a
        // different signal is sent.
        ASSERT_TRUE(child.WaitUntilCatching(SIGINT, std::chrono::seconds(10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(child.Pid(), signal);
        child.Wait();
        // Only the folder is judged here, not how the child ended. A partial x.mid, a y.mid or a
        // working file under another name would all show in this list.
        EXPECT_THAT(out.Names(), UnorderedElementsAre("x.mid"));
        EXPECT_EQ(testing::ReadFileBytes(out / "x.mid"), "earlier");
    }
}

TEST_F(BatchTest, OnATerminalAProgressLineFollowsTheFiles) {
    const std::string a = Wav("a.wav", Melody(57, 69));
    const std::string b = Wav("b.wav", Melody(60, 64));
    int status = -1;
    const std::string text =
        testing::RunOnTerminal({kConverter, "--out-dir", out.Path().string(), a, b}, status);
    // status is the raw value from waiting for the child, so WIFEXITED must be asked before
    // WEXITSTATUS means anything.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_THAT(text, HasSubstr("\r\033[K"));
    // The count in front is left out, because which progress lines appear depends on how fast the
    // files finish.
    EXPECT_THAT(text, HasSubstr("of 2 files done"));
    // The progress line is gone before the summary.
    EXPECT_THAT(text, HasSubstr("\r\033[Ktunelark-convert: 2 of 2 files converted into"));
}

}  // namespace
}  // namespace tunelark
