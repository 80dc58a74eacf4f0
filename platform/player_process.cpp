/*
 * Splits a command line into words, starts the first as a program and learns of its end by
 * polling. pid_ carries the state: -1 when there is no child to wait for, else the child not yet
 * reaped. Running() both reaps the child and fills in ending_, so the end goes unnoticed until it
 * is called.
 */
#include "platform/player_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace tunelark {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has begun, even an empty one such as ""
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has no promised content, so it is cleared before the next word.
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == commandLine.size()) return std::nullopt;
            word += commandLine[i];
        } else if (c == '\'') {
            const std::size_t end = commandLine.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word += commandLine.substr(i + 1, end - i - 1);
            // Leaves i on the closing quote, which the loop's ++i steps over; what follows joins
            // the same word, so a'b c'd gives the one word ab cd.
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == commandLine.size()) return std::nullopt;
                char q = commandLine[i];
                if (q == '"') break;
                // Before any other character the backslash stays: "a\nb" gives the four characters
                // a, \, n and b.
                if (q == '\\' && i + 1 < commandLine.size() &&
                    (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\'))
                    q = commandLine[++i];
                word += q;
            }
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool PlayerProcess::Start(std::string_view commandLine) {
    // Also reaps a player that has ended since the last look, so that a new one can start.
    if (Running()) return false;
    std::optional<std::vector<std::string>> words = SplitCommandLine(commandLine);
    if (!words || words->empty()) return false;
    std::vector<char*> argv;
    for (std::string& word : *words)
        argv.push_back(word.data());
    // The pointers lead into words, which must stay unchanged until the spawn; the null ends the
    // array.
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp reports a missing or refused program at once, unlike a fork
    // whose exec fails later in the child.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    pid_ = pid;
    started_ = std::chrono::steady_clock::now();
    ending_ = PlayerEnding{};
    return true;
}

bool PlayerProcess::Running() {
    if (pid_ < 0) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    if (done < 0 && errno == EINTR) return true;
    // A reaped pid must not be waited for again, as the system may reuse the number.
    pid_ = -1;
    ending_.ran = std::chrono::steady_clock::now() - started_;
    if (done > 0 && WIFSIGNALED(status)) ending_.signal = WTERMSIG(status);
    if (done > 0 && WIFEXITED(status)) ending_.exitStatus = WEXITSTATUS(status);
    return false;
}

}  // namespace tunelark
