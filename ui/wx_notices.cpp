#include "ui/wx_notices.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/utils.h>

#include "platform/profile.h"

namespace tunelark {
namespace {

long IconStyle(NoticeIcon icon) {
    switch (icon) {
        case NoticeIcon::Information:
            return wxICON_INFORMATION;
        case NoticeIcon::Stop:
            return wxICON_STOP;
        case NoticeIcon::Question:
            return wxICON_QUESTION;
        case NoticeIcon::None:
            break;
    }
    // No icon style at all: the generic box draws an icon for any, wxICON_NONE too.
    return 0;
}

// Room in a title bar beside its caption: the window manager's buttons and margins.
constexpr int kTitleBarRoom = 120;

// The toolkit's generic box: GTK 3's own message dialogs draw no icon. It is
// made at least as wide as its caption needs, so that a window manager does
// not cut the caption of a box with a short text ("FILE ERROR" over "Read Error").
class NoticeDialog : public wxGenericMessageDialog {
  public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

  protected:
    void AddMessageDialogDetails(wxSizer* sizer) override {
        wxFont title = GetFont().Bold();
        int captionWidth = 0;
        GetTextExtent(GetTitle(), &captionWidth, nullptr, nullptr, nullptr, &title);
        sizer->Add(captionWidth + kTitleBarRoom, 0);
    }
};

bool IsYes(const std::string& value) {
    return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' &&
           (value[2] | 0x20) == 's';
}

}  // namespace

bool WxNotices::Show(const Notice& box) {
    long buttons = box.buttons == NoticeButtons::OkCancel ? wxOK | wxCANCEL : wxOK;
    // No parent, not even the active window that wx would pick: the box belongs to
    // no window and is modal for the whole program.
    long style = IconStyle(box.icon) | buttons | wxDIALOG_NO_PARENT;
    NoticeDialog dialog(nullptr, wxString::FromUTF8(box.text), wxString::FromUTF8(box.caption),
                        style);
    return dialog.ShowModal() == wxID_OK;
}

void WxNotices::Beep() {
    if (BeepEnabled()) wxBell();
}

bool BeepEnabled() {
    return IsYes(ReadProfileString("windows", "Beep"));
}

}  // namespace tunelark
