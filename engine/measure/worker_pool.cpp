#include "engine/measure/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "platform/plain_thread.h"

namespace tunelark {

using Task = std::function<void(std::size_t)>;

namespace {

// A thread that ran out of tasks watches for the next round this long before
// it sleeps, and the caller for the last task before it waits: the rounds of
// one measurement follow each other closely, and a sleeping thread took up to
// half a millisecond to start on a virtual machine, a task's time or more.
// Watching 300 us made the kernel on 10 minutes no faster than 50 us, and
// whole conversions on a busy machine slower, as it takes CPUs from others.
constexpr auto kSpinTime = std::chrono::microseconds(50);

// A thread for this much work on one core: the threads' start and end cost
// less than they save from here on (whole conversions of 10 s to 60 s on 15
// CPUs; a thread a millisecond was as slow as two threads fewer).
constexpr double kSecondsPerThread = 0.5e-3;

void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Watches `ready` for up to kSpinTime; true when it became true.
template <typename Ready>
bool SpinUntil(const Ready& ready) {
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            PauseBriefly();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

}  // namespace

struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    // A new round of tasks starts when round changes; it is changed under the
    // mutex, so a thread that checks it under the mutex before sleeping is woken.
    std::atomic<std::uint64_t> round{0};
    std::atomic<bool> closing{false};
    int sleeping = 0;      // workers waiting on wake (under the mutex)
    bool waiting = false;  // the caller waits on finished (under the mutex)
    std::atomic<const Task*> task{nullptr};
    std::atomic<std::uint64_t> count{0};
    // The round (high half) and the next task to take (low half): a thread
    // late for a round can never take a task of the next one.
    std::atomic<std::uint64_t> claims{0};
    std::atomic<std::uint64_t> remaining{0};  // tasks of the round not yet done
    std::unique_ptr<PlainThread[]> workers;
    int running = 0;  // workers started
    // Watching costs a CPU that another thread of the pool may need when the
    // pool has more threads than the process has CPUs: then they only sleep.
    bool spin = true;

    static std::uint64_t Claim(std::uint64_t r, std::uint64_t index) {
        return (r & 0xFFFFFFFFu) << 32 | index;
    }

    static void WorkOn(void* shared) { static_cast<Shared*>(shared)->Work(); }

    // Takes and runs tasks of round r until none is left.
    void Drain(std::uint64_t r) {
        const Task* t = task.load(std::memory_order_acquire);
        const std::uint64_t n = count.load(std::memory_order_acquire);
        std::uint64_t c = claims.load(std::memory_order_acquire);
        while (c >> 32 == (r & 0xFFFFFFFFu) && (c & 0xFFFFFFFFu) < n) {
            if (!claims.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
                continue;
            }
            (*t)(static_cast<std::size_t>(c & 0xFFFFFFFFu));
            if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard lock(mutex);
                if (waiting) finished.notify_one();
            }
            c = claims.load(std::memory_order_acquire);
        }
    }

    // False when the pool closes.
    bool AwaitRound(std::uint64_t seen) {
        const auto started = [&] {
            return closing.load(std::memory_order_acquire) ||
                   round.load(std::memory_order_acquire) != seen;
        };
        if (spin && SpinUntil(started)) return !closing.load(std::memory_order_acquire);
        std::unique_lock lock(mutex);
        ++sleeping;
        wake.wait(lock, started);
        --sleeping;
        return !closing.load(std::memory_order_acquire);
    }

    void Work() {
        std::uint64_t seen = 0;
        for (;;) {
            if (!AwaitRound(seen)) return;
            seen = round.load(std::memory_order_acquire);
            Drain(seen);
        }
    }

    // Sets up round r's tasks for the threads, waking those that sleep.
    void Start(std::uint64_t r, std::size_t n, const Task* t) {
        // Closed to the threads still looking at the last round before anything changes.
        claims.store(Claim(r, 0), std::memory_order_release);
        task.store(t, std::memory_order_release);
        count.store(n, std::memory_order_release);
        remaining.store(n, std::memory_order_release);
        bool wakeSleepers = false;
        {
            std::lock_guard lock(mutex);
            round.store(r, std::memory_order_release);
            wakeSleepers = sleeping > 0;
        }
        if (wakeSleepers) wake.notify_all();
    }

    void AwaitTasks() {
        const auto done = [&] { return remaining.load(std::memory_order_acquire) == 0; };
        if (spin && SpinUntil(done)) return;
        std::unique_lock lock(mutex);
        waiting = true;
        finished.wait(lock, done);
        waiting = false;
    }
};

WorkerPool::WorkerPool(int threads)
    : threads_(std::max(1, threads)), shared_(std::make_unique<Shared>()) {
    // One thread has none to watch for rounds: the budget need not be read.
    shared_->spin = threads_ == 1 || threads_ <= MachineThreads();
    if (threads_ == 1) return;
    Shared& s = *shared_;
    s.workers.reset(new (std::nothrow) PlainThread[static_cast<std::size_t>(threads_ - 1)]);
    // Where the system gives no more threads, those there are (the caller at
    // least) take every task.
    while (s.workers && s.running < threads_ - 1 &&
           s.workers[static_cast<std::size_t>(s.running)].Start(&Shared::WorkOn, &s)) {
        ++s.running;
    }
}

void WorkerPool::LetThreadsEnd() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing.store(true, std::memory_order_release);
    }
    shared_->wake.notify_all();
}

WorkerPool::~WorkerPool() {
    LetThreadsEnd();
    for (int i = 0; i < shared_->running; ++i)
        shared_->workers[static_cast<std::size_t>(i)].Join();
}

void WorkerPool::Run(std::size_t count, const Task& task) {
    if (count == 0) return;
    Shared& s = *shared_;
    if (s.running == 0 || count == 1 || count >= 0xFFFFFFFFu ||
        s.closing.load(std::memory_order_acquire)) {
        for (std::size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    const std::uint64_t r = s.round.load(std::memory_order_relaxed) + 1;
    s.Start(r, count, &task);
    s.Drain(r);
    s.AwaitTasks();
}

namespace {
std::atomic<int> setThreadCount{0};
thread_local int threadCount = 0;
}  // namespace

void SetThreadCount(int count) {
    setThreadCount.store(std::max(0, count));
}

ScopedThreadCount::ScopedThreadCount(int count) : previous_(threadCount) {
    threadCount = std::max(0, count);
}

ScopedThreadCount::~ScopedThreadCount() {
    threadCount = previous_;
}

int ThreadsForWork(double seconds) {
    if (threadCount > 0) return threadCount;
    if (const int set = setThreadCount.load(); set > 0) return set;
    if (const int fromEnvironment = ThreadsFromEnvironment(); fromEnvironment > 0) {
        return fromEnvironment;
    }
    const double wanted = std::ceil(std::max(0.0, seconds) / kSecondsPerThread);
    return static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(MachineThreads())));
}

}  // namespace tunelark
