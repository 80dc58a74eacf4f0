#include "platform/stream_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace tunelark {
namespace {

constexpr std::size_t kBlock = 256 * 1024;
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

}  // namespace

StreamBytes ReadWholeStream(int fd, std::uint64_t mostBytes,
                            const std::function<bool()>& stopRequested) {
    StreamBytes result;
    for (;;) {
        if (!WaitForBytes(fd, stopRequested, result)) return result;
        const std::size_t have = result.bytes.size();
        if (have > mostBytes) {
            result.tooLong = true;
            return result;
        }
        try {
            result.bytes.resize(have + kBlock);
        } catch (const std::bad_alloc&) {
            result.bytes.resize(have);
            result.error = ENOMEM;
            return result;
        }
        const ssize_t n = ::read(fd, result.bytes.data() + have, kBlock);
        result.bytes.resize(have + (n > 0 ? static_cast<std::size_t>(n) : 0));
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
