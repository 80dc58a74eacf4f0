/*
 * Records boxes and beeps for a test to inspect, and answers OK / Cancel boxes from the front of
 * the answers queue.
 */
#include "platform/scripted_boxes.h"

namespace tunelark {

bool ScriptedBoxes::Show(const Box& box) {
    shown.push_back(box);
    events.push_back(box.text);
    // An OK box uses up no scripted answer.
    if (box.buttons == BoxButtons::Ok) return true;
    if (answers.empty()) return answerWhenEmpty;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedBoxes::Beep() {
    ++beeps;
    events.push_back("beep");
}

std::vector<std::string> ScriptedBoxes::Texts() const {
    std::vector<std::string> texts;
    for (const Box& box : shown) texts.push_back(box.text);
    return texts;
}

// Leaves the answers not yet used in place.
void ScriptedBoxes::Clear() {
    shown.clear();
    events.clear();
    beeps = 0;
}

}  // namespace tunelark
