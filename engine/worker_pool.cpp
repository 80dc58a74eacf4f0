/*
 * Runs numbered tasks on a fixed set of threads together with the caller, and works out how many
 * threads a piece of work deserves. Run publishes a round under the mutex, wakes the workers,
 * draws indexes from the same atomic counter as they do, and returns once the last worker has left
 * the round. The round's fields are shared by all threads of the pool, so a second Run must not
 * start on it before the first has returned.
 */
#include "engine/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace tunelark {

struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    // A new round of tasks starts when round changes.
    std::uint64_t round = 0;
    bool closing = false;
    int busy = 0;  // workers still inside the current round
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;

    // A thread stops at the first index not below count, so each index is run once and the counter
    // ends above count.
    void Drain() {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            (*task)(i);
    }

    void Work() {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // Comparing round numbers lets a worker that was not yet waiting at the notify
                // still join the round.
                wake.wait(lock, [&] { return closing || round != seen; });
                if (closing) return;
                seen = round;
            }
            Drain();
            std::lock_guard lock(mutex);
            if (--busy == 0) finished.notify_one();
        }
    }
};

WorkerPool::WorkerPool(int threads)
    : threads_(std::max(1, threads)), shared_(std::make_unique<Shared>()) {
    // Starts at 1 because the thread that calls Run does its share: 4 threads means 3 workers.
    for (int i = 1; i < threads_; ++i)
        shared_->workers.emplace_back([this] { shared_->Work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->wake.notify_all();
    for (auto& worker : shared_->workers)
        worker.join();
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    Shared& s = *shared_;
    if (s.workers.empty() || count == 1) {
        for (std::size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        s.task = &task;
        s.count = count;
        s.next.store(0);
        // Counts workers that wake too late for any index as well. Run waits for them too, so none
        // can still use the task pointer or the counter when the next round resets them.
        s.busy = static_cast<int>(s.workers.size());
        ++s.round;
    }
    s.wake.notify_all();
    s.Drain();
    std::unique_lock lock(s.mutex);
    s.finished.wait(lock, [&] { return s.busy == 0; });
    s.task = nullptr;
}

namespace {
std::atomic<int> setThreadCount{0};

int ThreadsFromEnvironment() {
    const char* text = std::getenv("TUNELARK_THREADS");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text such as "4x", an empty value or a number below 1 counts as not set.
    if (end == text || *end != '\0' || value < 1) return 0;
    return static_cast<int>(std::min<long>(value, 1024));
}
}  // namespace

int MachineThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void SetThreadCount(int count) {
    setThreadCount.store(std::max(0, count));
}

int ThreadsForWork(double seconds) {
    if (const int set = setThreadCount.load(); set > 0) return set;
    if (const int fromEnvironment = ThreadsFromEnvironment(); fromEnvironment > 0) {
        return fromEnvironment;
    }
    const double milliseconds = std::max(0.0, seconds) * 1000.0;
    // One thread per started millisecond: 0.0032 s asks for 4, limited to what the machine has.
    const double wanted = std::ceil(milliseconds);
    return static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(MachineThreads())));
}

}  // namespace tunelark
