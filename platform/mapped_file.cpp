#include "platform/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace tunelark {
namespace {

// The mappings watched for lost pages. The signal handler reads them without
// a lock: a slot's bounds are set before it is marked in use, and it is
// marked unused before its mapping goes.
struct Watch {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> inUse{false};
    std::atomic<bool> cutShort{false};
};

std::atomic<bool> leftToTheProcessEnd{false};

constexpr int kWatches = 64;
Watch watches[kWatches];

std::uintptr_t pageSize = 4096;  // the system's, read before the handler is installed
struct sigaction previousHandler {};
std::once_flag handlerInstalled;
bool handlerReady = false;

// Hands a fault outside every watched mapping on to whoever handled it before.
void PassOn(int signal, siginfo_t* info, void* context) {
    if ((previousHandler.sa_flags & SA_SIGINFO) != 0 && previousHandler.sa_sigaction != nullptr) {
        previousHandler.sa_sigaction(signal, info, context);
        return;
    }
    if (previousHandler.sa_handler == SIG_IGN) return;
    if (previousHandler.sa_handler != SIG_DFL && previousHandler.sa_handler != nullptr) {
        previousHandler.sa_handler(signal);
        return;
    }
    // The default action: a faulting access runs again and ends the program;
    // a signal sent by a program is sent again.
    ::signal(signal, SIG_DFL);
    if (info->si_code <= 0) ::raise(signal);
}

// A read past the end of a file that shrank (or of pages the system could no
// longer read): the rest of that mapping becomes zero pages, so the read goes
// on, and the mapping is marked cut short.
void OnBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Watch& w : watches) {
        if (!w.inUse.load(std::memory_order_acquire)) continue;
        const std::uintptr_t begin = w.begin.load(std::memory_order_relaxed);
        const std::uintptr_t end = w.end.load(std::memory_order_relaxed);
        if (address < begin || address >= end) continue;
        const std::uintptr_t page = address & ~(pageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        w.cutShort.store(true, std::memory_order_release);
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    PassOn(signal, info, context);
}

bool InstallHandler() {
    std::call_once(handlerInstalled, [] {
        pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        handlerReady = ::sigaction(SIGBUS, &action, &previousHandler) == 0;
    });
    return handlerReady;
}

// Slots are taken and given back under a lock; the handler only reads them.
std::mutex slotsLock;
bool slotTaken[kWatches] = {};

int TakeWatch(std::uintptr_t begin, std::uintptr_t end) {
    std::lock_guard lock(slotsLock);
    for (int i = 0; i < kWatches; ++i) {
        if (slotTaken[i]) continue;
        slotTaken[i] = true;
        Watch& w = watches[i];
        w.begin.store(begin, std::memory_order_relaxed);
        w.end.store(end, std::memory_order_relaxed);
        w.cutShort.store(false, std::memory_order_relaxed);
        w.inUse.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

// Called before the mapping goes, so no fault of it can still come.
void ReleaseWatch(int slot) {
    std::lock_guard lock(slotsLock);
    watches[slot].inUse.store(false, std::memory_order_release);
    slotTaken[slot] = false;
}

}  // namespace

std::unique_ptr<MappedFileRange> MappedFileRange::Map(int fd, std::uint64_t offset,
                                                      std::size_t count) {
    if (count == 0 || !InstallHandler()) return nullptr;
    const std::uint64_t start = offset / pageSize * pageSize;
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    const std::size_t mappedBytes = lead + count;
    void* mapping =
        ::mmap(nullptr, mappedBytes, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (mapping == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
    const int slot = TakeWatch(begin, begin + mappedBytes);
    if (slot < 0) {
        ::munmap(mapping, mappedBytes);
        return nullptr;
    }
    // Read ahead into the system's cache now, if the file is not there yet.
    ::madvise(mapping, mappedBytes, MADV_WILLNEED);
    return std::unique_ptr<MappedFileRange>(new MappedFileRange(
        mapping, mappedBytes, static_cast<const std::uint8_t*>(mapping) + lead, count, slot));
}

void LeaveMappingsToTheProcessEnd() {
    leftToTheProcessEnd.store(true, std::memory_order_relaxed);
}

MappedFileRange::~MappedFileRange() {
    ReleaseWatch(watch_);
    if (!leftToTheProcessEnd.load(std::memory_order_relaxed)) ::munmap(mapping_, mappedBytes_);
}

namespace {
constexpr std::size_t kPartBytes = std::size_t{2} << 20;
}

std::size_t MappedFileRange::PartCount() const {
    return (mappedBytes_ + kPartBytes - 1) / kPartBytes;
}

void MappedFileRange::MapPagesAhead(std::size_t part) const {
    const std::size_t first = part * kPartBytes;
    if (first >= mappedBytes_) return;
    const std::size_t bytes = mappedBytes_ - first < kPartBytes ? mappedBytes_ - first : kPartBytes;
#ifdef MADV_POPULATE_READ
    void* start = static_cast<char*>(mapping_) + first;
    // A part not yet all in the system's cache is left to the reading: mapping
    // it would wait for the disk, where the reading measures what has come.
    unsigned char resident[kPartBytes / 4096];
    const std::size_t pages = (bytes + pageSize - 1) / pageSize;
    if (pages > sizeof resident || ::mincore(start, bytes, resident) != 0) return;
    for (std::size_t i = 0; i < pages; ++i)
        if ((resident[i] & 1) == 0) return;
    ::madvise(start, bytes, MADV_POPULATE_READ);
#endif
}

bool MappedFileRange::CutShort() const {
    return watches[watch_].cutShort.load(std::memory_order_acquire);
}

}  // namespace tunelark
