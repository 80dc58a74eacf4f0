// Runs a program with its standard output and error on a terminal of its own,
// for tests of what the command-line programs show there.
#pragma once

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace tunelark::testing {

// Runs argv[0] with the arguments until it ends; what it wrote to the
// terminal, with status set as waitpid gives it.
inline std::string RunOnTerminal(const std::vector<std::string>& argv, int& status) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) ExecOrExit(argv);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(master);
    ::waitpid(pid, &status, 0);
    return text;
}

}  // namespace tunelark::testing
