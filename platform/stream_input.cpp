#include "platform/stream_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace tunelark {
namespace {

constexpr std::size_t kBlock = 1024 * 1024;
constexpr int kWaitMilliseconds = 100;

// True when bytes (or the end) can be read; false when a stop was asked for
// while waiting. A poll that a signal interrupts is not restarted, so Ctrl-C
// is taken at once.
bool WaitForBytes(int fd, const std::function<bool()>& stopRequested, StreamBytes& result) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kWaitMilliseconds);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // read() reports the error
        if (stopRequested && stopRequested()) {
            result.stopped = true;
            return false;
        }
    }
}

// A pipe holds 64 KiB unless asked for more: a wider one lets the writer run
// ahead and each read take more. Where it cannot be widened, it is read as is.
void WidenPipe(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kBlock));
}

// What a regular file (standard input redirected from one) still holds, so
// that its bytes are received without being moved as they grow.
std::size_t BytesLeftInFile(int fd, std::uint64_t mostBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at >= st.st_size) return 0;
    const auto left = static_cast<std::uint64_t>(st.st_size - at);
    return static_cast<std::size_t>(std::min(left, mostBytes) + 1);
}

}  // namespace

StreamBytes ReadWholeStream(int fd, std::uint64_t mostBytes,
                            const std::function<bool()>& stopRequested) {
    StreamBytes result;
    std::unique_ptr<std::uint8_t[]> block;
    try {
        block.reset(new std::uint8_t[kBlock]);
        result.bytes.reserve(BytesLeftInFile(fd, mostBytes));
    } catch (const std::bad_alloc&) {
        result.error = ENOMEM;
        return result;
    }
    WidenPipe(fd);
    for (;;) {
        if (!WaitForBytes(fd, stopRequested, result)) return result;
        if (result.bytes.size() > mostBytes) {
            result.tooLong = true;
            return result;
        }
        const ssize_t n = ::read(fd, block.get(), kBlock);
        if (n > 0) {
            try {
                result.bytes.insert(result.bytes.end(), block.get(), block.get() + n);
            } catch (const std::bad_alloc&) {
                result.error = ENOMEM;
                return result;
            }
        }
        if (n == 0) return result;
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            result.error = errno;
            return result;
        }
        // A stream that never pauses is asked between its blocks.
        if (stopRequested && stopRequested()) {
            result.stopped = true;
            return result;
        }
    }
}

StreamBytes ReadWholeStandardInput(std::uint64_t mostBytes,
                                   const std::function<bool()>& stopRequested) {
    return ReadWholeStream(STDIN_FILENO, mostBytes, stopRequested);
}

}  // namespace tunelark
