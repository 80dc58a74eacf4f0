/*
 * Advises whole huge pages only: 5 MiB with 2 MiB pages gives 4 MiB.
 */
#include "platform/huge_pages.h"

#include <sys/mman.h>

namespace tunelark {

void AdviseHugePages(void* block, std::size_t bytes, std::size_t hugePage) {
    ::madvise(block, bytes / hugePage * hugePage, MADV_HUGEPAGE);
}

}  // namespace tunelark
