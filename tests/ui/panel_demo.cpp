// A test-only program that opens the main frame with its panel at rest, as the
// program starts, and with --screenshot FILE.png saves its picture and ends.
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/stopwatch.h>

#include <cstdio>

#include "demo_screenshot.h"
#include "platform/notices.h"
#include "ui/main_frame.h"
#include "ui/main_panel.h"
#include "ui/program_state.h"
#include "ui/tunelark_app.h"
#include "ui/wx_notices.h"

namespace tunelark {
namespace {

using demo::SaveScreenshot;
using demo::Settle;

class DemoApp : public wxApp {
  public:
    bool OnInit() override {
        // Parse gives 0 only when the program should go on; help or a bad option returns false
        // here, before anything is installed, and wxWidgets then skips OnExit.
        wxCmdLineParser parser(argc, argv);
        parser.AddOption("", "screenshot", "save a picture of the panel and end");
        if (parser.Parse() != 0) return false;
        screenshot_ = parser.Found("screenshot", &file_);
        InstallNotices(&notices_);
        InstallWindowNoticePoster();
        frame_ = new MainFrame(Program(), [this] { ExitMainLoop(); });
        frame_->Show();
        if (screenshot_) {
            // Deferred until the main loop handles pending events, because ExitMainLoop has no
            // effect before the loop is running.
            CallAfter([this] {
                Settle(500);
                saved_ = SaveScreenshot(frame_->Panel(), file_);
                ExitMainLoop();
            });
        }
        return true;
    }
    int OnExit() override {
        // Teardown reverses OnInit, so the frame's destructor still runs with the notices and the
        // poster installed.
        delete frame_;
        UninstallWindowNoticePoster();
        InstallNotices(nullptr);
        // saved_ also stays false if the loop ends before the deferred picture is taken, so that
        // case prints the message too.
        if (screenshot_ && !saved_) {
            std::fprintf(stderr, "could not save %s\n", file_.utf8_str().data());
            return 1;
        }
        return wxApp::OnExit();
    }

  private:
    WxNotices notices_;
    MainFrame* frame_ = nullptr;
    bool screenshot_ = false, saved_ = false;
    wxString file_;
};

}  // namespace
}  // namespace tunelark

wxIMPLEMENT_APP(tunelark::DemoApp);
