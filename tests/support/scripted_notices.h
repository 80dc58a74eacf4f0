// Notices for tests: records every box and beep, answers questions from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/notices.h"

namespace tunelark {

class ScriptedNotices : public Notices {
  public:
    // Answers given to the OK / Cancel notices, in order; when the script runs
    // out, the answer is answerWhenEmpty.
    std::deque<bool> answers;
    bool answerWhenEmpty = true;

    std::vector<Notice> shown;
    int beeps = 0;
    // What happened, in order: "beep" or the text of each box.
    std::vector<std::string> events;
    // The explanations after the notices, each "FILE: what".
    std::vector<std::string> explained;

    bool Show(const Notice& box) override;
    void Beep() override;
    void Explain(const std::string& file, const std::string& what) override;

    std::vector<std::string> Texts() const;
    void Clear();
};

// Installs a ScriptedNotices for the calling thread while it lives.
class ScopedScriptedNotices : public ScriptedNotices {
  public:
    ScopedScriptedNotices() : scope_(*this) {}

  private:
    ScopedThreadNotices scope_;
};

}  // namespace tunelark
