#include "engine/setup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <vector>

#include "platform/notices.h"

namespace tunelark {
namespace {

namespace fs = std::filesystem;

// The seven fields in file order.
std::vector<std::span<std::int16_t>> Fields(AnalysisSettings& s) {
    return {s.channelFrom,          s.channelTo,      s.channelProgram, {&s.filterPercent, 1},
            {&s.sustainWindows, 1}, {&s.timeBase, 1}, {&s.tempo, 1}};
}

// Replaces the first `count` bytes of the field's little-endian form.
void StoreBytes(std::span<std::int16_t> field, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto value = static_cast<std::uint16_t>(field[i / 2]);
        if (i % 2 == 0) {
            value = static_cast<std::uint16_t>((value & 0xFF00) | bytes[i]);
        } else {
            value = static_cast<std::uint16_t>((value & 0x00FF) | (bytes[i] << 8));
        }
        field[i / 2] = static_cast<std::int16_t>(value);
    }
}

// As many bytes as the file still has, up to count.
std::size_t ReadUpTo(int fd, std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::uint8_t> Encode(const AnalysisSettings& settings) {
    AnalysisSettings copy = settings;
    std::vector<std::uint8_t> bytes;
    for (std::span<std::int16_t> field : Fields(copy)) {
        for (std::int16_t v : field) {
            auto u = static_cast<std::uint16_t>(v);
            bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    return bytes;
}

// A new file beside target, under a name no other file has; -1 when the folder
// takes none.
int CreateBeside(const fs::path& target, fs::path& created) {
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = target;
        created.replace_filename("." + target.filename().string() + "." +
                                 std::to_string(pick() % 1000000) + ".tmp");
        int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A device or pipe named as the setup file has no earlier file to keep: it is
// written in place, as it would be by any program.
void SaveInPlace(const std::vector<std::uint8_t>& bytes, const fs::path& target,
                 const std::string& path) {
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ShowFileError(path);
        return;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (!ok) ShowFileError("Write Error");
}

}  // namespace

bool LoadSetupFile(AnalysisSettings& settings, const std::string& path) {
    // Read only, so that a read-only file loads; without waiting, so that a pipe
    // without a writer cannot hang the program.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        ShowFileError(path);
        return false;
    }
    for (std::span<std::int16_t> field : Fields(settings)) {
        std::uint8_t bytes[32];
        std::size_t wanted = field.size_bytes();
        std::size_t got = ReadUpTo(fd, bytes, wanted);
        StoreBytes(field, bytes, got);
        if (got < wanted) {
            ::close(fd);
            ShowFileError("Read Error");
            return false;
        }
    }
    ::close(fd);
    NormaliseChannelMap(settings);
    return true;
}

void SaveSetupFile(const AnalysisSettings& settings, const std::string& path) {
    std::vector<std::uint8_t> bytes = Encode(settings);
    std::error_code ec;
    // A symbolic link keeps pointing at the file it named.
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec) target = path;
    struct stat old {};
    bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) {
        ShowFileError(path);
        return;
    }
    if (existed && !S_ISREG(old.st_mode)) {
        SaveInPlace(bytes, target, path);
        return;
    }

    // The new settings go to a file beside the target, which replaces it only
    // when complete: a failed save leaves an earlier file as it was.
    fs::path temp;
    int fd = CreateBeside(target, temp);
    if (fd < 0) {
        ShowFileError(path);
        return;
    }
    if (existed) ::fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        ShowFileError("Write Error");
    }
}

}  // namespace tunelark
