// tunelark-convert run as a process, as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "engine/setup_file.h"
#include "platform/version.h"
#include "support/child_process.h"
#include "support/mido_reader.h"
#include "support/scratch_folder.h"
#include "support/terminal_child.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using testing::ChildResult;
using ::testing::HasSubstr;
using testing::Tone;

const std::string kConverter = TUNELARK_BINARY_DIR "/cli/tunelark-convert";
// A quarter of a second at 11025 Hz is 2756.25 samples, cut to 2756. Tones built from multiples of
// it start on the analysis's own window boundaries, so a window holds one tone or silence and not
// a mixture.
constexpr std::uint64_t kWindow = 2756;

class ConvertTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The target is the same in.wav on each call, so a later call in one test replaces the earlier
    // sound and returns the same path. A test that needs two waves at once writes the second under
    // a name of its own.
    std::string Wav(const std::vector<std::uint8_t>& data, std::uint32_t rate = 11025,
                    std::uint16_t bits = 8) const {
        testing::WriteFileBytes(Path("in.wav"), testing::WavBytes(data, rate, bits));
        return Path("in.wav");
    }
    // The arguments come by value, so putting the program's path in front leaves the caller's list
    // as it was. The child's logs get a folder apart from dir, which keeps them from colliding
    // with the waves and MIDI files the tests look for.
    ChildResult Convert(std::vector<std::string> args) const {
        args.insert(args.begin(), kConverter);
        return testing::RunChild(args, logs.Path().string());
    }
    // Ten windows in all: four of note 57, two of silence (key -1) and four of note 69, or 27560
    // samples, about 2.5 s.
    static std::vector<std::uint8_t> Melody() {
        return testing::Melody({{57, 4 * kWindow}, {-1, 2 * kWindow}, {69, 4 * kWindow}}, 11025);
    }

    testing::ScratchFolder dir, logs;
};

TEST_F(ConvertTest, ConvertsAWaveIntoAMidiFileThatMidoReads) {
    const ChildResult r = Convert({Wav(Melody()), Path("out.mid")});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    const testing::MidoReading mido = testing::ReadWithMido(Path("out.mid"));
    ASSERT_TRUE(mido.readable) << mido.output;
    EXPECT_EQ(mido.division, 480);
    // The analysis may report weaker notes beside a tone, so only those at the full velocity of
    // 127 are compared. They must be the two tones, in the order played.
    std::vector<int> loudest;
    for (const testing::MidoNote& n : mido.notes) {
        if (n.velocity == 127) loudest.push_back(n.key);
    }
    EXPECT_EQ(loudest, (std::vector<int>{57, 69}));
}

TEST_F(ConvertTest, TakesTheSettingsOfASetupFile) {
    AnalysisSettings settings;
    SetDefaultChannelMap(settings);
    // A time base of 0 means milliseconds. At tempo 120 a window is half a second, 5512.5 samples
    // cut to 5512, which gives the sound below exactly three windows.
    settings.timeBase = 0;
    settings.tempo = 120;
    {
        // SaveSetupFile runs in the test's own process, so its notices are caught here for the
        // length of the block. The converter is a separate process and is not affected.
        ScopedScriptedNotices quiet;
        SaveSetupFile(settings, Path("milli.set"));
    }
    // Both spellings of the option must work alike: the value as the next argument, and the value
    // joined to the name with an equals sign.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--setup", Path("milli.set")},
          std::vector<std::string>{"--setup=" + Path("milli.set")}}) {
        std::vector<std::string> args = options;
        args.push_back(Wav(testing::Melody({{57, 3 * 5512}}, 11025)));
        args.push_back(Path("out.mid"));
        const ChildResult r = Convert(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const testing::MidoReading mido = testing::ReadWithMido(Path("out.mid"));
        ASSERT_TRUE(mido.readable) << mido.output;
        // The MIDI division in its frame form: the high byte 0xE7 is -25, for 25 frames a second,
        // and the low byte 0x28 is 40 ticks a frame. 25 times 40 is 1000 ticks a second, so one
        // tick is one millisecond.
        EXPECT_EQ(mido.division, 0xE728);
        EXPECT_EQ(mido.tempo, 500000);
        ASSERT_FALSE(mido.notes.empty());
        // 3 * 5512 = 16536 samples last 1499.86 ms, and the time is cut to whole milliseconds, not
        // rounded. With ticks of one millisecond the value is exact, hence the tiny tolerance.
        EXPECT_NEAR(mido.notes[0].end, 1.499, 1e-9);  // three windows of 5512 samples, in ms
    }
}

TEST_F(ConvertTest, EveryNoticeIsOneLineOnStandardError) {
    AnalysisSettings wrongFilter;
    SetDefaultChannelMap(wrongFilter);
    // Saving accepts the value although it lies outside 0 to 99. The refusal is therefore the
    // converter's, made after it has read the setup.
    wrongFilter.filterPercent = 150;
    {
        ScopedScriptedNotices quiet;
        SaveSetupFile(wrongFilter, Path("filter.set"));
    }
    // The text in err is compared whole, so wording, line order and the final line break all
    // count. The field what only labels a failure.
    struct Case {
        std::string what;
        std::vector<std::string> args;
        int exitStatus;
        std::string err;
        bool written;
    };
    const std::string wav = Wav(Melody());
    const std::string sixteen = Path("16.wav");
    // Written under its own name because in.wav must stay a usable wave for the cases further down
    // that fail for another reason.
    testing::WriteFileBytes(sixteen, testing::WavBytes(Melody(), 11025, 16));
    const std::string silent = Path("silent.wav");
    // 128 is the middle of unsigned 8-bit samples, so this is true silence. At 11025 Hz 9000
    // samples would fill three whole windows, so the sound is not refused for being too short to
    // measure.
    testing::WriteFileBytes(silent, testing::WavBytes(std::vector<std::uint8_t>(9000, 128)));
    // Each notice is followed by one line of the converter's own that names
    // the file and says why.
    const std::string head = "tunelark-convert: ";
    // For the missing input the converter's line stands between two notices of the engine, so the
    // expected text also fixes the order in which they come out. The system's reason in brackets
    // is part of the match.
    const std::vector<Case> cases = {
        {"missing input",
         {Path("none.wav"), Path("out.mid")},
         1,
         "Error opening file\n" + head + Path("none.wav") +
             ": cannot be opened (No such file or directory)\nCan't open the tmp file\n",
         false},
        {"16-bit",
         {sixteen, Path("out.mid")},
         1,
         "Unsuitable wave format\n" + head + sixteen +
             ": holds 16-bit samples, 1 channel(s); the analysis reads 8-bit mono, and "
             "--any-format converts other sounds to it\n",
         false},
        {"silence",
         {silent, Path("out.mid")},
         1,
         "Silence or Chaos ???\n" + head + silent +
             ": no note stood out: the sound is silent, or no note of 36 to 80 passed the "
             "filter of 20 %\n",
         false},
        {"unwritable output",
         {wav, Path("no/out.mid")},
         1,
         "File Error\n" + head + Path("no/out.mid") +
             ": the MIDI file cannot be written (No such file or directory)\n",
         false},
        {"unusable filter",
         {"--setup", Path("filter.set"), wav, Path("out.mid")},
         1,
         "The filter of the setup (150 %) cannot be used: it must lie between 0 and 99 %\n",
         false},
        // The settings asked for cannot be had: nothing is converted with others.
        {"missing setup",
         {"--setup", Path("none.set"), wav, Path("out.mid")},
         1,
         Path("none.set") + "\n" + head + Path("none.set") +
             ": the setup file cannot be opened (No such file or directory), so nothing is "
             "converted\n",
         false},
    };
    for (const Case& c : cases) {
        // Without this, a file left by an earlier case would pass for one written by this run.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(Path("out.mid"));
        const ChildResult r = Convert(c.args);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(std::filesystem::exists(Path("out.mid")), c.written) << c.what;
    }
}

TEST_F(ConvertTest, NoEventIsAConversionWithoutAFile) {
    AnalysisSettings gap;
    SetDefaultChannelMap(gap);
    // The tone and everything near it fall between the two channels.
    gap.channelTo[0] = 40;
    // Channel 1 needs a range and a program to be in use. With channel 0 ending at 40 and channel
    // 1 starting at 75, keys 41 to 74 belong to no channel, and 57 lies well inside that gap.
    gap.channelFrom[1] = 75, gap.channelTo[1] = 80, gap.channelProgram[1] = 0;
    {
        ScopedScriptedNotices quiet;
        SaveSetupFile(gap, Path("gap.set"));
    }
    const ChildResult r =
        Convert({"--setup", Path("gap.set"), Wav(testing::Melody({{57, 8 * kWindow}}, 11025)),
                 Path("out.mid")});
    // Status 0 sets this apart from silence, which ends with 1: here the analysis ran to its end,
    // and only the channel map left nothing to write.
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "There is no event in the MIDI tracks ! Sorry !\ntunelark-convert: " +
                         Path("in.wav") + ": no MIDI file written\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.mid")));
}

TEST_F(ConvertTest, AWrongCommandLineIsAUsageError) {
    // No in.wav is written in this test. A run that got as far as opening it would end with status
    // 1, as a missing input does, so status 2 shows that the arguments were refused first. An
    // empty value counts as a missing one, whether joined or separate.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {Path("in.wav")},
        {Path("in.wav"), Path("out.mid"), Path("more.mid")},
        {"--volume", Path("in.wav"), Path("out.mid")},
        {Path("in.wav"), Path("out.mid"), "--setup"},
        {Path("in.wav"), Path("out.mid"), "--analysis"},
        {"--analysis", "fine", Path("in.wav"), Path("out.mid")},
        {"--analysis=", Path("in.wav"), Path("out.mid")},
        {"--setup=", Path("in.wav"), Path("out.mid")},
        {"--setup", "", Path("in.wav"), Path("out.mid")},
        {"--out-dir="},
        {"--force=yes", Path("in.wav"), Path("out.mid")},
        {"-x", Path("in.wav"), Path("out.mid")},
        {"--out-dir", Path("dir"), "-"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ChildResult r = Convert(args);
        EXPECT_EQ(r.exitStatus, 2) << ::testing::PrintToString(args);
        // Only the usage text is matched, so a line of explanation may stand beside it. The
        // printed argument list tells which case failed.
        EXPECT_THAT(r.err, HasSubstr("usage: tunelark-convert [--setup FILE.SET] "
                                     "[--analysis classic|refined]\n"
                                     "                        [--any-format] INPUT.wav "
                                     "OUTPUT.mid\n"));
    }
}

TEST_F(ConvertTest, TheAnalysisOptionChoosesTheAnalysis) {
    // Tones of an eighth of a second: the classic analysis, one window a beat,
    // runs them together; the refined one keeps them apart. Its starts may come
    // a little earlier than the tones': pure tones start without an attack, and
    // the refined analysis moves a start earlier where it sounds like the slow
    // attack of a real instrument.
    std::vector<Tone> tones;
    // 1378 samples are an eighth of a second, so one classic window of 2756 covers two tones, a 64
    // followed by a 60.
    for (int i = 0; i < 8; ++i)
        tones.push_back({i % 2 ? 60 : 64, 1378});
    tones.push_back({-1, 11025});
    const std::string wav = Wav(testing::Melody(tones, 11025));
    const ChildResult plain = Convert({wav, Path("plain.mid")});
    const ChildResult classic = Convert({"--analysis", "classic", wav, Path("classic.mid")});
    const ChildResult refined = Convert({"--analysis=refined", wav, Path("refined.mid")});
    for (const ChildResult* r : {&plain, &classic, &refined}) {
        EXPECT_EQ(r->exitStatus, 0) << r->err;
        EXPECT_EQ(r->err, "");
    }
    // The run without the option must give the classic run's bytes, which makes classic the
    // default.
    EXPECT_EQ(testing::ReadFileBytes(Path("classic.mid")),
              testing::ReadFileBytes(Path("plain.mid")));
    const testing::MidoReading mido = testing::ReadWithMido(Path("refined.mid"));
    ASSERT_TRUE(mido.readable) << mido.output;
    // Must stop the test on failure, since the loop below reads eight notes by index.
    ASSERT_EQ(mido.notes.size(), 8u) << mido.output;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(mido.notes[i].key, i % 2 ? 60 : 64);
        // Tone 3, for example, is due at 0.375 s and may start from 0.310 to 0.440. The tolerance
        // is about half a tone, so a start a whole tone away fails.
        EXPECT_NEAR(mido.notes[i].start, i * 0.125, 0.065);
    }
}

TEST_F(ConvertTest, WithoutASetupFileTheRefinedAnalysisHearsTheBass) {
    // Note 28 (82 Hz) lies below the start map of the program's own analysis
    // (36 to 80) but within the refined analysis's own (16 to 90); a setup
    // file's map holds for both.
    const std::string wav = Wav(testing::Melody({{28, 11025}, {-1, 5512}}, 11025));
    // The setup file holds just the default map. The two cases below therefore differ only in
    // whether a file is given at all, and that alone decides whether note 28 is heard.
    AnalysisSettings start;
    SetDefaultChannelMap(start);
    {
        ScopedScriptedNotices quiet;
        SaveSetupFile(start, Path("start.set"));
    }
    struct Case {
        std::vector<std::string> options;
        std::vector<int> keys;
    };
    const std::vector<Case> cases = {
        {{"--analysis", "refined"}, {28}},
        {{"--analysis", "refined", "--setup", Path("start.set")}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(wav);
        args.push_back(Path("out.mid"));
        std::filesystem::remove(Path("out.mid"));
        const ChildResult r = Convert(args);
        std::vector<int> keys;
        // An empty list of keys stands for a run that finds nothing. Such a case reads no MIDI
        // file and looks for the notice instead.
        if (!c.keys.empty()) {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            const testing::MidoReading mido = testing::ReadWithMido(Path("out.mid"));
            for (const testing::MidoNote& n : mido.notes)
                keys.push_back(n.key);
        } else {
            EXPECT_THAT(r.err, HasSubstr("Silence or Chaos"));  // nothing in its map
        }
        EXPECT_EQ(keys, c.keys) << c.options.size() << " options";
    }
}

TEST_F(ConvertTest, HelpExplainsTheOptions) {
    for (const char* option : {"--help", "-h"}) {
        const ChildResult r = Convert({option});
        EXPECT_EQ(r.exitStatus, 0);
        // Help that was asked for goes to standard output with status 0, unlike the usage text
        // after a wrong command line, which goes to standard error with status 2.
        EXPECT_EQ(r.err, "");
        EXPECT_THAT(r.out, HasSubstr("--setup FILE.SET"));
        EXPECT_THAT(r.out, HasSubstr("--analysis NAME"));
        EXPECT_THAT(r.out, HasSubstr("--any-format"));
        EXPECT_THAT(r.out, HasSubstr("--out-dir DIR"));
        EXPECT_THAT(r.out, HasSubstr("--force"));
        EXPECT_THAT(r.out, HasSubstr("--version"));
        EXPECT_THAT(r.out, HasSubstr("Ctrl-C"));
        EXPECT_THAT(r.out, HasSubstr("Exit status"));
    }
}

TEST_F(ConvertTest, NoMidiFileIsWrittenToATerminal) {
    const std::string wav = Wav(Melody());
    int status = -1;
    // The argument - stands for standard output, which has to be a real terminal here, so Convert
    // cannot be used. The status is the raw one of wait and must be taken apart with the WIFEXITED
    // and WEXITSTATUS macros.
    const std::string text = testing::RunOnTerminal({kConverter, wav, "-"}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << text;
    // The terminal turns each line break into a carriage return and a line break, hence the \r\n.
    EXPECT_EQ(text,
              "tunelark-convert: standard output: is a terminal: a MIDI file is written to a "
              "file or a pipe, not shown there\r\n");
}

TEST_F(ConvertTest, VersionIsTheProgramsOwn) {
    const ChildResult r = Convert({"--version"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // The version is joined in when the test is compiled, so the test and the converter must come
    // from the same build.
    EXPECT_EQ(r.out, "tunelark-convert " TUNELARK_VERSION "\n");
}

TEST_F(ConvertTest, CtrlCIsAConfirmedStop) {
    testing::WriteFileBytes(Path("old.mid"), "MThd, earlier");
    // Two minutes at 44100 Hz: the first pass lasts far longer than a signal takes.
    const std::string wav = Wav(testing::Melody({{57, 120 * 44100}}, 44100), 44100);
    // Started directly because Convert returns only after the child has ended, and the signal must
    // arrive while it is working.
    testing::Child child({kConverter, wav, Path("old.mid")}, logs.Path().string());
    // Until the converter has its handler in place, SIGINT would simply kill it. The signal is
    // sent only once this wait succeeds.
    ASSERT_TRUE(child.WaitUntilCatching(SIGINT, std::chrono::seconds(10)));
    ::kill(child.Pid(), SIGINT);
    const ChildResult r = child.Wait();
    // Signal 0 with status 1 means that the converter ended by itself after the interrupt, and was
    // not killed by it.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err,
              "Stop the analysis ?\ntunelark-convert: " + wav + ": stopped: nothing written\n");
    // The earlier file must survive whole, so the output may not be emptied or replaced before
    // there is a result.
    EXPECT_EQ(testing::ReadFileBytes(Path("old.mid")), "MThd, earlier");
}

TEST_F(ConvertTest, TimidityPlaysTheConversionOfAn11025HzRecording) {
    ASSERT_EQ(Convert({Wav(Melody()), Path("out.mid")}).exitStatus, 0);
    const ChildResult r =
        testing::RunChild({"/usr/bin/timidity", "-Ow", "-o", Path("played.wav"), Path("out.mid")},
                          logs.Path().string());
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("No instrument")));
    const std::string played = testing::ReadFileBytes(Path("played.wav"));
    // 44 bytes is the usual length of a WAV header. Anything beyond it is sound, which the loop
    // below needs.
    ASSERT_GT(played.size(), 44u);
    EXPECT_EQ(played.substr(0, 4), "RIFF");
    // Not silence: the player found its instruments.
    int peak = 0;
    for (std::size_t i = 44; i + 1 < played.size(); i += 2) {
        // Samples are 16-bit, low byte first. The low byte must be made unsigned, or its sign
        // would overwrite the high byte: 0x38 then 0xFF gives 0xFF38, which is -200 and counts as
        // a peak of 200.
        const auto v = static_cast<std::int16_t>(std::uint8_t(played[i]) | played[i + 1] << 8);
        peak = std::max(peak, std::abs(int{v}));
    }
    EXPECT_GT(peak, 100);
}

}  // namespace
}  // namespace tunelark
