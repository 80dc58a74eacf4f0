// The program's message boxes: notices, file errors, questions and the beep.
//
// The engine and the wave device report through the free functions below; the
// window program installs boxes that show real dialogs, the command-line
// converter installs boxes that print one line on standard error, and tests
// install ScriptedBoxes. Call from the thread that runs the conversion; each
// thread may install its own boxes (a batch converts files side by side).
#pragma once

#include <string>
#include <string_view>

namespace tunelark {

enum class BoxIcon { None, Information, Stop, Question };
enum class BoxButtons { Ok, OkCancel };

struct Box {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
};

class Boxes {
public:
    virtual ~Boxes() = default;
    // Shows the box and waits for the answer: true for OK, false for Cancel.
    virtual bool Show(const Box& box) = 0;
    // The default beep (MessageBeep(0)).
    virtual void Beep() = 0;
};

// Boxes used by every thread that has not installed its own; nullptr restores
// the built-in ones, which print to standard error and answer OK.
void InstallBoxes(Boxes* boxes);

// Installs boxes for the calling thread for the lifetime of this object.
class ScopedThreadBoxes {
public:
    explicit ScopedThreadBoxes(Boxes& boxes);
    ~ScopedThreadBoxes();
    ScopedThreadBoxes(const ScopedThreadBoxes&) = delete;
    ScopedThreadBoxes& operator=(const ScopedThreadBoxes&) = delete;

private:
    Boxes* previous_;
};

Boxes& CurrentBoxes();

// The notice box: empty caption, information icon, OK.
void ShowNotice(std::string_view text);
// The file error box: the beep, then caption "FILE ERROR", stop icon, OK.
void ShowFileError(std::string_view text);
// A question with caption "Tunelark" and OK / Cancel; true when the answer is OK.
bool AskOkCancel(std::string_view text);
// Any other box, such as the memory error box or the farewell box.
bool ShowBox(std::string_view text, std::string_view caption, BoxIcon icon,
             BoxButtons buttons = BoxButtons::Ok);
void Beep();

}  // namespace tunelark
