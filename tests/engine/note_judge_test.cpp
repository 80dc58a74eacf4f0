#include "engine/refined/note_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tunelark {
namespace {

constexpr std::int32_t kRate = 11025;

// What the finder measures of a note, as it measured them for notes of a
// piano's melody, and for the notes its overtones left over a flute's chords:
// little of their level left after the overtones below were taken off, and
// under the threshold after the stronger removal, the note an octave under
// them nearly as loud. In the order of NoteMeasures: its own share, the
// neighbour, before, its magnitude, after the whole and the stronger removal,
// struck again softly, the short windows' rise and start moved; then the
// magnitudes an octave, a fifth above, a tenth above, a twelfth and a fifth
// below, a fourth above, an octave above (and the levels left there) and a
// twelfth above.
constexpr NoteMeasures kClearNote = {-0.06f, -1.69f, -2.45f, 2.56f,  0.93f,  0.93f,  0.0f,
                                     2.65f,  0.01f,  -2.37f, -2.37f, -2.48f, -2.16f, -2.35f,
                                     -2.34f, -0.94f, -0.69f, -1.10f, -1.78f};
constexpr NoteMeasures kOvertoneGhost = {-0.55f, -1.87f, -1.40f, 2.44f,  -0.27f, -0.90f, 0.0f,
                                         0.50f,  1.00f,  -0.23f, -1.38f, -1.86f, -2.04f, -1.89f,
                                         -2.06f, -1.59f, -1.00f, -1.01f, -1.91f};
// And for a bass's 2nd harmonic, its own first one too weak to be proposed:
// little a semitone away or before it, the octave below it soft, but the
// lower note's 3rd and 5th harmonics (a fifth and a tenth above it) as strong
// as it, and little an octave above it.
constexpr NoteMeasures kSecondHarmonicOfABass = {
    -0.35f, -1.47f, -1.94f, 2.65f,  0.83f,  0.83f,  0.0f,   1.75f,  0.0f,  -1.06f,
    -0.34f, 0.17f,  -2.51f, -2.21f, -1.14f, -1.19f, -1.10f, -1.10f, -1.25f};

struct Played {
    int key;
    double from, to;  // seconds
    int velocity;
    NoteMeasures measures = kClearNote;
};

std::uint64_t At(double seconds) {
    return static_cast<std::uint64_t>(seconds * kRate);
}

// The notes' events in time order, note-offs first at the same moment.
std::vector<RefinedEvent> EventsOf(const std::vector<Played>& notes) {
    std::vector<RefinedEvent> events;
    for (const Played& n : notes) {
        events.push_back({At(n.from), n.key, n.velocity, n.measures});
        events.push_back({At(n.to), n.key, 0});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const RefinedEvent& a, const RefinedEvent& b) {
                         return std::tuple(a.sampleIndex, a.velocity > 0, a.note) <
                                std::tuple(b.sampleIndex, b.velocity > 0, b.note);
                     });
    return events;
}

// A plain melody: loud notes half a second long, one after another.
std::vector<Played> Melody(int notes) {
    std::vector<Played> melody;
    for (int i = 0; i < notes; ++i)
        melody.push_back({48 + (i * 5) % 12, 0.5 * i, 0.5 * i + 0.45, 80});
    return melody;
}

struct Judged {
    std::vector<RefinedEvent> out;
    std::vector<std::size_t> outAfter;  // how many had come out after each event in
    bool ok = true;
};

// Starts left where they came: what is kept and dropped is judged alone.
double NoMove(const double*) {
    return 0;
}

Judged Judge(const std::vector<RefinedEvent>& in, int noteMin = 0,
             const NoteStartShifter& shifter = NoMove) {
    Judged run;
    NoteJudge judge(
        kRate, noteMin, 90,
        [&](const RefinedEvent& e) {
            run.out.push_back(e);
            return true;
        },
        {}, shifter);
    for (const RefinedEvent& e : in) {
        run.ok = run.ok && judge.Add(e);
        run.outAfter.push_back(run.out.size());
    }
    run.ok = run.ok && judge.Finish();
    return run;
}

bool Contains(const std::vector<RefinedEvent>& events, const RefinedEvent& e) {
    return std::any_of(events.begin(), events.end(), [&](const RefinedEvent& x) {
        return x.sampleIndex == e.sampleIndex && x.note == e.note && x.velocity == e.velocity;
    });
}

TEST(NoteJudge, KeepsAPlainMelodyWholeAndInOrder) {
    const std::vector<RefinedEvent> in = EventsOf(Melody(12));
    const Judged run = Judge(in);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(run.out[i].sampleIndex, in[i].sampleIndex);
        EXPECT_EQ(run.out[i].note, in[i].note);
        EXPECT_EQ(run.out[i].velocity, in[i].velocity);
    }
}

// A faint note struck with a loud one an octave or a twelfth under it, and
// lasting just as long, is what that note's overtones leave: both its events
// go, the rest stay in time order with each note-off after its own note-on.
// (At the finder's usual loudness: over a very loud note, a soft octave is as
// often a real one, and the trees keep it.)
TEST(NoteJudge, DropsFaintGhostsAboveALoudNoteWithBothTheirEvents) {
    std::vector<Played> notes = Melody(8);
    // Over the first note (48) and the third (58).
    const std::vector<Played> ghosts = {{48 + 12, 0.0, 0.45, 20, kOvertoneGhost},
                                        {58 + 19, 1.0, 1.45, 20, kOvertoneGhost}};
    notes.insert(notes.end(), ghosts.begin(), ghosts.end());
    const Judged run = Judge(EventsOf(notes));
    ASSERT_TRUE(run.ok);
    for (const Played& g : ghosts) {
        EXPECT_FALSE(Contains(run.out, {At(g.from), g.key, g.velocity})) << g.key;
        EXPECT_FALSE(Contains(run.out, {At(g.to), g.key, 0})) << g.key;
    }
    for (const RefinedEvent& e : EventsOf(Melody(8)))
        EXPECT_TRUE(Contains(run.out, e)) << e.note << " at " << e.sampleIndex;
    std::map<int, bool> sounding;
    for (std::size_t i = 0; i < run.out.size(); ++i) {
        const RefinedEvent& e = run.out[i];
        if (i > 0) {
            EXPECT_LE(run.out[i - 1].sampleIndex, e.sampleIndex);
        }
        EXPECT_NE(sounding[e.note], e.velocity > 0) << "key " << e.note << " at " << e.sampleIndex;
        sounding[e.note] = e.velocity > 0;
    }
}

// A key heard struck again gives a note-off and a note-on at one sample; when
// the second note is dropped (here a faint octave over a loud note), the first
// goes on through it and ends where it ends, with nothing left of the second.
TEST(NoteJudge, ADroppedNoteStruckAgainContinuesTheKeptNoteBefore) {
    std::vector<Played> notes = Melody(8);
    const Played before{58 + 12, 0.6, 1.0, 80};
    const Played ghost{58 + 12, 1.0, 1.45, 20, kOvertoneGhost};  // over the third note, 58
    notes.push_back(before);
    notes.push_back(ghost);
    const Judged run = Judge(EventsOf(notes));
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(Contains(run.out, {At(before.from), before.key, before.velocity}));
    EXPECT_FALSE(Contains(run.out, {At(ghost.from), ghost.key, ghost.velocity}));
    EXPECT_FALSE(Contains(run.out, {At(before.to), before.key, 0}));
    EXPECT_TRUE(Contains(run.out, {At(ghost.to), ghost.key, 0}));
    for (std::size_t i = 1; i < run.out.size(); ++i)
        EXPECT_LE(run.out[i - 1].sampleIndex, run.out[i].sampleIndex);
    EXPECT_EQ(run.out.size(), EventsOf(Melody(8)).size() + 2);
}

// Recording keeps every note, the ghosts too, and records each once it has
// ended, as it sounded; only the notes with nothing around them are alone.
TEST(NoteJudge, RecordingKeepsAndRecordsEveryNote) {
    std::vector<Played> notes = Melody(8);
    const std::vector<Played> ghosts = {{48 + 12, 0.0, 0.45, 20, kOvertoneGhost},
                                        {58 + 19, 1.0, 1.45, 20, kOvertoneGhost}};
    notes.insert(notes.end(), ghosts.begin(), ghosts.end());
    const std::vector<RefinedEvent> in = EventsOf(notes);
    std::vector<RefinedEvent> out;
    std::vector<NoteJudgeRecord> records;
    NoteJudge judge(
        kRate, 0, 90,
        [&](const RefinedEvent& e) {
            out.push_back(e);
            return true;
        },
        [&](const NoteJudgeRecord& r) { records.push_back(r); });
    for (const RefinedEvent& e : in)
        ASSERT_TRUE(judge.Add(e));
    ASSERT_TRUE(judge.Finish());
    EXPECT_EQ(out.size(), in.size());
    ASSERT_EQ(records.size(), notes.size());
    for (const Played& n : notes) {
        const auto r = std::find_if(records.begin(), records.end(), [&](const NoteJudgeRecord& x) {
            return x.key == n.key && std::abs(x.start - At(n.from) / double(kRate)) < 1e-9;
        });
        ASSERT_NE(r, records.end()) << n.key << " at " << n.from;
        EXPECT_DOUBLE_EQ(r->end, At(n.to) / double(kRate));
        EXPECT_EQ(r->velocity, n.velocity);
        const bool struckWithAnother = n.from == 0.0 || n.from == 1.0;
        EXPECT_EQ(r->alone, !struckWithAnother) << n.key << " at " << n.from;
        EXPECT_EQ(r->features[0], n.key);
    }
}

TEST(NoteJudge, HoldsANoteOnlyUntilTheSoundIsTwoSecondsPastItsStart) {
    const std::vector<RefinedEvent> in = EventsOf(Melody(12));
    const Judged run = Judge(in);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double now = static_cast<double>(in[i].sampleIndex) / kRate;
        // Every event of a note begun 2.2 s or more before has come out.
        std::size_t due = 0;
        for (const RefinedEvent& e : in)
            due += static_cast<double>(e.sampleIndex) / kRate <= now - 2.2;
        EXPECT_GE(run.outAfter[i], due) << "after the event at " << now << " s";
    }
    // The first note comes out before the sound has gone 2.5 s on.
    const auto by = std::find_if(in.begin(), in.end(),
                                 [](const RefinedEvent& e) { return e.sampleIndex >= At(2.5); });
    EXPECT_GT(run.outAfter[static_cast<std::size_t>(by - in.begin())], 0u);
}

// Every note-on has its note-off at the same key, after it, and a key is not
// struck while it sounds.
void ExpectWellFormed(const std::vector<RefinedEvent>& out) {
    std::map<int, std::uint64_t> sounding;
    for (const RefinedEvent& e : out) {
        SCOPED_TRACE(::testing::Message() << "key " << e.note << " at " << e.sampleIndex);
        if (e.velocity > 0) {
            EXPECT_EQ(sounding.count(e.note), 0u);
            sounding[e.note] = e.sampleIndex;
        } else {
            ASSERT_EQ(sounding.count(e.note), 1u);
            EXPECT_GE(e.sampleIndex, sounding[e.note]);
            sounding.erase(e.note);
        }
    }
    EXPECT_TRUE(sounding.empty());
}

// A bass's 2nd harmonic, proposed where the bass itself was not, is written an
// octave lower, both its events; unless that key is taken near it or outside
// the map, when it stays where it was proposed.
TEST(NoteJudge, TheSecondHarmonicOfABassIsWrittenAnOctaveLowerWhereThatKeyIsFree) {
    const Played bass = {38, 0.5, 0.735, 79, kSecondHarmonicOfABass};
    const struct {
        const char* what;
        std::vector<Played> others;
        int noteMin;
        int written;
    } cases[] = {
        {"the key below free", {}, 0, 26},
        {"a note there starting just after it", {{26, 0.62, 1.0, 60}}, 0, 38},
        {"a note there starting as it ends", {{26, 0.735, 1.2, 60}}, 0, 38},
        {"the key below outside the map", {}, 27, 38},
        {"its key struck again faintly as it ends, over a loud note a twelfth under",
         {{38, 0.735, 0.9, 20, kOvertoneGhost}, {19, 0.735, 0.9, 100}},
         0,
         26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Played> notes = c.others;
        notes.push_back(bass);
        const Judged run = Judge(EventsOf(notes), c.noteMin);
        ASSERT_TRUE(run.ok);
        ExpectWellFormed(run.out);
        // The note written at its start, and where it ends: its own end, not
        // going on through a note of the key it was proposed at.
        std::vector<std::pair<int, std::uint64_t>> written;
        for (const RefinedEvent& e : run.out) {
            if (e.velocity > 0 && e.sampleIndex == At(0.5)) written.push_back({e.note, 0});
            if (e.velocity == 0 && !written.empty() && e.note == written[0].first &&
                written[0].second == 0)
                written[0].second = e.sampleIndex;
        }
        EXPECT_EQ(written, (std::vector<std::pair<int, std::uint64_t>>{{c.written, At(0.735)}}));
    }
}

// A kept note's start moves as the trees say (here by its velocity), within
// their reach, never later than half the note's length nor before the sound;
// moved into the last note of its key, that note ends there, though not before
// its shortest length; and the events still come out in time order.
TEST(NoteJudge, AKeptNotesStartMovesWithinItsReachAndItsKey) {
    const std::map<int, double> shifts = {{70, -0.05}, {71, 0.05}, {72, -1.0}, {73, -0.1}};
    const NoteStartShifter shifter = [&](const double* features) {
        const auto s = shifts.find(static_cast<int>(features[1]));
        return s == shifts.end() ? 0.0 : s->second;
    };
    const double reach = kNoteStartShiftReach;
    const double shortest = std::ceil(kShortestRefinedNoteSeconds * kRate) / kRate;
    const struct {
        const char* what;
        std::vector<Played> notes;
        // Each note as written, start and end, in the order of the notes played.
        std::vector<std::pair<double, double>> written;
    } cases[] = {
        {"earlier", {{60, 1.0, 1.45, 70}}, {{0.95, 1.45}}},
        {"later", {{60, 1.0, 1.45, 71}}, {{1.05, 1.45}}},
        {"later by half its length at most", {{60, 1.0, 1.06, 71}}, {{1.03, 1.06}}},
        {"earlier by the reach at most", {{60, 1.0, 1.45, 72}}, {{1.0 - reach, 1.45}}},
        {"not before the sound", {{60, 0.05, 0.5, 72}}, {{0.0, 0.5}}},
        {"into the note of its key before, which ends there",
         {{65, 0.2, 0.93, 80}, {60, 0.5, 0.98, 70}, {65, 1.0, 1.45, 73}},
         {{0.2, 0.9}, {0.45, 0.98}, {0.9, 1.45}}},
        {"a key struck again ends where it starts again",
         {{65, 0.05, 0.5, 73}, {60, 0.2, 0.5, 71}, {65, 0.5, 0.95, 73}},
         {{0.0, 0.4}, {0.25, 0.5}, {0.4, 0.95}}},
        {"not before the note before has lasted its shortest length",
         {{65, 0.95, 1.0, 80}, {65, 1.0, 1.45, 73}},
         {{0.95, 0.95 + shortest}, {0.95 + shortest, 1.45}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Judged run = Judge(EventsOf(c.notes), 0, shifter);
        ASSERT_TRUE(run.ok);
        ExpectWellFormed(run.out);
        EXPECT_TRUE(std::is_sorted(run.out.begin(), run.out.end(),
                                   [](const RefinedEvent& a, const RefinedEvent& b) {
                                       return a.sampleIndex < b.sampleIndex;
                                   }));
        // The notes written, by key in time order, against those expected.
        std::map<int, std::vector<std::pair<double, double>>> written, expected;
        for (const RefinedEvent& e : run.out) {
            const double at = static_cast<double>(e.sampleIndex) / kRate;
            if (e.velocity > 0)
                written[e.note].push_back({at, -1});
            else
                written[e.note].back().second = at;
        }
        for (std::size_t i = 0; i < c.notes.size(); ++i)
            expected[c.notes[i].key].push_back(c.written[i]);
        for (auto& [key, notes] : expected)
            std::sort(notes.begin(), notes.end());
        ASSERT_EQ(written.size(), expected.size());
        for (const auto& [key, notes] : expected) {
            SCOPED_TRACE(::testing::Message() << "key " << key);
            ASSERT_EQ(written[key].size(), notes.size());
            for (std::size_t i = 0; i < notes.size(); ++i) {
                EXPECT_NEAR(written[key][i].first, notes[i].first, 1.5 / kRate);
                EXPECT_NEAR(written[key][i].second, notes[i].second, 1.5 / kRate);
            }
        }
    }
}

TEST(NoteJudge, StrayOffsAreIgnoredAndKeysOutsideTheMapOrARefusingSinkStopIt) {
    NoteJudge judge(kRate, 0, 90, [](const RefinedEvent&) { return true; });
    EXPECT_TRUE(judge.Add({At(0.1), 50, 0}));  // nothing sounding there
    EXPECT_FALSE(judge.Add({At(0.2), 91, 64}));
    EXPECT_FALSE(judge.Add({At(0.2), -1, 64}));
    EXPECT_TRUE(judge.Finish());

    int taken = 0;
    NoteJudge refusing(kRate, 0, 90, [&](const RefinedEvent&) { return ++taken < 2; });
    bool ok = true;
    for (const RefinedEvent& e : EventsOf(Melody(4)))
        ok = ok && refusing.Add(e);
    ok = ok && refusing.Finish();
    EXPECT_FALSE(ok);
    EXPECT_EQ(taken, 2);
}

}  // namespace
}  // namespace tunelark
