// The command line of tunelark-convert:
//   tunelark-convert [--setup FILE.SET] [--analysis classic|refined] INPUT.wav OUTPUT.mid
//   tunelark-convert --help
#pragma once

#include <string>
#include <vector>

namespace tunelark::cli {

enum class Analysis { Classic, Refined };

struct Options {
    bool help = false;
    Analysis analysis = Analysis::Classic;
    std::string setupPath;  // empty: the start settings
    std::string inputPath;
    std::string outputPath;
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
