#include "platform/thread_budget.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tunelark {

namespace {

constexpr long kMostThreads = 1024;

// The CPUs of the affinity mask; 0 when it cannot be read.
int AffinityCpus() {
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = ::sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) return count;
        if (errno != EINVAL) return 0;  // EINVAL: a mask larger than this one
    }
    return 0;
}

// The start of a small file (the system's files of a few lines), read
// without a stream: a conversion asks for the thread budget twice, and the
// first stream of a process cost about 0.2 ms to set up.
std::string FileStart(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t got = 0;
    // A read that fills less than the buffer reached the end: one call each.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < sizeof buffer) break;
    }
    ::close(fd);
    return text;
}

std::string FirstLine(const std::string& path) {
    std::string text = FileStart(path);
    text.resize(std::min(text.find('\n'), text.size()));
    return text;
}

// The cgroup path of this process for a v1 controller (e.g. "cpu"), or the
// v2 path for an empty controller, from the text of /proc/self/cgroup;
// nothing found: false.
bool CgroupPath(const std::string& text, std::string_view controller, std::string& path) {
    for (std::size_t next = 0; next < text.size();) {
        std::size_t lineEnd = text.find('\n', next);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(next, lineEnd - next);
        next = lineEnd + 1;
        // "hierarchy:controllers:path"
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string_view controllers(line.data() + first + 1, second - first - 1);
        bool match = controllers.empty() && controller.empty();
        if (!controller.empty()) {
            std::size_t at = 0;
            while (at <= controllers.size() && !match) {
                std::size_t end = controllers.find(',', at);
                if (end == std::string_view::npos) end = controllers.size();
                match = controllers.substr(at, end - at) == controller;
                at = end + 1;
            }
        }
        if (match) {
            path = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

// The least limit of the folder and every folder above it up to the root:
// a parent's quota binds its children too.
template <class ReadLimit>
int LeastLimitUpwards(const std::string& root, std::string path, ReadLimit readLimit) {
    int least = 0;
    for (;;) {
        const int cpus = readLimit(root + path);
        if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
        if (path.empty() || path == "/") break;
        const std::size_t slash = path.find_last_of('/');
        path = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    }
    return least;
}

int QuotaCpus() {
    const std::string cgroups = FileStart("/proc/self/cgroup");
    std::string path;
    if (CgroupPath(cgroups, "", path)) {
        const int cpus = LeastLimitUpwards("/sys/fs/cgroup", path, [](const std::string& dir) {
            return CpusOfCpuMax(FirstLine(dir + "/cpu.max"));
        });
        if (cpus > 0) return cpus;
    }
    if (CgroupPath(cgroups, "cpu", path)) {
        for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
            const int cpus = LeastLimitUpwards(mount, path, [](const std::string& dir) {
                const std::string quota = FirstLine(dir + "/cpu.cfs_quota_us");
                const std::string period = FirstLine(dir + "/cpu.cfs_period_us");
                if (quota.empty() || period.empty()) return 0;
                return CpusOfQuota(std::atoll(quota.c_str()), std::atoll(period.c_str()));
            });
            if (cpus > 0) return cpus;
        }
    }
    return 0;
}

}  // namespace

int CpusOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cpus = (quota + period - 1) / period;
    return static_cast<int>(std::min<long long>(cpus, kMostThreads));
}

int CpusOfCpuMax(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string_view quotaText = line.substr(0, space);
    const std::string_view periodText = line.substr(space + 1);
    long long quota = 0, period = 0;
    const auto q = std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota);
    const auto p =
        std::from_chars(periodText.data(), periodText.data() + periodText.size(), period);
    if (q.ec != std::errc() || p.ec != std::errc()) return 0;  // "max": no limit
    return CpusOfQuota(quota, period);
}

int MachineThreads() {
    int cpus = AffinityCpus();
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = QuotaCpus();
    if (quota > 0) cpus = std::min(cpus, quota);
    return std::clamp(cpus, 1, static_cast<int>(kMostThreads));
}

int ThreadsFromEnvironment() {
    const char* text = std::getenv("TUNELARK_THREADS");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1) return 0;
    return static_cast<int>(std::min(value, kMostThreads));
}

}  // namespace tunelark
