// What the window program answers on the terminal without opening a window:
// --help (-h) and --version. Every other argument is left to the toolkit
// (such as --display).
#pragma once

#include <cstdio>
#include <optional>

namespace tunelark {

// Prints the help or the version to out and gives the exit status when the
// arguments ask for one of them; nothing when the window should open.
std::optional<int> AnswerOnTerminal(int argc, char** argv, std::FILE* out);

}  // namespace tunelark
