/*
 * Checks the growable byte buffers, one for each channel, that collect MIDI events as delta time,
 * status byte and data. Single bytes, variable-length numbers and whole events are appended and
 * then read back from the raw blocks. Scripted allocation failures and recorded notices show what
 * the caller and the user get when a block can't be had. The fixture gives each test empty buffers
 * and clears scripted failures on both sides of it, because they would otherwise reach into the
 * next test.
 */
#include "engine/midi/track_buffers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/allocation.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Copies the bytes in use, not the whole capacity. The channel must still have its block: after a
// free the length stays while the block is null.
std::vector<std::uint8_t> Bytes(const TrackBuffers& buffers, int channel) {
    const TrackBuffer& b = buffers[channel];
    return {b.block.get(), b.block.get() + b.length};
}

class TrackBuffersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come first, since the reset below allocates the blocks and a failure left over
        // would refuse them.
        ResetAllocationFailures();
        ASSERT_EQ(ResetTrackBuffers(buffers), 1);
    }
    void TearDown() override { ResetAllocationFailures(); }

    ScopedScriptedNotices notices;
    TrackBuffers buffers;
};

TEST_F(TrackBuffersTest, VariableLengthQuantities) {
    struct Case {
        std::uint64_t value;
        std::vector<std::uint8_t> bytes;
    };
    // Each byte carries seven bits, highest group first, with the top bit set on all but the last.
    // So 200 = 1 x 128 + 72 becomes 0x81 0x48, and four bytes end at 28 bits, 0x0FFFFFFF.
    const std::vector<Case> cases = {
        {0, {0x00}},
        {0x40, {0x40}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {200, {0x81, 0x48}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        // Beyond what four bytes hold: the largest delta, never a fifth byte.
        {0x10000000, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0xFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        // Empties channel 4, so that the bytes read back belong to this case alone.
        ASSERT_EQ(ResetTrackBuffers(buffers), 1);
        EXPECT_EQ(AppendVarLen(c.value, 4, buffers), 1);
        EXPECT_EQ(Bytes(buffers, 4), c.bytes) << "value " << c.value;
    }
}

TEST_F(TrackBuffersTest, EventsCarryDeltaStatusWithChannelAndData) {
    const std::uint8_t noteOn[] = {0x3C, 0x64};
    const std::uint8_t program[] = {0x05};
    const std::uint8_t noteOff[] = {0x3C, 0x00};
    EXPECT_EQ(AppendTrackEvent(200, 0x90, 9, noteOn, 2, buffers), 1);
    EXPECT_EQ(AppendTrackEvent(0, 0xC0, 3, program, 1, buffers), 1);
    EXPECT_EQ(AppendTrackEvent(480, 0x80, 0, noteOff, 2, buffers), 1);
    // The channel goes into the low four bits of the status: 0x90 on channel 9 is stored as 0x99.
    EXPECT_THAT(Bytes(buffers, 9), ElementsAre(0x81, 0x48, 0x99, 0x3C, 0x64));
    EXPECT_THAT(Bytes(buffers, 3), ElementsAre(0x00, 0xC3, 0x05));
    // 480 = 3 x 128 + 96, hence 0x83 0x60.
    EXPECT_THAT(Bytes(buffers, 0), ElementsAre(0x83, 0x60, 0x80, 0x3C, 0x00));
    EXPECT_TRUE(notices.events.empty());
}

TEST_F(TrackBuffersTest, DoublesOneByteBeforeFull) {
    std::vector<std::uint8_t> written;
    // 1023 bytes still fit the first block of 1024. The next append doubles it, although one byte
    // is free.
    for (int i = 0; i < 1023; ++i) {
        ASSERT_EQ(AppendTrackByte(i, 2, buffers), 1);
        written.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(buffers[2].capacity, 1024u);
    ASSERT_EQ(AppendTrackByte(0x1FF, 2, buffers), 1);  // only the low 8 bits are kept
    written.push_back(0xFF);
    EXPECT_EQ(buffers[2].capacity, 2048u);
    EXPECT_EQ(buffers[2].length, 1024u);
    while (buffers[2].length < 2047)
        ASSERT_EQ(AppendTrackByte(7, 2, buffers), 1);
    EXPECT_EQ(buffers[2].capacity, 2048u);
    ASSERT_EQ(AppendTrackByte(7, 2, buffers), 1);
    EXPECT_EQ(buffers[2].capacity, 4096u);
    // Adds 1024 sevens to the 1024 bytes recorded so far, matching the appends above.
    written.resize(2048, 7);
    EXPECT_EQ(Bytes(buffers, 2), written);  // contents survive every enlargement
}

TEST_F(TrackBuffersTest, FailedGrowthInADeltaBeepsOnceAndStoresNothingOfTheEvent) {
    // Leaves room for exactly one more byte before the block has to grow.
    for (int i = 0; i < 1022; ++i)
        ASSERT_EQ(AppendTrackByte(0x11, 1, buffers), 1);
    FailAllocations(AllocationSite::TrackBuffer);
    const std::uint8_t data[] = {0x3C, 0x64};
    // 0x4000 takes three bytes: the first fits, the second needs a larger block.
    EXPECT_EQ(AppendTrackEvent(0x4000, 0x90, 1, data, 2, buffers), 0);
    // The first delta byte, 0x81, stays stored and counted. The other two, the status and the data
    // are not written.
    EXPECT_EQ(buffers[1].length, 1023u);
    EXPECT_EQ(buffers[1].block[1022], 0x81);
    EXPECT_EQ(buffers[1].capacity, 1024u);
    // The event stops at the first refused byte, so there is one beep and one notice, not one for
    // each byte left.
    EXPECT_EQ(notices.beeps, 1);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].text, "Memory error while recording MIDI file");
    EXPECT_EQ(notices.shown[0].caption, "!!!---!!!");
    EXPECT_EQ(notices.shown[0].icon, NoticeIcon::Stop);
    EXPECT_THAT(notices.events, ElementsAre("beep", "Memory error while recording MIDI file"));
}

TEST_F(TrackBuffersTest, ResetEmptiesEveryChannelAndFailsWithoutABeep) {
    for (int ch = 0; ch < kChannelCount; ++ch)
        ASSERT_EQ(AppendTrackByte(1, ch, buffers), 1);
    ASSERT_EQ(ResetTrackBuffers(buffers), 1);
    for (const TrackBuffer& b : buffers) {
        EXPECT_EQ(b.length, 0u);
        EXPECT_EQ(b.capacity, 1024u);
    }
    // Five blocks are granted and the sixth is refused. Channels 0 to 4 get new blocks, and those
    // from 5 on end with none, their old blocks being gone as well.
    FailAllocations(AllocationSite::TrackBuffer, 5, 1);
    EXPECT_EQ(ResetTrackBuffers(buffers), 0);
    for (int ch = 0; ch < kChannelCount; ++ch)
        EXPECT_EQ(buffers[ch].block != nullptr, ch < 5);
    // A failed reset shows the same text as a failed append, but without the beep.
    EXPECT_EQ(notices.beeps, 0);
    EXPECT_THAT(notices.Texts(), ElementsAre("Memory error while recording MIDI file"));
}

TEST_F(TrackBuffersTest, AfterFreeAppendsFailSilentlyAndLengthsStay) {
    ASSERT_EQ(AppendTrackByte(1, 6, buffers), 1);
    EXPECT_EQ(FreeTrackBuffers(buffers), 1);
    // Freeing again finds null blocks and still reports success.
    EXPECT_EQ(FreeTrackBuffers(buffers), 1);
    const std::uint8_t data[] = {1, 2};
    for (int ch = 0; ch < kChannelCount; ++ch) {
        EXPECT_EQ(buffers[ch].block, nullptr);
        // With no block there is nothing to grow: the append returns 0 and shows no notice, unlike
        // a refused enlargement.
        EXPECT_EQ(AppendTrackEvent(0, 0x90, ch, data, 2, buffers), 0);
    }
    EXPECT_EQ(buffers[6].length, 1u);
    EXPECT_TRUE(notices.events.empty());
}

}  // namespace
}  // namespace tunelark
