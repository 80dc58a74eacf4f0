// Part of a regular file mapped into memory for reading, so that its bytes are
// the system's cached pages themselves: nothing is copied, and no fresh memory
// has to be zeroed first. A file that another program shortens while it is
// mapped would end the program (SIGBUS) when the lost pages are read; here they
// read as zeros instead (so do pages the system can no longer read), and
// CutShort() says that it happened, so the reader can refuse what it read.
// Any thread; one owner a mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tunelark {

// From this call on, a mapping that goes is left in place for the end of the
// process, which takes it down far faster than unmapping it does (a 10-minute
// sound of 26 MB: unmapped in about 2 ms, while the end of the process took no
// longer with it left). For a program that ends after its one conversion; for
// the whole process.
void LeaveMappingsToTheProcessEnd();

class MappedFileRange {
  public:
    // count bytes of the open file fd from offset; nullptr when the system
    // cannot map them (the caller reads them instead) or too many mappings are
    // watched at once.
    static std::unique_ptr<MappedFileRange> Map(int fd, std::uint64_t offset, std::size_t count);

    ~MappedFileRange();
    MappedFileRange(const MappedFileRange&) = delete;
    MappedFileRange& operator=(const MappedFileRange&) = delete;

    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return count_; }
    // True once a read found the file shorter than when it was mapped: from
    // that page on, the bytes read were zeros, not the file's.
    bool CutShort() const;

    // The mapping in parts of a few megabytes.
    std::size_t PartCount() const;
    // Maps the pages of a part ahead of their reading, where the system can
    // (a part on a thread of its own: the threads that read a sound fault in
    // pages of the same parts at once and wait for each other's locks), and
    // only when all of them are in the system's cache. Pages past a file's new
    // end are left to the reading.
    void MapPagesAhead(std::size_t part) const;

  private:
    MappedFileRange(void* mapping, std::size_t mappedBytes, const std::uint8_t* bytes,
                    std::size_t count, int watch)
        : mapping_(mapping),
          mappedBytes_(mappedBytes),
          bytes_(bytes),
          count_(count),
          watch_(watch) {}

    void* mapping_;
    std::size_t mappedBytes_;
    const std::uint8_t* bytes_;
    std::size_t count_;
    int watch_;  // the slot of the watch for lost pages
};

}  // namespace tunelark
