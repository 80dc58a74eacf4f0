/*
 * Checks the notices through a script that records what would be shown and supplies the answers to
 * questions. While a script is in scope it receives the notices of the ordinary functions, and the
 * tests compare its record with what each kind should look like.
 */
#include "platform/notices.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

TEST(Notices, EachKindHasItsCaptionIconAndButtons) {
    ScopedScriptedNotices notices;
    ShowNotice("Silence or Chaos ???");
    ShowFileError("Read Error");
    notices.answers = {false};
    EXPECT_FALSE(AskOkCancel("Stop the analysis ?"));

    ASSERT_EQ(notices.shown.size(), 3u);
    EXPECT_EQ(notices.shown[0].caption, "");
    EXPECT_EQ(notices.shown[0].icon, NoticeIcon::Information);
    EXPECT_EQ(notices.shown[1].caption, "FILE ERROR");
    EXPECT_EQ(notices.shown[1].icon, NoticeIcon::Stop);
    EXPECT_EQ(notices.shown[2].caption, "Tunelark");
    EXPECT_EQ(notices.shown[2].buttons, NoticeButtons::OkCancel);
    // The file error box beeps before it is shown.
    EXPECT_EQ(notices.events, (std::vector<std::string>{"Silence or Chaos ???", "beep",
                                                        "Read Error", "Stop the analysis ?"}));
}

TEST(Notices, ThreadNoticesAreRestoredWhenTheirScopeEnds) {
    ScopedScriptedNotices outer;
    {
        // The inner script takes over until its scope ends; the outer one then receives notices
        // again and must not have recorded the inner text.
        ScopedScriptedNotices inner;
        ShowNotice("inner");
        EXPECT_EQ(inner.Texts(), std::vector<std::string>{"inner"});
    }
    ShowNotice("outer");
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{"outer"});
}

TEST(Notices, ScriptAnswersInOrderThenTheDefault) {
    ScopedScriptedNotices notices;
    notices.answers = {false, true};
    // The list covers two questions, so the third is answered by this default.
    notices.answerWhenEmpty = false;
    EXPECT_FALSE(AskOkCancel("q"));
    EXPECT_TRUE(AskOkCancel("q"));
    EXPECT_FALSE(AskOkCancel("q"));
}

}  // namespace
}  // namespace tunelark
