#include "fuzz/private_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace tunelark::fuzz {
namespace {

std::filesystem::path MakeFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tunelark-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Broken("a private temporary folder");
    return pattern;
}

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(PrivateFolder(), ec);
}

}  // namespace

const std::filesystem::path& PrivateFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = MakeFolder();
        std::atexit(RemoveFolder);
        return made;
    }();
    return folder;
}

std::filesystem::path WritePrivateFile(const char* name, const std::uint8_t* data,
                                       std::size_t size) {
    std::filesystem::path path = PrivateFolder() / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Broken("a private input file");
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) Broken("writing a private input file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

void Broken(const char* what) {
    std::fprintf(stderr, "tunelark fuzz entry: expected %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tunelark::fuzz
