// Note events: turns the magnitudes of the second pass, one per note and window,
// into note-on, aftertouch, note-off and program-change events in the track
// buffers. Each note goes to the lowest channel whose range holds it; a note
// starts at its first loud window, is restated when its velocity moves by more
// than 10, and ends after sustainWindows quiet windows. The key number is the
// note index itself (440 Hz is key 57).
//
// Every function that writes returns 1, or 0 when a track buffer could not grow
// (the memory error box has been shown; the caller abandons the analysis).
#pragma once

#include <array>
#include <cstdint>

#include "engine/midi/track_buffers.h"
#include "engine/settings.h"

namespace tunelark {

struct NoteState {
    std::int32_t holdCount =
        0;  // 0: not sounding; 1 at each note-on or aftertouch, +1 per quiet window
    std::int16_t lastVelocity = 0;  // of the last note-on or aftertouch; 0 after the note-off
};

// What the note events keep from one window to the next.
struct NoteEvents {
    std::array<NoteState, kNoteCount> notes{};
    std::array<std::int16_t, kChannelCount> channelUsed{};  // 1 once a note was written
    std::array<std::int64_t, kChannelCount> lastEventMs{};  // of the channel's last timed event
};

// One conversion's note events, the buffers they fill and what they read.
struct NoteEventContext {
    NoteEvents& events;
    TrackBuffers& tracks;
    const AnalysisSettings& settings;
    std::int32_t sampleRate;
};

// The first channel 0..15 whose range holds the note, or -1.
int FindChannelForNote(const AnalysisSettings& settings, int note);

// The delta of the channel's next event at sampleIndex, in milliseconds (time
// base 0) or ticks; moves the channel's last event time there.
std::uint64_t EventDelta(NoteEventContext& ctx, int channel, std::uint64_t sampleIndex);

// (m - threshold) * 127 * (note + 1) / (referenceLevel - threshold) / 96 in
// double, truncated, at most 127; 0 when that is not a positive number.
int NoteVelocity(int note, float magnitude, float referenceLevel, float threshold);

// A note-on, or an aftertouch when the velocity is below the note's last one.
// Notes outside every channel write nothing and return 1.
int EmitNoteOn(NoteEventContext& ctx, int note, std::uint64_t sampleIndex, int velocity);
int EmitNoteOff(NoteEventContext& ctx, int note, std::uint64_t sampleIndex);
int EmitProgramChange(NoteEventContext& ctx, int channel, int program);

// Start of the second pass: every note silent, every channel's time at 0, each
// mapped channel's program change at delta 0, every used flag cleared.
int BeginNoteEvents(NoteEventContext& ctx);

// One magnitude of the second pass; windows in order, notes ascending in a window.
int ApplyNoteMagnitude(NoteEventContext& ctx, int note, std::uint64_t windowStart, float magnitude,
                       float referenceLevel, float threshold);

// Note-offs at sampleIndex for every note still sounding, in ascending order.
int EndNoteEvents(NoteEventContext& ctx, std::uint64_t sampleIndex);

}  // namespace tunelark
