/*
 * Routes each box and beep to the calling thread's boxes, else the process-wide ones, else the
 * built-in ones. The free functions all go through CurrentBoxes, which chooses afresh on every
 * call, so a newly installed host takes effect at once.
 */
#include "platform/boxes.h"

#include "platform/stderr_boxes.h"

namespace tunelark {
namespace {

StderrBoxes builtInBoxes;
Boxes* processBoxes = nullptr;
thread_local Boxes* threadBoxes = nullptr;

}  // namespace

void InstallBoxes(Boxes* boxes) { processBoxes = boxes; }

// Keeping the thread's earlier boxes lets these scopes nest; they must end in reverse order, on
// the same thread.
ScopedThreadBoxes::ScopedThreadBoxes(Boxes& boxes) : previous_(threadBoxes) {
    threadBoxes = &boxes;
}

ScopedThreadBoxes::~ScopedThreadBoxes() { threadBoxes = previous_; }

Boxes& CurrentBoxes() {
    if (threadBoxes) return *threadBoxes;
    if (processBoxes) return *processBoxes;
    return builtInBoxes;
}

void ShowNotice(std::string_view text) {
    ShowBox(text, "", BoxIcon::Information);
}

void ShowFileError(std::string_view text) {
    Beep();
    ShowBox(text, "FILE ERROR", BoxIcon::Stop);
}

bool AskOkCancel(std::string_view text) {
    return ShowBox(text, "Tunelark", BoxIcon::Question, BoxButtons::OkCancel);
}

bool ShowBox(std::string_view text, std::string_view caption, BoxIcon icon, BoxButtons buttons) {
    return CurrentBoxes().Show(Box{std::string(text), std::string(caption), icon, buttons});
}

void Beep() { CurrentBoxes().Beep(); }

}  // namespace tunelark
