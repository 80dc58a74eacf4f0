#include "engine/measure/worker_pool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tunelark {
namespace {

TEST(WorkerPool, RunsEveryTaskExactlyOnceInEveryRound) {
    for (const int threads : {1, 2, 5}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (const std::size_t count : {0u, 1u, 3u, 1000u}) {
            for (int round = 0; round < 3; ++round) {
                std::vector<std::atomic<int>> runs(count);
                pool.Run(count, [&](std::size_t i) { runs[i].fetch_add(1); });
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(runs[i].load(), 1) << threads << " threads, task " << i;
                }
            }
        }
    }
}

// Threads told to end while the caller goes on: a round after that still runs
// every task once, on the caller, and the pool then ends cleanly.
TEST(WorkerPool, ARoundAfterTheThreadsWereToldToEndRunsOnTheCaller) {
    WorkerPool pool(4);
    pool.Run(8, [](std::size_t) {});
    pool.LetThreadsEnd();
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> runs(100);
    pool.Run(runs.size(), [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        runs[i].fetch_add(1);
    });
    for (const auto& r : runs)
        EXPECT_EQ(r.load(), 1);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// The room of this process's address space, in bytes, from /proc/self/status.
rlim_t AddressSpaceInUse() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
    std::fclose(status);
    return static_cast<rlim_t>(kib) * 1024;
}

// A system that gives no thread (no room for a thread's stack): the pool is
// made all the same and the caller runs every task, instead of the program
// ending.
TEST(WorkerPool, NoThreadToBeHadLeavesEveryTaskToTheCaller) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer needs the address space it reserves";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::atomic<int>> runs(100);
        const rlimit limit{AddressSpaceInUse() + (1u << 20), RLIM_INFINITY};
        if (limit.rlim_cur <= (1u << 20) || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
        bool once = true;
        try {
            WorkerPool pool(8);
            pool.Run(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
            for (const auto& r : runs)
                once = once && r.load() == 1;
        } catch (...) {
            ::_exit(3);  // the refusal went on to the pool's owner
        }
        ::_exit(once ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Rounds that follow each other at once, shorter than a thread takes to wake:
// a thread late for one round must neither run its tasks twice nor take the
// next round's tasks for its own.
TEST(WorkerPool, BackToBackRoundsKeepTheirTasksApart) {
    WorkerPool pool(6);
    std::vector<std::atomic<int>> runs(4 * 3000);
    for (std::size_t round = 0; round < 3000; ++round) {
        const std::size_t count = 2 + round % 3;
        pool.Run(count, [&](std::size_t i) {
            ASSERT_LT(i, count);
            runs[round * 4 + i].fetch_add(1);
        });
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(runs[round * 4 + i].load(), i < count ? 1 : 0) << round << " " << i;
        }
    }
}

TEST(WorkerPool, ThreadCountFollowsTheWorkUnlessSet) {
    SetThreadCount(0);
    unsetenv("TUNELARK_THREADS");
    EXPECT_EQ(ThreadsForWork(0.0), 1);
    EXPECT_EQ(ThreadsForWork(0.0004), 1);  // under half a millisecond stays on one thread
    EXPECT_EQ(ThreadsForWork(1.0), MachineThreads());
    if (MachineThreads() >= 5) {
        EXPECT_EQ(ThreadsForWork(0.0024), 5);
    }

    setenv("TUNELARK_THREADS", "2", 1);
    EXPECT_EQ(ThreadsForWork(1.0), 2);
    setenv("TUNELARK_THREADS", "many", 1);  // not a count: ignored
    EXPECT_EQ(ThreadsForWork(0.0), 1);
    SetThreadCount(7);  // the function wins over the variable
    setenv("TUNELARK_THREADS", "2", 1);
    EXPECT_EQ(ThreadsForWork(0.0), 7);
    SetThreadCount(0);
    unsetenv("TUNELARK_THREADS");
}

TEST(WorkerPool, AThreadsOwnCountWinsOnThatThreadOnly) {
    SetThreadCount(5);
    {
        const ScopedThreadCount own(3);
        EXPECT_EQ(ThreadsForWork(1.0), 3);
        std::thread other([] { EXPECT_EQ(ThreadsForWork(1.0), 5); });
        other.join();
        {
            const ScopedThreadCount none(0);  // back to the process's rule
            EXPECT_EQ(ThreadsForWork(1.0), 5);
        }
        EXPECT_EQ(ThreadsForWork(1.0), 3);
    }
    EXPECT_EQ(ThreadsForWork(1.0), 5);
    SetThreadCount(0);
}

}  // namespace
}  // namespace tunelark
