// The window program: refuses to run twice for one user, switches the beep
// setting on, shows the main frame, and after the user has closed it says
// farewell and releases the device and the tables. Call from the window thread.
#pragma once

#include <wx/app.h>
#include <wx/snglinst.h>

#include <memory>
#include <string>

#include "ui/wx_notices.h"

namespace tunelark {

class MainFrame;

// The farewell box's caption and text.
extern const char* const kFarewellCaption;
extern const char* const kFarewellText;

// Completion notices of the sound device reach the window thread through the
// event loop. Install before the first device opens; uninstall (empty) before
// wx is cleaned up.
void InstallWindowNoticePoster();
void UninstallWindowNoticePoster();

// The folder of the single-instance lock: the user's runtime folder when it
// exists, else the temporary folder.
std::string InstanceLockFolder();

// Takes the single-instance lock; false when another copy holds it. A lock
// that cannot be made counts as no other copy, and is not reported.
bool TakeInstanceLock(wxSingleInstanceChecker& checker);

class TunelarkApp : public wxApp {
  public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    // What main returns when OnInit refused to start.
    int RefusedStatus() const { return 1; }

  private:
    void InitMainWindow();

    wxSingleInstanceChecker instance_;
    WxNotices notices_;
    MainFrame* frame_ = nullptr;
};

}  // namespace tunelark
