#include "ui/wx_notices.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include "support/scoped_env.h"
#include "window_fixture.h"

namespace tunelark::testing {
namespace {

class WxNoticesTest : public WindowTest {};

TEST_F(WxNoticesTest, EachKindIsAMessageDialogWithoutParent) {
    ScopedEnv profile("TUNELARK_PROFILE", (scratch / "tunelark.ini").string());
    answerer->boxAnswers = {wxID_OK, wxID_OK, wxID_CANCEL, wxID_OK};
    ShowNotice("Silence or Chaos ???");
    ShowFileError("Read Error");
    EXPECT_FALSE(AskOkCancel("Stop the analysis ?"));
    EXPECT_TRUE(AskOkCancel("Stop the analysis ?"));

    ASSERT_EQ(answerer->notices.size(), 4u);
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
        WriteFileBytes(path, c.text);
        EXPECT_EQ(BeepEnabled(), c.on) << c.text;
    }
    WxNotices notices;
    notices.Beep();  // rings the display's bell, or nothing; it must neither hang nor show a box
    EXPECT_TRUE(answerer->notices.empty());
}

}  // namespace
}  // namespace tunelark::testing
