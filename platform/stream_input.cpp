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

// What a regular file (standard input redirected from one) still holds, from
// where it stands; 0 for any other stream.
std::uint64_t BytesLeftInFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at >= st.st_size) return 0;
    return static_cast<std::uint64_t>(st.st_size - at);
}

// Appends what a read gave; the room grows by doubling, but never much past
// the most, so that a stream too long to take holds no more than that.
void Append(std::vector<std::uint8_t>& bytes, const std::uint8_t* read, std::size_t n,
            std::uint64_t mostBytes) {
    const std::size_t needed = bytes.size() + n;
    if (needed > bytes.capacity()) {
        const std::uint64_t cap = mostBytes + kBlock;
        bytes.reserve(static_cast<std::size_t>(
            std::max<std::uint64_t>(needed, std::min<std::uint64_t>(2 * bytes.capacity(), cap))));
    }
    bytes.insert(bytes.end(), read, read + n);
}

}  // namespace

StreamBytes ReadWholeStream(int fd, std::uint64_t mostBytes,
                            const std::function<bool()>& stopRequested) {
    StreamBytes result;
    // A redirected file says at once whether it holds too much; one that does
    // not gets room for all of it, so that its bytes are never moved.
    const std::uint64_t left = BytesLeftInFile(fd);
    if (left > mostBytes) {
        result.tooLong = true;
        return result;
    }
    std::unique_ptr<std::uint8_t[]> block;
    try {
        block.reset(new std::uint8_t[kBlock]);
        result.bytes.reserve(static_cast<std::size_t>(left));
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
                Append(result.bytes, block.get(), static_cast<std::size_t>(n), mostBytes);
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
