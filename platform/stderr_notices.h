// Notices of the command-line converter: every box is one line on standard error
// holding exactly its text; questions are answered OK; the beep is silent.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "platform/notices.h"

namespace tunelark {

class StderrNotices : public Notices {
  public:
    // prefix is printed before every line (a batch names the input file there).
    explicit StderrNotices(std::string prefix = {}, std::FILE* out = stderr)
        : prefix_(std::move(prefix)), out_(out) {}
    bool Show(const Notice& box) override;
    void Beep() override {}

  private:
    std::string prefix_;
    std::FILE* out_;
};

}  // namespace tunelark
