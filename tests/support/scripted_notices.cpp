/*
 * Keeps a log of boxes, beeps and explanations and answers the OK / Cancel boxes from the front of
 * a queue. Show and Beep write to one event list, which keeps their order relative to each other.
 */
#include "tests/support/scripted_notices.h"

namespace tunelark {

bool ScriptedNotices::Show(const Notice& box) {
    shown.push_back(box);
    events.push_back(box.text);
    // An Ok box uses up no scripted answer.
    if (box.buttons == NoticeButtons::Ok) return true;
    if (answers.empty()) return answerWhenEmpty;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedNotices::Beep() {
    ++beeps;
    events.push_back("beep");
}

void ScriptedNotices::Explain(const std::string& file, const std::string& what) {
    explained.push_back(file + ": " + what);
}

std::vector<std::string> ScriptedNotices::Texts() const {
    std::vector<std::string> texts;
    for (const Notice& box : shown)
        texts.push_back(box.text);
    return texts;
}

// Answers not yet used stay queued.
void ScriptedNotices::Clear() {
    shown.clear();
    events.clear();
    explained.clear();
    beeps = 0;
}

}  // namespace tunelark
