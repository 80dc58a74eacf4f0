// A test-only program that shows each kind of the program's boxes in turn: a
// notice, a file error, a question and the farewell. With --screenshot-dir DIR
// it saves a picture of each (DIR/box-notice.png, box-file-error.png,
// box-question.png, box-farewell.png) and closes it instead of waiting for
// the user. Run it under a window manager to have their title bars.
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/modalhook.h>

#include <gtk/gtk.h>
#include <cstdio>
#include <string>

#include "demo_screenshot.h"
#include "platform/notices.h"
#include "ui/tunelark_app.h"
#include "ui/wx_notices.h"

namespace tunelark {
namespace {

using demo::Settle;

// Saves what the screen shows of the window with its window manager's frame.
// Read from the display each time: a second wxScreenDC in one program gives
// the first one's picture again.
bool SaveFramedPicture(wxWindow& window, const wxString& file) {
    GdkWindow* native = gtk_widget_get_window(window.GetHandle());
    if (!native) return false;
    GdkRectangle r;
    gdk_window_get_frame_extents(native, &r);
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
    if (!picture) return false;
    const bool saved = gdk_pixbuf_save(picture, file.utf8_str().data(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

// Takes the picture of each box once it is up, then closes it with OK.
class ScreenshotHook : public wxModalDialogHook {
  public:
    explicit ScreenshotHook(wxString folder) : folder_(std::move(folder)) {}
    wxString next;  // the file name of the next box's picture
    int failures = 0;

    int Enter(wxDialog* dialog) override {
        // A message box enters twice: its own ShowModal and the dialog's under it.
        if (dialog == last_) return wxID_NONE;
        last_ = dialog;
        const wxString file = wxFileName(folder_, next).GetFullPath();
        dialog->CallAfter([this, dialog, file] {
            dialog->Refresh();
            Settle(700);
            if (!SaveFramedPicture(*dialog, file)) {
                std::fprintf(stderr, "could not save %s\n", file.utf8_str().data());
                ++failures;
            }
            dialog->EndModal(wxID_OK);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { last_ = nullptr; }

  private:
    wxString folder_;
    wxDialog* last_ = nullptr;
};

class DemoApp : public wxApp {
  public:
    bool OnInit() override {
        wxCmdLineParser parser(argc, argv);
        parser.AddOption("", "screenshot-dir", "save a picture of each box into this folder");
        if (parser.Parse() != 0) return false;
        screenshot_ = parser.Found("screenshot-dir", &folder_);
        return true;
    }

    int OnRun() override {
        InstallNotices(&notices_);
        ScreenshotHook hook(folder_);
        if (screenshot_) hook.Register();
        hook.next = "box-notice.png";
        ShowNotice("Silence or Chaos ???");
        hook.next = "box-file-error.png";
        ShowFileError("Read Error");
        hook.next = "box-question.png";
        AskOkCancel("Stop the analysis ?");
        hook.next = "box-farewell.png";
        ShowMessage(kFarewellText, kFarewellCaption, NoticeIcon::None);
        if (screenshot_) hook.Unregister();
        InstallNotices(nullptr);
        return hook.failures == 0 ? 0 : 1;
    }

  private:
    WxNotices notices_;
    bool screenshot_ = false;
    wxString folder_;
};

}  // namespace
}  // namespace tunelark

wxIMPLEMENT_APP(tunelark::DemoApp);
