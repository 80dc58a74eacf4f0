// Asks the user for the name of a wave file or a setup file, to open or to
// save, in the system's file dialog. The panel window is disabled while the
// dialog is open. Call from the window thread.
#pragma once

#include <string>

class wxWindow;

namespace tunelark {

enum class FileKind { Wave, Setup };

// Returns 1 with the chosen full path in name, or 0 with name empty when the
// user cancels. When saving, name is the proposed file (a bare name or a full
// path); when opening it is replaced by the kind's pattern ("*.WAV", "*.SET").
// A name typed without extension gets the kind's (".WAV", ".SET").
// panelWindow may be null.
int ChooseFileName(std::string& name, bool forSave, FileKind kind, wxWindow* panelWindow);

}  // namespace tunelark
