// The program's main frame and panel in real windows, driven by the user's
// clicks and keys; boxes answered by a script, file dialogs by the answerer.
// Each test runs in a folder of its own as the current directory, with the
// profile there.
#include "ui/main_panel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/sound_error.h"
#include "platform/profile.h"
#include "support/child_process.h"
#include "support/private_sound_server.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"
#include "tests/support/scripted_notices.h"
#include "ui/dialog_resource.h"
#include "ui/main_frame.h"
#include "ui/tunelark_app.h"
#include "ui_driver.h"

namespace tunelark::testing {
namespace {

using namespace panel_id;
namespace fs = std::filesystem;

const std::vector<int> kEveryControl = {kRecord,   kPlayWave,    kStop,     kSaveWave,
                                        kOpenWave, kAnalyse,     kPlayMidi, kSequencerPath,
                                        kSetup,    kStopAnalysis};

bool SoundServer() {
    return std::getenv("TUNELARK_TEST_SOUND_SERVER") != nullptr;
}

// The temporary sounds of analyses, in the system's temporary folder.
std::set<std::string> TemporarySounds() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        std::string name = entry.path().filename().string();
        if (name.rfind("tunelark-", 0) == 0 && entry.path().extension() == ".wav")
            names.insert(name);
    }
    return names;
}

// Two seconds of a tune of four notes.
std::string TuneWav() {
    return WavBytes(Melody({{57, 5512}, {64, 5512}, {60, 5512}, {69, 5514}}, 11025));
}

class MainPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        previousFolder_ = fs::current_path();
        fs::current_path(scratch.Path());
        profile_ = std::make_unique<ScopedEnv>("TUNELARK_PROFILE", ProfileFile().string());
        InstallWindowNoticePoster();
        answerer = std::make_unique<DialogAnswerer>();
    }
    void TearDown() override {
        delete frame;
        frame = nullptr;
        answerer.reset();
        UninstallWindowNoticePoster();
        Settle(20);
        profile_.reset();
        if (!previousFolder_.empty()) fs::current_path(previousFolder_);
    }

    fs::path ProfileFile() const { return scratch / "tunelark.ini"; }

    void Open() {
        frame = new MainFrame(state, [this] { ++closed; });
        answerer->watched = &Panel();
        frame->Show();
        ASSERT_TRUE(WaitFor([&] { return Panel().IsShownOnScreen(); }));
        Settle(80);
    }
    MainPanel& Panel() { return frame->Panel(); }
    wxWindow& Control(int id) {
        wxWindow* w = Panel().FindWindow(id);
        if (!w) throw std::runtime_error("no control " + std::to_string(id));
        return *w;
    }
    std::string Label(int id) {
        return dynamic_cast<wxStaticText&>(Control(id)).GetLabelText().utf8_string();
    }
    wxTextCtrl& PathEdit() { return dynamic_cast<wxTextCtrl&>(Control(kSequencerPath)); }
    void Press(int id) { user.Click(Control(id)); }
    // The controls that can be used, out of every control of the panel.
    std::set<int> Enabled() {
        std::set<int> on;
        for (int id : kEveryControl)
            if (Control(id).IsEnabled()) on.insert(id);
        return on;
    }
    bool AtRest() { return Control(kRecord).IsEnabled(); }

    // Opens the file through the Open button and its file dialog.
    void OpenWave(const fs::path& file) {
        answerer->fileAnswers.push_back(
            {true, file.parent_path().string(), file.filename().string()});
        Press(kOpenWave);
        ASSERT_TRUE(WaitFor([&] { return Label(kWaveName) == file.string(); }))
            << "106 shows " << Label(kWaveName);
    }
    void Analyse() {
        Press(kAnalyse);
        ASSERT_TRUE(WaitFor([&] { return Label(kMidiName) == "tmp.mid" && AtRest(); }, 10000));
    }
    // What tunelark-convert writes for that sound with the start settings.
    std::string ConverterMidi(const fs::path& wav) {
        fs::path out = scratch / "converter.mid";
        ChildResult r = RunChild({std::string(TUNELARK_BINARY_DIR) + "/cli/tunelark-convert",
                                  wav.string(), out.string()},
                                 scratch.Path().string());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return ReadFileBytes(out);
    }

    ScratchFolder scratch;
    ProgramState state;
    MainFrame* frame = nullptr;
    std::unique_ptr<DialogAnswerer> answerer;
    ScopedScriptedNotices notices;
    User user;
    int closed = 0;

  private:
    fs::path previousFolder_;
    std::unique_ptr<ScopedEnv> profile_;
};

TEST_F(MainPanelTest, StartsAtRestWithThePathOfTheProfileOrTheDefault) {
    struct Case {
        std::string profile, shown;
    } cases[] = {{"", "timidity"},
                 {"[Tunelark]\nSequencer=aplaymidi -p 14:0\n", "aplaymidi -p 14:0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        WriteFileBytes(ProfileFile(), c.profile);
        Open();
        EXPECT_EQ(Enabled(), (std::set<int>{kRecord, kOpenWave, kSequencerPath, kSetup}));
        for (int id : {kWaveName, kWaveTime, kMidiName, kCountdown})
            EXPECT_EQ(Label(id), "") << "control " << id;
        EXPECT_EQ(PathEdit().GetValue().utf8_string(), c.shown);
        EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), c.shown);
        EXPECT_EQ(frame->GetTitle().utf8_string(), "Tunelark (version 16 bits n\u00b01.0)");
        EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
        EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
        EXPECT_EQ(frame->GetClientSize(), Panel().GetSize());
        EXPECT_EQ(state.settings.channelFrom[0], 36);
        EXPECT_TRUE(notices.shown.empty());
        delete frame;
        frame = nullptr;
    }
}

TEST_F(MainPanelTest, RecordCountsTenthsAndStopKeepsTheSoundAsUntitled) {
    if (!SoundServer()) GTEST_SKIP() << "no sound server";
    Open();
    Press(kRecord);
    EXPECT_EQ(Label(kWaveName), "Recording Wave");
    EXPECT_EQ(Enabled(), std::set<int>{kStop});
    ASSERT_TRUE(WaitFor([&] { return Label(kWaveTime) == "1.5 sec."; }, 3000)) << Label(kWaveTime);
    Press(kStop);
    EXPECT_EQ(Label(kWaveName), "untitled.wav");
    EXPECT_EQ(Label(kWaveTime), "");
    EXPECT_EQ(Enabled(), (std::set<int>{kRecord, kPlayWave, kSaveWave, kOpenWave, kAnalyse,
                                        kSequencerPath, kSetup}));
    // The stopped recording's own notice comes later and changes nothing.
    Settle(300);
    EXPECT_EQ(Label(kWaveName), "untitled.wav");

    // Played back, the sound counts up and the panel comes to rest at its end.
    Press(kPlayWave);
    EXPECT_EQ(Label(kWaveName), "Playing Wave");
    EXPECT_EQ(Enabled(), std::set<int>{kStop});
    ASSERT_TRUE(WaitFor([&] { return Label(kWaveTime) == "0.5 sec."; }, 2000));
    ASSERT_TRUE(WaitFor([&] { return AtRest(); }, 5000));
    EXPECT_EQ(Label(kWaveTime), "");
    EXPECT_EQ(Label(kWaveName), "untitled.wav");
    EXPECT_TRUE(notices.shown.empty()) << notices.Texts()[0];
}

TEST_F(MainPanelTest, RecordingThatReachesItsLimitIsKept) {
    if (!SoundServer()) GTEST_SKIP() << "no sound server";
    Open();
    Press(kRecord);
    ASSERT_TRUE(WaitFor([&] { return AtRest(); }, 40000)) << "the recording did not end";
    EXPECT_EQ(Label(kWaveName), "untitled.wav");
    EXPECT_EQ(Label(kWaveTime), "");
    EXPECT_TRUE(Control(kAnalyse).IsEnabled());
    // The whole 30 s are there: saved, the file holds them.
    answerer->fileAnswers.push_back({true, scratch.Path().string(), "whole.wav"});
    Press(kSaveWave);
    ASSERT_TRUE(WaitFor([&] { return Label(kWaveName).ends_with("whole.wav"); }));
    const auto size = fs::file_size(scratch / "whole.wav");
    EXPECT_GT(size, 29u * 11025u);
    EXPECT_LT(size, 31u * 11025u);
}

// The sound input goes away during a recording: the panel comes to rest with
// what was recorded as "untitled.wav", which saves and analyses, and the sound
// device's text says what happened.
TEST_F(MainPanelTest, RecordingWhoseInputGoesAwayIsKept) {
    if (!SoundServer()) GTEST_SKIP() << "no sound server";
    PrivateSoundServer server;
    if (!server.Running()) GTEST_SKIP() << "no pulseaudio to start";
    Open();
    {
        ScopedEnv env("PULSE_SERVER", server.Address());
        Press(kRecord);
        ASSERT_TRUE(WaitFor([&] { return Label(kWaveTime) == "1.0 sec."; }, 5000));
        server.Kill();
        ASSERT_TRUE(WaitFor([&] { return AtRest(); }, 20000)) << "the recording did not end";
    }
    EXPECT_EQ(Label(kWaveName), "untitled.wav");
    EXPECT_EQ(Label(kWaveTime), "");
    EXPECT_EQ(notices.Texts(),
              std::vector<std::string>{std::string(SoundErrorText(SoundError::InputLost))});
    EXPECT_EQ(Enabled(), (std::set<int>{kRecord, kPlayWave, kSaveWave, kOpenWave, kAnalyse,
                                        kSequencerPath, kSetup}));
    answerer->fileAnswers.push_back({true, scratch.Path().string(), "kept.wav"});
    Press(kSaveWave);
    ASSERT_TRUE(WaitFor([&] { return Label(kWaveName).ends_with("kept.wav"); }));
    EXPECT_GT(fs::file_size(scratch / "kept.wav"), 44u + 11025u / 2);
    Analyse();
    EXPECT_EQ(ReadFileBytes(scratch / "tmp.mid"), ConverterMidi(scratch / "kept.wav"));
}

TEST_F(MainPanelTest, AnalyseWritesWhatTheConverterWritesAndLeavesTheUsersFilesAlone) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    // A file of the user's that carries the name of the old temporary sound.
    WriteFileBytes(scratch / "tmp.wav", "mine");
    const std::set<std::string> soundsBefore = TemporarySounds();
    Open();
    OpenWave(wav);
    EXPECT_EQ(Enabled(), (std::set<int>{kRecord, kPlayWave, kSaveWave, kOpenWave, kAnalyse,
                                        kSequencerPath, kSetup}));
    Analyse();
    EXPECT_EQ(ReadFileBytes(scratch / "tmp.mid"), ConverterMidi(wav));
    EXPECT_TRUE(Control(kPlayMidi).IsEnabled());
    EXPECT_EQ(Label(kWaveName), wav.string());
    EXPECT_EQ(Label(kCountdown), "");
    EXPECT_EQ(ReadFileBytes(scratch / "tmp.wav"), "mine");
    EXPECT_EQ(TemporarySounds(), soundsBefore);
    EXPECT_TRUE(notices.shown.empty()) << notices.Texts()[0];
}

TEST_F(MainPanelTest, AnalyseWithoutASoundSaysImpossible) {
    Open();
    // The Open dialog cancelled changes nothing.
    answerer->fileAnswers.push_back({false, "", ""});
    Press(kOpenWave);
    EXPECT_EQ(Label(kWaveName), "");
    EXPECT_EQ(Enabled(), (std::set<int>{kRecord, kOpenWave, kSequencerPath, kSetup}));
    // A file that is no sound: the device's error, then the panel's notice.
    WriteFileBytes(scratch / "noise.wav", "not a sound at all");
    answerer->fileAnswers.push_back({true, scratch.Path().string(), "noise.wav"});
    Press(kOpenWave);
    ASSERT_TRUE(WaitFor([&] { return notices.shown.size() >= 2; }));
    EXPECT_EQ(notices.Texts().back(), "Can't open that file");
    EXPECT_FALSE(Control(kAnalyse).IsEnabled());
}

// A stop asked for during the analysis: clicks on the small stop button queued
// as a user's quick clicks; the answers are taken one per window.
TEST_F(MainPanelTest, StopButtonAsksAndTheAnswerDecides) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    // 22050 samples in windows of 2756: 9 windows in each pass.
    constexpr int kWindowsPerPass = 9;
    struct Case {
        const char* what;
        std::vector<bool> answers;  // one per click
        bool fileWritten, midiPlay;
    } cases[] = {
        {"OK in pass 1", {true}, false, false},
        {"Cancel goes on", {false}, true, true},
        {"OK in pass 2", std::vector<bool>(kWindowsPerPass, false), true, false},
    };
    cases[2].answers.push_back(true);
    Open();
    OpenWave(wav);
    const std::string complete = ConverterMidi(wav);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(scratch / "tmp.mid");
        notices.Clear();
        notices.answers.assign(c.answers.begin(), c.answers.end());
        // Closing the frame while the analysis runs is refused.
        bool closeTried = false;
        wxTimer closer;
        closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!Panel().Analysing() || closeTried) return;
            closeTried = true;
            EXPECT_FALSE(frame->Close());
        });
        closer.Start(1);
        std::vector<wxWindow*> clicks{&Control(kAnalyse)};
        clicks.insert(clicks.end(), c.answers.size(), &Control(kStopAnalysis));
        user.QueueClicks(clicks);
        ASSERT_TRUE(WaitFor([&] { return Label(kMidiName) == "tmp.mid" && AtRest(); }, 10000));
        Settle(100);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            expected.push_back("beep");
            expected.push_back("Stop the analysis ?");
        }
        EXPECT_EQ(notices.events, expected);
        for (const Notice& b : notices.shown)
            EXPECT_EQ(b.caption, "Tunelark");
        EXPECT_EQ(fs::exists(scratch / "tmp.mid"), c.fileWritten);
        if (c.midiPlay) {
            EXPECT_EQ(ReadFileBytes(scratch / "tmp.mid"), complete);
        }
        EXPECT_EQ(Control(kPlayMidi).IsEnabled(), c.midiPlay);
        EXPECT_EQ(closed, 0);
        EXPECT_TRUE(frame->IsShown());
    }
}

TEST_F(MainPanelTest, MidiPlayRunsThePlayerOnTmpMidUntilItEnds) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    const fs::path player = scratch / "player";
    WriteFileBytes(player, "#!/bin/sh\necho \"$@\" > args.txt\nsleep 1\n");
    fs::permissions(player, fs::perms::owner_all);
    Open();
    OpenWave(wav);
    Analyse();

    // A path that leads nowhere: the notice, and nothing else changes.
    user.ReplaceText(PathEdit(), "no-such-player-anywhere --quiet");
    const std::set<int> before = Enabled();
    Press(kPlayMidi);
    ASSERT_TRUE(WaitFor([&] { return !notices.shown.empty(); }));
    EXPECT_EQ(notices.Texts(),
              std::vector<std::string>{"Impossible to find the path of the sequencer"});
    EXPECT_EQ(Enabled(), before);
    EXPECT_EQ(Label(kMidiName), "tmp.mid");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "no-such-player-anywhere --quiet");

    // The stand-in player with an option: it gets the option and "tmp.mid".
    notices.Clear();
    user.ReplaceText(PathEdit(), player.string() + "  -x");
    Press(kPlayMidi);
    EXPECT_EQ(Label(kMidiName), "Sequencer running");
    EXPECT_EQ(Enabled(), std::set<int>{});
    Settle(500);
    EXPECT_EQ(Label(kMidiName), "Sequencer running");
    ASSERT_TRUE(WaitFor([&] { return AtRest(); }, 3000));
    EXPECT_EQ(Label(kMidiName), "tmp.mid");
    EXPECT_TRUE(Control(kPlayMidi).IsEnabled());
    EXPECT_EQ(ReadFileBytes(scratch / "args.txt"), "-x tmp.mid\n");
    EXPECT_TRUE(notices.shown.empty());
}

TEST_F(MainPanelTest, PathEditTakes79CharactersAndClosingStoresThe78First) {
    Open();
    const std::string typed(80, 'p');
    user.ReplaceText(PathEdit(), typed, typed.substr(0, 79));
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "timidity");
    EXPECT_TRUE(frame->Close());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(frame->IsShown());
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), typed.substr(0, 78));
}

// The program itself, started twice for one user.
TEST(TunelarkProgram, SecondCopyReturnsAtOnceAndTouchesNothing) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ScratchFolder folder;
    fs::create_directory(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    ScopedEnv runtime("XDG_RUNTIME_DIR", (folder / "runtime").string());
    ScopedEnv profile("TUNELARK_PROFILE", (folder / "tunelark.ini").string());
    WriteFileBytes(folder / "tunelark.ini", "[windows]\nBeep=no\n");
    const std::string program = std::string(TUNELARK_BINARY_DIR) + "/ui/tunelark";

    Child first({program}, folder.Path().string());
    ASSERT_TRUE(WaitFor([&] { return ReadProfileString("windows", "Beep") == "yes"; }, 10000))
        << "the first copy did not switch the beep on";
    ASSERT_TRUE(
        WaitFor([&] { return !ReadProfileString("Tunelark", "Sequencer").empty(); }, 10000));
    const std::string settled = ReadFileBytes(folder / "tunelark.ini");

    fs::create_directory(folder / "second");
    auto start = std::chrono::steady_clock::now();
    ChildResult second = RunChild({program}, (folder / "second").string());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(ReadFileBytes(folder / "tunelark.ini"), settled);

    ::kill(first.Pid(), SIGTERM);
    first.Wait();
}

}  // namespace
}  // namespace tunelark::testing
