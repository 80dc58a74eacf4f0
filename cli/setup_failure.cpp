/*
 * Opens the setup file to find out why it could not be loaded, testing in turn whether it opens,
 * what kind of file it is and how long it is.
 */
#include "cli/setup_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tunelark::cli {
namespace {

constexpr long kSetupFileBytes = 104;

}  // namespace

std::string WhySetupFailed(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::string("the setup file cannot be opened (") + std::strerror(errno) +
               "), so nothing is converted";
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (known && S_ISDIR(st.st_mode)) return "is a folder, not a setup file: nothing is converted";
    if (known && !S_ISREG(st.st_mode)) {
        return "is not a regular file, so it is not read as a setup file: nothing is converted";
    }
    if (known && st.st_size < kSetupFileBytes) {
        return "holds " + std::to_string(st.st_size) + " bytes, and a setup file has " +
               std::to_string(kSetupFileBytes) + ": nothing is converted";
    }
    // Reached with 104 bytes or more, or when fstat failed.
    return "cannot be read whole, so nothing is converted";
}

}  // namespace tunelark::cli
