// The program's main frame and panel in real windows, driven by the user's
// clicks and keys; boxes answered by a script, file dialogs by the answerer.
// Each test runs in a folder of its own as the current directory, with the
// profile there.
#include "ui/main_panel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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

#include <X11/keysym.h>
#include <gtk/gtk.h>

#include "audio/sound_error.h"
#include "platform/profile.h"
#include "platform/version.h"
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
#include "window_manager.h"

// The leak checker's list of the system libraries' caches (ui_test_main.cpp).
extern "C" const char* __lsan_default_suppressions();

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
    bool Focused(int id) { return wxWindow::FindFocus() == &Control(id); }
    // Tab or Shift+Tab until the control has the focus; false when it never does.
    bool TabTo(int id, bool backward = true) {
        for (int i = 0; i < 12 && !Focused(id); ++i)
            user.Key(WXK_TAB, backward ? wxMOD_SHIFT : wxMOD_NONE);
        return Focused(id);
    }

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

TEST_F(MainPanelTest, WaveNameShowsTheEndOfALongPathAndTheWholePathAsItsTooltip) {
    const fs::path folder = scratch / "a folder with a rather long name" / "and another one inside";
    fs::create_directories(folder);
    const fs::path wav = folder / "my tune.wav";
    WriteFileBytes(wav, TuneWav());
    Open();
    OpenWave(wav);
    auto& name = dynamic_cast<wxStaticText&>(Control(kWaveName));
    // The box holds the whole path; GTK cuts it at its start when drawing it.
    EXPECT_EQ(Label(kWaveName), wav.string());
    EXPECT_EQ(name.GetToolTipText().utf8_string(), wav.string());
    GtkLabel* label = GTK_LABEL(name.GetHandle());
    EXPECT_EQ(gtk_label_get_ellipsize(label), PANGO_ELLIPSIZE_START);
    PangoLayout* layout = gtk_label_get_layout(label);
    EXPECT_TRUE(pango_layout_is_ellipsized(layout));
    // The file's own name is drawn whole, at the right of the box, after the "…".
    const std::string text = pango_layout_get_text(layout);
    const int nameStart = static_cast<int>(text.rfind("my tune.wav"));
    PangoRectangle first, last;
    pango_layout_index_to_pos(layout, nameStart, &first);
    pango_layout_index_to_pos(layout, static_cast<int>(text.size()) - 1, &last);
    EXPECT_GT(first.x, 0);
    EXPECT_LE((last.x + last.width) / PANGO_SCALE, name.GetClientSize().x);

    // A short name is shown whole; "Recording Wave" and the like are set the same way.
    const fs::path near = scratch / "a.wav";
    WriteFileBytes(near, TuneWav());
    OpenWave(near);
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(label)));
    EXPECT_EQ(name.GetToolTipText().utf8_string(), near.string());
}

TEST_F(MainPanelTest, AFailedSaveLeavesTheNameThatWasShown) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    Open();
    OpenWave(wav);
    // Into a folder that does not exist: the device says why, the name stays.
    answerer->fileAnswers.push_back({true, (scratch / "no such folder").string(), "copy.wav"});
    Press(kSaveWave);
    ASSERT_TRUE(WaitFor([&] { return !notices.shown.empty(); }));
    Settle(50);
    EXPECT_EQ(Label(kWaveName), wav.string());
    EXPECT_TRUE(AtRest());
    // A save that works names the sound after its new file.
    notices.Clear();
    answerer->fileAnswers.push_back({true, scratch.Path().string(), "copy.wav"});
    Press(kSaveWave);
    ASSERT_TRUE(WaitFor([&] { return Label(kWaveName) == (scratch / "copy.wav").string(); }));
    EXPECT_TRUE(fs::exists(scratch / "copy.wav"));
    EXPECT_TRUE(notices.shown.empty());
}

// The focus goes on to the next control the keyboard can use when its own is
// disabled; during the analysis that is the stop button, and afterwards the
// focus comes back to Analyse.
TEST_F(MainPanelTest, FocusMovesOffADisabledButton) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    Open();
    OpenWave(wav);
    user.Click(PathEdit());
    ASSERT_TRUE(TabTo(kAnalyse));
    bool stopFocused = false;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (Panel().Analysing() && Focused(kStopAnalysis)) stopFocused = true;
    });
    watch.Start(1);
    user.Key(WXK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return Label(kMidiName) == "tmp.mid" && AtRest(); }, 10000));
    watch.Stop();
    EXPECT_TRUE(stopFocused);
    EXPECT_TRUE(Focused(kAnalyse));

    if (!SoundServer()) GTEST_SKIP() << "no sound server: Record and Play not tried";
    ASSERT_TRUE(TabTo(kRecord));
    user.Key(WXK_SPACE);
    ASSERT_EQ(Label(kWaveName), "Recording Wave");
    EXPECT_TRUE(Focused(kStop));
    Settle(300);
    user.Key(WXK_SPACE);
    ASSERT_EQ(Label(kWaveName), "untitled.wav");
    EXPECT_TRUE(Focused(kPlayWave));
    user.Key(WXK_SPACE);
    ASSERT_EQ(Label(kWaveName), "Playing Wave");
    EXPECT_TRUE(Focused(kStop));
    user.Key(WXK_SPACE);
    EXPECT_TRUE(AtRest());
}

// Keys during the analysis: Escape anywhere, and the keys of the stop button,
// which has the focus, ask to stop as a click on it does.
TEST_F(MainPanelTest, KeysDuringTheAnalysisAskToStopIt) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    Open();
    OpenWave(wav);
    for (unsigned long key : {XK_Escape, XK_space, XK_Return}) {
        SCOPED_TRACE(key);
        fs::remove(scratch / "tmp.mid");
        notices.Clear();
        notices.answers = {true};
        user.QueueClicks({&Control(kAnalyse)});
        user.QueueKey(key);
        ASSERT_TRUE(WaitFor([&] { return notices.events.size() == 2 && AtRest(); }, 10000));
        EXPECT_EQ(notices.events, (std::vector<std::string>{"beep", "Stop the analysis ?"}));
        EXPECT_FALSE(fs::exists(scratch / "tmp.mid"));
    }
}

// Notices that let the window manager deliver a close of the frame while the
// first question is open, and then answer it.
class NoticesWithACloseMeanwhile : public ScriptedNotices {
  public:
    std::function<void()> duringFirstQuestion;
    bool Show(const Notice& box) override {
        if (duringFirstQuestion) std::exchange(duringFirstQuestion, nullptr)();
        return ScriptedNotices::Show(box);
    }
};

// A close from the window manager (Alt+F4) during the analysis is a stop
// request: confirmed, the analysis stops as the stop button stops it and the
// frame then closes as it does at rest; declined, the analysis goes on.
TEST_F(MainPanelTest, ClosingDuringTheAnalysisAsksToStopItFirst) {
    ScopedWindowManager manager;
    if (!manager.Running()) GTEST_SKIP() << "no window manager (openbox, wmctrl)";
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    struct Case {
        const char* what;
        bool stop;  // the answer to the close's question
        bool fileWritten;
        int closed;
    } cases[] = {{"confirmed", true, false, 1}, {"declined", false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(scratch / "tmp.mid");
        closed = 0;
        Open();
        // The window manager frames and places the new window and mostly gives
        // it the focus; when not, a click on the panel does, as for a user.
        if (!WaitFor([&] { return frame->IsActive(); }, 1000))
            user.ClickAt(Panel(), wxPoint(2, Panel().GetClientSize().y - 3));
        ASSERT_TRUE(WaitFor([&] { return frame->IsActive(); }));
        Settle(200);
        OpenWave(wav);
        NoticesWithACloseMeanwhile questions;
        ScopedThreadNotices installed(questions);
        // The stop button's question is declined; meanwhile the user closes the frame.
        questions.answers = {false, c.stop};
        bool closeSeen = false;
        frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
            closeSeen = true;
            event.Skip();
        });
        questions.duringFirstQuestion = [&] {
            user.QueueKey(XK_F4, true);
            EXPECT_TRUE(WaitFor([&] { return closeSeen; }, 3000)) << "no close arrived";
            EXPECT_TRUE(frame->IsShown());
        };
        user.QueueClicks({&Control(kAnalyse), &Control(kStopAnalysis)});
        ASSERT_TRUE(WaitFor([&] { return questions.events.size() >= 4 && AtRest(); }, 10000));
        Settle(200);
        EXPECT_EQ(questions.events, (std::vector<std::string>{"beep", "Stop the analysis ?", "beep",
                                                              "Stop the analysis ?"}));
        EXPECT_EQ(fs::exists(scratch / "tmp.mid"), c.fileWritten);
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(frame->IsShown(), c.closed == 0);
        delete frame;
        frame = nullptr;
    }
}

// Players given with quotes around a path that holds blanks; one that fails
// at once is told with its exit status, and the panel is at rest again.
TEST_F(MainPanelTest, APlayerThatFailsAtOnceIsTold) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    fs::create_directory(scratch / "my players");
    struct Case {
        const char* script;
        const char* options;
        std::vector<std::string> told;
        const char* arguments;  // what the player got, "" when it wrote nothing
    } cases[] = {
        {"echo \"$@\" > args.txt", "'-x  y'", {}, "-x  y tmp.mid\n"},
        {"exit 3", "-Oj", {"ended with exit status 3"}, ""},
        {"kill -9 $$", "", {"was ended by signal 9"}, ""},
    };
    Open();
    OpenWave(wav);
    Analyse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        notices.Clear();
        fs::remove(scratch / "args.txt");
        const fs::path player = scratch / "my players" / "play";
        WriteFileBytes(player, std::string("#!/bin/sh\n") + c.script + "\n");
        fs::permissions(player, fs::perms::owner_all);
        const std::string command = "\"" + player.string() + "\" " + c.options;
        user.ReplaceText(PathEdit(), command);
        Press(kPlayMidi);
        ASSERT_TRUE(WaitFor([&] { return AtRest(); }, 3000));
        Settle(100);
        EXPECT_EQ(Label(kMidiName), "tmp.mid");
        std::vector<std::string> told;
        for (const std::string& text : notices.Texts()) {
            const std::string start = "The MIDI player failed: \"" + command + " tmp.mid\" ";
            EXPECT_EQ(text.rfind(start, 0), 0u) << text;
            told.push_back(text.substr(std::min(start.size(), text.size())));
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(fs::exists(scratch / "args.txt") ? ReadFileBytes(scratch / "args.txt") : "",
                  c.arguments);
    }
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

// A profile's path that the edit cannot show whole (not UTF-8, or longer than
// it takes) stays in the profile as it is while the user leaves it alone, and
// the player is started with the path as it was read.
TEST_F(MainPanelTest, AProfilePathTheUserLeavesAloneStaysAsItIs) {
    const fs::path wav = scratch / "tune.wav";
    WriteFileBytes(wav, TuneWav());
    const fs::path player = scratch / "player";
    WriteFileBytes(player, "#!/bin/sh\necho \"$@\" > args.txt\n");
    fs::permissions(player, fs::perms::owner_all);
    struct Case {
        std::string path;    // in the profile
        std::string played;  // what the player is given
    };
    const std::string p79 = std::string(78 - player.string().size(), 'p');
    const Case cases[] = {
        {player.string() + " \xFF\xE9", "\xFF\xE9 tmp.mid\n"},
        {player.string() + " " + p79, p79 + " tmp.mid\n"},
        {player.string() + " " + std::string(120, 'q'),
         std::string(79 - 1 - player.string().size(), 'q') + " tmp.mid\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string profile = "[Tunelark]\nSequencer=" + c.path + "\n";
        WriteFileBytes(ProfileFile(), profile);
        fs::remove(scratch / "args.txt");
        Open();
        OpenWave(wav);
        Analyse();
        Press(kPlayMidi);
        ASSERT_TRUE(WaitFor([&] { return AtRest(); }, 3000));
        EXPECT_EQ(ReadFileBytes(scratch / "args.txt"), c.played);
        EXPECT_TRUE(frame->Close());
        EXPECT_EQ(ReadFileBytes(ProfileFile()), profile);
        delete frame;
        frame = nullptr;
    }
    EXPECT_TRUE(notices.shown.empty());
}

// The program asked for its help or version on a terminal, with no display.
TEST(TunelarkProgram, HelpAndVersionNeedNoDisplay) {
    ScratchFolder folder;
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    const std::string program = std::string(TUNELARK_BINARY_DIR) + "/ui/tunelark";
    ChildResult version = RunChild({program, "--version"}, folder.Path().string());
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("tunelark ") + TUNELARK_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    for (const char* help : {"--help", "-h"}) {
        ChildResult r = RunChild({program, help}, folder.Path().string());
        EXPECT_EQ(r.exitStatus, 0) << help;
        EXPECT_EQ(r.out.rfind("Usage: tunelark", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The program closed by the window manager as a user closes it: the farewell
// box, then exit status 0.
TEST(TunelarkProgram, ClosedItSaysFarewellAndEndsWithStatusZero) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    ScopedWindowManager manager;
    if (!manager.Running()) GTEST_SKIP() << "no window manager (openbox, wmctrl)";
    const std::string wmctrl = *FindOnPath("wmctrl");
    ScratchFolder folder;
    fs::create_directory(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    fs::create_directory(folder / "wm");
    ScopedEnv runtime("XDG_RUNTIME_DIR", (folder / "runtime").string());
    ScopedEnv profile("TUNELARK_PROFILE", (folder / "tunelark.ini").string());
    // Under the leak checker the program is told to pass over the system
    // libraries' caches, as these tests are.
    WriteFileBytes(folder / "leaks.supp", __lsan_default_suppressions());
    ScopedEnv leaks("LSAN_OPTIONS", "suppressions=" + (folder / "leaks.supp").string());
    auto windows = [&] { return RunChild({wmctrl, "-l"}, (folder / "wm").string()).out; };
    auto hasWindow = [&](const std::string& title) {
        return windows().find(title) != std::string::npos;
    };

    Child program({std::string(TUNELARK_BINARY_DIR) + "/ui/tunelark"}, folder.Path().string());
    ASSERT_TRUE(WaitFor([&] { return hasWindow("Tunelark (version"); }, 10000)) << windows();
    RunChild({wmctrl, "-c", "Tunelark (version"}, (folder / "wm").string());
    ASSERT_TRUE(WaitFor([&] { return hasWindow("Hello !"); }, 5000)) << windows();
    RunChild({wmctrl, "-a", "Hello !"}, (folder / "wm").string());
    Settle(300);
    User user;
    user.QueueKey(XK_Return);
    int status = -1;
    const bool ended =
        WaitFor([&] { return ::waitpid(program.Pid(), &status, WNOHANG) == program.Pid(); }, 5000);
    if (!ended) ::kill(program.Pid(), SIGKILL);
    ASSERT_TRUE(ended) << "the program did not end after its farewell box";
    ASSERT_TRUE(WIFEXITED(status)) << ReadFileBytes(folder / "child.err");
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
