#include "ui/path_label.h"

#include <wx/stattext.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace tunelark {

void ShowEndOfLongTexts(wxStaticText& label) {
#ifdef __WXGTK__
    // The toolkit cuts the text when it draws it, so the label keeps it whole.
    gtk_label_set_ellipsize(GTK_LABEL(label.GetHandle()), PANGO_ELLIPSIZE_START);
#else
    label.SetWindowStyleFlag(label.GetWindowStyleFlag() | wxST_ELLIPSIZE_START);
#endif
}

void SetPathText(wxStaticText& label, const std::string& text) {
    const wxString whole = wxString::FromUTF8(text);
    label.SetLabelText(whole);
    if (whole.empty())
        label.UnsetToolTip();
    else
        label.SetToolTip(whole);
}

}  // namespace tunelark
