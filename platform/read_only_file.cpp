/*
 * Opens a regular file and reads it with pread, which takes its own offset, so threads sharing the
 * descriptor do not move each other's place. Each object owns its descriptor; a moved-from one
 * holds -1 and closes nothing.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tunelark {

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path) {
    int error = 0;
    return Open(path, error);
}

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, int& error) {
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting, since the kind of file is
    // checked only afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
        ::close(fd);
        return std::nullopt;
    }
    error = 0;
    return ReadOnlyFile(fd, static_cast<std::uint64_t>(st.st_size));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), lastError_(other.LastError()) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        lastError_.store(other.LastError(), std::memory_order_relaxed);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, void* out, std::size_t count) const {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    int error = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        // A short read goes on where it stopped; only the end of the file or an error ends the
        // loop, and bytes already read still count.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Stored after a full read too, so that an earlier error does not linger.
    lastError_.store(error, std::memory_order_relaxed);
    return done;
}

}  // namespace tunelark
