// Runs a step in a child process whose files may not grow past a given size
// (RLIMIT_FSIZE), with SIGXFSZ ignored, so that a write past the limit fails
// with EFBIG as on a full disk instead of ending the child. The step's text
// comes back to the parent; nothing when the child did not end normally.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace tunelark::testing {

inline std::optional<std::string> RunWithFileSizeLimit(rlim_t bytes,
                                                       const std::function<std::string()>& step) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        const std::string text = step();
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace tunelark::testing
