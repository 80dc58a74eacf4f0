/*
 * Tests the message boxes and the beep setting in two ways. Where the fixture's answerer is kept,
 * it replies to each box from a queue and records what was asked, and the tests inspect those
 * records. The test under a window manager drops the answerer, so real dialogs open. A callback
 * queued beforehand runs inside the dialog's own event loop, has LookAt copy its contents, then
 * presses a key to end it. The profile variable points into the scratch folder throughout.
 */
#include "ui/wx_notices.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <functional>
#include <vector>

#include "support/scoped_env.h"
#include "window_fixture.h"
#include "window_manager.h"

namespace tunelark::testing {
namespace {

class WxNoticesTest : public WindowTest {};

TEST_F(WxNoticesTest, EachKindIsAMessageDialogWithoutParent) {
    ScopedEnv profile("TUNELARK_PROFILE", (scratch / "tunelark.ini").string());
    // Used up in the order of the four calls below: the two notices take an OK each, then
    // wxID_CANCEL makes the first question false and the last wxID_OK makes the second true.
    answerer->boxAnswers = {wxID_OK, wxID_OK, wxID_CANCEL, wxID_OK};
    ShowNotice("Silence or Chaos ???");
    ShowFileError("Read Error");
    EXPECT_FALSE(AskOkCancel("Stop the analysis ?"));
    EXPECT_TRUE(AskOkCancel("Stop the analysis ?"));

    ASSERT_EQ(answerer->notices.size(), 4u);
    // Only the icon and button bits are compared, so other style bits a box may carry do not
    // matter.
    const long kinds = wxICON_MASK | wxOK | wxCANCEL;
    EXPECT_EQ(answerer->notices[0].text, "Silence or Chaos ???");
    EXPECT_EQ(answerer->notices[0].caption, "");
    EXPECT_EQ(answerer->notices[0].style & kinds, wxOK | wxICON_INFORMATION);
    EXPECT_EQ(answerer->notices[1].caption, "FILE ERROR");
    EXPECT_EQ(answerer->notices[1].style & kinds, wxOK | wxICON_STOP);
    EXPECT_EQ(answerer->notices[2].caption, "Tunelark");
    EXPECT_EQ(answerer->notices[2].style & kinds, wxOK | wxCANCEL | wxICON_QUESTION);
    for (const BoxSeen& box : answerer->notices)
        EXPECT_EQ(box.parent, nullptr) << box.text;
}

// What a shown box holds, read while it is on screen.
struct BoxLook {
    // Values, not pointers to controls: the checks run after the box has closed.
    wxString caption, text;
    bool icon = false;
    std::vector<wxString> buttons;
    wxString defaultButton;
    int width = 0, captionWidth = 0;
};

BoxLook LookAt(wxDialog& box) {
    BoxLook look;
    look.caption = box.GetTitle();
    look.width = box.GetClientSize().x;
    wxFont bold = box.GetFont().Bold();
    // Measured in the bold form of the box's own font, which stands in for the title bar's font.
    box.GetTextExtent(look.caption, &look.captionWidth, nullptr, nullptr, nullptr, &bold);
    for (wxWindow* child : box.GetChildren()) {
        if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(child))
            look.icon = look.icon || bitmap->GetBitmap().IsOk();
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            // A message may be spread over several labels. Joining them with a newline makes the
            // two-line farewell equal its expected text whether it sits in one label or two.
            if (!look.text.empty()) look.text += "\n";
            look.text += text->GetLabelText();
            // Shown whole: the text has at least the room it asks for.
            EXPECT_GE(text->GetSize().x, text->GetBestSize().x) << text->GetLabelText();
        }
        if (auto* button = dynamic_cast<wxButton*>(child)) {
            look.buttons.push_back(button->GetLabelText());
            // Stays empty when none of the direct children is the default item, which then fails
            // the comparison with "OK".
            if (box.GetDefaultItem() == button) look.defaultButton = button->GetLabelText();
        }
    }
    return look;
}

// Each kind of box, shown for real under a window manager and answered from
// the keyboard: its icon, its whole caption and text, its buttons (in GTK's
// order, Cancel before OK) and the one Return presses.
TEST_F(WxNoticesTest, EachKindShowsItsIconCaptionAndTextWhole) {
    // Declared before the boxes are shown, so that it outlives them. Without a window manager the
    // test is skipped before the answerer is dropped.
    ScopedWindowManager manager;
    if (!manager.Running()) GTEST_SKIP() << "no window manager (openbox, wmctrl)";
    answerer.reset();  // the boxes are shown, not answered unseen
    ScopedEnv profile("TUNELARK_PROFILE", (scratch / "tunelark.ini").string());
    // The question appears twice and differs only in the key: Return must give true, Escape false.
    // ShowNotice's and ShowFileError's results are not looked at, so their lambdas return a fixed
    // true. The file error is answered with Escape to show that a box with OK alone closes on that
    // key too.
    struct Case {
        const char* what;
        std::function<bool()> show;
        const char* caption;
        const char* text;
        bool icon;
        std::vector<wxString> buttons;
        int key;
        bool answer;
    } cases[] = {
        {"notice",
         [] {
             ShowNotice("Silence or Chaos ???");
             return true;
         },
         "",
         "Silence or Chaos ???",
         true,
         {"OK"},
         WXK_RETURN,
         true},
        {"file error",
         [] {
             ShowFileError("Read Error");
             return true;
         },
         "FILE ERROR",
         "Read Error",
         true,
         {"OK"},
         WXK_ESCAPE,
         true},
        {"question, Return",
         [] { return AskOkCancel("Stop the analysis ?"); },
         "Tunelark",
         "Stop the analysis ?",
         true,
         {"Cancel", "OK"},
         WXK_RETURN,
         true},
        {"question, Escape",
         [] { return AskOkCancel("Stop the analysis ?"); },
         "Tunelark",
         "Stop the analysis ?",
         true,
         {"Cancel", "OK"},
         WXK_ESCAPE,
         false},
        {"farewell",
         [] {
             return ShowMessage("Thank you for using Tunelark.\nSee you soon !", "Hello !",
                                NoticeIcon::None);
         },
         "Hello !",
         "Thank you for using Tunelark.\nSee you soon !",
         false,
         {"OK"},
         WXK_RETURN,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxLook look;
        bool seen = false;
        // Queued before the box exists, because c.show() blocks until the box is answered. The
        // captured locals outlive the callback, since show() returns only after the key it sends.
        panel->CallAfter([&] {
            wxDialog* box = nullptr;
            ASSERT_TRUE(WaitFor([&] {
                for (wxWindow* w : wxTopLevelWindows)
                    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShownOnScreen()) box = d;
                // An active box is required, not just a visible one: the key press goes to
                // whatever has the focus.
                return box && box->IsActive();
            })) << "no box got the focus";
            Settle(100);
            // Must come before the key, which closes the box.
            look = LookAt(*box);
            seen = true;
            user.Key(c.key);
        });
        EXPECT_EQ(c.show(), c.answer);
        // An ASSERT inside the callback leaves only the callback, so this flag tells the test
        // itself whether the box was read.
        ASSERT_TRUE(seen);
        EXPECT_EQ(look.caption, c.caption);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.buttons, c.buttons);
        EXPECT_EQ(look.defaultButton, "OK");
        // Asks for 100 pixels beyond the measured caption: a caption 60 pixels wide needs a box at
        // least 160 wide.
        EXPECT_GE(look.width, look.captionWidth + 100) << "the caption would be cut";
    }
}

// Group, key and value are matched in either letter case, a missing file counts as off, and a Beep
// entry under another group has no effect.
TEST_F(WxNoticesTest, TheBeepFollowsTheProfilesBeepSetting) {
    std::string path = (scratch / "tunelark.ini").string();
    ScopedEnv profile("TUNELARK_PROFILE", path);
    EXPECT_FALSE(BeepEnabled()) << "no profile yet";
    struct Case {
        const char* text;
        bool on;
    } cases[] = {
        {"[windows]\nBeep=yes\n", true},
        {"[Windows]\nbeep=YES\n", true},
        {"[windows]\nBeep=no\n", false},
        {"[Tunelark]\nBeep=yes\n", false},
    };
    for (const Case& c : cases) {
        // The same file is rewritten for each case, so BeepEnabled must read it afresh on each
        // call.
        WriteFileBytes(path, c.text);
        EXPECT_EQ(BeepEnabled(), c.on) << c.text;
    }
    WxNotices notices;
    notices.Beep();  // rings the display's bell, or nothing; it must neither hang nor show a box
    EXPECT_TRUE(answerer->notices.empty());
}

}  // namespace
}  // namespace tunelark::testing
