// The parts of one reading run side by side: part 0 on the calling thread,
// every other part on a thread of its own, or on the caller when the system
// gives no more threads.
#pragma once

#include <cstddef>
#include <functional>

namespace tunelark {

// Runs part(0) .. part(count - 1), each once; returns when all have run.
void RunPartsSideBySide(std::size_t count, const std::function<void(std::size_t)>& part);

}  // namespace tunelark
