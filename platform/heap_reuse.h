// Asks the allocator to keep the blocks a batch frees for its next files.
// Threads converting files side by side would otherwise map and unmap a block
// of every file afresh, and each change of the process's memory map makes the
// page faults of every other thread wait for it.
#pragma once

#include <cstddef>

namespace tunelark {

// Blocks up to `largest` bytes come from the allocator's heaps instead of
// mappings of their own, and up to as much memory freed at a heap's end is
// kept there rather than given back to the system. For the whole process;
// where the allocator takes no such advice, nothing changes.
void KeepFreedBlocksForReuse(std::size_t largest);

}  // namespace tunelark
