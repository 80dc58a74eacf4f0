// Every input the fuzzers ever found a fault with, and the seed corpus, replayed
// through the same entry points the fuzz targets use. An entry aborts with the
// promise that was broken; the sanitizer build also catches what they catch.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/entries.h"
#include "support/scratch_folder.h"

namespace tunelark {
namespace {

namespace fs = std::filesystem;
using Entry = void (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    Entry entry;
};

const Target kTargets[] = {
    {"wave_reader", fuzz::FeedWaveReader},
    {"setup_file", fuzz::FeedSetupFile},
    {"any_format", fuzz::FeedAnyFormat},
    {"conversion", fuzz::FeedConversion},
};

int Replay(const fs::path& folder, Entry entry) {
    if (!fs::is_directory(folder)) return 0;
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "README.md") inputs.push_back(e.path());
    for (const fs::path& input : inputs) {
        // Names the input in the output should the entry abort on it.
        std::cerr << "replaying " << input.filename().string() << "\n";
        const std::string bytes = testing::ReadFileBytes(input);
        entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    return static_cast<int>(inputs.size());
}

TEST(FuzzReplay, KeptFaultInputsRunClean) {
    const fs::path kept = fs::path(TUNELARK_SOURCE_DIR) / "tests" / "fuzz" / "regressions";
    for (const Target& t : kTargets)
        Replay(kept / t.name, t.entry);
}

TEST(FuzzReplay, SeedCorpusRunsClean) {
    // Debian's own interpreter: the first python3 on PATH may be another one.
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    testing::ScratchFolder folder;
    const std::string script = std::string(TUNELARK_SOURCE_DIR) + "/fuzz/make_corpus.py";
    const std::string command =
        "/usr/bin/python3 '" + script + "' '" + folder.Path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Target& t : kTargets)
        EXPECT_GT(Replay(folder / t.name, t.entry), 0) << "seeds of " << t.name;
}

}  // namespace
}  // namespace tunelark
