/*
 * Decides whether an allocation may go ahead, from failures that tests arm per site and from the
 * machine's total memory. The table of failures is guarded by one mutex, as any thread may ask.
 */
#include "platform/allocation.h"

#include <sys/sysinfo.h>

#include <array>
#include <mutex>

namespace tunelark {
namespace {

struct Failure {
    int skip = 0;
    int count = 0;  // < 0: fail forever
    bool armed = false;
};

std::mutex failuresLock;
std::array<Failure, static_cast<std::size_t>(AllocationSite::Count)> failures;

}  // namespace

bool AllocationAllowed(AllocationSite site) {
    std::lock_guard<std::mutex> lock(failuresLock);
    Failure& f = failures[static_cast<std::size_t>(site)];
    if (!f.armed) return true;
    // With skip 2 and count 1, calls one and two pass, the third fails, and the fourth finds count
    // at 0, disarms the site and passes.
    if (f.skip > 0) {
        --f.skip;
        return true;
    }
    if (f.count == 0) {
        f.armed = false;
        return true;
    }
    if (f.count > 0) --f.count;
    return false;
}

void FailAllocations(AllocationSite site, int skip, int count) {
    std::lock_guard<std::mutex> lock(failuresLock);
    failures[static_cast<std::size_t>(site)] = Failure{skip, count, true};
}

bool StorageWithinReach(std::size_t count, std::size_t elementSize) {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0 || elementSize == 0) return true;
    const unsigned long long unit = info.mem_unit ? info.mem_unit : 1;
    const unsigned long long reach =
        (static_cast<unsigned long long>(info.totalram) + info.totalswap) * unit;
    // Dividing avoids the overflow that count * elementSize could cause.
    return count <= reach / elementSize;
}

void ResetAllocationFailures() {
    std::lock_guard<std::mutex> lock(failuresLock);
    failures = {};
}

}  // namespace tunelark
