/*
 * Follows each note's loudness from window to window and records the changes as timed channel
 * events. BeginNoteEvents must run first, then ApplyNoteMagnitude for the windows in time order,
 * and EndNoteEvents last to silence what still sounds. The hold count and last velocity of a note
 * decide what is emitted, while a clock per channel turns absolute sample positions into deltas.
 */
#include "engine/midi/note_events.h"

#include <cmath>
#include <cstdlib>

#include "engine/midi/midi_timing.h"

namespace tunelark {
namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kAftertouch = 0xA0;
constexpr int kProgramChange = 0xC0;
constexpr int kRestateStep = 10;

int EmitKeyEvent(NoteEventContext& ctx, int status, int channel, int note,
                 std::uint64_t sampleIndex, int value) {
    const std::uint8_t data[] = {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(value)};
    // The channel's clock moves before the append, so it stays moved if the append fails;
    // BeginNoteEvents sets it back to 0.
    return AppendTrackEvent(EventDelta(ctx, channel, sampleIndex), status, channel, data, 2,
                            ctx.tracks);
}

}  // namespace

int FindChannelForNote(const AnalysisSettings& settings, int note) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const int from = settings.channelFrom[ch];
        const int to = settings.channelTo[ch];
        // An end of -1 leaves the channel out, and where ranges overlap the lowest channel wins.
        if (from != -1 && to != -1 && from <= note && note <= to) return ch;
    }
    return -1;
}

std::uint64_t EventDelta(NoteEventContext& ctx, int channel, std::uint64_t sampleIndex) {
    const auto ms =
        static_cast<std::int64_t>(sampleIndex * 1000 / static_cast<std::uint64_t>(ctx.sampleRate));
    // Sample positions must not go backwards within a channel, or this difference wraps to a huge
    // value. At 44100 Hz, sample 66150 is 1500 ms; after an event at 1000 ms the delta is 500, or
    // 480 ticks at time base 480 and tempo 120.
    const auto delta = static_cast<std::uint64_t>(ms - ctx.events.lastEventMs[channel]);
    ctx.events.lastEventMs[channel] = ms;
    const int timeBase = ctx.settings.timeBase;
    if (timeBase == 0) return delta;
    return TicksFromMilliseconds(delta, static_cast<std::uint32_t>(timeBase),
                                 FileTempo(ctx.settings.tempo));
}

int NoteVelocity(int note, float magnitude, float referenceLevel, float threshold) {
    // Higher notes are weighted up: magnitude 3, threshold 1, reference 5 and note 47 give 31.75,
    // so 31.
    const double v = (double(magnitude) - threshold) * 127 * (note + 1) /
                     (double(referenceLevel) - threshold) / 96;
    if (!(v > 0)) return 0;  // also a NaN from a level equal to the threshold
    if (v > 127) return 127;
    return static_cast<int>(v);
}

int EmitNoteOn(NoteEventContext& ctx, int note, std::uint64_t sampleIndex, int velocity) {
    const int ch = FindChannelForNote(ctx.settings, note);
    if (ch == -1) return 1;
    NoteState& state = ctx.events.notes[note];
    // A silent note has a last velocity of 0, so it starts with a note-on; a louder restatement is
    // also a note-on, with no note-off before it.
    const int status = state.lastVelocity > velocity ? kAftertouch : kNoteOn;
    if (!EmitKeyEvent(ctx, status, ch, note, sampleIndex, velocity)) return 0;
    ctx.events.channelUsed[ch] = 1;
    state.holdCount = 1;
    state.lastVelocity = static_cast<std::int16_t>(velocity);
    return 1;
}

int EmitNoteOff(NoteEventContext& ctx, int note, std::uint64_t sampleIndex) {
    const int ch = FindChannelForNote(ctx.settings, note);
    if (ch == -1) return 1;
    if (!EmitKeyEvent(ctx, kNoteOff, ch, note, sampleIndex, 0)) return 0;
    // Clearing the last velocity keeps the next start from becoming an aftertouch.
    ctx.events.notes[note] = NoteState{};
    return 1;
}

int EmitProgramChange(NoteEventContext& ctx, int channel, int program) {
    const std::uint8_t data[] = {static_cast<std::uint8_t>(program)};
    return AppendTrackEvent(0, kProgramChange, channel, data, 1, ctx.tracks);
}

int BeginNoteEvents(NoteEventContext& ctx) {
    // An analysis abandoned on a memory error leaves notes marked as sounding;
    // the next one starts from silence all the same.
    ctx.events.notes = {};
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ctx.events.lastEventMs[ch] = 0;
        const int program = ctx.settings.channelProgram[ch];
        if (program != -1 && !EmitProgramChange(ctx, ch, program)) return 0;
        ctx.events.channelUsed[ch] = 0;
    }
    return 1;
}

int ApplyNoteMagnitude(NoteEventContext& ctx, int note, std::uint64_t windowStart, float magnitude,
                       float referenceLevel, float threshold) {
    NoteState& state = ctx.events.notes[note];
    if (magnitude < threshold) {
        // The count is already 1 from the note-on, so a sustain of 3 ends the note at the second
        // quiet window. Loud windows that restate nothing do not reset it.
        if (state.holdCount == 0) return 1;
        // A sustain below 1 ends the note at its first quiet window, like 1 and 2.
        if (++state.holdCount >= ctx.settings.sustainWindows) {
            return EmitNoteOff(ctx, note, windowStart);
        }
        return 1;
    }
    const int velocity = NoteVelocity(note, magnitude, referenceLevel, threshold);
    if (velocity == 0) return 1;  // neither loud nor quiet: the hold count stays
    if (state.holdCount == 0 || std::abs(velocity - state.lastVelocity) > kRestateStep) {
        return EmitNoteOn(ctx, note, windowStart, velocity);
    }
    return 1;
}

int EndNoteEvents(NoteEventContext& ctx, std::uint64_t sampleIndex) {
    for (int n = 0; n < kNoteCount; ++n) {
        // Notes ending together on one channel share a time: the first carries the delta, the rest
        // get 0.
        if (ctx.events.notes[n].holdCount != 0 && !EmitNoteOff(ctx, n, sampleIndex)) return 0;
    }
    return 1;
}

}  // namespace tunelark
