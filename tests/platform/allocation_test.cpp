/*
 * Checks the switch that makes chosen allocations fail on request, and the vector resize that
 * consults it. A planned failure outlives the call that armed it, so the tests clear the plan
 * before they arm it and again before they rely on normal behaviour.
 */
#include "platform/allocation.h"

#include <gtest/gtest.h>

namespace tunelark {
namespace {

TEST(Allocation, FailsExactlyTheCallsAskedFor) {
    ResetAllocationFailures();
    // Two calls pass and then one fails: calls one and two are allowed, the third is refused and
    // the fourth is allowed again.
    FailAllocations(AllocationSite::TrackBuffer, 2, 1);
    EXPECT_TRUE(AllocationAllowed(AllocationSite::TrackBuffer));
    EXPECT_TRUE(AllocationAllowed(AllocationSite::TrackBuffer));
    EXPECT_TRUE(AllocationAllowed(AllocationSite::BasisTable));  // other sites unaffected
    EXPECT_FALSE(AllocationAllowed(AllocationSite::TrackBuffer));
    EXPECT_TRUE(AllocationAllowed(AllocationSite::TrackBuffer));
    ResetAllocationFailures();
}

TEST(Allocation, TryResizeLeavesTheVectorAsItWasOnFailure) {
    ResetAllocationFailures();
    std::vector<int> v{1, 2, 3};
    FailAllocations(AllocationSite::WaveSamples);
    EXPECT_FALSE(TryResize(v, 10, AllocationSite::WaveSamples));
    EXPECT_EQ(v.size(), 3u);
    ResetAllocationFailures();
    EXPECT_TRUE(TryResize(v, 10, AllocationSite::WaveSamples));
    EXPECT_EQ(v.size(), 10u);
    // A size no machine can hold is refused, not thrown.
    std::vector<double> huge;
    EXPECT_FALSE(TryResize(huge, huge.max_size(), AllocationSite::WaveSamples));
}

}  // namespace
}  // namespace tunelark
