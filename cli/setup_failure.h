// Why a setup file could not be loaded whole, in the words of a line
// "tunelark-convert: FILE.SET: ...": the system's reason it cannot be opened,
// a folder or another thing than a file, or how many of its 104 bytes it holds.
#pragma once

#include <string>

namespace tunelark::cli {

std::string WhySetupFailed(const std::string& path);

}  // namespace tunelark::cli
