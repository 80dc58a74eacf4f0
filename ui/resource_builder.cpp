#include "ui/resource_builder.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/scrolbar.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <vector>

namespace tunelark {
namespace {

// A control that the Tab key passes over.
template <class Control>
class KeyboardSkipped : public Control {
  public:
    using Control::Control;
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

// An edit as narrow as the dialog units make it: GTK's default theme pads
// entries so much that three digits would not fit into a 16-unit edit.
class CompactEdit : public wxTextCtrl {
  public:
    CompactEdit(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
        : wxTextCtrl(parent, id, "", pos, size, style) {
#ifdef __WXGTK3__
        GTKApplyCssStyle("entry { padding-left: 2px; padding-right: 2px; min-height: 0; }");
#endif
    }
};

// GTK draws no border around a static text and a black frame is no widget:
// the parent draws these lines under its children.
void DrawFrameLines(wxWindow& parent, std::shared_ptr<std::vector<wxRect>> rects) {
    parent.Bind(wxEVT_PAINT, [&parent, rects](wxPaintEvent&) {
        wxPaintDC dc(&parent);
        dc.SetPen(wxPen(*wxBLACK, 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        for (const wxRect& r : *rects)
            dc.DrawRectangle(r);
    });
}

long StaticStyle(unsigned style) {
    long s = wxST_NO_AUTORESIZE;
    s |= (style & kCentred) ? wxALIGN_CENTRE_HORIZONTAL : wxALIGN_LEFT;
    return s;
}

wxWindow* CreateControl(wxWindow& parent, const ControlResource& c, const wxPoint& pos,
                        const wxSize& size) {
    const int id = c.id < 0 ? wxID_ANY : c.id;
    const wxString text = wxString::FromUTF8(c.text);
    const bool tabStop = (c.style & kTabStop) != 0;
    switch (c.kind) {
        case ControlKind::Static:
            return new wxStaticText(&parent, id, text, pos, size, StaticStyle(c.style));
        case ControlKind::Edit:
            if (!tabStop) return new KeyboardSkipped<wxTextCtrl>(&parent, id, "", pos, size);
            return new CompactEdit(&parent, id, pos, size, 0);
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            // Small buttons lose their label on GTK unless they fit it exactly.
            wxButton* button = tabStop ? new wxButton(&parent, id, text, pos, size, wxBU_EXACTFIT)
                                       : new KeyboardSkipped<wxButton>(&parent, id, text, pos, size,
                                                                       wxBU_EXACTFIT);
            if (c.kind == ControlKind::DefaultButton) button->SetDefault();
            return button;
        }
        case ControlKind::GroupBox:
            return new wxStaticBox(&parent, id, text, pos, size);
        case ControlKind::VScrollBar:
            if (tabStop) return new wxScrollBar(&parent, id, pos, size, wxSB_VERTICAL);
            return new KeyboardSkipped<wxScrollBar>(&parent, id, pos, size, wxSB_VERTICAL);
        case ControlKind::BlackFrame:
            break;
    }
    return nullptr;
}

}  // namespace

void BuildControls(wxWindow& parent, const DialogResource& resource) {
    auto lines = std::make_shared<std::vector<wxRect>>();
    wxFont font = parent.GetFont();
    if (resource.fontPoints > 0) font.SetPointSize(resource.fontPoints);
    for (const ControlResource& c : resource.controls) {
        wxPoint pos = parent.ConvertDialogToPixels(wxPoint(c.x, c.y));
        wxSize size = parent.ConvertDialogToPixels(wxSize(c.width, c.height));
        wxWindow* control = CreateControl(parent, c, pos, size);
        // Units follow the window's own font, whose text is wider than the
        // resource's font was: the smaller size keeps the labels within their notices.
        if (control && resource.fontPoints > 0) control->SetFont(font);
        bool framed = c.kind == ControlKind::BlackFrame ||
                      (c.kind == ControlKind::Static && (c.style & kBorder));
        if (framed) lines->push_back(wxRect(pos, size));
        if (control && c.kind == ControlKind::Static && (c.style & kBorder))
            control->SetSize(wxRect(pos, size).Deflate(1));
    }
    if (!lines->empty()) DrawFrameLines(parent, lines);
}

wxSize ResourcePixelSize(wxWindow& parent, const DialogResource& resource) {
    return parent.ConvertDialogToPixels(wxSize(resource.width, resource.height));
}

}  // namespace tunelark
