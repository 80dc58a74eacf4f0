#include "ui/main_panel.h"

#include <stdlib.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/measure/measurement.h"
#include "platform/notices.h"
#include "platform/utf8.h"
#include "ui/dialog_resource.h"
#include "ui/file_name_dialog.h"
#include "ui/path_label.h"
#include "ui/resource_builder.h"
#include "ui/sequencer_path.h"
#include "ui/setup_dialog.h"

namespace tunelark {
namespace {

using namespace panel_id;

constexpr int kTimerId = 1;
constexpr int kTickMilliseconds = 100;
constexpr std::uint16_t kTicksCountRecording = 0xFFFF;
// A player that fails this soon never played: its failure is told. A later
// failure is the player's own business (it may have been quit by its user).
constexpr std::chrono::seconds kPlayerStartFailureWithin{3};

// A private file in the system's temporary folder for the sound an analysis
// reads, so that no file of the user's is overwritten or removed. Empty when
// none could be made.
std::string MakeTemporarySound() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string name = (folder / "tunelark-XXXXXX.wav").string();
    int fd = mkstemps(name.data(), 4);
    if (fd < 0) return {};
    close(fd);
    return name;
}

std::string PlayerFailureText(const std::string& commandLine, const PlayerEnding& ending) {
    std::string how = ending.signal != 0
                          ? "was ended by signal " + std::to_string(ending.signal)
                          : "ended with exit status " + std::to_string(ending.exitStatus);
    return "The MIDI player failed: \"" + commandLine + "\" " + how;
}

}  // namespace

std::string TenthsText(std::uint16_t tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u sec.", static_cast<unsigned>(tenths / 10),
                  static_cast<unsigned>(tenths % 10));
    return text;
}

MainPanel::MainPanel(wxWindow* parent, ProgramState& program)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxBORDER_SIMPLE),
      program_(program),
      timer_(this, kTimerId) {
    BuildControls(*this, PanelResource());
    SetSize(ResourcePixelSize(*this, PanelResource()));
    pathEdit_ = dynamic_cast<wxTextCtrl*>(FindWindow(kSequencerPath));
    if (pathEdit_) pathEdit_->SetMaxLength(kPathEditLength);
    Bind(wxEVT_BUTTON, &MainPanel::OnCommand, this);
    Bind(wxEVT_TIMER, &MainPanel::EvTimer, this, kTimerId);
    if (wxWindow* stop = FindWindow(kStopAnalysis))
        stop->Bind(wxEVT_KEY_DOWN, &MainPanel::OnStopKey, this);
    if (auto* name = dynamic_cast<wxStaticText*>(FindWindow(kWaveName))) ShowEndOfLongTexts(*name);
    Bind(wxEVT_CHAR_HOOK, &MainPanel::OnEscape, this);
    SetupWindow();
}

MainPanel::~MainPanel() {
    ReleasePanelResources();
}

void MainPanel::SetupWindow() {
    SetFullWaveVolume();
    SetDefaultChannelMap(program_.settings);
    UpdatePanel("", "");
    ReadSequencerPath(state_.sequencerPath);
    if (pathEdit_) pathEdit_->ChangeValue(wxString::FromUTF8(state_.sequencerPath));
    program_.panelWindow = this;
    SetWaveNoticeListener(this);
}

void MainPanel::UpdatePanel(const std::string& waveText, const std::string& midiText) {
    auto enable = [this](int id, bool on) {
        if (wxWindow* control = FindWindow(id)) control->Enable(on);
    };
    // Taken before anything is disabled: GTK drops the focus of a disabled control.
    wxWindow* const focused = FindFocus();
    if (state_.analysing) {
        enable(kStopAnalysis, true);
        for (int id : {kRecord, kPlayWave, kStop, kSaveWave, kOpenWave, kAnalyse, kPlayMidi,
                       kSequencerPath, kSetup})
            enable(id, false);
        SetText(kMidiName, "Analysis walking");
        // The one control left is the stop button: the keyboard goes there.
        if (wxWindow* stop = FindWindow(kStopAnalysis)) stop->SetFocus();
        return;
    }
    const bool idle = !state_.recording && !state_.playing && !state_.sequencerRunning;
    const bool wave = state_.waveAvailable && idle;
    enable(kRecord, idle);
    enable(kPlayWave, wave);
    enable(kStop, state_.recording || state_.playing);
    enable(kSaveWave, wave);
    enable(kOpenWave, idle);
    SetText(kWaveName, waveText);
    SetText(kWaveTime, "");
    enable(kAnalyse, wave);
    enable(kPlayMidi, state_.midiAvailable && idle);
    enable(kSequencerPath, idle);
    enable(kStopAnalysis, false);
    enable(kSetup, idle);
    SetText(kMidiName, midiText);
    SetText(kCountdown, "");
    MoveFocusOffDisabledControl(focused);
}

void MainPanel::MoveFocusOffDisabledControl(wxWindow* focus) {
    if (!focus || focus->GetParent() != this || focus->IsEnabled()) return;
    // The next control in tab order that the keyboard may reach, round the panel.
    const wxWindowList& controls = GetChildren();
    wxWindowList::compatibility_iterator at = controls.Find(focus);
    if (!at) return;
    for (auto next = at->GetNext();; next = next->GetNext()) {
        if (!next) next = controls.GetFirst();
        if (next == at) return;
        if (next->GetData()->CanAcceptFocusFromKeyboard()) {
            next->GetData()->SetFocus();
            return;
        }
    }
}

void MainPanel::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kRecord:
            Record();
            break;
        case kPlayWave:
            PlayWave();
            break;
        case kStop:
            Stop();
            break;
        case kSaveWave:
            SaveWave();
            break;
        case kOpenWave:
            OpenWave();
            break;
        case kAnalyse:
            Analyse();
            break;
        case kPlayMidi:
            PlayMidi();
            break;
        case kSetup:
            RunSetupDialog(this, program_);
            break;
        case kStopAnalysis:
            // A click while analysing is a stop request, taken at the next window.
            if (state_.analysing) ++stopRequests_;
            break;
        default:
            event.Skip();
    }
}

void MainPanel::Record() {
    state_.waveDevice = CloseWave(state_.waveDevice);
    state_.waveDevice = OpenNewWave();
    if (state_.waveDevice == -1) {
        state_.waveName.clear();
        ShowNotice("Can't initiate recording");
        return;
    }
    state_.recording = true;
    state_.recordTenths = 0;
    state_.playTenths = kTicksCountRecording;
    timer_.Start(kTickMilliseconds);
    UpdatePanel("Recording Wave", state_.midiName);
    ShowTenths(state_.recordTenths);
}

void MainPanel::PlayWave() {
    if (state_.waveDevice == -1) return;
    if (tunelark::PlayWave(state_.waveDevice) == 0) {
        ShowNotice("Can't play");
        return;
    }
    state_.playing = true;
    state_.playTenths = 0;
    timer_.Start(kTickMilliseconds);
    UpdatePanel("Playing Wave", state_.midiName);
    ShowTenths(state_.playTenths);
}

void MainPanel::Stop() {
    const bool wasRecording = state_.recording;
    state_.playing = false;
    state_.recording = false;
    if (state_.waveDevice == -1) return;
    timer_.Stop();
    StopWave(state_.waveDevice);
    if (wasRecording) state_.waveName = "untitled.wav";
    state_.waveAvailable = true;
    UpdatePanel(state_.waveName, state_.midiName);
}

void MainPanel::SaveWave() {
    std::string name = state_.waveName;
    if (ChooseFileName(name, true, FileKind::Wave, this) != 1) return;
    // A failed save has shown its box; the sound keeps the name it had, since
    // no file of the new name holds it.
    if (tunelark::SaveWave(name, state_.waveDevice) == 1) state_.waveName = name;
    UpdatePanel(state_.waveName, state_.midiName);
}

void MainPanel::OpenWave() {
    std::string name;
    if (ChooseFileName(name, false, FileKind::Wave, this) == 0) return;
    state_.waveDevice = CloseWave(state_.waveDevice);
    state_.waveName = name;
    state_.waveDevice = OpenWaveFile(state_.waveName);
    if (state_.waveDevice == -1)
        ShowNotice("Can't open that file");
    else
        state_.waveAvailable = true;
    UpdatePanel(state_.waveName, state_.midiName);
}

void MainPanel::Analyse() {
    if (state_.waveDevice == -1) {
        ShowNotice("Impossible !");
        return;
    }
    // When no temporary file can be made or the save fails, the analysis
    // reports that it cannot open it.
    const std::string sound = MakeTemporarySound();
    if (!sound.empty()) (void)tunelark::SaveWave(sound, state_.waveDevice);
    state_.analysing = true;
    stopRequests_ = 0;
    closeRequests_ = 0;
    closeWhenStopped_ = false;
    wxWindow* focus = FindFocus();
    focusBeforeAnalysis_ = focus && focus->GetParent() == this ? focus : nullptr;
    UpdatePanel("", "");
    // Inside the button's own click the toolkit still holds the pointer for
    // that button, and clicks on "stop" would be lost: the analysis runs as
    // soon as the click has been handled.
    CallAfter([this, sound] { RunAnalysisOn(sound); });
}

void MainPanel::RunAnalysisOn(const std::string& sound) {
    int result = 0;
    {
        ScopedThreadAnalysisHost host(*this);
        result = RunAnalysis(program_.settings, engine_, sound, kMidiFileName);
    }
    state_.midiAvailable = result == 1;
    if (!sound.empty()) {
        std::error_code ec;
        std::filesystem::remove(sound, ec);
    }
    if (busy_) SetBusyCursor(false);
    state_.analysing = false;
    state_.midiName = kMidiFileName;
    UpdatePanel(state_.waveName, state_.midiName);
    if (focusBeforeAnalysis_ && focusBeforeAnalysis_->IsEnabled()) focusBeforeAnalysis_->SetFocus();
    // A close confirmed during the analysis, or one the analysis ended before
    // asking about, is carried out now, as a close at rest.
    if (closeWhenStopped_ || closeRequests_ > 0) {
        closeRequests_ = 0;
        closeWhenStopped_ = false;
        CallAfter([this] { GetParent()->Close(); });
    }
}

void MainPanel::AskToStopAndClose() {
    if (state_.analysing) ++closeRequests_;
}

void MainPanel::PlayMidi() {
    std::string typed = PathTyped();
    CommitSequencerPath(state_.sequencerPath, typed);
    const std::string commandLine = typed + " " + kMidiFileName;
    playerCommand_ = commandLine;
    if (!player_.Start(commandLine)) {
        ShowNotice("Impossible to find the path of the sequencer");
        return;
    }
    state_.sequencerRunning = true;
    UpdatePanel(state_.waveName, "Sequencer running");
    timer_.Start(kTickMilliseconds);
}

void MainPanel::EvTimer(wxTimerEvent&) {
    if (state_.sequencerRunning) {
        if (player_.Running()) return;
        timer_.Stop();
        state_.sequencerRunning = false;
        UpdatePanel(state_.waveName, state_.midiName);
        const PlayerEnding& ending = player_.LastEnding();
        if (ending.Failed() && ending.ran < kPlayerStartFailureWithin)
            ShowNotice(PlayerFailureText(playerCommand_, ending));
    } else if (state_.playTenths == kTicksCountRecording) {
        ShowTenths(++state_.recordTenths);
    } else {
        ShowTenths(++state_.playTenths);
    }
}

void MainPanel::OnWaveNotice(WaveNotice kind, int deviceId) {
    // A notice of a device closed since (a Stop followed by a new Record) must
    // not end what the current device does.
    if (deviceId != state_.waveDevice) return;
    if (!state_.recording && !state_.playing) return;
    const bool wasRecording = state_.recording;
    state_.sequencerRunning = false;
    state_.playing = false;
    state_.recording = false;
    timer_.Stop();
    StopWave(deviceId);
    // A recording that reached its limit holds the whole sound, and one whose
    // input went away what was recorded until then: it is kept as if the user
    // had stopped it, so that it can be played, saved and analysed.
    if (wasRecording && (kind == WaveNotice::Success || kind == WaveNotice::Failure)) {
        state_.waveName = "untitled.wav";
        state_.waveAvailable = true;
    }
    UpdatePanel(state_.waveName, state_.midiName);
}

bool MainPanel::CanClose() {
    CommitSequencerPath(state_.sequencerPath, PathTyped());
    return true;
}

void MainPanel::ReleasePanelResources() {
    timer_.Stop();
    if (state_.waveDevice != -1) {
        if (state_.recording || state_.playing) StopWave(state_.waveDevice);
        state_.waveDevice = CloseWave(state_.waveDevice);
    }
    state_.recording = false;
    state_.playing = false;
    ReleaseAnalysisData(engine_.analysis);
    SetWaveNoticeListener(nullptr);
    if (program_.panelWindow == this) program_.panelWindow = nullptr;
}

void MainPanel::ShowCountdown(std::int64_t count) {
    SetText(kCountdown, std::to_string(count));
}

void MainPanel::SetBusyCursor(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        wxBeginBusyCursor();
    else
        wxEndBusyCursor();
}

bool MainPanel::StopRequested(int pass) {
    (void)pass;
    // The other controls are disabled, so of the user's input only the small
    // stop button's clicks and keys get through; repaints go on meanwhile.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    if (stopRequests_ == 0 && closeRequests_ == 0) return false;
    const bool forClose = closeRequests_ > 0;
    --(forClose ? closeRequests_ : stopRequests_);
    Beep();
    if (!AskOkCancel("Stop the analysis ?")) return false;
    if (forClose) closeWhenStopped_ = true;
    return true;
}

void MainPanel::OnStopKey(wxKeyEvent& event) {
    // A modifier held down alone (the Alt of Alt+F4) is no key press of the user's.
    const int key = event.GetKeyCode();
    const bool modifier = key == WXK_SHIFT || key == WXK_CONTROL || key == WXK_ALT ||
                          key == WXK_RAW_CONTROL || key == WXK_WINDOWS_LEFT ||
                          key == WXK_WINDOWS_RIGHT;
    if (state_.analysing && !modifier)
        ++stopRequests_;
    else
        event.Skip();
}

void MainPanel::OnEscape(wxKeyEvent& event) {
    // Escape anywhere in the panel asks to stop the analysis, as the stop button does.
    if (state_.analysing && event.GetKeyCode() == WXK_ESCAPE)
        ++stopRequests_;
    else
        event.Skip();
}

void MainPanel::SetText(int id, const std::string& text) {
    auto* label = dynamic_cast<wxStaticText*>(FindWindow(id));
    if (!label) return;
    if (id == kWaveName)
        SetPathText(*label, text);
    else
        label->SetLabelText(wxString::FromUTF8(text));
}

void MainPanel::ShowTenths(std::uint16_t tenths) {
    SetText(kWaveTime, TenthsText(tenths));
}

std::string MainPanel::PathTyped() {
    if (!pathEdit_) return {};
    // Until the user edits it, the path is the profile's as it was read, also
    // where the edit cannot show it (not UTF-8) or cuts it.
    if (!pathEdit_->IsModified()) return state_.sequencerPath;
    return CutUtf8(pathEdit_->GetValue().utf8_string(), kPathReadLength);
}

}  // namespace tunelark
