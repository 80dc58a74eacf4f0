// The notices of a conversion run from Python, kept as the lines
// tunelark-convert prints (questions answered OK, no beep), with whether one of
// them was a stop box (a file or memory error rather than a verdict on the sound).
#pragma once

#include <string>
#include <vector>

#include "platform/notices.h"

namespace tunelark::python {

class CollectedNotices : public Notices {
  public:
    bool Show(const Notice& box) override {
        lines.push_back(box.text);
        if (box.icon == NoticeIcon::Stop) sawError = true;
        return true;
    }
    void Beep() override {}

    std::vector<std::string> lines;
    bool sawError = false;
};

}  // namespace tunelark::python
