// How many threads the program may run: the CPUs it is given, unless the
// variable TUNELARK_THREADS names a count. Any thread.
#pragma once

#include <string_view>

namespace tunelark {

// The CPUs this process may run on, at least 1: those of its affinity mask
// (taskset, sched_setaffinity), and no more than its control group's CPU quota
// allows (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us), in whole CPUs rounded up.
int MachineThreads();
// TUNELARK_THREADS as a count from 1 to 1024 (larger counts are taken as 1024);
// 0 when it is unset or not a positive whole number.
int ThreadsFromEnvironment();

// The whole CPUs a cgroup v2 "cpu.max" line allows ("150000 100000" is 2,
// rounded up); 0 when it sets no limit ("max 100000") or cannot be read.
int CpusOfCpuMax(std::string_view line);
// The same for a cgroup v1 quota and period in microseconds (a quota of -1: no limit).
int CpusOfQuota(long long quota, long long period);

}  // namespace tunelark
