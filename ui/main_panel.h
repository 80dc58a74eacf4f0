// The main panel: the program's one working window, built on "FEN_PRINC" and
// filling the main frame. The Wave group records, plays, stops, saves and opens
// a sound; the MIDI group analyses it into "tmp.mid", starts the external MIDI
// player on that file and can stop a running analysis; Setup opens the setup
// dialog. The panel owns the wave device and the engine's state between
// analyses. Call from the window thread.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>

#include "audio/wave_device.h"
#include "engine/analysis_run.h"
#include "platform/analysis_host.h"
#include "platform/player_process.h"
#include "ui/program_state.h"

class wxButton;
class wxKeyEvent;
class wxTextCtrl;

namespace tunelark {

// What the panel's flags say; all zero at start.
struct PanelState {
    int waveDevice = -1;
    bool recording = false;
    bool playing = false;
    bool analysing = false;
    bool waveAvailable = false;
    bool midiAvailable = false;
    bool sequencerRunning = false;
    std::uint16_t recordTenths = 0;
    std::uint16_t playTenths = 0;  // 0xFFFF: the ticks count the recording
    std::string waveName;
    std::string midiName;  // empty until the first analysis, then "tmp.mid"
    std::string sequencerPath;
};

// The MIDI file an analysis writes, in the current directory.
inline constexpr const char* kMidiFileName = "tmp.mid";
// The length of the path that the edit accepts, and of what is read back of it.
inline constexpr int kPathEditLength = 79;
inline constexpr int kPathReadLength = 78;

class MainPanel : public wxPanel, private WaveNoticeListener, private AnalysisHost {
  public:
    // Built on "FEN_PRINC" as the child of parent (the frame), then set up.
    MainPanel(wxWindow* parent, ProgramState& program);
    ~MainPanel() override;

    // Stores the sequencer path as typed; always true.
    bool CanClose();
    bool Analysing() const { return state_.analysing; }
    // A close of the frame during the analysis: asked about as a stop request;
    // once confirmed, the analysis stops and the frame is closed afterwards.
    void AskToStopAndClose();
    const PanelState& State() const { return state_; }
    EngineState& Engine() { return engine_; }

    // The clean-up the destructor runs: timer, wave device, basis tables.
    void ReleasePanelResources();

  private:
    void SetupWindow();
    void UpdatePanel(const std::string& waveText, const std::string& midiText);
    // Gives the focus to the next control the keyboard may use when focus, the
    // control that had it, has been disabled.
    void MoveFocusOffDisabledControl(wxWindow* focus);
    void OnCommand(wxCommandEvent& event);
    void EvTimer(wxTimerEvent& event);
    void OnWaveNotice(WaveNotice kind, int deviceId) override;

    void Record();
    void PlayWave();
    void Stop();
    void SaveWave();
    void OpenWave();
    void Analyse();
    void RunAnalysisOn(const std::string& sound);
    void PlayMidi();

    // The analysis host's side, while Analyse runs.
    void ShowCountdown(std::int64_t count) override;
    void SetBusyCursor(bool busy) override;
    bool StopRequested(int pass) override;
    void OnStopKey(wxKeyEvent& event);
    void OnEscape(wxKeyEvent& event);

    void SetText(int id, const std::string& text);
    void ShowTenths(std::uint16_t tenths);
    std::string PathTyped();

    ProgramState& program_;
    PanelState state_;
    EngineState engine_;
    wxTimer timer_;
    PlayerProcess player_;
    std::string playerCommand_;  // the command line the player was started with
    wxTextCtrl* pathEdit_ = nullptr;
    int stopRequests_ = 0;   // clicks and keys on the small stop button not yet asked about
    int closeRequests_ = 0;  // closes of the frame during the analysis not yet asked about
    bool closeWhenStopped_ = false;
    wxWindow* focusBeforeAnalysis_ = nullptr;
    bool busy_ = false;
};

// "%u.%u sec." of a count of tenths of a second.
std::string TenthsText(std::uint16_t tenths);

}  // namespace tunelark
