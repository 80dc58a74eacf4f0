#include "platform/stderr_notices.h"

#include "platform/printable_name.h"

namespace tunelark {

bool StderrNotices::Show(const Notice& box) {
    // A box may hold a name (a setup file's path): printed as any other name.
    PrintLine(PrintableName(box.text));
    return true;
}

void StderrNotices::Explain(const std::string& file, const std::string& what) {
    PrintLine("tunelark-convert: " + PrintableName(file.empty() ? subject_ : file) + ": " + what);
}

void StderrNotices::PrintLine(const std::string& text) {
    // One write per line, so lines of files converted side by side do not mix.
    const std::string line = prefix_ + text + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

}  // namespace tunelark
