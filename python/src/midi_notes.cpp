/*
 * Walks the chunks of a MIDI file held in memory and pairs note-ons with note-offs.
 * NotesOfMidiFile checks the header and hands track chunks to ReadTrack, which fills two parallel
 * lists: the notes, and two tick counts for each note. Ticks become seconds only after the chunks
 * are read, because a tempo event changes the Clock that the tracks share. Notes gathered before a
 * parse failure are still returned.
 */
#include "midi_notes.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tunelark::python {
namespace {

struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at;
    std::size_t end;

    // Tests at <= end first, because end - at is unsigned and would wrap to a huge count.
    bool Has(std::size_t n) const { return at <= end && end - at >= n; }
    std::optional<std::uint32_t> BigEndian(int size) {
        if (!Has(static_cast<std::size_t>(size))) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | bytes[at++];
        return v;
    }
    // Seven bits a byte, high bit set on all but the last: 0x81 0x48 gives 1 * 128 + 72 = 200. A
    // fourth byte that still has the high bit set is refused.
    std::optional<std::uint32_t> VarLen() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (!Has(1)) return std::nullopt;
            const std::uint8_t b = bytes[at++];
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return v;
        }
        return std::nullopt;
    }
};

// Seconds of one tick: 1000 ticks a second for the SMPTE division tunelark
// writes in milliseconds, else the quarter note's microseconds over its ticks.
struct Clock {
    std::uint16_t division = 480;
    std::uint32_t usPerQuarter = 500000;
    double Seconds(std::uint64_t ticks) const {
        // With the top bit set, the high byte is a negative frame rate and the low byte the ticks
        // of a frame: 0xE728 is -25 and 40, so 1000 ticks a second. Otherwise, with the defaults,
        // 480 ticks are 480 * 500000 / 1e6 / 480 = 0.5 seconds.
        if (division & 0x8000) {
            const int framesPerSecond = -static_cast<std::int8_t>(division >> 8);
            return double(ticks) / (framesPerSecond * (division & 0xFF));
        }
        return double(ticks) * usPerQuarter / 1e6 / division;
    }
};

struct Sounding {
    bool on = false;
    std::uint64_t onsetTicks = 0;
    std::uint8_t velocity = 0;
};

// One track chunk's body; false at what does not parse.
bool ReadTrack(Reader track, Clock& clock, std::vector<NoteRecord>& notes,
               std::vector<std::uint64_t>& onsets) {
    std::array<std::uint8_t, 16> program{};
    std::array<std::array<Sounding, 128>, 16> sounding{};
    std::uint64_t ticks = 0;
    while (track.Has(1)) {
        const auto delta = track.VarLen();
        if (!delta || !track.Has(1)) return false;
        ticks += *delta;
        const std::uint8_t status = track.bytes[track.at++];
        if (status == 0xFF) {
            if (!track.Has(1)) return false;
            const std::uint8_t type = track.bytes[track.at++];
            const auto length = track.VarLen();
            if (!length || !track.Has(*length)) return false;
            if (type == 0x51 && *length == 3) {
                // A cursor of its own leaves track.at at the start of the data, so the skip below
                // counts the length once.
                Reader tempo{track.bytes, track.at, track.at + 3};
                clock.usPerQuarter = *tempo.BigEndian(3);
            }
            track.at += *length;
            if (type == 0x2F) return true;
            continue;
        }
        const int kind = status & 0xF0, channel = status & 0x0F;
        const std::size_t dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        // A data byte where a status byte belongs (running status) and system messages make the
        // track unparsable.
        if (kind < 0x80 || kind == 0xF0 || !track.Has(dataBytes)) return false;
        const std::uint8_t key = track.bytes[track.at] & 0x7F;
        const std::uint8_t value = dataBytes == 2 ? track.bytes[track.at + 1] & 0x7F : 0;
        track.at += dataBytes;
        Sounding& s = sounding[channel][key];
        if (kind == 0xC0) {
            program[channel] = key;
        } else if (kind == 0x90 && value > 0) {
            if (!s.on) s = Sounding{true, ticks, value};
        } else if ((kind == 0x80 || kind == 0x90) && s.on) {
            // Also reached by a note-on of velocity 0. The times stay 0 until NotesOfMidiFile
            // fills them in, so each note pushed needs exactly two ticks pushed. A key still
            // sounding when the track ends yields no note.
            notes.push_back(
                {0, 0, key, s.velocity, static_cast<std::uint8_t>(channel), program[channel]});
            onsets.push_back(s.onsetTicks);
            onsets.push_back(ticks);
            s = Sounding{};
        }
    }
    return true;
}

}  // namespace

std::vector<NoteRecord> NotesOfMidiFile(const std::vector<std::uint8_t>& file) {
    std::vector<NoteRecord> notes;
    std::vector<std::uint64_t> ticks;  // onset and offset of each note
    Reader reader{file, 0, file.size()};
    Clock clock;
    if (!reader.Has(14) || reader.BigEndian(4) != 0x4D546864u || reader.BigEndian(4) != 6u) {
        return notes;
    }
    reader.at += 4;  // format and track count
    clock.division = static_cast<std::uint16_t>(*reader.BigEndian(2));
    if (clock.division == 0) return notes;
    // The tempo stands in the first track, before any note.
    while (reader.Has(8)) {
        const auto id = reader.BigEndian(4);
        const auto length = reader.BigEndian(4);
        if (!reader.Has(*length)) break;
        if (id == 0x4D54726Bu) {
            const Reader track{file, reader.at, reader.at + *length};
            if (!ReadTrack(track, clock, notes, ticks)) break;
        }
        reader.at += *length;
    }
    // Must come before the sort, which reorders notes but not ticks.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        notes[i].onset = clock.Seconds(ticks[2 * i]);
        notes[i].offset = clock.Seconds(ticks[2 * i + 1]);
    }
    std::stable_sort(notes.begin(), notes.end(), [](const NoteRecord& a, const NoteRecord& b) {
        if (a.onset != b.onset) return a.onset < b.onset;
        if (a.channel != b.channel) return a.channel < b.channel;
        return a.key < b.key;
    });
    return notes;
}

}  // namespace tunelark::python
