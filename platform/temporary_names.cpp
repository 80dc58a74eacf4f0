#include "platform/temporary_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tunelark {
namespace {

enum : int { kFree = 0, kFilling = 1, kWatched = 2 };

struct Watch {
    std::atomic<int> state{kFree};
    pid_t owner = 0;  // a child between fork and exec must not remove its parent's files
    int folder = -1;
    char name[kWatchedNameRoom] = {};
};

// Enough for every thread of a batch; fixed, so the handler needs no allocation.
constexpr int kWatchCount = 256;
Watch watches[kWatchCount];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

void RemoveWatchedThenEnd(int signal) {
    const int savedErrno = errno;
    const pid_t self = ::getpid();
    for (Watch& w : watches) {
        if (w.state.load(std::memory_order_acquire) == kWatched && w.owner == self)
            ::unlinkat(w.folder, w.name, 0);
    }
    // The signal is blocked while its handler runs: raised again at the default
    // action, it ends the program as soon as the handler returns.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

// Takes the signals still at their default action; leaves any other alone.
void WatchSignals() {
    static std::mutex installing;
    std::lock_guard<std::mutex> lock(installing);
    for (int signal : kSignals) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0) continue;
        if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = RemoveWatchedThenEnd;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int WatchTemporaryName(int folder, const char* name) {
    if (std::strlen(name) >= static_cast<std::size_t>(kWatchedNameRoom)) return -1;
    WatchSignals();
    for (int i = 0; i < kWatchCount; ++i) {
        int expected = kFree;
        if (!watches[i].state.compare_exchange_strong(expected, kFilling)) continue;
        watches[i].owner = ::getpid();
        watches[i].folder = folder;
        std::strcpy(watches[i].name, name);
        watches[i].state.store(kWatched, std::memory_order_release);
        return i;
    }
    return -1;
}

void ForgetTemporaryName(int watch) {
    if (watch < 0 || watch >= kWatchCount) return;
    watches[watch].state.store(kFree, std::memory_order_release);
}

}  // namespace tunelark
