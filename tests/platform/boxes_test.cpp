/*
 * Checks the message boxes through a script that records what would be shown and supplies the
 * answers to questions. Constructing the script makes it receive the boxes until its scope ends,
 * so the tests call the ordinary functions and then read the record.
 */
#include "platform/boxes.h"

#include <gtest/gtest.h>

#include "platform/scripted_boxes.h"

namespace tunelark {
namespace {

TEST(Boxes, EachKindHasItsCaptionIconAndButtons) {
    ScopedScriptedBoxes boxes;
    ShowNotice("Silence or Chaos ???");
    ShowFileError("Read Error");
    boxes.answers = {false};
    EXPECT_FALSE(AskOkCancel("Stop the analysis ?"));

    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].caption, "");
    EXPECT_EQ(boxes.shown[0].icon, BoxIcon::Information);
    EXPECT_EQ(boxes.shown[1].caption, "FILE ERROR");
    EXPECT_EQ(boxes.shown[1].icon, BoxIcon::Stop);
    EXPECT_EQ(boxes.shown[2].caption, "Tunelark");
    EXPECT_EQ(boxes.shown[2].buttons, BoxButtons::OkCancel);
    // The file error box beeps before it is shown.
    EXPECT_EQ(boxes.events, (std::vector<std::string>{"Silence or Chaos ???", "beep", "Read Error",
                                                      "Stop the analysis ?"}));
}

TEST(Boxes, ThreadBoxesAreRestoredWhenTheirScopeEnds) {
    ScopedScriptedBoxes outer;
    {
        // The inner script takes over from the outer one and hands back at its end, so neither
        // record holds the other's text.
        ScopedScriptedBoxes inner;
        ShowNotice("inner");
        EXPECT_EQ(inner.Texts(), std::vector<std::string>{"inner"});
    }
    ShowNotice("outer");
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{"outer"});
}

TEST(Boxes, ScriptAnswersInOrderThenTheDefault) {
    ScopedScriptedBoxes boxes;
    boxes.answers = {false, true};
    // The third question finds the two scripted answers used up and gets this one.
    boxes.answerWhenEmpty = false;
    EXPECT_FALSE(AskOkCancel("q"));
    EXPECT_TRUE(AskOkCancel("q"));
    EXPECT_FALSE(AskOkCancel("q"));
}

}  // namespace
}  // namespace tunelark
