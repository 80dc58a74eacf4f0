#include "platform/stderr_notices.h"

namespace tunelark {

bool StderrNotices::Show(const Notice& box) {
    // One write per line, so lines of files converted side by side do not mix.
    std::string line = prefix_ + box.text + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    return true;
}

}  // namespace tunelark
