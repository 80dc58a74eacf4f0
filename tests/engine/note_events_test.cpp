/*
 * Checks how window magnitudes become MIDI events: which channel a note goes to, its velocity,
 * when it is restated or ended, and the delta before an event. ApplyNoteMagnitude decides for one
 * note in one window, and some tests drive the Emit functions and EventDelta directly. Results
 * show in two places that must agree: the bytes in the track buffers, read back by Events, and the
 * state in NoteEvents. In a full run BeginNoteEvents clears that state and writes the programs,
 * and EndNoteEvents closes what still sounds.
 */
#include "engine/midi/note_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/allocation.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using ::testing::ElementsAre;

struct Event {
    std::uint64_t delta;
    int status;
    int key;
    int value;  // -1 for a program change
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.delta << ", 0x" << std::hex << e.status << std::dec << ", " << e.key << ", "
        << e.value << "}";
}

// Reads a channel's buffer back into events.
std::vector<Event> Events(const TrackBuffers& tracks, int channel) {
    const TrackBuffer& b = tracks[channel];
    std::vector<Event> out;
    std::uint32_t i = 0;
    while (i < b.length) {
        std::uint64_t delta = 0;
        std::uint8_t byte;
        // Seven bits a byte, highest first, with the top bit set on all but the last: 0x83 0x5E
        // gives 3 x 128 + 94 = 478.
        do {
            byte = b.block[i++];
            delta = (delta << 7) | (byte & 0x7F);
        } while (byte & 0x80);
        // Expects a status byte in front of each event's data; running status would be misread
        // here.
        const int status = b.block[i++];
        // A program change has one data byte, the note events two. Taking the wrong number would
        // put the rest of the buffer out of step.
        if ((status & 0xF0) == 0xC0) {
            out.push_back({delta, status, b.block[i++], -1});
        } else {
            out.push_back({delta, status, b.block[i], b.block[i + 1]});
            i += 2;
        }
    }
    return out;
}

class NoteEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset before and after a test, so that a failure set up by one does not carry over to
        // the next.
        ResetAllocationFailures();
        SetDefaultChannelMap(settings);
        ASSERT_EQ(ResetTrackBuffers(tracks), 1);
    }
    void TearDown() override { ResetAllocationFailures(); }

    // Magnitude of a loud window whose velocity for note 57 is about v (ref 1000, threshold 0).
    static float Loud(int v) { return static_cast<float>((v + 0.5) * 1000.0 * 96 / 127 / 58); }
    // The window number becomes a sample position here. The threshold lies just above 0, so that a
    // magnitude of 0 is below it and counts as quiet, not as equal to it.
    int Apply(int note, std::uint64_t window, float m) {
        return ApplyNoteMagnitude(ctx, note, window * kWindow, m, 1000.0f, kThreshold);
    }

    // At 11025 samples a second a window lasts 249.98 ms, so windows 1 to 5 start, cut to whole
    // milliseconds, at 249, 499, 749, 999 and 1249.
    static constexpr std::uint64_t kWindow = 2756;
    static constexpr float kThreshold = 0.001f;
    ScopedScriptedNotices notices;
    AnalysisSettings settings;
    TrackBuffers tracks;
    NoteEvents events;
    // Works on the members above, so a test can change settings or clear events after this is
    // built, and the next call sees it.
    NoteEventContext ctx{events, tracks, settings, 11025};
};

TEST_F(NoteEventsTest, OverlappingRangesGoToTheLowestChannel) {
    SetDefaultChannelMap(settings);
    // The default map gives channel 0 notes such as 57; as the lowest channel it would win over
    // the two ranges under test.
    settings.channelFrom[0] = settings.channelTo[0] = settings.channelProgram[0] = -1;
    settings.channelFrom[2] = 40, settings.channelTo[2] = 60, settings.channelProgram[2] = 1;
    settings.channelFrom[5] = 50, settings.channelTo[5] = 70, settings.channelProgram[5] = 2;
    NormaliseChannelMap(settings);
    EXPECT_EQ(FindChannelForNote(settings, 55), 2);
    EXPECT_EQ(FindChannelForNote(settings, 60), 2);
    // Both ends of a range belong to it: channel 2 still has 60, and 61 is the first note left to
    // channel 5.
    EXPECT_EQ(FindChannelForNote(settings, 61), 5);
    EXPECT_EQ(FindChannelForNote(settings, 65), 5);
    EXPECT_EQ(FindChannelForNote(settings, 39), -1);
    EXPECT_EQ(FindChannelForNote(settings, 71), -1);

    // A note outside every range writes nothing and keeps its state at 0.
    EXPECT_EQ(EmitNoteOn(ctx, 30, 0, 90), 1);
    // The 1 means no failure, not that an event was written.
    EXPECT_EQ(EmitNoteOff(ctx, 30, 0), 1);
    EXPECT_EQ(Apply(30, 0, Loud(90)), 1);
    EXPECT_EQ(events.notes[30].holdCount, 0);
    EXPECT_EQ(events.notes[30].lastVelocity, 0);
    for (const TrackBuffer& b : tracks)
        EXPECT_EQ(b.length, 0u);
}

TEST_F(NoteEventsTest, VelocityGrowsWithTheNoteAndIsHeldAt127) {
    struct Case {
        int note;
        float m, ref, threshold;
        int velocity;
    };
    // At full level the velocity is 127 x (note + 1) / 96, cut to a whole number: note 57 gives
    // 76.7 and so 76, note 0 gives 1.3 and so 1. Five times the level at note 95 would exceed 127
    // and is capped.
    const std::vector<Case> cases = {
        {95, 1000, 1000, 200, 127}, {57, 1000, 1000, 200, 76},
        {0, 1000, 1000, 200, 1},    {0, 900, 1000, 200, 1},
        {95, 5000, 1000, 200, 127}, {95, 3e38f, 1e-3f, 0, 127},  // far beyond 2^31 before the cap
        {57, 200, 1000, 200, 0},                                 // equal to the threshold
        {57, 5, 5, 5, 0},  // level equal to threshold: 0 / 0, no velocity
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoteVelocity(c.note, c.m, c.ref, c.threshold), c.velocity)
            << "note " << c.note << " m " << c.m;
    }
}

TEST_F(NoteEventsTest, ASoundingNoteIsRestatedOnlyWhenItsVelocityMovesByMoreThan10) {
    struct Case {
        int next;
        std::vector<Event> added;
    };
    // From velocity 50 a move of exactly 10 either way writes nothing. A rise of 11 writes a new
    // note-on, a fall of 11 only key pressure (0xA0). Deltas are 0 because both calls use sample
    // 0.
    const std::vector<Case> cases = {
        {60, {}},
        {40, {}},
        {61, {{0, 0x90, 57, 61}}},
        {39, {{0, 0xA0, 57, 39}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ResetTrackBuffers(tracks), 1);
        events = {};
        ASSERT_EQ(EmitNoteOn(ctx, 57, 0, 50), 1);
        events.notes[57].holdCount = 2;  // one quiet window since
        // Loud aims at the middle of a velocity step, so that float rounding cannot tip it to a
        // neighbour: Loud(61) comes to 61.5 and is cut to 61.
        ASSERT_EQ(ApplyNoteMagnitude(ctx, 57, 0, Loud(c.next), 1000.0f, 0.0f), 1);
        std::vector<Event> expected = {{0, 0x90, 57, 50}};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(Events(tracks, 0), expected) << "next velocity " << c.next;
        // A restated note counts from 1 again; without an event the earlier quiet window still
        // counts.
        EXPECT_EQ(events.notes[57].holdCount, c.added.empty() ? 2 : 1);
        // Stays at the velocity last written, so a slow drift adds up against 50 and is not lost
        // in small steps.
        EXPECT_EQ(events.notes[57].lastVelocity, c.added.empty() ? 50 : c.next);
    }
}

TEST_F(NoteEventsTest, AMagnitudeEqualToTheThresholdWritesNothingAndKeepsTheHoldCount) {
    ASSERT_EQ(EmitNoteOn(ctx, 57, 0, 50), 1);
    events.notes[57].holdCount = 2;
    // Equal to the threshold is neither loud nor quiet: the count of 2 is neither reset nor
    // raised.
    EXPECT_EQ(ApplyNoteMagnitude(ctx, 57, kWindow, 200.0f, 1000.0f, 200.0f), 1);
    EXPECT_EQ(events.notes[57].holdCount, 2);
    EXPECT_EQ(Events(tracks, 0).size(), 1u);
}

TEST_F(NoteEventsTest, SustainCountsQuietWindowsSinceTheLastNoteOn) {
    // L: loud (velocity 80), Q: quiet, Z: loud with velocity 0 (writes nothing).
    struct Case {
        int sustain;
        std::string windows;
        int offWindow;  // -1: still sounding
    };
    // A note-on sets the count to 1, a quiet window adds 1, and the note ends once the count
    // reaches the sustain value. With 3, "LQLQ" ends in window 3 because the second L has the same
    // velocity and restates nothing, while M is 15 higher, restarts the count and leaves the note
    // sounding. Values below 2 end it at the first quiet window.
    const std::vector<Case> cases = {
        {1, "LQ", 1},   {2, "LQ", 1},   {3, "LQ", -1},   {3, "LQQ", 2},
        {3, "LQZQ", 3}, {3, "LQLQ", 3}, {3, "LQMQ", -1}, {4, "LQQQ", 3},
        {3, "LZQQ", 3}, {0, "LQ", 1},   {-5, "LQ", 1},
    };
    for (const Case& c : cases) {
        // Buffers and state are cleared together, since leftover times or hold counts would
        // distort the next case.
        ASSERT_EQ(ResetTrackBuffers(tracks), 1);
        events = {};
        settings.sustainWindows = static_cast<std::int16_t>(c.sustain);
        settings.timeBase = 0;  // deltas in ms add up to the note-off's time exactly
        for (std::size_t w = 0; w < c.windows.size(); ++w) {
            const char kind = c.windows[w];
            // 0.0011 is just above the threshold, so Z is not quiet, yet its velocity is cut to 0.
            const float m = kind == 'L'   ? Loud(80)
                            : kind == 'M' ? Loud(95)
                            : kind == 'Z' ? 0.0011f
                                          : 0.0f;
            ASSERT_EQ(ApplyNoteMagnitude(ctx, 57, w * kWindow, m, 1000.0f, 0.001f), 1);
        }
        std::vector<Event> got = Events(tracks, 0);
        ASSERT_FALSE(got.empty());
        const bool ended = got.back().status == 0x80;
        EXPECT_EQ(ended, c.offWindow >= 0) << "sustain " << c.sustain << " " << c.windows;
        if (ended) {
            EXPECT_EQ(events.notes[57].holdCount, 0);
            EXPECT_EQ(events.notes[57].lastVelocity, 0);
            std::uint64_t total = 0;
            for (const Event& e : got)
                total += e.delta;
            EXPECT_EQ(total, c.offWindow * kWindow * 1000 / 11025) << c.windows;
        }
    }
}

TEST_F(NoteEventsTest, DeltasOfSixWindowsInMillisecondsAndTicks) {
    struct Case {
        std::int16_t timeBase;
        std::vector<std::uint64_t> deltas;
    };
    // Times are cut to whole milliseconds before they are subtracted, so the first gap is 249 and
    // the later ones 250. At 1.92 ticks a millisecond these give 478.08, cut to 478, and 480.
    const std::vector<Case> cases = {
        {0, {0, 249, 250, 250, 250, 250}},
        {480, {0, 478, 480, 480, 480, 480}},
    };
    for (const Case& c : cases) {
        settings.timeBase = c.timeBase;
        events = {};
        std::vector<std::uint64_t> got;
        for (std::uint64_t w = 0; w < 6; ++w)
            got.push_back(EventDelta(ctx, 3, w * kWindow));
        EXPECT_EQ(got, c.deltas) << "time base " << c.timeBase;
        // The last event time is kept in milliseconds in both modes, and separately for each
        // channel.
        EXPECT_EQ(events.lastEventMs[3], 1249);
        EXPECT_EQ(events.lastEventMs[2], 0);
    }
}

TEST_F(NoteEventsTest, LongSoundsAndGapsKeepTheirTimes) {
    ctx.sampleRate = 44100;
    // Sample 4,000,000 is 90,702 ms in: past what 32 bits hold of samples x 1000,
    // and a gap past what 32 bits hold of time base x ms x tempo.
    EXPECT_EQ(EventDelta(ctx, 0, 4'000'000), 480ull * 90702 * 240 / 60000);
    settings.timeBase = 0;
    // 30 hours are 4,762,800,000 samples, more than 32 bits hold. The delta runs from the
    // channel's last event, so the 90702 ms of the call before come off.
    EXPECT_EQ(EventDelta(ctx, 0, 44100ull * 3600 * 30), 30ull * 3600 * 1000 - 90702);
    // A tempo of 0 counts the ticks at 600 beats a minute, as the file is written.
    settings.timeBase = 480;
    settings.tempo = 0;
    // Puts the last event time back to 0; it would otherwise lie 30 hours after the next sample.
    events = {};
    EXPECT_EQ(EventDelta(ctx, 0, 44100), 4800u);
}

TEST_F(NoteEventsTest, BeginWritesProgramsClearsUseAndStartsFromSilence) {
    settings.channelFrom[4] = 90, settings.channelTo[4] = 95, settings.channelProgram[4] = 7;
    NormaliseChannelMap(settings);
    // Leftovers of an earlier run, which BeginNoteEvents has to clear.
    events.channelUsed[0] = events.channelUsed[9] = 1;
    events.lastEventMs[0] = 5000;
    events.notes[40] = {3, 70};  // left sounding by an abandoned analysis
    ASSERT_EQ(BeginNoteEvents(ctx), 1);
    EXPECT_THAT(Events(tracks, 0), ElementsAre(Event{0, 0xC0, 0, -1}));
    EXPECT_THAT(Events(tracks, 4), ElementsAre(Event{0, 0xC4, 7, -1}));
    EXPECT_EQ(tracks[1].length, 0u);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        EXPECT_EQ(events.channelUsed[ch], 0);
        EXPECT_EQ(events.lastEventMs[ch], 0);
    }
    EXPECT_EQ(events.notes[40].holdCount, 0);
    // Note 40 would get a note-off here if its hold count of 3 had survived.
    ASSERT_EQ(EndNoteEvents(ctx, 99999), 1);
    EXPECT_EQ(Events(tracks, 0).size(), 1u);  // nothing was sounding
}

TEST_F(NoteEventsTest, EventsOfOneWindowShareItsTimeAndTheEndClosesEveryNoteInOrder) {
    settings.channelFrom[1] = 90, settings.channelTo[1] = 95, settings.channelProgram[1] = 3;
    NormaliseChannelMap(settings);
    ASSERT_EQ(BeginNoteEvents(ctx), 1);
    // Lower notes get less velocity from the same magnitude, so it is tripled to make all three
    // clearly loud.
    for (int note : {40, 45, 91})
        ASSERT_EQ(Apply(note, 2, Loud(80) * 3), 1);
    EXPECT_EQ(events.channelUsed[0], 1);
    EXPECT_EQ(events.channelUsed[1], 1);
    ASSERT_EQ(EndNoteEvents(ctx, 4 * kWindow), 1);
    std::vector<Event> ch0 = Events(tracks, 0);
    ASSERT_EQ(ch0.size(), 5u);
    // 499 x 480 x 240 / 60000 is 958.08, cut to 958.
    EXPECT_EQ(ch0[1].delta, 958u);  // 499 ms
    EXPECT_EQ(ch0[2].delta, 0u);
    EXPECT_EQ(ch0[3], (Event{960, 0x80, 40, 0}));  // 999 ms
    EXPECT_EQ(ch0[4], (Event{0, 0x80, 45, 0}));
    // Channel 1 keeps its own last event time, so its note-off carries the full 960 ticks.
    EXPECT_EQ(Events(tracks, 1).back(), (Event{960, 0x81, 91, 0}));
    for (const NoteState& n : events.notes)
        EXPECT_EQ(n.holdCount, 0);
}

TEST_F(NoteEventsTest, AFailedAppendLeavesTheNoteAndTheUsedFlagAsTheyWere) {
    ASSERT_EQ(BeginNoteEvents(ctx), 1);
    // Three-byte program changes bring the buffer to 1023 bytes. The note-on below needs five
    // more, as its delta of 478 takes two bytes, and they do not fit without a new allocation.
    while (tracks[0].length < 1021)
        ASSERT_EQ(EmitProgramChange(ctx, 0, 1), 1);
    FailAllocations(AllocationSite::TrackBuffer);
    EXPECT_EQ(Apply(57, 1, Loud(80)), 0);
    // State changes only after a successful append; otherwise the note would count as sounding,
    // and later get a note-off, without a note-on in the track.
    EXPECT_EQ(events.notes[57].holdCount, 0);
    EXPECT_EQ(events.notes[57].lastVelocity, 0);
    EXPECT_EQ(events.channelUsed[0], 0);
    EXPECT_THAT(notices.Texts(), ElementsAre("Memory error while recording MIDI file"));
}

}  // namespace
}  // namespace tunelark
