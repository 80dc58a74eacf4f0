/*
 * Looks through the arguments in order, and the first help or version option decides the text and
 * the exit status. An empty result lets main go on to start the toolkit.
 */
#include "ui/command_line.h"

#include <string_view>

#include "platform/version.h"

namespace tunelark {
namespace {

constexpr const char* kHelp =
    "Usage: tunelark [--help] [--version]\n"
    "Opens the Tunelark window: record or open a sound, analyse it into tmp.mid in the\n"
    "current folder, and play that file with an external MIDI player.\n"
    "Only one copy runs for each user; a second one ends at once with exit status 1.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The MIDI player's command is kept in ~/.config/tunelark/tunelark.ini\n"
    "(or the file TUNELARK_PROFILE names). tunelark-convert converts without the window.\n";

}  // namespace

std::optional<int> AnswerOnTerminal(int argc, char** argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Ends the search, so "tunelark -- --help" still opens the window.
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, out);
            return 0;
        }
        if (arg == "--version") {
            // Joined at compile time, so TUNELARK_VERSION has to be a string literal.
            std::fputs("tunelark " TUNELARK_VERSION "\n", out);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace tunelark
