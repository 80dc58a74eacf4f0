// Runs a check in a child process that has no more rights than an ordinary
// user (a root test run drops to the user "nobody" there), so that file
// permissions hold. True when the check returned true.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tunelark::testing {

inline bool RunUnprivileged(const std::function<bool()>& check) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tunelark::testing
