// The external MIDI player: a program started from a command line without a
// shell, and watched until it ends. Call from the window thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunelark {

// The words of a command line, split as a shell splits them but with nothing
// expanded or run: blanks (spaces and tabs) separate the words; between single
// quotes every character stands for itself; between double quotes too, except
// that \" and \\ stand for " and \; elsewhere a backslash makes the next
// character an ordinary one. So "/opt/my player/play" -x is two words.
// Nothing when a quote is left open or the line ends in a lone backslash.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view commandLine);

// How a started program ended.
struct PlayerEnding {
    int exitStatus = 0;  // when signal is 0
    int signal = 0;      // the signal that ended it; 0 when it exited by itself
    std::chrono::steady_clock::duration ran{};  // from its start until its end was seen

    bool Failed() const { return signal != 0 || exitStatus != 0; }
};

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
    // command line, a quote left open, or a player of this object still running).
    bool Start(std::string_view commandLine);
    // Whether the started program still runs; never blocks. Once it has ended
    // this is false until the next Start.
    bool Running();
    // How the last started program ended, once Running() has seen its end.
    const PlayerEnding& LastEnding() const { return ending_; }

  private:
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_;
    PlayerEnding ending_;
};

}  // namespace tunelark
