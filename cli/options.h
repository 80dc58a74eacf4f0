// The command line of tunelark-convert:
//   tunelark-convert [--setup FILE.SET] [--any-format] INPUT.wav OUTPUT.mid
//   tunelark-convert [--setup FILE.SET] [--any-format] --out-dir DIR INPUT...
//   tunelark-convert --help
#pragma once

#include <string>
#include <vector>

namespace tunelark::cli {

struct Options {
    bool help = false;
    bool anyFormat = false;  // read every sound libsndfile reads, not only 8-bit mono WAV
    std::string setupPath;   // empty: the start settings
    bool batch = false;      // --out-dir: every input written into outDir
    std::string outDir;
    std::vector<std::string> inputs;
    std::string outputPath;  // of the single-file form
};

// The options, or an error text saying what is wrong with the command line.
struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is usable
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

extern const char kUsage[];
extern const char kHelp[];

}  // namespace tunelark::cli
