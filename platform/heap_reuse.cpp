/*
 * Sets glibc malloc's mapping and trimming thresholds to one size.
 */
#include "platform/heap_reuse.h"

#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tunelark {

void KeepFreedBlocksForReuse(std::size_t largest) {
#if defined(__GLIBC__)
    // mallopt takes an int: 3 GiB becomes INT_MAX instead of a negative number.
    const int bytes =
        largest > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(largest);
    ::mallopt(M_MMAP_THRESHOLD, bytes);
    ::mallopt(M_TRIM_THRESHOLD, bytes);
#else
    (void)largest;
#endif
}

}  // namespace tunelark
