// The MIDI file names of a batch: NAME.mid for each input, NAME being the
// input's file name without folder and extension. Inputs that share a NAME keep
// the command line's order: the first takes NAME.mid, each later one the first
// of NAME-2.mid, NAME-3.mid, ... that no other input takes.
#pragma once

#include <string>
#include <vector>

namespace tunelark::cli {

struct OutputName {
    std::string fileName;  // NAME.mid or NAME-k.mid
    bool renamed = false;  // another input took NAME.mid
    std::string baseName;  // NAME
};

std::vector<OutputName> OutputNames(const std::vector<std::string>& inputs);

}  // namespace tunelark::cli
