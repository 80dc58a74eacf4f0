// The external MIDI player: a program started from a command line without a
// shell, and watched until it ends. Call from the window thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tunelark {

// The blank-separated words of a command line; runs of blanks count as one.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

class PlayerProcess {
  public:
    PlayerProcess() = default;
    // A player still running when this goes is left running; it is reaped by
    // the system when the program ends.
    ~PlayerProcess() = default;
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    // Starts the program named by the first word, found on PATH, with the other
    // words as its arguments; no character is interpreted by a shell. False at
    // once when the program cannot be started (missing, not executable, empty
    // command line, or a player of this object still running).
    bool Start(std::string_view commandLine);
    // Whether the started program still runs; never blocks. Once it has ended
    // this is false until the next Start.
    bool Running();

  private:
    pid_t pid_ = -1;
};

}  // namespace tunelark
