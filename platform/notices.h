// What the program tells its user: notices, file errors, questions and the beep.
//
// The engine and the wave device report through the free functions below; the
// window program installs notices shown as real message boxes, the
// command-line converter installs notices that print one line on standard
// error, and tests install scripted ones. Call from the thread that runs the
// conversion; each thread may install its own (a batch converts files side by
// side).
#pragma once

#include <string>
#include <string_view>

namespace tunelark {

enum class NoticeIcon { None, Information, Stop, Question };
enum class NoticeButtons { Ok, OkCancel };

struct Notice {
    std::string text;
    std::string caption;
    NoticeIcon icon = NoticeIcon::None;
    NoticeButtons buttons = NoticeButtons::Ok;
};

class Notices {
  public:
    virtual ~Notices() = default;
    // Shows the box and waits for the answer: true for OK, false for Cancel.
    virtual bool Show(const Notice& box) = 0;
    // The default beep (MessageBeep(0)).
    virtual void Beep() = 0;
    // A line of the program's own after a notice: what went wrong with file
    // (empty: the file being converted) and the system's reason. The window
    // program's boxes say only what they always said, so the default shows nothing.
    virtual void Explain(const std::string& file, const std::string& what) {
        (void)file;
        (void)what;
    }
};

// Notices used by every thread that has not installed its own; nullptr restores
// the built-in ones, which print to standard error and answer OK.
void InstallNotices(Notices* notices);

// Installs notices for the calling thread for the lifetime of this object.
class ScopedThreadNotices {
  public:
    explicit ScopedThreadNotices(Notices& notices);
    ~ScopedThreadNotices();
    ScopedThreadNotices(const ScopedThreadNotices&) = delete;
    ScopedThreadNotices& operator=(const ScopedThreadNotices&) = delete;

  private:
    Notices* previous_;
};

Notices& CurrentNotices();

// The notice box: empty caption, information icon, OK.
void ShowNotice(std::string_view text);
// The file error box: the beep, then caption "FILE ERROR", stop icon, OK.
void ShowFileError(std::string_view text);
// A question with caption "Tunelark" and OK / Cancel; true when the answer is OK.
bool AskOkCancel(std::string_view text);
// Any other box, such as the memory error box or the farewell box.
bool ShowMessage(std::string_view text, std::string_view caption, NoticeIcon icon,
                 NoticeButtons buttons = NoticeButtons::Ok);
void Beep();
// Explains the notice just shown; see Notices::Explain.
void ExplainNotice(std::string_view file, std::string_view what);

}  // namespace tunelark
