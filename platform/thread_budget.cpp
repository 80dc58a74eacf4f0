#include "platform/thread_budget.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tunelark {

namespace {
constexpr long kMostThreads = 1024;
}  // namespace

int MachineThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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
