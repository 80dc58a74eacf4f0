// The command line of tunelark-convert:
//   tunelark-convert [--setup FILE.SET] [--analysis classic|refined] [--any-format]
//                    [--force] INPUT.wav OUTPUT.mid
//   tunelark-convert [--setup FILE.SET] [--analysis classic|refined] [--any-format]
//                    [--force] --out-dir DIR INPUT...
//   tunelark-convert --help | --version
// "-" as INPUT is standard input, as OUTPUT standard output (single form only).
#pragma once

#include <string>
#include <vector>

#include "engine/conversion.h"

namespace tunelark::cli {

struct Options {
    bool help = false;
    bool version = false;
    ConversionKind kind;    // the analysis and the reader, for every input
    std::string setupPath;  // empty: the start settings
    bool force = false;     // replace an existing output that is not a MIDI file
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

// The name that stands for standard input (as INPUT) and output (as OUTPUT).
inline constexpr const char* kStandardStream = "-";

extern const char kUsage[];
extern const char kHelp[];

}  // namespace tunelark::cli
