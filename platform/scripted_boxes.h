// Boxes for tests: records every box and beep, answers questions from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/boxes.h"

namespace tunelark {

class ScriptedBoxes : public Boxes {
public:
    // Answers given to the OK / Cancel boxes, in order; when the script runs
    // out, the answer is answerWhenEmpty.
    std::deque<bool> answers;
    bool answerWhenEmpty = true;

    std::vector<Box> shown;
    int beeps = 0;
    // What happened, in order: "beep" or the text of each box.
    std::vector<std::string> events;

    bool Show(const Box& box) override;
    void Beep() override;

    std::vector<std::string> Texts() const;
    void Clear();
};

// Installs a ScriptedBoxes for the calling thread while it lives.
class ScopedScriptedBoxes : public ScriptedBoxes {
public:
    ScopedScriptedBoxes() : scope_(*this) {}

private:
    ScopedThreadBoxes scope_;
};

}  // namespace tunelark
