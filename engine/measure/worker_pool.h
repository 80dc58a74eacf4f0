// The threads of one conversion: started once, they take numbered tasks from
// a shared counter until none is left. How many threads a conversion gets
// follows the amount of its work, so a short sound stays on one thread.
// A pool is driven from one thread at a time (the analysing thread).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/thread_budget.h"

namespace tunelark {

class WorkerPool {
  public:
    // threads counts the calling thread too: 1 starts no thread at all.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return threads_; }
    // Runs task(0) .. task(count - 1), each exactly once, on every thread of
    // the pool including the caller; returns when all have run. The tasks must
    // not throw.
    void Run(std::size_t count, const std::function<void(std::size_t)>& task);
    // Tells the threads to end without waiting for them, so that the caller
    // goes on while they do. Run then runs every task on the caller alone.
    void LetThreadsEnd();

  private:
    struct Shared;
    int threads_;
    std::unique_ptr<Shared> shared_;
};

// Threads for work of this many seconds on one core: about one per half
// millisecond, at least 1, at most the processor's threads. A count set by
// SetThreadCount, or else by the variable TUNELARK_THREADS, replaces it.
int ThreadsForWork(double seconds);
// 0 goes back to choosing by the work.
void SetThreadCount(int count);

// While it lives, the conversions of the calling thread measure on count
// threads (0: as ThreadsForWork says), whatever SetThreadCount set: threads
// converting side by side may each ask for their own.
class ScopedThreadCount {
  public:
    explicit ScopedThreadCount(int count);
    ~ScopedThreadCount();
    ScopedThreadCount(const ScopedThreadCount&) = delete;
    ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

  private:
    int previous_;
};

}  // namespace tunelark
