// Storage for the big blocks of a conversion (the samples of a sound, the basis
// tables): elements start unset, because each is written once by whoever fills
// the block, so the memory is neither zeroed first nor touched twice; and a
// block of a few megabytes is asked for in huge pages, so that filling it costs
// a handful of page faults instead of one for every 4 KiB. Safe to use from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/huge_pages.h"

namespace tunelark {

template <class T>
struct BulkAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // Blocks from this size on are aligned to, and advised for, huge pages. A
    // block or a tail this close under a whole huge page is rounded up to it:
    // the 1.98 MB tables of a sound at 44.1 kHz then fill in one page fault
    // each instead of about five hundred, for at most a third more memory on
    // that last page.
    static constexpr std::size_t kRoundedUpFrom = kHugePage / 4 * 3;

    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) noexcept {}

    // The bytes of a block of n elements, with the tail it is given.
    static std::size_t BlockBytes(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        const std::size_t tail = bytes % kHugePage;
        return tail >= kRoundedUpFrom ? bytes - tail + kHugePage : bytes;
    }

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T) - kHugePage) throw std::bad_array_new_length();
        const std::size_t bytes = BlockBytes(n);
        if (bytes < kHugePage) return std::allocator<T>().allocate(n);
        void* block = nullptr;
        if (::posix_memalign(&block, kHugePage, bytes) != 0) throw std::bad_alloc();
        AdviseHugePages(block, bytes, kHugePage);
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (BlockBytes(n) < kHugePage) {
            std::allocator<T>().deallocate(p, n);
        } else {
            std::free(p);
        }
    }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const BulkAllocator<U>&) const noexcept {
        return true;
    }
};

// A block whose elements a resize leaves unset; write each before reading it.
template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

}  // namespace tunelark
