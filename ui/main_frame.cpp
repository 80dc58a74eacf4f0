#include "ui/main_frame.h"

#include <wx/artprov.h>

#include "ui/main_panel.h"

namespace tunelark {

const char* const kFrameCaption = "Tunelark (version 16 bits n\u00b01.0)";

MainFrame::MainFrame(ProgramState& program, std::function<void()> whenClosed)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kFrameCaption), wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
      whenClosed_(std::move(whenClosed)) {
    SetName("Tunelark");
    SetIcon(wxArtProvider::GetIcon(wxART_EXECUTABLE_FILE, wxART_FRAME_ICON));
    panel_ = new MainPanel(this, program);
    SetClientSize(panel_->GetSize());
    // Without a resize border a window manager may still honour a size
    // request: the frame keeps the panel's size.
    SetMinClientSize(panel_->GetSize());
    SetMaxClientSize(panel_->GetSize());
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
}

void MainFrame::OnClose(wxCloseEvent& event) {
    // The analysis runs inside a command of the panel: leaving now would pull
    // the window from under it. The panel asks whether to stop it, and closes
    // the frame once it has stopped.
    if (panel_->Analysing() && event.CanVeto()) {
        event.Veto();
        panel_->AskToStopAndClose();
        return;
    }
    panel_->CanClose();
    Hide();
    if (whenClosed_) whenClosed_();
}

}  // namespace tunelark
