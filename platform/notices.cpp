/*
 * Sends each notice to one Notices object, picked anew at every call: the calling thread's own,
 * else the process-wide one, else the built-in printer. The free functions only fill in a box and
 * hand it to CurrentNotices().
 */
#include "platform/notices.h"

#include "platform/stderr_notices.h"

namespace tunelark {
namespace {

StderrNotices builtInNotices;
Notices* processNotices = nullptr;
thread_local Notices* threadNotices = nullptr;

}  // namespace

// Only the pointer is kept, in a plain variable: the notices must outlive their use, and be
// installed before other threads report.
void InstallNotices(Notices* notices) {
    processNotices = notices;
}

// Keeps the earlier pointer so that scopes nest; they must end in reverse order, on the thread
// that made them.
ScopedThreadNotices::ScopedThreadNotices(Notices& notices) : previous_(threadNotices) {
    threadNotices = &notices;
}

ScopedThreadNotices::~ScopedThreadNotices() {
    threadNotices = previous_;
}

Notices& CurrentNotices() {
    if (threadNotices) return *threadNotices;
    if (processNotices) return *processNotices;
    return builtInNotices;
}

void ShowNotice(std::string_view text) {
    ShowMessage(text, "", NoticeIcon::Information);
}

void ShowFileError(std::string_view text) {
    Beep();
    ShowMessage(text, "FILE ERROR", NoticeIcon::Stop);
}

bool AskOkCancel(std::string_view text) {
    return ShowMessage(text, "Tunelark", NoticeIcon::Question, NoticeButtons::OkCancel);
}

bool ShowMessage(std::string_view text, std::string_view caption, NoticeIcon icon,
                 NoticeButtons buttons) {
    return CurrentNotices().Show(Notice{std::string(text), std::string(caption), icon, buttons});
}

void Beep() {
    CurrentNotices().Beep();
}

void ExplainNotice(std::string_view file, std::string_view what) {
    CurrentNotices().Explain(std::string(file), std::string(what));
}

}  // namespace tunelark
