/*
 * Drives the setup dialog with real pointer and key events and checks both what it shows and what
 * it leaves in the settings. Each test hands Run a script; the answerer in ui_driver.cpp holds it
 * until the dialog is on screen, then plays it inside the dialog's modal loop. The script has to
 * end the dialog itself, with Escape, Close, Load or Save, because Run returns only after that.
 * Checks on controls therefore belong inside the script, and checks on the result and on the
 * stored settings after Run.
 */
#include "ui/setup_dialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/setup_file.h"
#include "tests/support/scripted_notices.h"
#include "window_fixture.h"

namespace tunelark::testing {
namespace {

using namespace setup_id;

// Looks the control up by id and throws when there is none, so a wrong id is reported by its
// number and the helpers below can hand out references without a null check.
wxWindow& Control(wxDialog& dialog, int id) {
    wxWindow* window = dialog.FindWindow(id);
    if (!window) throw std::runtime_error("no control " + std::to_string(id));
    return *window;
}
// Casting to a reference makes a control of the wrong kind throw std::bad_cast instead of giving a
// null pointer.
wxTextCtrl& EditOf(wxDialog& dialog, int id) {
    return dynamic_cast<wxTextCtrl&>(Control(dialog, id));
}
std::string TextOf(wxDialog& dialog, int id) {
    return EditOf(dialog, id).GetValue().utf8_string();
}
std::string LabelOf(wxDialog& dialog, int id) {
    return dynamic_cast<wxStaticText&>(Control(dialog, id)).GetLabel().utf8_string();
}
wxScrollBar& BarOf(wxDialog& dialog, int id) {
    return dynamic_cast<wxScrollBar&>(Control(dialog, id));
}
// The bar's position counted from 1 at the top, as the dialog counts it.
int PositionOf(wxDialog& dialog, int id) {
    return BarOf(dialog, id).GetThumbPosition() + 1;
}

// Where the parts of a vertical bar are, in its own pixels from its top: the
// thumb between sliderStart and sliderEnd, an arrow just beyond each end.
struct BarParts {
    int sliderStart = 0, sliderEnd = 0, length = 0, width = 0;
    // The arrows lie outside the bar's client area, hence a negative y here and one past the
    // length below. ClickAt turns either into a screen position in the same way as a point inside.
    wxPoint UpArrow() const { return {width / 2, -5}; }
    wxPoint DownArrow() const { return {width / 2, length + 4}; }
    wxPoint Thumb() const { return {width / 2, (sliderStart + sliderEnd) / 2}; }
    // Three pixels off the thumb is enough to land in the trough, provided the thumb is not
    // already at that end of the bar.
    wxPoint TroughAbove() const { return {width / 2, sliderStart - 3}; }
    wxPoint TroughBelow() const { return {width / 2, sliderEnd + 3}; }
};

// Asks GTK for the thumb's present place, as wx has no call for it. The answer is out of date as
// soon as the thumb moves, so callers fetch the parts again for each click.
BarParts PartsOf(wxScrollBar& bar) {
    BarParts parts;
    gtk_range_get_slider_range(GTK_RANGE(bar.GetHandle()), &parts.sliderStart, &parts.sliderEnd);
    parts.length = bar.GetClientSize().y;
    parts.width = bar.GetClientSize().x;
    return parts;
}

class SetupDialogTest : public WindowTest {
  protected:
    // Opens the dialog over the panel and runs script in it; the result is what ended it.
    int Run(std::function<void(wxDialog&)> script) {
        // The script has to be in place before the dialog opens, since the call below blocks until
        // the dialog ends. That also makes it fine for scripts to capture a test's locals by
        // reference.
        answerer->script = std::move(script);
        return RunSetupDialog(panel, state);
    }
    void Press(wxDialog& dialog, int id) { user.Click(Control(dialog, id)); }
    void Type(wxDialog& dialog, int id, const std::string& text) {
        user.ReplaceText(EditOf(dialog, id), text);
    }
    // For edits that keep less than was typed: the wait at the end of ReplaceText looks for shown,
    // and would time out if it looked for the whole text.
    void Type(wxDialog& dialog, int id, const std::string& text, const std::string& shown) {
        user.ReplaceText(EditOf(dialog, id), text, shown);
    }
    // The bar's thumb sent to its top or its bottom: a click on the thumb
    // gives the bar the focus, then Home or End.
    void MoveBarToEnd(wxDialog& dialog, int id, bool top) {
        wxScrollBar& bar = BarOf(dialog, id);
        // Aims at the middle of the thumb because a click in the trough would page the bar before
        // the key arrives.
        user.ClickAt(bar, PartsOf(bar).Thumb());
        user.Key(top ? WXK_HOME : WXK_END);
    }
};

// With the default map only the first channel has notes and a program; the other rows open empty.
// Note names count octaves from -2: 36 is 3 * 12 + 0, so C(1), and 80 is 6 * 12 + 8, so G#(4).
TEST_F(SetupDialogTest, OpensWithTheDefaultMap) {
    int result = Run([&](wxDialog& d) {
        EXPECT_EQ(d.GetTitle(), "Setup for the analysis");
        EXPECT_EQ(TextOf(d, kFromEdit), "36");
        EXPECT_EQ(LabelOf(d, kFromName), "C(1)");
        EXPECT_EQ(TextOf(d, kToEdit), "80");
        EXPECT_EQ(LabelOf(d, kToName), "G#(4)");
        EXPECT_EQ(TextOf(d, kProgramEdit), "0");
        // Ids of one column follow each other by channel, so kFromEdit + i is the edit of channel
        // i. The loop starts at 1 because channel 0 was checked above.
        for (int i = 1; i < kChannelCount; ++i) {
            SCOPED_TRACE("channel " + std::to_string(i));
            EXPECT_EQ(TextOf(d, kFromEdit + i), "");
            EXPECT_EQ(LabelOf(d, kFromName + i), "");
            EXPECT_EQ(TextOf(d, kToEdit + i), "");
            EXPECT_EQ(LabelOf(d, kToName + i), "");
            EXPECT_EQ(TextOf(d, kProgramEdit + i), "");
        }
        EXPECT_EQ(TextOf(d, kTimeBase), "480");
        EXPECT_EQ(TextOf(d, kTempo), "240");
        // The filter bar runs against its value: shown percent = 100 - position, so 20 percent
        // stands at position 80.
        EXPECT_EQ(PositionOf(d, kFilterBar), 80);
        EXPECT_EQ(LabelOf(d, kFilterValue), "20");
        // The sustain bar is reversed too, with value = 20 - position: 3 stands at position 17.
        EXPECT_EQ(PositionOf(d, kSustainBar), 17);
        EXPECT_EQ(LabelOf(d, kSustainValue), "3");
        EXPECT_EQ(wxWindow::FindFocus(), &Control(d, kClose));
        user.Key(WXK_ESCAPE);
    });
    EXPECT_EQ(result, kSetupEscaped);
}

// Opening the dialog already applies the channel rules. Channel 3 has its ends the wrong way round
// and shows them swapped, as 70 and 90; channel 4 has notes but no program and shows as switched
// off.
TEST_F(SetupDialogTest, ShowsAMapThatIsNotNormalisedYetAsItWillBeTaken) {
    // A setup file read in part can leave channels outside the rules.
    state.settings.channelFrom[3] = 90;
    state.settings.channelTo[3] = 70;
    state.settings.channelProgram[3] = 5;
    state.settings.channelFrom[4] = 10;
    state.settings.channelTo[4] = 20;
    state.settings.channelProgram[4] = -1;
    state.settings.timeBase = 0;
    state.settings.filterPercent = -7;  // beyond the bar's end: the thumb stops there
    Run([&](wxDialog& d) {
        EXPECT_EQ(TextOf(d, kFromEdit + 3), "70");
        EXPECT_EQ(LabelOf(d, kFromName + 3), "A#(3)");
        EXPECT_EQ(TextOf(d, kToEdit + 3), "90");
        EXPECT_EQ(TextOf(d, kFromEdit + 4), "");
        EXPECT_EQ(TextOf(d, kTimeBase), "milli");
        // By the bar's rule -7 would need position 107, and the last one is 100.
        EXPECT_EQ(PositionOf(d, kFilterBar), 100);
        user.Key(WXK_ESCAPE);
    });
    // The overall range spans the channels that are on: 36 comes from channel 0 and 90 from
    // channel 3. Channel 4's 10 must not pull the minimum down, as that channel is off. The range
    // is there although the dialog was left with Escape, so it does not depend on Close.
    EXPECT_EQ(state.settings.noteMin, 36);
    EXPECT_EQ(state.settings.noteMax, 90);
}

// One typed value and what becomes of it: shown is compared with the edit while the dialog is
// open, expected with the settings field after Close. The two differ where the value rules change
// a number that the edit itself accepts.
struct TypedCase {
    const char* name;
    int edit;
    const char* typed;
    const char* shown;  // what the edit keeps of it
    std::function<int(const AnalysisSettings&)> field;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypedCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << c.name;
}

class TypedValueTest : public SetupDialogTest, public ::testing::WithParamInterface<TypedCase> {};

// Each case gets a fixture of its own, so only one edit differs from the defaults. That is why 90
// typed as channel 0's lower note comes back as 80: its partner is still 80, and the two are
// swapped.
TEST_P(TypedValueTest, ComesBackThroughTheValueRulesAfterClose) {
    const TypedCase& c = GetParam();
    int result = Run([&](wxDialog& d) {
        Type(d, c.edit, c.typed, c.shown);
        Press(d, kClose);
    });
    EXPECT_EQ(result, kSetupClosed);
    EXPECT_EQ(c.field(state.settings), c.expected);
}

// The braces refuse a narrowing conversion, so a field changed to a type that int cannot hold
// stops the build instead of being cut short here.
const auto toOfChannel0 = [](const AnalysisSettings& s) { return int{s.channelTo[0]}; };
const auto fromOfChannel0 = [](const AnalysisSettings& s) { return int{s.channelFrom[0]}; };
const auto timeBase = [](const AnalysisSettings& s) { return int{s.timeBase}; };
const auto tempo = [](const AnalysisSettings& s) { return int{s.tempo}; };

// Time bases that are not on offer go to one that is, such as 50 to 48 and 999 to 768, while
// empty, 0 and "milli" all mean 0. An empty or zero tempo gives 240, but a negative one is kept as
// typed.
INSTANTIATE_TEST_SUITE_P(
    Setup, TypedValueTest,
    ::testing::Values(TypedCase{"NoteAbove127", kToEdit, "200", "200", toOfChannel0, 127},
                      TypedCase{"NoteKeepsThreeKeys", kToEdit, "1234", "123", toOfChannel0, 123},
                      TypedCase{"NoteBelowItsPartner", kFromEdit, "90", "90", fromOfChannel0, 80},
                      TypedCase{"TimeBase50", kTimeBase, "50", "50", timeBase, 48},
                      TypedCase{"TimeBase100", kTimeBase, "100", "100", timeBase, 96},
                      TypedCase{"TimeBase999", kTimeBase, "999", "999", timeBase, 768},
                      TypedCase{"TimeBase1000", kTimeBase, "1000", "1000", timeBase, 96},
                      TypedCase{"TimeBaseEmpty", kTimeBase, "", "", timeBase, 0},
                      TypedCase{"TimeBaseZero", kTimeBase, "0", "0", timeBase, 0},
                      TypedCase{"TimeBaseMilli", kTimeBase, "milli", "milli", timeBase, 0},
                      TypedCase{"TempoEmpty", kTempo, "", "", tempo, 240},
                      TypedCase{"TempoZero", kTempo, "0", "0", tempo, 240},
                      TypedCase{"TempoNegative", kTempo, "-5", "-5", tempo, -5}),
    [](const ::testing::TestParamInfo<TypedCase>& tested) {
        // The name becomes part of the test's name, so it may hold only letters, digits and
        // underscores and must be unique within the list.
        return std::string(tested.param.name);
    });

// Follows values through both directions: Close reads the edits into the settings, and a second
// dialog on the same state fills its edits from them.
TEST_F(SetupDialogTest, TakenValuesShowTheNextTime) {
    Run([&](wxDialog& d) {
        Type(d, kFromEdit + 2, "40");  // a row without program is switched off
        Type(d, kToEdit + 2, "50");
        // Typed the wrong way round on purpose: the row has a program, so it stays on and comes
        // back as 60 to 90.
        Type(d, kFromEdit + 5, "90");
        Type(d, kToEdit + 5, "60");
        Type(d, kProgramEdit + 5, "7");
        Type(d, kTimeBase, "0");
        Press(d, kClose);
    });
    EXPECT_EQ(state.settings.channelFrom[2], -1);
    EXPECT_EQ(state.settings.channelTo[2], -1);
    // Channel 5 raises the top note from channel 0's 80 to 90. Channel 2 has no part in it, since
    // it was switched off.
    EXPECT_EQ(state.settings.noteMax, 90);
    Run([&](wxDialog& d) {
        EXPECT_EQ(TextOf(d, kFromEdit + 2), "");
        EXPECT_EQ(TextOf(d, kToEdit + 2), "");
        EXPECT_EQ(TextOf(d, kFromEdit + 5), "60");
        EXPECT_EQ(LabelOf(d, kFromName + 5), "C(3)");
        EXPECT_EQ(TextOf(d, kToEdit + 5), "90");
        EXPECT_EQ(LabelOf(d, kToName + 5), "F#(5)");
        EXPECT_EQ(TextOf(d, kProgramEdit + 5), "7");
        EXPECT_EQ(TextOf(d, kTimeBase), "milli");
        user.Key(WXK_ESCAPE);
    });
}

// Names are worked out when the dialog opens, not while typing: 60 would be C(3) and 70 would be
// A#(3), yet the first label keeps C(1) and the second stays empty.
TEST_F(SetupDialogTest, LabelsDoNotFollowTyping) {
    Run([&](wxDialog& d) {
        Type(d, kFromEdit, "60");
        Type(d, kToEdit + 1, "70");
        // Handles events for a while, so that a label update that was merely late would still be
        // caught by the checks below.
        Settle(100);
        EXPECT_EQ(LabelOf(d, kFromName), "C(1)");
        EXPECT_EQ(LabelOf(d, kToName + 1), "");
        user.Key(WXK_ESCAPE);
    });
}

// Edits reach the settings only when the dialog ends through a button, but bars write theirs on
// every move. Escape therefore drops the typed 96, 120 and 40 and has nothing to undo for the
// bars.
TEST_F(SetupDialogTest, EscapeKeepsTheBarsButNotTheEdits) {
    int result = Run([&](wxDialog& d) {
        Type(d, kTimeBase, "96");
        Type(d, kTempo, "120");
        Type(d, kFromEdit, "40");
        // The top is position 1, so the filter becomes 100 - 1 = 99; the sustain bar's bottom is
        // position 19, which gives 20 - 19 = 1.
        MoveBarToEnd(d, kFilterBar, true);
        MoveBarToEnd(d, kSustainBar, false);
        // The bars change their settings at once, while the dialog is open.
        EXPECT_EQ(LabelOf(d, kFilterValue), "99");
        EXPECT_EQ(state.settings.filterPercent, 99);
        EXPECT_EQ(LabelOf(d, kSustainValue), "1");
        EXPECT_EQ(state.settings.sustainWindows, 1);
        user.Key(WXK_ESCAPE);
    });
    EXPECT_EQ(result, kSetupEscaped);
    EXPECT_EQ(state.settings.filterPercent, 99);
    EXPECT_EQ(state.settings.sustainWindows, 1);
    EXPECT_EQ(state.settings.timeBase, 480);
    EXPECT_EQ(state.settings.tempo, 240);
    EXPECT_EQ(state.settings.channelFrom[0], 36);
}

// The opposite ends give the other limits of both ranges: filter position 100 is 0 percent, and
// sustain position 1 is 19.
TEST_F(SetupDialogTest, BarsReachTheirOtherEnds) {
    Run([&](wxDialog& d) {
        MoveBarToEnd(d, kFilterBar, false);
        MoveBarToEnd(d, kSustainBar, true);
        EXPECT_EQ(LabelOf(d, kFilterValue), "0");
        EXPECT_EQ(LabelOf(d, kSustainValue), "19");
        Press(d, kClose);
    });
    EXPECT_EQ(state.settings.filterPercent, 0);
    EXPECT_EQ(state.settings.sustainWindows, 19);
}

// Each way a user moves a bar, from the start values (filter 20 at position
// 80, sustain 3 at position 17): arrows, keys and notches step by 1, trough
// clicks and page keys by 10, and the value shown follows at once.
TEST_F(SetupDialogTest, BarsStepByOneAndPageByTen) {
    // Positions and values move in opposite directions, so each row states both. A page down from
    // 80 ends at 90 and shows 100 - 90 = 10; three wheel notches up from sustain position 17 end
    // at 14 and show 20 - 14 = 6.
    struct Case {
        const char* what;
        int bar;
        std::function<void(User&, wxScrollBar&)> move;
        int position;  // where the thumb ends
        const char* shown;
    } cases[] = {
        {"click in the trough below the thumb", kFilterBar,
         [](User& u, wxScrollBar& b) { u.ClickAt(b, PartsOf(b).TroughBelow()); }, 90, "10"},
        {"click in the trough above the thumb", kFilterBar,
         [](User& u, wxScrollBar& b) { u.ClickAt(b, PartsOf(b).TroughAbove()); }, 70, "30"},
        {"down arrow", kFilterBar,
         [](User& u, wxScrollBar& b) { u.ClickAt(b, PartsOf(b).DownArrow()); }, 81, "19"},
        {"up arrow, twice", kFilterBar,
         [](User& u, wxScrollBar& b) {
             u.ClickAt(b, PartsOf(b).UpArrow());
             u.ClickAt(b, PartsOf(b).UpArrow());
         },
         78, "22"},
        {"wheel, one notch away", kFilterBar,
         [](User& u, wxScrollBar& b) { u.Wheel(b, PartsOf(b).Thumb(), 1); }, 79, "21"},
        {"wheel, one notch toward the user", kFilterBar,
         [](User& u, wxScrollBar& b) { u.Wheel(b, PartsOf(b).Thumb(), -1); }, 81, "19"},
        {"wheel, three notches away, sustain", kSustainBar,
         [](User& u, wxScrollBar& b) { u.Wheel(b, PartsOf(b).Thumb(), 3); }, 14, "6"},
        {"Down key", kFilterBar,
         [](User& u, wxScrollBar& b) {
             // The click only brings the focus to the bar, without which the key would go to
             // another control; on the thumb it leaves the position alone.
             u.ClickAt(b, PartsOf(b).Thumb());
             u.Key(WXK_DOWN);
         },
         81, "19"},
        {"Up key, twice, sustain", kSustainBar,
         [](User& u, wxScrollBar& b) {
             u.ClickAt(b, PartsOf(b).Thumb());
             u.Key(WXK_UP);
             u.Key(WXK_UP);
         },
         15, "5"},
        {"Page Down", kFilterBar,
         [](User& u, wxScrollBar& b) {
             u.ClickAt(b, PartsOf(b).Thumb());
             u.Key(WXK_PAGEDOWN);
         },
         90, "10"},
        {"Page Up", kFilterBar,
         [](User& u, wxScrollBar& b) {
             u.ClickAt(b, PartsOf(b).Thumb());
             u.Key(WXK_PAGEUP);
         },
         70, "30"},
    };
    // The trough's paging is the dialog's own: the display's setting is back afterwards.
    auto warps = [] {
        gboolean on = FALSE;
        // This GTK setting decides whether a primary click in the trough jumps to the pointer or
        // moves by a page. GTK writes a gboolean, which is an int, so the variable must not be a
        // bool; the null ends the argument list.
        g_object_get(gtk_settings_get_default(), "gtk-primary-button-warps-slider", &on, nullptr);
        return on != FALSE;
    };
    const bool warpsBefore = warps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for every case because bar moves survive Escape, so the next dialog would
        // otherwise open where the last case left the thumb.
        state.settings.filterPercent = 20;
        state.settings.sustainWindows = 3;
        Run([&](wxDialog& d) {
            c.move(user, BarOf(d, c.bar));
            Settle(50);
            EXPECT_EQ(PositionOf(d, c.bar), c.position);
            const int label = c.bar == kFilterBar ? kFilterValue : kSustainValue;
            EXPECT_EQ(LabelOf(d, label), c.shown);
            user.Key(WXK_ESCAPE);
        });
        const int value =
            c.bar == kFilterBar ? state.settings.filterPercent : state.settings.sustainWindows;
        // The setting has to match the label after Escape as well, which shows that the move was
        // stored and not just displayed.
        EXPECT_EQ(std::to_string(value), c.shown);
        // Checked after each dialog rather than once at the end, so the trace names the case that
        // left the display's setting changed.
        EXPECT_EQ(warps(), warpsBefore);
    }
}

// The focus is still in the tempo edit when Enter is pressed, so this covers Close as the default
// button; the stored 120 shows that the edit was read on the way out.
TEST_F(SetupDialogTest, EnterPressesCloseFromAnEdit) {
    int result = Run([&](wxDialog& d) {
        Type(d, kTempo, "120");
        user.Key(WXK_RETURN);
    });
    EXPECT_EQ(result, kSetupClosed);
    EXPECT_EQ(state.settings.tempo, 120);
}

// Channels are visited by column, not by row: all lower notes, then all upper notes, then Load and
// Save, and only then the programs. A change of the order in which the controls are created can
// show up here.
TEST_F(SetupDialogTest, TabVisitsTheEditsAndButtonsInTheDialogsOrder) {
    std::vector<int> expected;
    for (int i = 0; i < kChannelCount; ++i)
        expected.push_back(kFromEdit + i);
    for (int i = 0; i < kChannelCount; ++i)
        expected.push_back(kToEdit + i);
    expected.push_back(kLoad);
    expected.push_back(kSave);
    for (int i = 0; i < kChannelCount; ++i)
        expected.push_back(kProgramEdit + i);
    expected.push_back(kTimeBase);
    expected.push_back(kTempo);
    expected.push_back(kClose);  // and round again
    std::vector<int> visited;
    // Enter on Load opens a file dialog after the setup dialog ends. It needs a queued answer, as
    // the answerer reports a file dialog without one as a failure.
    answerer->fileAnswers = {FileAnswer{false, "", ""}};
    Run([&](wxDialog& d) {
        // The expected list starts after Close, so it holds only if the dialog opens with the
        // focus there. A failed ASSERT leaves just this script; the answerer then closes the
        // dialog.
        ASSERT_EQ(wxWindow::FindFocus(), &Control(d, kClose));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            user.Key(WXK_TAB);
            wxWindow* focus = wxWindow::FindFocus();
            visited.push_back(focus ? focus->GetId() : 0);
        }
        // Enter on a focused button presses that button.
        for (int i = 0; i < 33; ++i)
            user.Key(WXK_TAB);
        // The loop above ended on Close, so 33 tabs are 16 lower notes, 16 upper notes and one
        // step to Load. The number has to follow kChannelCount.
        ASSERT_EQ(wxWindow::FindFocus(), &Control(d, kLoad));
        user.Key(WXK_RETURN);
    });
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(answerer->fileDialogs.size(), 1u);
}

// The typed values are taken before the file dialog appears, so cancelling that dialog still
// leaves tempo 100 in the settings. The result is kSetupLoad either way, because it tells which
// button was pressed and not whether a file was loaded.
TEST_F(SetupDialogTest, LoadTakesTheTypedValuesAndACancelLeavesThem) {
    answerer->fileAnswers = {FileAnswer{false, "", ""}};
    int result = Run([&](wxDialog& d) {
        Type(d, kTempo, "100");
        Press(d, kLoad);
    });
    EXPECT_EQ(result, kSetupLoad);
    ASSERT_EQ(answerer->fileDialogs.size(), 1u);
    EXPECT_EQ(answerer->fileDialogs[0].title, "Open Setup");
    EXPECT_EQ(state.settings.tempo, 100);
    EXPECT_EQ(state.setupFileName, "");
    EXPECT_TRUE(answerer->notices.empty());
}

// Writes a setup file first, then picks it in the file dialog. The values differ from the
// defaults, so finding them in the state shows that they came from the file.
TEST_F(SetupDialogTest, LoadStoresTheChosenNameAndLoadsTheFile) {
    AnalysisSettings stored;
    stored.channelFrom[1] = 50;
    stored.channelTo[1] = 60;
    stored.channelProgram[1] = 12;
    stored.tempo = 90;
    stored.filterPercent = 35;
    std::string path = (scratch / "song.SET").string();
    {
        ScopedScriptedNotices quiet;
        SaveSetupFile(stored, path);
    }
    answerer->fileAnswers = {FileAnswer{true, scratch.Path().string(), "song.SET"}};
    Run([&](wxDialog& d) { Press(d, kLoad); });
    EXPECT_EQ(state.setupFileName, path);
    EXPECT_EQ(state.settings.channelFrom[1], 50);
    EXPECT_EQ(state.settings.tempo, 90);
    EXPECT_EQ(state.settings.filterPercent, 35);
    EXPECT_TRUE(answerer->notices.empty());
    // The loaded values show the next time the dialog opens.
    Run([&](wxDialog& d) {
        EXPECT_EQ(TextOf(d, kFromEdit + 1), "50");
        EXPECT_EQ(TextOf(d, kTempo), "90");
        EXPECT_EQ(LabelOf(d, kFilterValue), "35");
        user.Key(WXK_ESCAPE);
    });
}

// The name is stored whether or not the file can be read. The one notice carries the full path as
// its text, and channel 0 keeps its default lower note.
TEST_F(SetupDialogTest, AFailedLoadStillStoresTheNameAndSaysWhichFile) {
    answerer->fileAnswers = {FileAnswer{true, scratch.Path().string(), "missing.SET"}};
    Run([&](wxDialog& d) { Press(d, kLoad); });
    std::string path = (scratch / "missing.SET").string();
    EXPECT_EQ(state.setupFileName, path);
    ASSERT_EQ(answerer->notices.size(), 1u);
    EXPECT_EQ(answerer->notices[0].caption, "FILE ERROR");
    EXPECT_EQ(answerer->notices[0].text, path);
    EXPECT_EQ(state.settings.channelFrom[0], 36);
}

// The answer "mine" has no extension and the file is written as mine.SET. Reading it back into
// separate settings checks the file itself rather than the program's state.
TEST_F(SetupDialogTest, SaveWritesTheTypedValuesAndProposesTheNameNextTime) {
    answerer->fileAnswers = {FileAnswer{true, scratch.Path().string(), "mine"}};
    int result = Run([&](wxDialog& d) {
        Type(d, kTempo, "120");
        Press(d, kSave);
    });
    EXPECT_EQ(result, kSetupSave);
    std::string path = (scratch / "mine.SET").string();
    EXPECT_EQ(state.setupFileName, path);
    AnalysisSettings read;
    {
        ScopedScriptedNotices notices;
        LoadSetupFile(read, path);
        EXPECT_TRUE(notices.shown.empty());
    }
    EXPECT_EQ(read.tempo, 120);
    EXPECT_EQ(read.channelTo[0], 80);
    ASSERT_EQ(answerer->fileDialogs.size(), 1u);
    EXPECT_EQ(answerer->fileDialogs[0].title, "Save Setup");
    EXPECT_EQ(answerer->fileDialogs[0].filename, "");

    // The second save is cancelled: the typed 60 reaches the settings, but the file must still say
    // 120. The dialog is now offered the folder and name of the first save, where the first time
    // the name was empty.
    answerer->fileAnswers = {FileAnswer{false, "", ""}};
    Run([&](wxDialog& d) {
        Type(d, kTempo, "60");
        Press(d, kSave);
    });
    ASSERT_EQ(answerer->fileDialogs.size(), 2u);
    EXPECT_EQ(answerer->fileDialogs[1].directory, scratch.Path().string());
    EXPECT_EQ(answerer->fileDialogs[1].filename, "mine.SET");
    // Cancelled: the name stays, the file keeps what the first save wrote.
    EXPECT_EQ(state.setupFileName, path);
    EXPECT_EQ(state.settings.tempo, 60);
    {
        ScopedScriptedNotices notices;
        LoadSetupFile(read, path);
    }
    EXPECT_EQ(read.tempo, 120);
}

// No file answer is queued, so a file dialog opened by mistake would fail the test twice: in the
// answerer and in the check on the list.
TEST_F(SetupDialogTest, CloseRunsNoFileFlow) {
    int result = Run([&](wxDialog& d) { Press(d, kClose); });
    EXPECT_EQ(result, kSetupClosed);
    EXPECT_TRUE(answerer->fileDialogs.empty());
}

}  // namespace
}  // namespace tunelark::testing
