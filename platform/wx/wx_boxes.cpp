#include "platform/wx/wx_boxes.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "platform/profile.h"

namespace tunelark {
namespace {

long IconStyle(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return wxICON_INFORMATION;
        case BoxIcon::Stop:
            return wxICON_STOP;
        case BoxIcon::Question:
            return wxICON_QUESTION;
        case BoxIcon::None:
            break;
    }
    return wxICON_NONE;
}

bool IsYes(const std::string& value) {
    return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' &&
           (value[2] | 0x20) == 's';
}

}  // namespace

bool WxBoxes::Show(const Box& box) {
    long buttons = box.buttons == BoxButtons::OkCancel ? wxOK | wxCANCEL : wxOK;
    // No parent, not even the active window that wx would pick: the box belongs to
    // no window and is modal for the whole program.
    long style = IconStyle(box.icon) | buttons | wxDIALOG_NO_PARENT;
    wxMessageDialog dialog(nullptr, wxString::FromUTF8(box.text), wxString::FromUTF8(box.caption),
                           style);
    return dialog.ShowModal() == wxID_OK;
}

void WxBoxes::Beep() {
    if (BeepEnabled()) wxBell();
}

bool BeepEnabled() {
    return IsYes(ReadProfileString("windows", "Beep"));
}

}  // namespace tunelark
