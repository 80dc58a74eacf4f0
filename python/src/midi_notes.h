// The notes of a MIDI file as tunelark writes it, read back from its bytes:
// each from the note-on of a key that was not sounding on its channel to the
// key's note-off, with that note-on's velocity and the channel's program.
// Note-ons and aftertouch of a key that already sounds restate its loudness
// and start no note. Times in seconds, from the file's division and tempo.
#pragma once

#include <cstdint>
#include <vector>

namespace tunelark::python {

struct NoteRecord {
    double onset;
    double offset;
    std::uint8_t key;
    std::uint8_t velocity;
    std::uint8_t channel;
    std::uint8_t program;
};

// In order of onset, then channel, then key; empty for no bytes. Stops at the
// first thing that does not parse.
std::vector<NoteRecord> NotesOfMidiFile(const std::vector<std::uint8_t>& file);

}  // namespace tunelark::python
