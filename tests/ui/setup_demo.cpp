// A test-only program that opens the setup dialog over an empty panel, with
// the start settings and the default channel map, the way the main panel's
// Setup button does. With --screenshot FILE.png it saves a picture of the open
// dialog and ends instead of waiting for the user.
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>

#include <cstdio>

#include "demo_screenshot.h"
#include "platform/notices.h"
#include "ui/dialog_resource.h"
#include "ui/program_state.h"
#include "ui/resource_builder.h"
#include "ui/setup_dialog.h"
#include "ui/wx_notices.h"

namespace tunelark {
namespace {

using demo::SaveScreenshot;
using demo::Settle;

// Takes the picture once the setup dialog is up, then closes it with Escape's result.
class ScreenshotHook : public wxModalDialogHook {
  public:
    explicit ScreenshotHook(wxString file) : file_(std::move(file)) {}
    bool saved = false;

    int Enter(wxDialog* dialog) override {
        if (!dynamic_cast<SetupDialog*>(dialog)) return wxID_NONE;
        dialog->CallAfter([this, dialog] {
            Settle(500);
            saved = SaveScreenshot(*dialog, file_);
            dialog->EndModal(kSetupEscaped);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

  private:
    wxString file_;
};

class DemoApp : public wxApp {
  public:
    bool OnInit() override {
        wxCmdLineParser parser(argc, argv);
        parser.AddOption("", "screenshot", "save a picture of the dialog and end");
        if (parser.Parse() != 0) return false;
        screenshot_ = parser.Found("screenshot", &file_);
        return true;
    }

    int OnRun() override {
        const bool screenshot = screenshot_;
        const wxString& file = file_;

        InstallNotices(&notices_);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Tunelark");
        auto* panel = new wxPanel(frame);
        frame->SetClientSize(ResourcePixelSize(*panel, PanelResource()));
        frame->Show();
        ProgramState& state = Program();
        state.panelWindow = panel;
        SetDefaultChannelMap(state.settings);

        ScreenshotHook hook(file);
        if (screenshot) hook.Register();
        RunSetupDialog(panel, state);
        if (screenshot) hook.Unregister();
        frame->Destroy();
        InstallNotices(nullptr);
        if (screenshot && !hook.saved) {
            std::fprintf(stderr, "could not save %s\n", file.utf8_str().data());
            return 1;
        }
        return 0;
    }

  private:
    WxNotices notices_;
    bool screenshot_ = false;
    wxString file_;
};

}  // namespace
}  // namespace tunelark

wxIMPLEMENT_APP(tunelark::DemoApp);
