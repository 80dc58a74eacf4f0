// A regular file opened for reading at any position, for the readers of the
// program's files. Opening never waits and takes only regular files: a
// folder, a pipe or a device is refused, so that none can be mistaken for a
// file of the user's nor make the program wait. Any thread; several threads
// may read one file at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/mapped_file.h"

namespace tunelark {

class ReadOnlyFile {
  public:
    // The regular file at path; nothing when it cannot be opened or is no
    // regular file.
    static std::optional<ReadOnlyFile> Open(const std::string& path);
    // The same, with the reason when there is nothing: the system's errno of
    // the open, EISDIR for a folder, ESPIPE for a pipe, a device or a socket.
    static std::optional<ReadOnlyFile> Open(const std::string& path, int& error);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ~ReadOnlyFile();

    // Its size when it was opened.
    std::uint64_t Size() const { return size_; }
    // Up to count bytes at offset; fewer only at the end of the file or after
    // a read error.
    std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count) const;
    // The system's errno of the last ReadAt that came back short for an error;
    // 0 when it reached the end of the file.
    // With several threads reading, it is the error of one of them.
    int LastError() const { return lastError_.load(std::memory_order_relaxed); }
    // count bytes at offset mapped into memory instead of read; nullptr when
    // they cannot be mapped.
    std::unique_ptr<MappedFileRange> MapAt(std::uint64_t offset, std::size_t count) const {
        return MappedFileRange::Map(fd_, offset, count);
    }

  private:
    ReadOnlyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
    mutable std::atomic<int> lastError_{0};
};

}  // namespace tunelark
