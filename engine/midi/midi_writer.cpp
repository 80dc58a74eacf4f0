/*
 * Lays recorded track events out as a complete MIDI file, on disk or in memory. Both entry points
 * derive a track limit from the used flags, let MakeChunks and MakeHeader prepare the parts, then
 * output the header followed by the chunks in order. A chunk owns its opening bytes but only
 * points into the track buffers, so these must stay alive and unchanged until the last chunk is
 * out. WriteMidiFile therefore releases them after the write, while MidiFileBytes copies from them
 * and leaves them alone.
 */
#include "engine/midi/midi_writer.h"

#include <vector>

#include "engine/midi/midi_timing.h"
#include "platform/file_replacer.h"
#include "platform/notices.h"

namespace tunelark {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Emits the highest of the size bytes first and drops any bits above them: 500000 in 3 bytes
// becomes 07 A1 20.
void PutBigEndian(Bytes& out, std::uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Stores seven bits per byte, high group first, with the top bit set on all but the last byte. The
// groups are stacked in holding with the first one to send lowest: 200 gives 0x4881, sent as 81
// 48. Four groups fill the 32 bits, so value must stay below 2^28.
void PutVarLen(Bytes& out, std::uint32_t value) {
    std::uint32_t holding = value & 0x7F;
    while ((value >>= 7) != 0)
        holding = (holding << 8) | 0x80 | (value & 0x7F);
    for (;;) {
        out.push_back(static_cast<std::uint8_t>(holding));
        if ((holding & 0x80) == 0) return;
        holding >>= 8;
    }
}

// The leading zero is the event's delta, so a text does not shift the events that follow it.
void PutText(Bytes& out, std::string_view text) {
    out.insert(out.end(), {0x00, 0xFF, 0x01});
    PutVarLen(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Three bytes are enough because FileTempo gives at least 4, hence at most 15000000 microseconds.
void PutTempo(Bytes& out, std::uint32_t usPerQuarter) {
    out.insert(out.end(), {0x00, 0xFF, 0x51, 0x03});
    PutBigEndian(out, usPerQuarter, 3);
}

const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// A whole track chunk: its header, the events before the buffer, the buffer,
// End of Track. The length is known before the body is written.
struct Chunk {
    Bytes head;
    // Borrowed from a track buffer, or null for a track without one; bufferLength is then 0.
    const std::uint8_t* buffer = nullptr;
    std::uint32_t bufferLength = 0;
};

Chunk MakeChunk(const Bytes& events, const std::uint8_t* buffer, std::uint32_t bufferLength) {
    Chunk chunk;
    chunk.head = {'M', 'T', 'r', 'k'};
    // The 4 is the size of kEndOfTrack, which is output after the buffer but counts towards the
    // chunk: 20 bytes of events and a buffer of 100 give 124.
    PutBigEndian(chunk.head, static_cast<std::uint32_t>(events.size() + bufferLength + 4), 4);
    chunk.head.insert(chunk.head.end(), events.begin(), events.end());
    chunk.buffer = buffer;
    chunk.bufferLength = bufferLength;
    return chunk;
}

std::string ChannelName(int channel) {
    std::string name = "Tunelark.";
    name += static_cast<char>('0' + channel / 10);
    name += static_cast<char>('0' + channel % 10);
    return name;
}

std::vector<Chunk> MakeChunks(const TrackBuffers& tracks, int trackLimit,
                              const AnalysisSettings& settings) {
    const std::uint32_t usPerQuarter = MicrosecondsPerQuarter(FileTempo(settings.tempo));
    std::vector<Chunk> chunks;
    if (trackLimit > 1) {
        Bytes first;
        PutTempo(first, usPerQuarter);
        PutText(first, kMidiContactText);
        chunks.push_back(MakeChunk(first, nullptr, 0));
    }
    // A channel below the limit gets a track even without notes, so the tracks follow the channel
    // numbers without gaps. A limit of 3 makes four chunks, counting the tempo track.
    for (int c = 0; c < trackLimit; ++c) {
        Bytes events;
        // Format 0 has no separate tempo track, so the tempo goes in front of the single track's
        // events.
        if (trackLimit == 1) PutTempo(events, usPerQuarter);
        PutText(events, ChannelName(c));
        const TrackBuffer& t = tracks[c];
        chunks.push_back(MakeChunk(events, t.block.get(), t.block ? t.length : 0));
    }
    return chunks;
}

Bytes MakeHeader(int trackLimit, std::size_t chunkCount, const AnalysisSettings& settings) {
    Bytes header = {'M', 'T', 'h', 'd'};
    PutBigEndian(header, 6, 4);
    PutBigEndian(header, trackLimit == 1 ? 0 : 1, 2);
    PutBigEndian(header, static_cast<std::uint32_t>(chunkCount), 2);
    if (settings.timeBase != 0) {
        PutBigEndian(header, static_cast<std::uint16_t>(settings.timeBase), 2);
    } else {
        header.insert(header.end(), {0xE7, 0x28});  // -25 frames of 40 ticks: milliseconds
    }
    return header;
}

std::error_code WriteFileBody(FileReplacement& file, const Bytes& header,
                              const std::vector<Chunk>& chunks) {
    if (std::error_code e = file.Write(header.data(), header.size())) return e;
    for (const Chunk& chunk : chunks) {
        if (std::error_code e = file.Write(chunk.head.data(), chunk.head.size())) return e;
        if (chunk.bufferLength) {
            if (std::error_code e = file.Write(chunk.buffer, chunk.bufferLength)) return e;
        }
        if (std::error_code e = file.Write(kEndOfTrack.data(), kEndOfTrack.size())) return e;
    }
    return {};
}

std::error_code WriteReplacing(const std::string& path, const Bytes& header,
                               const std::vector<Chunk>& chunks) {
    FileReplacement file;
    if (std::error_code e = file.Begin(path)) return e;
    if (std::error_code e = WriteFileBody(file, header, chunks)) return e;
    return file.Commit();
}

}  // namespace

int WriteMidiFile(const std::string& path, TrackBuffers& tracks,
                  const std::array<std::int16_t, kChannelCount>& channelUsed,
                  const AnalysisSettings& settings) {
    int trackLimit = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        // The last used channel decides: with 0 and 5 used the limit is 6. Channels from the limit
        // up are left out, along with any program change stored for them.
        if (channelUsed[ch]) trackLimit = ch + 1;
    }
    if (trackLimit == 0) {
        ShowNotice("There is no event in the MIDI tracks ! Sorry !");
        return FreeTrackBuffers(tracks);
    }
    const std::vector<Chunk> chunks = MakeChunks(tracks, trackLimit, settings);
    // Standard output is written in place, as the file replacer writes a device or a pipe.
    const bool toStandardOutput = path == kMidiToStandardOutput;
    if (const std::error_code e =
            WriteReplacing(toStandardOutput ? "/dev/stdout" : path,
                           MakeHeader(trackLimit, chunks.size(), settings), chunks)) {
        ShowNotice("File Error");
        ExplainNotice(toStandardOutput ? "standard output" : path,
                      "the MIDI file cannot be written (" + e.message() + ")");
        return 0;
    }
    return FreeTrackBuffers(tracks);
}

std::vector<std::uint8_t> MidiFileBytes(const TrackBuffers& tracks,
                                        const std::array<std::int16_t, kChannelCount>& channelUsed,
                                        const AnalysisSettings& settings) {
    int trackLimit = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (channelUsed[ch]) trackLimit = ch + 1;
    }
    if (trackLimit == 0) return {};
    const std::vector<Chunk> chunks = MakeChunks(tracks, trackLimit, settings);
    Bytes file = MakeHeader(trackLimit, chunks.size(), settings);
    for (const Chunk& chunk : chunks) {
        file.insert(file.end(), chunk.head.begin(), chunk.head.end());
        // Without a buffer this is a null pointer plus 0, an empty range.
        file.insert(file.end(), chunk.buffer, chunk.buffer + chunk.bufferLength);
        file.insert(file.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    }
    return file;
}

}  // namespace tunelark
