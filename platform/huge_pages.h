// Advice to the system that a big block of memory be backed by huge pages, so
// that filling it costs a handful of page faults instead of one for every
// 4 KiB. Advice only: without huge pages the block works the same, more slowly.
#pragma once

#include <cstddef>

namespace tunelark {

// Advises the whole huge pages of the block that starts at block (aligned to
// a huge page) and is bytes long; the tail past the last whole one keeps small
// pages, so that the block holds no more memory than it needs.
void AdviseHugePages(void* block, std::size_t bytes, std::size_t hugePage);

}  // namespace tunelark
