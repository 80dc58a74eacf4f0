// Storage the program lets fail: the places where a refused allocation has a
// defined outcome (a message, a slower path) ask here first, so tests can make
// exactly those allocations fail. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

namespace tunelark {

enum class AllocationSite {
    WaveRecord,   // the record of a loaded wave
    WaveSamples,  // the sample block of a loaded wave
    BasisTable,   // the cosine and sine tables
    TrackBuffer,  // a block of a MIDI track buffer, new or enlarged
    Count
};

// True when the allocation at this site may go ahead; false when a test made it fail.
bool AllocationAllowed(AllocationSite site);

// Makes the allocations at a site fail: the first `skip` calls succeed, then
// `count` fail (count < 0: all of them), then they succeed again.
void FailAllocations(AllocationSite site, int skip = 0, int count = -1);
// Clears every failure that tests asked for.
void ResetAllocationFailures();

// False when count elements of elementSize bytes exceed the machine's memory
// and swap together: a request that can never be met is refused without
// asking the allocator (which, under AddressSanitizer, ends the program).
bool StorageWithinReach(std::size_t count, std::size_t elementSize);

// Resizes v to n elements, made as v's allocator makes them (value-initialised
// by the standard one); false (v unchanged) when the site is made to fail or
// the memory is refused.
template <class T, class A>
bool TryResize(std::vector<T, A>& v, std::size_t n, AllocationSite site) {
    if (!AllocationAllowed(site)) return false;
    if (!StorageWithinReach(n, sizeof(T))) return false;
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

}  // namespace tunelark
