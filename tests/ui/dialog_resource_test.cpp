/*
 * Builds the controls of each named dialog resource on a real panel and compares them with the
 * resource's own table. The table supplies the ids, kinds, places, texts and tab stops expected,
 * so the test follows a change in a resource without being edited. A separate test pins the pixel
 * size of one resource, which the table comparison alone would not fix.
 */
#include "ui/dialog_resource.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/scrolbar.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <set>

#include "ui/resource_builder.h"
#include "window_fixture.h"

namespace tunelark::testing {
namespace {

class DialogResourceTest : public WindowTest, public ::testing::WithParamInterface<const char*> {};

// Tells the kind by the widget's class, so plain and default buttons count as the same. A
// BlackFrame matches nothing: one with an id of 0 or more would fail the test.
bool HasKind(wxWindow& w, ControlKind kind) {
    switch (kind) {
        case ControlKind::Static:
            return dynamic_cast<wxStaticText*>(&w) != nullptr;
        case ControlKind::Edit:
            return dynamic_cast<wxTextCtrl*>(&w) != nullptr;
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            return dynamic_cast<wxButton*>(&w) != nullptr;
        case ControlKind::GroupBox:
            return dynamic_cast<wxStaticBox*>(&w) != nullptr;
        case ControlKind::VScrollBar:
            return dynamic_cast<wxScrollBar*>(&w) != nullptr;
        case ControlKind::BlackFrame:
            return false;
    }
    return false;
}

TEST_P(DialogResourceTest, EveryControlIsFoundByItsIdWhereTheResourcePutsIt) {
    const DialogResource* resource = FindDialogResource(GetParam());
    ASSERT_NE(resource, nullptr);
    auto* host = new wxPanel(panel, wxID_ANY, wxPoint(0, 0), ResourcePixelSize(*panel, *resource));
    BuildControls(*host, *resource);
    std::set<int> ids;
    for (const ControlResource& c : resource->controls) {
        // Controls with a negative id are not looked up, and several may share one.
        if (c.id < 0) continue;
        SCOPED_TRACE(c.id);
        // insert gives false in second when the id is already there. FindWindow returns a single
        // window, so a shared id would leave one control unchecked.
        EXPECT_TRUE(ids.insert(c.id).second) << "the id is used twice";
        wxWindow* control = host->FindWindow(c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(HasKind(*control, c.kind));
        // The table is in dialog units. With units of 2 by 2.125 px, a control at (10, 8) is
        // expected at (20, 17).
        wxRect expected(host->ConvertDialogToPixels(wxPoint(c.x, c.y)),
                        host->ConvertDialogToPixels(wxSize(c.width, c.height)));
        // A bordered text sits inside the line drawn around it.
        if (c.kind == ControlKind::Static && (c.style & kBorder)) expected.Deflate(1);
        EXPECT_EQ(control->GetRect(), expected);
        if (c.kind == ControlKind::Static || c.kind == ControlKind::Button) {
            EXPECT_EQ(control->GetLabel().utf8_string(), c.text);
        }
        bool tabStop = (c.style & kTabStop) != 0;
        // Static texts are left out, whatever their style says about tab stops.
        if (c.kind != ControlKind::Static) {
            EXPECT_EQ(control->AcceptsFocusFromKeyboard(), tabStop);
        }
    }
    host->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Resources, DialogResourceTest,
                         ::testing::Values("FEN_PRINC", "FEN_SETUP"));

TEST_F(DialogResourceTest, DialogUnitsFollowTheWindowsFont) {
    // GTK's default font under the test display: a unit is 2 px wide and 2.125 px high.
    EXPECT_EQ(ResourcePixelSize(*panel, PanelResource()), wxSize(358, 295));
    EXPECT_EQ(FindDialogResource("NONE"), nullptr);
}

}  // namespace
}  // namespace tunelark::testing
