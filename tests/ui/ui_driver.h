// What the window tests drive the program with: a user at the display's
// pointer and keyboard (real X events through XTest), and an answerer that
// runs a script inside the program's own modal dialogs and answers its file
// dialogs and message notices, remembering what each looked like.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tunelark::testing {

// False when the test binary could not open a display; the tests then skip.
bool HasDisplay();
void SetHasDisplay(bool has);

// Handles the program's events for that long.
void Settle(long milliseconds);
// Handles events until condition holds; false when it did not within the time.
bool WaitFor(const std::function<bool()>& condition, long timeoutMilliseconds = 3000);

class User {
  public:
    void Click(wxWindow& window);
    // A left click at a point of the window's client area, with keys held down.
    void ClickAt(wxWindow& window, wxPoint point, int modifiers = wxMOD_NONE);
    void Key(int keyCode, int modifiers = wxMOD_NONE);
    // Turns the mouse wheel over a point of the window by that many notches:
    // away from the user when positive, toward the user when negative.
    void Wheel(wxWindow& window, wxPoint point, int notches);
    // Clicks that go out at once, one after the other, without waiting for the
    // program to take any: the program finds them queued when it next looks,
    // as it finds a quick user's clicks during a long command. Each entry is a
    // window clicked in its middle.
    void QueueClicks(const std::vector<wxWindow*>& windows);
    // A key pressed and released at once in the same way, with Alt held when
    // alt is set; keysym is the X key symbol (XK_Escape, XK_F4, ...).
    void QueueKey(unsigned long keysym, bool alt = false);
    // Clicks into the edit, selects its text and types over it; waits until the
    // edit shows `shown` (what the edit keeps of the text).
    void ReplaceText(wxTextCtrl& edit, const std::string& text, const std::string& shown);
    void ReplaceText(wxTextCtrl& edit, const std::string& text) { ReplaceText(edit, text, text); }

  private:
    wxUIActionSimulator simulator_;
};

struct FileDialogSeen {
    wxString title, wildcard, directory, filename;
    int filterIndex = -1;
    long style = 0;
    wxWindow* parent = nullptr;
    bool watchedEnabled = true;  // whether the answerer's watched window was enabled
};

// cancel, or OK with the file the user picked or typed.
struct FileAnswer {
    bool ok = false;
    std::string directory, filename;
};

struct BoxSeen {
    wxString text, caption;
    long style = 0;
    wxWindow* parent = nullptr;
};

class DialogAnswerer : public wxModalDialogHook {
  public:
    DialogAnswerer() { Register(); }
    ~DialogAnswerer() override { Unregister(); }

    // Runs once inside the next dialog of the program's own, once it is on screen.
    std::function<void(wxDialog&)> script;
    std::deque<FileAnswer> fileAnswers;
    wxWindow* watched = nullptr;
    std::vector<FileDialogSeen> fileDialogs;
    std::deque<int> boxAnswers;  // wxID_OK, wxID_CANCEL; OK when none is left
    std::vector<BoxSeen> notices;

    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

  private:
    int AnswerFileDialog(wxDialog& dialog);
    int AnswerBox(wxDialog& dialog);
    void RunScript(wxDialog& dialog, const std::function<void(wxDialog&)>& run);
};

}  // namespace tunelark::testing
