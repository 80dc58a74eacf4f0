// The program-wide state that the main panel and its dialogs share: the
// analysis settings, the setup file last chosen, and the panel's window, which
// the file name dialog disables while it is open. Call from the window thread.
#pragma once

#include <string>

#include "engine/settings.h"

class wxWindow;

namespace tunelark {

struct ProgramState {
    AnalysisSettings settings;  // the start values until the panel sets the channel map
    std::string setupFileName;  // empty until a setup file is loaded or saved
    wxWindow* panelWindow = nullptr;
};

// The one instance of the window program.
ProgramState& Program();

}  // namespace tunelark
