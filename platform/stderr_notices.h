// Notices of the command-line converter: every box is one line on standard error
// holding exactly its text, and every explanation one line
// "tunelark-convert: FILE: what went wrong"; questions are answered OK; the
// beep is silent.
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
    void Explain(const std::string& file, const std::string& what) override;

    // The file an explanation without a file is about: the one being converted.
    void SetSubject(std::string file) { subject_ = std::move(file); }

  private:
    void PrintLine(const std::string& text);

    std::string prefix_;
    std::FILE* out_;
    std::string subject_;
};

}  // namespace tunelark
