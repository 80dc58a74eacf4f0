#include "platform/thread_budget.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace tunelark {
namespace {

TEST(ThreadBudget, AQuotaCountsWholeCpusRoundedUp) {
    struct Case {
        const char* cpuMax;
        int cpus;
    };
    const Case cases[] = {
        {"max 100000", 0},   {"100000 100000", 1}, {"150000 100000", 2},
        {"50000 100000", 1}, {"400000 50000", 8},  {"", 0},
        {"100000", 0},       {"abc 100000", 0},    {"100000 0", 0},
        {"-1 100000", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpusOfCpuMax(c.cpuMax), c.cpus) << '"' << c.cpuMax << '"';
    EXPECT_EQ(CpusOfQuota(-1, 100000), 0);  // cgroup v1: no limit
    EXPECT_EQ(CpusOfQuota(250000, 100000), 3);
}

// The CPUs this process may run on now.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// MachineThreads() in a child whose affinity mask holds only these CPUs, as
// under taskset; -1 when the child could not be pinned.
int ThreadsPinnedTo(const std::vector<int>& cpus) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus)
            CPU_SET(cpu, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(255);
        ::_exit(MachineThreads());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

TEST(ThreadBudget, NoMoreThreadsThanTheAffinityMaskHolds) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_LE(MachineThreads(), static_cast<int>(allowed.size()));
    EXPECT_EQ(ThreadsPinnedTo({allowed[0]}), 1);
    if (allowed.size() >= 2) {
        const int two = ThreadsPinnedTo({allowed[0], allowed[1]});
        // A CPU quota below two CPUs would give 1.
        EXPECT_TRUE(two == 2 || two == 1) << two;
        EXPECT_LE(two, MachineThreads());
    }
}

}  // namespace
}  // namespace tunelark
