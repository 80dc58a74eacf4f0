#include "ui/file_name_dialog.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/window.h>

namespace tunelark {
namespace {

struct KindText {
    const char* wildcard;
    const char* openTitle;
    const char* saveTitle;
    const char* pattern;  // the name an open dialog starts with
    const char* extension;
};

// The patterns list names in either letter case: GTK matches them case-sensitively.
const KindText kWave{"All files (*.*)|*|Wave files (*.WAV)|*.[wW][aA][vV]", "Open Wave",
                     "Save Wave", "*.WAV", "WAV"};
const KindText kSetup{"All files (*.*)|*|Setup files (*.SET)|*.[sS][eE][tT]", "Open Setup",
                      "Save Setup", "*.SET", "SET"};

const KindText& TextOf(FileKind kind) {
    return kind == FileKind::Wave ? kWave : kSetup;
}

// Disables the panel for as long as the dialog is open, whatever way it ends.
class PanelDisabled {
  public:
    explicit PanelDisabled(wxWindow* panel) : panel_(panel) {
        if (panel_) panel_->Disable();
    }
    ~PanelDisabled() {
        if (panel_) panel_->Enable();
    }
    PanelDisabled(const PanelDisabled&) = delete;
    PanelDisabled& operator=(const PanelDisabled&) = delete;

  private:
    wxWindow* panel_;
};

wxString ChosenPath(const wxFileDialog& dialog) {
    wxString path = dialog.GetPath();
    // GTK knows no path when the dialog was answered without being shown.
    if (path.empty()) path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    return path;
}

// GTK's dialogs do not add the default extension themselves.
wxString WithExtension(const wxString& path, bool forSave, const char* extension) {
    wxFileName file(path);
    if (file.HasExt() || file.GetName().empty()) return path;
    if (!forSave && file.FileExists()) return path;
    file.SetExt(extension);
    return file.GetFullPath();
}

}  // namespace

int ChooseFileName(std::string& name, bool forSave, FileKind kind, wxWindow* panelWindow) {
    const KindText& text = TextOf(kind);
    PanelDisabled disabled(panelWindow);

    wxString directory = wxGetCwd();
    wxString proposed = forSave ? wxString::FromUTF8(name) : wxString(text.pattern);
    wxFileName proposedFile(proposed);
    if (proposedFile.IsAbsolute() || proposedFile.GetDirCount() > 0) {
        // A proposed path opens the dialog in its own folder.
        directory = proposedFile.GetPath();
        proposed = proposedFile.GetFullName();
    }

    // Neither "file must exist" nor "ask before overwriting": an open of a missing
    // file fails later with its own message, and a save replaces the file.
    long style = forSave ? wxFD_SAVE : wxFD_OPEN;
    wxFileDialog dialog(panelWindow, forSave ? text.saveTitle : text.openTitle, directory, proposed,
                        text.wildcard, style);
    dialog.SetFilterIndex(1);
    if (dialog.ShowModal() != wxID_OK) {
        name.clear();
        return 0;
    }
    name = WithExtension(ChosenPath(dialog), forSave, text.extension).utf8_string();
    return 1;
}

}  // namespace tunelark
