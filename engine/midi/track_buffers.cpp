/*
 * Collects MIDI events as encoded bytes in one growable buffer per channel. An event passes
 * through AppendTrackEvent and AppendVarLen down to AppendTrackByte, the one place that stores a
 * byte and asks for more room. ResetTrackBuffers has to succeed before the first append, because a
 * channel without a block takes nothing. A failure travels back up as false, and bytes already
 * stored stay.
 */
#include "engine/midi/track_buffers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/allocation.h"
#include "platform/notices.h"

namespace tunelark {
namespace {

// A block of exactly size bytes, or null when the store refuses it.
std::unique_ptr<std::uint8_t[]> NewBlock(std::size_t size) {
    if (!AllocationAllowed(AllocationSite::TrackBuffer)) return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

// Twice the block (at least kTrackGrowth more than the length), so a long
// conversion copies each byte only a few times instead of once per step.
bool Enlarge(TrackBuffer& buffer) {
    if (buffer.length >= kTrackLengthMax) return false;
    const std::size_t size = std::min<std::size_t>(
        std::max(std::size_t{buffer.length} + kTrackGrowth, 2 * buffer.capacity),
        std::size_t{kTrackLengthMax} + kTrackGrowth);
    // The old block is replaced only once the new one is filled, so a refused allocation leaves
    // the stored bytes intact.
    std::unique_ptr<std::uint8_t[]> bigger = NewBlock(size);
    if (!bigger) return false;
    std::memcpy(bigger.get(), buffer.block.get(), buffer.length);
    buffer.block = std::move(bigger);
    buffer.capacity = size;
    return true;
}

}  // namespace

bool ResetTrackBuffers(TrackBuffers& buffers) {
    FreeTrackBuffers(buffers);
    // Every length is cleared before the first allocation, so an early return leaves no channel
    // claiming bytes it lacks.
    for (TrackBuffer& buffer : buffers)
        buffer.length = 0;
    for (TrackBuffer& buffer : buffers) {
        buffer.block = NewBlock(kTrackGrowth);
        if (!buffer.block) {
            ShowTrackMemoryError();
            return false;
        }
        buffer.capacity = kTrackGrowth;
    }
    return true;
}

bool FreeTrackBuffers(TrackBuffers& buffers) {
    for (TrackBuffer& buffer : buffers) {
        buffer.block.reset();
        buffer.capacity = 0;
    }
    return true;
}

bool AppendTrackByte(int byte, int channel, TrackBuffers& buffers) {
    TrackBuffer& buffer = buffers[static_cast<std::size_t>(channel)];
    // Tested before growing: a freed buffer keeps its length, and Enlarge would copy that many
    // bytes from a null block.
    if (!buffer.block) return false;
    // Grown one byte before it is full, so the capacity stays above the length.
    if (buffer.capacity <= std::size_t{buffer.length} + 1 && !Enlarge(buffer)) {
        Beep();
        ShowTrackMemoryError();
        ExplainNotice("", "the MIDI events of channel " + std::to_string(channel) +
                              " need more than the " + std::to_string(buffer.length) +
                              " bytes they hold, and no more memory was given");
        return false;
    }
    buffer.block[buffer.length] = static_cast<std::uint8_t>(byte & 0xFF);
    ++buffer.length;
    return true;
}

bool AppendVarLen(std::uint64_t value, int channel, TrackBuffers& buffers) {
    if (value > kVarLenMax) value = kVarLenMax;
    std::uint32_t rest = static_cast<std::uint32_t>(value);
    // Packs groups of seven bits with the lowest group ending on top, so the loop below can emit
    // from the low end. For 200, holding goes from 0x48 to 0x4881 and the bytes written are 0x81,
    // 0x48. The cap above allows four groups, which just fill 32 bits.
    std::uint32_t holding = rest & 0x7F;
    while ((rest >>= 7) != 0)
        holding = (holding << 8) | 0x80 | (rest & 0x7F);
    for (;;) {
        if (!AppendTrackByte(static_cast<int>(holding & 0xFF), channel, buffers)) return false;
        if ((holding & 0x80) == 0) return true;
        holding >>= 8;
    }
}

bool AppendTrackEvent(std::uint64_t delta, int status, int channel, const std::uint8_t* data,
                      std::uint32_t count, TrackBuffers& buffers) {
    if (!AppendVarLen(delta, channel, buffers)) return false;
    // The channel is merged into the low four bits, so status must leave them clear: 0x90 with
    // channel 3 gives 0x93.
    if (!AppendTrackByte(status | channel, channel, buffers)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!AppendTrackByte(data[i], channel, buffers)) return false;
    }
    return true;
}

void ShowTrackMemoryError() {
    ShowMessage("Memory error while recording MIDI file", "!!!---!!!", NoticeIcon::Stop);
}

}  // namespace tunelark
