#include "platform/player_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace tunelark {

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < commandLine.size()) {
        std::size_t start = commandLine.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        std::size_t end = commandLine.find(' ', start);
        if (end == std::string_view::npos) end = commandLine.size();
        words.emplace_back(commandLine.substr(start, end - start));
        at = end;
    }
    return words;
}

bool PlayerProcess::Start(std::string_view commandLine) {
    if (Running()) return false;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) return false;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp reports a missing or refused program at once, unlike a fork
    // whose exec fails later in the child.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    pid_ = pid;
    return true;
}

bool PlayerProcess::Running() {
    if (pid_ < 0) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    if (done < 0 && errno == EINTR) return true;
    pid_ = -1;
    return false;
}

}  // namespace tunelark
