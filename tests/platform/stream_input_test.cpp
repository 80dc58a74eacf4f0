// Reading a whole stream: from a pipe that a writer fills in uneven pieces,
// from a file standard input was redirected from (from where it stands), and
// what ends a reading early.
#include "platform/stream_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"

namespace tunelark {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Writes `bytes` into a pipe in pieces of `piece` bytes and closes it.
std::thread WriteInPieces(int fd, const std::vector<std::uint8_t>& bytes, std::size_t piece) {
    return std::thread([fd, &bytes, piece] {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min(piece, bytes.size() - at);
            const ssize_t written = ::write(fd, bytes.data() + at, n);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        ::close(fd);
    });
}

TEST(StreamInput, APipeIsReadWholeHoweverItsWriterCutsIt) {
    struct Case {
        std::size_t size;
        std::size_t piece;
    } cases[] = {
        {0, 1}, {1, 1}, {5 * 1024 * 1024 + 3, 65536}, {3 * 1024 * 1024 + 11, 1000003}, {300000, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const std::vector<std::uint8_t> bytes = Pattern(c.size);
        std::thread writer = WriteInPieces(ends[1], bytes, c.piece);
        const StreamBytes read = ReadWholeStream(ends[0], UINT32_MAX, nullptr);
        writer.join();
        ::close(ends[0]);
        EXPECT_EQ(read.error, 0);
        EXPECT_FALSE(read.stopped);
        EXPECT_FALSE(read.tooLong);
        EXPECT_TRUE(read.bytes == bytes);
    }
}

// A redirected standard input may have been read from already: what is left is
// the stream, however long the file is.
TEST(StreamInput, AFileIsReadFromWhereItStands) {
    ScratchFolder folder;
    const std::vector<std::uint8_t> bytes = Pattern(2 * 1024 * 1024 + 5);
    WriteFile((folder.Path() / "sound.bin"), bytes);
    for (off_t from : {off_t{0}, off_t{1000}, static_cast<off_t>(bytes.size())}) {
        SCOPED_TRACE("from byte " + std::to_string(from));
        const int fd = ::open((folder.Path() / "sound.bin").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, from, SEEK_SET), from);
        const StreamBytes read = ReadWholeStream(fd, UINT32_MAX, nullptr);
        ::close(fd);
        EXPECT_EQ(read.error, 0);
        EXPECT_FALSE(read.tooLong);
        EXPECT_TRUE(read.bytes == std::vector<std::uint8_t>(bytes.begin() + from, bytes.end()));
    }
}

// A file says at once that it holds too much; a pipe is read until more than
// the most has come, its room never growing far past the most.
TEST(StreamInput, MoreThanTheMostIsTooLongFromAPipeAndFromAFile) {
    constexpr std::uint64_t kMost = 4 * 1024 * 1024 + 1;
    ScratchFolder folder;
    const std::vector<std::uint8_t> bytes = Pattern(6 * 1024 * 1024);
    WriteFile((folder.Path() / "long.bin"), bytes);
    const int file = ::open((folder.Path() / "long.bin").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const StreamBytes fromFile = ReadWholeStream(file, kMost, nullptr);
    EXPECT_TRUE(fromFile.tooLong);
    EXPECT_EQ(fromFile.bytes.capacity(), 0u);
    ::close(file);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer = WriteInPieces(ends[1], bytes, 65536);
    const StreamBytes fromPipe = ReadWholeStream(ends[0], kMost, nullptr);
    EXPECT_TRUE(fromPipe.tooLong);
    EXPECT_GT(fromPipe.bytes.size(), kMost);
    EXPECT_LE(fromPipe.bytes.capacity(), kMost + 1024 * 1024);
    char rest[65536];
    while (::read(ends[0], rest, sizeof rest) > 0) {
    }
    writer.join();
    ::close(ends[0]);
}

// A pipe whose writer never writes nor closes: the reading ends at the stop.
TEST(StreamInput, AStopEndsAWaitOnASilentPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<int> asked{0};
    const StreamBytes read = ReadWholeStream(ends[0], UINT32_MAX, [&] { return ++asked >= 3; });
    EXPECT_TRUE(read.stopped);
    EXPECT_TRUE(read.bytes.empty());
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace tunelark
