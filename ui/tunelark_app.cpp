#include "ui/tunelark_app.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "audio/sound_notice.h"
#include "audio/wave_device.h"
#include "engine/midi/track_buffers.h"
#include "platform/notices.h"
#include "platform/profile.h"
#include "ui/main_frame.h"
#include "ui/main_panel.h"
#include "ui/program_state.h"

namespace tunelark {

const char* const kFarewellCaption = "Hello !";
const char* const kFarewellText = "Thank you for using Tunelark.\nSee you soon !";

void InstallWindowNoticePoster() {
    InstallNoticePoster([](NoticeTask task) {
        // CallAfter queues an event: safe from the sound device's threads.
        if (wxTheApp) wxTheApp->CallAfter([task = std::move(task)] { task(); });
    });
}

void UninstallWindowNoticePoster() {
    InstallNoticePoster({});
}

std::string InstanceLockFolder() {
    wxString runtime;
    if (wxGetEnv("XDG_RUNTIME_DIR", &runtime) && !runtime.empty() && wxFileName::DirExists(runtime))
        return runtime.utf8_string();
    return wxStandardPaths::Get().GetTempDir().utf8_string();
}

bool TakeInstanceLock(wxSingleInstanceChecker& checker) {
    // The checker logs its failures, and a log message opens a box.
    wxLogNull quiet;
    const wxString name = "tunelark-" + wxGetUserId() + ".lock";
    if (!checker.Create(name, wxString::FromUTF8(InstanceLockFolder()))) return true;
    return !checker.IsAnotherRunning();
}

bool TunelarkApp::OnInit() {
    if (!TakeInstanceLock(instance_)) return false;
    // The program's warning beep is switched on for good, as at every start.
    (void)WriteProfileString("windows", "Beep", "yes");
    SetAppName("Tunelark");
    InstallNotices(&notices_);
    InstallWindowNoticePoster();
    InitMainWindow();
    return true;
}

void TunelarkApp::InitMainWindow() {
    frame_ = new MainFrame(Program(), [this] { ExitMainLoop(); });
    SetTopWindow(frame_);
    frame_->Show();
}

int TunelarkApp::OnRun() {
    wxApp::OnRun();
    FreeTrackBuffers(frame_->Panel().Engine().tracks);
    ShowMessage(kFarewellText, kFarewellCaption, NoticeIcon::None);
    // The panel's clean-up stops and closes the device and releases the tables.
    delete frame_;
    frame_ = nullptr;
    return 0;
}

int TunelarkApp::OnExit() {
    UninstallWindowNoticePoster();
    InstallNotices(nullptr);
    return wxApp::OnExit();
}

}  // namespace tunelark
