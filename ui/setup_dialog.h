// The setup dialog: shows the analysis settings of the program state and lets
// the user edit them. The two scroll bars change the filter and the sustain
// at once; Close, Load and Save take the typed values through the value rules,
// Escape leaves them. After Load or Save, RunSetupDialog asks for a setup
// file and loads or saves it. Call from the window thread.
#pragma once

#include <wx/dialog.h>

#include "engine/settings.h"
#include "ui/program_state.h"
#include "ui/stepping_scroll_bar.h"

class wxScrollBar;
class wxScrollEvent;
class wxTextCtrl;

namespace tunelark {

// What ended the dialog.
enum SetupResult { kSetupClosed = 1, kSetupEscaped = 2, kSetupLoad = 3, kSetupSave = 4 };

class SetupDialog : public wxDialog {
  public:
    // Built on the "FEN_SETUP" resource over parent (the panel; may be null).
    SetupDialog(wxWindow* parent, AnalysisSettings& settings);

    // Reads every edit into the settings, then normalises the channel map.
    void TransferToSettings();

  private:
    void SetupWindow();
    void EvVScroll(wxScrollEvent& event);
    void TakeBarValue(int id);
    void EndWith(SetupResult result);
    void OnCharHook(wxKeyEvent& event);

    wxTextCtrl& Edit(int id);
    wxScrollBar& Bar(int id);
    void SetLabelOf(int id, const std::string& text);
    std::string EditText(int id);

    TroughClicksPage troughClicksPage_;
    AnalysisSettings& settings_;
};

// Runs the dialog modally over parent and then the load or save it asks for.
// Returns what ended the dialog.
int RunSetupDialog(wxWindow* parent, ProgramState& state);

// The file flows that follow the dialog: each asks for a setup file, stores
// the chosen name in state.setupFileName and loads or saves it. A cancelled
// file dialog changes nothing.
void LoadSetup(ProgramState& state);
void SaveSetup(ProgramState& state);

}  // namespace tunelark
