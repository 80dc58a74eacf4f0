// A folder of the fuzzing process's own under the system's temporary folder,
// made on first use and removed with its contents when the process exits, and
// the checks the entries make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tunelark::fuzz {

// The folder; the same one for every call of the process.
const std::filesystem::path& PrivateFolder();

// Replaces the file name in the private folder with exactly these bytes.
std::filesystem::path WritePrivateFile(const char* name, const std::uint8_t* data,
                                       std::size_t size);

// Prints what was expected and aborts, so that the fuzzer keeps the input.
[[noreturn]] void Broken(const char* what);

inline void Expect(bool holds, const char* what) {
    if (!holds) Broken(what);
}

}  // namespace tunelark::fuzz
