#include "ui/wx_notices.h"

#include <wx/msgdlg.h>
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
    return wxICON_NONE;
}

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
    wxMessageDialog dialog(nullptr, wxString::FromUTF8(box.text), wxString::FromUTF8(box.caption),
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
