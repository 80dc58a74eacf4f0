// A thread of a measuring pool: it runs a function on a pointer, on a small
// stack, and takes nothing from the heap. A thread that never allocates never
// gets the allocator's heap for its thread; a std::thread frees its start
// block on the new thread, and the heap made for that one free (a mapping of
// 128 MiB, trimmed at once) kept the ending of 14 threads waiting about 2 ms
// on each other's changes of the memory map. Small stacks are all kept by the
// C library for the threads started next, where it unmapped 8 MiB ones as
// their threads ended.
#pragma once

#include <cstddef>

namespace tunelark {

class PlainThread {
  public:
    // Plenty for the tasks of a pool, which call nothing deep.
    static constexpr std::size_t kStackBytes = std::size_t{1} << 20;

    PlainThread() = default;
    PlainThread(const PlainThread&) = delete;
    PlainThread& operator=(const PlainThread&) = delete;
    ~PlainThread();  // joins

    // Starts run(argument) on a new thread; false when the system gives none
    // (or this one was started before).
    bool Start(void (*run)(void*), void* argument);
    // Waits until the thread has ended; nothing when none runs.
    void Join();

  private:
    static void* Enter(void* self);

    void (*run_)(void*) = nullptr;
    void* argument_ = nullptr;
    unsigned long handle_ = 0;
    bool started_ = false;
};

}  // namespace tunelark
