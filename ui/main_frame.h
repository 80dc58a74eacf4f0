// The main frame: a window that cannot be resized or maximized, with the
// system's application icon, whose whole client area is the main panel.
// Call from the window thread.
#pragma once

#include <wx/frame.h>

#include <functional>

#include "ui/program_state.h"

class wxCloseEvent;

namespace tunelark {

class MainPanel;

// "Tunelark (version 16 bits n°1.0)", in UTF-8.
extern const char* const kFrameCaption;

class MainFrame : public wxFrame {
  public:
    // whenClosed runs once the user has closed the frame and the panel has
    // stored the sequencer path; the frame is then hidden, not destroyed, so
    // the program can say farewell before the device is released.
    MainFrame(ProgramState& program, std::function<void()> whenClosed);

    MainPanel& Panel() { return *panel_; }

  private:
    void OnClose(wxCloseEvent& event);

    MainPanel* panel_ = nullptr;
    std::function<void()> whenClosed_;
};

}  // namespace tunelark
