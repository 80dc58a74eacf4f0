// Runs a program as a child process with its standard output and error in
// files, for tests of the command-line programs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tunelark::testing {

// In a forked child: runs argv[0] with the arguments, or ends with 127.
[[noreturn]] inline void ExecOrExit(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

struct ChildResult {
    int exitStatus = -1;  // -1 when the child did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    std::string out, err;
};

class Child {
  public:
    // Starts argv[0] with the arguments; outputs go to files under folder.
    Child(const std::vector<std::string>& argv, const std::string& folder)
        : outPath_(folder + "/child.out"), errPath_(folder + "/child.err") {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ExecOrExit(argv);
        }
    }

    pid_t Pid() const { return pid_; }

    // True once the child catches the signal (its handler is installed), false
    // when it has not within the time.
    bool WaitUntilCatching(int signal, std::chrono::milliseconds within) const {
        const auto end = std::chrono::steady_clock::now() + within;
        const std::string status = "/proc/" + std::to_string(pid_) + "/status";
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(status);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("SigCgt:", 0) != 0) continue;
                const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                if (caught & (1ull << (signal - 1))) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    ChildResult Wait() {
        ChildResult r;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        r.out = Read(outPath_);
        r.err = Read(errPath_);
        return r;
    }

  private:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string outPath_, errPath_;
    pid_t pid_ = -1;
};

inline ChildResult RunChild(const std::vector<std::string>& argv, const std::string& folder) {
    return Child(argv, folder).Wait();
}

}  // namespace tunelark::testing
