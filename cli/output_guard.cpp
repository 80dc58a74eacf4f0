#include "cli/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cli/options.h"
#include "platform/printable_name.h"

namespace tunelark::cli {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// True when the regular file at path holds bytes and does not begin with "MThd".
// Only a regular file is read: a pipe or a device named as the output is
// written to, never replaced.
bool HoldsSomethingElse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char head[4] = {};
    const bool other = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                       (::pread(fd, head, 4, 0) != 4 || std::memcmp(head, "MThd", 4) != 0);
    ::close(fd);
    return other;
}

}  // namespace

std::string OutputRefusal(const std::string& input, const std::string& output, bool force) {
    if (input != kStandardStream && output != kStandardStream && SameFile(input, output)) {
        return "is the input " + PrintableName(input) +
               " itself: it would be replaced by its own MIDI file, so it is not converted";
    }
    if (!force && output != kStandardStream && HoldsSomethingElse(output)) {
        return "exists and is not a MIDI file (it does not begin with \"MThd\"): it is kept and "
               "nothing is converted; give --force to replace it";
    }
    return {};
}

}  // namespace tunelark::cli
