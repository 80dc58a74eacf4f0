/*
 * Keeps one temporary folder per process, made when first asked for, and writes the entries' input
 * files there. Failures end in Broken, whose abort runs no static destructors, so the folder is
 * then left in place.
 */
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
    // mkdtemp replaces the X characters inside the string itself, so pattern holds the real folder
    // name afterwards.
    if (!mkdtemp(pattern.data())) Broken("a private temporary folder");
    return pattern;
}

// Removes the folder with its contents when the process exits.
struct Folder {
    std::filesystem::path path = MakeFolder();
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::filesystem::path& PrivateFolder() {
    static const Folder folder;
    return folder.path;
}

std::filesystem::path WritePrivateFile(const char* name, const std::uint8_t* data,
                                       std::size_t size) {
    std::filesystem::path path = PrivateFolder() / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Broken("a private input file");
    std::size_t done = 0;
    // write may take fewer bytes than asked for, so the rest is offered again; size 0 leaves an
    // empty file.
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
