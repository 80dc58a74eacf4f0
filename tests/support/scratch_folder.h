// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tunelark::testing {

class ScratchFolder {
  public:
    ScratchFolder() {
        // mkdtemp writes the unique name over the six X's in place, so it needs a writable string
        // and not a literal. If it fails the constructor throws, the destructor does not run, and
        // nothing is removed.
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tunelark-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // A test may have taken rights away from the folder, and without them its entries could
        // not be listed or deleted. Both calls report through ec, so a failed cleanup does not
        // throw out of the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, perhaps while the other object is still
    // in use.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Every name in the folder, for checking that nothing was left behind.
    std::vector<std::string> Names() const {
        // The order is whatever the directory iterator gives, so compare sorted or as a set.
        // Subfolders are listed but not entered.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

  private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tunelark::testing
