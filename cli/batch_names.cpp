#include "cli/batch_names.h"

#include <filesystem>
#include <set>

namespace tunelark::cli {
namespace {

std::string BaseName(const std::string& input) {
    std::string name = std::filesystem::path(input).filename().stem().string();
    return name.empty() ? "sound" : name;
}

}  // namespace

std::vector<OutputName> OutputNames(const std::vector<std::string>& inputs) {
    std::vector<std::string> bases;
    for (const std::string& input : inputs)
        bases.push_back(BaseName(input));
    // Every input's own name is reserved first, so a renamed file never takes
    // the name a later input has by right.
    std::set<std::string> taken(bases.begin(), bases.end());
    std::set<std::string> given;
    std::vector<OutputName> names;
    for (const std::string& base : bases) {
        OutputName name{base + ".mid", false, base};
        if (!given.insert(base).second) {
            std::string candidate;
            for (int k = 2;; ++k) {
                candidate = base + "-" + std::to_string(k);
                if (!taken.contains(candidate)) break;
            }
            taken.insert(candidate);
            given.insert(candidate);
            name.fileName = candidate + ".mid";
            name.renamed = true;
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace tunelark::cli
