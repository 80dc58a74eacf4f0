/*
 * Plays the user for the window tests and answers the program's modal dialogs. Input goes out as X
 * events, and most actions then handle events for a moment so that the program has reacted before
 * the next step; the queueing calls leave that out on purpose. The dialog hook sees each dialog
 * before it is shown: file dialogs and message boxes get a prepared answer and never appear, while
 * any other dialog opens and has the waiting script run inside it.
 */
#include "ui_driver.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tunelark::testing {
namespace {

bool hasDisplay = false;

// A connection of its own for raw XTest events: wx's simulator waits for some of its events.
Display* RawDisplay() {
    // Opened on first use and kept for the rest of the process. A failed open is kept too, which
    // is why each caller checks for null.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

}  // namespace

bool HasDisplay() {
    return hasDisplay;
}
void SetHasDisplay(bool has) {
    hasDisplay = has;
}

// The body runs before the clock is looked at, so even Settle(0) handles events once. The short
// sleep keeps the loop from using a whole processor while it waits.
void Settle(long milliseconds) {
    wxStopWatch clock;
    do {
        // With true, a call made while another yield is running returns quietly instead of raising
        // a wx assertion.
        wxTheApp->Yield(true);
        wxMilliSleep(2);
    } while (clock.Time() < milliseconds);
}

bool WaitFor(const std::function<bool()>& condition, long timeoutMilliseconds) {
    wxStopWatch clock;
    // The condition is tested before any event is handled, and once more after the last round, so
    // a change that arrives just at the limit still counts.
    while (!condition()) {
        if (clock.Time() > timeoutMilliseconds) return false;
        wxTheApp->Yield(true);
        wxMilliSleep(2);
    }
    return true;
}

void User::Click(wxWindow& window) {
    wxRect r = window.GetClientRect();
    ClickAt(window, wxPoint(r.width / 2, r.height / 2));
}

void User::ClickAt(wxWindow& window, wxPoint point, int modifiers) {
    simulator_.MouseMove(window.ClientToScreen(point));
    // Lets the program see the pointer arrive before the button goes down.
    Settle(30);
    if (modifiers & wxMOD_SHIFT) simulator_.KeyDown(WXK_SHIFT);
    simulator_.MouseClick();
    // Shift has to be let go again, or the display would keep it held for every later key and
    // click.
    if (modifiers & wxMOD_SHIFT) simulator_.KeyUp(WXK_SHIFT);
    Settle(60);
}

void User::Key(int keyCode, int modifiers) {
    simulator_.Char(keyCode, modifiers);
    Settle(40);
}

void User::Wheel(wxWindow& window, wxPoint point, int notches) {
    simulator_.MouseMove(window.ClientToScreen(point));
    Settle(30);
    Display* display = RawDisplay();
    ASSERT_NE(display, nullptr);
    // Buttons 4 and 5 of the X pointer are the wheel's notches up and down.
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        // Xlib buffers requests, so without the flush the notch could still be unsent while Settle
        // waits for its effect. Each notch is a press and a release, and is handled before the
        // next.
        XFlush(display);
        Settle(40);
    }
}

void User::ReplaceText(wxTextCtrl& edit, const std::string& text, const std::string& shown) {
    Click(edit);
    // Keys go to whichever control has the focus, so typing must not start before the edit has it.
    // On failure the ASSERT leaves only this method, and the caller's script goes on.
    ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == &edit; }))
        << "the edit " << edit.GetId() << " did not take the focus";
    Key('A', wxMOD_CONTROL);
    // Clears the selected text separately, so that an empty replacement, for which nothing is
    // typed, also leaves the edit empty.
    Key(WXK_BACK);
    if (!text.empty()) simulator_.Text(text.c_str());
    EXPECT_TRUE(WaitFor([&] { return edit.GetValue().utf8_string() == shown; }))
        << "edit " << edit.GetId() << " shows \"" << edit.GetValue() << "\", not \"" << shown
        << "\"";
}

void User::QueueClicks(const std::vector<wxWindow*>& windows) {
    Display* display = RawDisplay();
    ASSERT_NE(display, nullptr);
    for (wxWindow* window : windows) {
        wxRect r = window->GetScreenRect();
        // The -1 stands for the screen the pointer is on. Positions are fixed as the clicks are
        // queued, so a window that moves in the meantime is not followed.
        XTestFakeMotionEvent(display, -1, r.x + r.width / 2, r.y + r.height / 2, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XFlush(display);
}

void User::QueueKey(unsigned long keysym, bool alt) {
    Display* display = RawDisplay();
    ASSERT_NE(display, nullptr);
    const KeyCode altKey = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode key = XKeysymToKeycode(display, keysym);
    if (alt) XTestFakeKeyEvent(display, altKey, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    // Alt goes down before the key and comes up after it; left down, it would change every key
    // that follows.
    if (alt) XTestFakeKeyEvent(display, altKey, False, CurrentTime);
    XFlush(display);
}

int DialogAnswerer::Enter(wxDialog* dialog) {
    // Any value other than wxID_NONE becomes the dialog's result without showing it. These two
    // kinds are tested first so that they never use up the script, which is meant for the
    // program's own dialog.
    if (dynamic_cast<wxFileDialog*>(dialog)) return AnswerFileDialog(*dialog);
    if (dynamic_cast<wxMessageDialogBase*>(dialog)) return AnswerBox(*dialog);
    if (script) {
        auto run = std::move(script);
        // Emptied before the script runs, so a further dialog opened from within it does not start
        // it again.
        script = nullptr;
        // The dialog is not on screen yet at this point, so the script is put off until the modal
        // loop handles events.
        dialog->CallAfter([this, dialog, run] { RunScript(*dialog, run); });
    }
    return wxID_NONE;
}

int DialogAnswerer::AnswerFileDialog(wxDialog& dialog) {
    auto& file = static_cast<wxFileDialog&>(dialog);
    wxWindow* parent = file.GetParent();
    // Recorded before an answer is looked for, so a test can inspect an unexpected dialog as well.
    fileDialogs.push_back(FileDialogSeen{file.GetMessage(), file.GetWildcard(), file.GetDirectory(),
                                         file.GetFilename(), file.GetFilterIndex(),
                                         file.GetWindowStyle(), parent,
                                         watched ? watched->IsEnabled() : true});
    if (fileAnswers.empty()) {
        ADD_FAILURE() << "a file dialog \"" << file.GetMessage() << "\" nobody expected";
        return wxID_CANCEL;
    }
    FileAnswer answer = fileAnswers.front();
    fileAnswers.pop_front();
    if (!answer.ok) return wxID_CANCEL;
    file.SetDirectory(wxString::FromUTF8(answer.directory));
    file.SetFilename(wxString::FromUTF8(answer.filename));
    return wxID_OK;
}

int DialogAnswerer::AnswerBox(wxDialog& dialog) {
    auto& box = static_cast<wxMessageDialogBase&>(dialog);
    notices.push_back(
        BoxSeen{box.GetMessage(), box.GetTitle(), box.GetMessageDialogStyle(), box.GetParent()});
    // Unlike a file dialog, a box without a prepared answer is no failure: it gets OK, and tests
    // look at notices to see whether one came.
    if (boxAnswers.empty()) return wxID_OK;
    int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

void DialogAnswerer::RunScript(wxDialog& dialog, const std::function<void(wxDialog&)>& run) {
    ASSERT_TRUE(WaitFor([&] { return dialog.IsShownOnScreen(); })) << "the dialog never showed";
    // With no window manager the keyboard goes to the window under the pointer.
    wxUIActionSimulator().MouseMove(dialog.ClientToScreen(wxPoint(2, 2)));
    Settle(150);
    run(dialog);
    // EndModal takes effect once control is back in the modal loop, so this gives the dialog up to
    // three seconds to close. A script that forgot to end it costs one failure and a result of -1
    // instead of blocking the whole run.
    if (!WaitFor([&] { return !dialog.IsModal(); })) {
        ADD_FAILURE() << "the script left the dialog open";
        dialog.EndModal(-1);
    }
}

}  // namespace tunelark::testing
