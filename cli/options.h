// The command line of tunelark-convert:
//   tunelark-convert [--setup FILE.SET] [--analysis classic|refined] [--any-format]
//                    INPUT.wav OUTPUT.mid
//   tunelark-convert [--setup FILE.SET] [--analysis classic|refined] [--any-format]
//                    --out-dir DIR INPUT...
//   tunelark-convert --help
#pragma once

#include <string>
#include <vector>

#include "engine/conversion.h"

namespace tunelark::cli {

struct Options {
    bool help = false;
    ConversionKind kind;    // the analysis and the reader, for every input
    std::string setupPath;  // empty: the start settings
    bool batch = false;     // --out-dir: every input written into outDir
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
