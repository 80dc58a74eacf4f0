// The per-channel track buffers: while the second pass runs, the events of each
// of the 16 MIDI channels are collected here, already encoded as they stand in
// the body of a track chunk (variable-length delta, status byte, data bytes; no
// running status). The MIDI writer copies them unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/settings.h"

namespace tunelark {

struct TrackBuffer {
    std::unique_ptr<std::uint8_t[]> block;  // null: the channel has no block
    std::size_t capacity = 0;               // size of block as allocated
    std::uint32_t length = 0;               // bytes stored from offset 0
};

using TrackBuffers = std::array<TrackBuffer, kChannelCount>;

// A new block's size; a block grows one byte before it is full, to twice its
// size (at least this many bytes more than its length).
constexpr std::size_t kTrackGrowth = 1024;
// Longest buffer: its track chunk, with name and end of track, must still have
// a 32-bit length.
constexpr std::uint32_t kTrackLengthMax = 0xFFFF0000u;
// Largest delta a variable-length quantity holds; larger values are written as this.
constexpr std::uint64_t kVarLenMax = 0x0FFFFFFF;

// Releases every block, sets every length to 0 and gives every channel a new
// block of 1024 bytes. False after the memory error box (no beep) when an
// allocation is refused: the channels before it keep their blocks, the others have none.
bool ResetTrackBuffers(TrackBuffers& buffers);

// Releases every block; lengths keep their values. Always true.
bool FreeTrackBuffers(TrackBuffers& buffers);

// Appends the low 8 bits of byte. False without a message when the channel has
// no block; false after a beep and the memory error box when the block cannot grow,
// leaving the buffer as it was.
bool AppendTrackByte(int byte, int channel, TrackBuffers& buffers);

// Appends value as a variable-length quantity (1 to 4 bytes; values above
// 0x0FFFFFFF are written as 0x0FFFFFFF). False at the first byte that fails.
bool AppendVarLen(std::uint64_t value, int channel, TrackBuffers& buffers);

// Appends one event: delta, status | channel, then count data bytes. False at
// the first byte that fails; the bytes before it stay.
bool AppendTrackEvent(std::uint64_t delta, int status, int channel, const std::uint8_t* data,
                      std::uint32_t count, TrackBuffers& buffers);

// "Memory error while recording MIDI file", caption "!!!---!!!", stop icon.
void ShowTrackMemoryError();

}  // namespace tunelark
