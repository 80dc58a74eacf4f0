#include "engine/refined/refined_notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace tunelark {
namespace {

// Windows of 1378 samples every 344 at 11025 Hz, notes 36..80 mapped.
RefinedLayout Layout() {
    RefinedLayout layout;
    layout.sampleRate = 11025;
    layout.windowLength = 1378;
    layout.hop = 344;
    layout.noteMin = 36;
    layout.noteMax = 80;
    return layout;
}

// A steady sine of one note, its amplitude falling linearly by `decay` (a
// share of the start) over its length, as a struck string does.
struct Tone {
    int note;
    double startSeconds, endSeconds;
    double amplitude;
    double decay = 0;
};

// The magnitudes the measurement gives for such tones: each tone adds the sum
// of its amplitude over the samples of the window it covers, halved (a sine
// in phase with the note's basis).
std::vector<std::vector<float>> Magnitudes(const RefinedLayout& layout,
                                           const std::vector<Tone>& tones, double seconds) {
    const int count = layout.MeasuredCount();
    const auto windows =
        static_cast<std::int64_t>((seconds * layout.sampleRate - layout.windowLength) / layout.hop);
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(windows),
                                         std::vector<float>(static_cast<std::size_t>(count)));
    for (const Tone& tone : tones) {
        const double s0 = tone.startSeconds * layout.sampleRate;
        const double s1 = tone.endSeconds * layout.sampleRate;
        for (std::int64_t w = 0; w < windows; ++w) {
            const std::int64_t first = w * layout.hop;
            double sum = 0;
            for (std::int64_t k = std::max<std::int64_t>(first, static_cast<std::int64_t>(s0));
                 k < std::min<double>(first + layout.windowLength, s1); ++k) {
                sum += tone.amplitude * (1 - tone.decay * (k - s0) / (s1 - s0));
            }
            rows[static_cast<std::size_t>(w)]
                [static_cast<std::size_t>(tone.note - layout.MeasuredMin())] +=
                static_cast<float>(sum / 2);
        }
    }
    return rows;
}

struct FoundNote {
    int note;
    double startSeconds, endSeconds;
    int velocity;
};

struct FinderRun {
    std::vector<FoundNote> notes;
    std::vector<RefinedEvent> events;
    bool heard = false;
};

FinderRun Find(const std::vector<Tone>& tones, double seconds, int filterPercent = 20) {
    const RefinedLayout layout = Layout();
    RefinedNoteFinder finder(layout, filterPercent);
    FinderRun run;
    std::map<int, std::size_t> open;
    auto sink = [&](const RefinedEvent& e) {
        run.events.push_back(e);
        const double t = static_cast<double>(e.sampleIndex) / layout.sampleRate;
        if (e.velocity > 0) {
            EXPECT_EQ(open.count(e.note), 0u) << "note " << e.note << " started twice";
            open[e.note] = run.notes.size();
            run.notes.push_back({e.note, t, -1, e.velocity});
        } else {
            EXPECT_EQ(open.count(e.note), 1u) << "note " << e.note << " ended unstarted";
            run.notes[open[e.note]].endSeconds = t;
            open.erase(e.note);
        }
        return true;
    };
    for (const auto& row : Magnitudes(layout, tones, seconds)) {
        EXPECT_TRUE(finder.AddWindow(row.data(), sink));
    }
    EXPECT_TRUE(finder.Finish(static_cast<std::uint64_t>(seconds * layout.sampleRate), sink));
    EXPECT_TRUE(open.empty());
    run.heard = finder.HeardAnything();
    return run;
}

// Within a quarter of a window (31 ms) of where the tone ends; a start may come
// up to a third of a window early, where the tone passed the threshold.
constexpr double kTimeTolerance = 0.032;
constexpr double kStartTolerance = 0.045;

TEST(RefinedNotes, SteadyNotesStartAndEndWhereTheySound) {
    const FinderRun run = Find({{48, 0.5, 1.25, 40}, {63, 0.8, 2.0, 30}, {55, 2.2, 2.35, 50}}, 3.5);
    ASSERT_EQ(run.notes.size(), 3u);
    const FoundNote expected[] = {{48, 0.5, 1.25, 0}, {63, 0.8, 2.0, 0}, {55, 2.2, 2.35, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(run.notes[i].note, expected[i].note);
        EXPECT_NEAR(run.notes[i].startSeconds, expected[i].startSeconds, kStartTolerance);
        EXPECT_NEAR(run.notes[i].endSeconds, expected[i].endSeconds, kTimeTolerance);
    }
    EXPECT_TRUE(run.heard);
}

// The notes proposed, by key, with what was measured of each as it began.
std::map<int, NoteMeasures> Proposed(const FinderRun& run) {
    std::map<int, NoteMeasures> measured;
    for (const RefinedEvent& e : run.events) {
        if (e.velocity > 0) measured[e.note] = e.measures;
    }
    return measured;
}

TEST(RefinedNotes, HarmonicsOfALowerNoteAreProposedOnlyAsHarmonics) {
    // The 2nd to 5th harmonics of note 40, each softer than the one below. The
    // finder may propose them, but each under the threshold once the whole of
    // its source's overtones is taken off, so the judge drops it.
    const FinderRun run = Find({{40, 0.5, 2.0, 40},
                                {52, 0.5, 2.0, 32},
                                {59, 0.5, 2.0, 24},
                                {64, 0.5, 2.0, 16},
                                {68, 0.5, 2.0, 12}},
                               3.0);
    const std::map<int, NoteMeasures> measured = Proposed(run);
    ASSERT_EQ(measured.count(40), 1u);
    EXPECT_GT(measured.at(40).whole, 0.0f);
    for (const auto& [note, m] : measured) {
        if (note == 40) continue;
        SCOPED_TRACE(::testing::Message() << "note " << note);
        EXPECT_LT(m.whole, 0.0f);
        EXPECT_LT(m.stronger, 0.0f);
    }
}

TEST(RefinedNotes, ANoteAboveAnotherStandsWhenLouderThanItsHarmonic) {
    // An octave sung over a soft low note.
    const FinderRun run = Find({{40, 0.5, 2.0, 10}, {52, 0.5, 2.0, 40}}, 3.0);
    std::set<int> notes;
    for (const FoundNote& n : run.notes)
        notes.insert(n.note);
    EXPECT_EQ(run.notes.size(), 2u);
    EXPECT_EQ(notes, (std::set<int>{40, 52}));
}

TEST(RefinedNotes, TheThresholdFollowsTheLoudestNoteNearby) {
    // Soft notes at 8 % of the loud ones: lost beside them, kept two seconds
    // after them.
    const FinderRun run = Find({{60, 0.2, 1.5, 100}, {64, 0.4, 1.2, 8}, {62, 3.5, 4.5, 8}}, 5.5);
    ASSERT_EQ(run.notes.size(), 2u);
    EXPECT_EQ(run.notes[0].note, 60);
    EXPECT_EQ(run.notes[1].note, 62);
    EXPECT_NEAR(run.notes[1].startSeconds, 3.5, kStartTolerance);
}

TEST(RefinedNotes, AKeyStruckAgainGivesASecondNote) {
    // Struck at 0.5 s and again at 1.25 s, dying away in between: two notes, the
    // first ended where the second begins.
    const FinderRun run = Find({{57, 0.5, 1.25, 40, 0.7}, {57, 1.25, 2.0, 40, 0.7}}, 3.0);
    ASSERT_EQ(run.notes.size(), 2u);
    EXPECT_NEAR(run.notes[1].startSeconds, 1.25, 2 * kTimeTolerance);
    EXPECT_DOUBLE_EQ(run.notes[0].endSeconds, run.notes[1].startSeconds);
    // The off comes before the on at the same sample.
    EXPECT_NEAR(run.notes[1].endSeconds, 2.0, kTimeTolerance);
}

// What the judge weighs besides the notes around it: a note alone is all its
// own sound and rose from silence; an octave over a loud note keeps only
// what that note's harmonic leaves of it.
TEST(RefinedNotes, ANoteCarriesWhatWasMeasuredOfItAsItBegan) {
    const FinderRun run = Find({{48, 0.5, 1.5, 40}, {40, 2.0, 3.0, 40}, {52, 2.0, 3.0, 60}}, 4.0);
    std::map<int, NoteMeasures> measured;
    for (const RefinedEvent& e : run.events) {
        if (e.velocity > 0) {
            measured[e.note] = e.measures;
        } else {
            EXPECT_EQ(e.measures.ownShare, 0.0f);
            EXPECT_EQ(e.measures.magnitude, 0.0f);
        }
    }
    ASSERT_EQ(measured.size(), 3u);
    const NoteMeasures alone = measured[48], octave = measured[52];
    // Nothing below the note alone: every removal leaves its level whole.
    EXPECT_GT(alone.whole, 1.0f);
    EXPECT_FLOAT_EQ(alone.stronger, alone.whole);
    EXPECT_LT(octave.whole, alone.whole - 0.5f);
    EXPECT_GT(alone.ownShare, -0.1f);
    EXPECT_LT(alone.neighbour, -2.0f);  // silence a semitone away
    EXPECT_LT(alone.before, -2.0f);     // silence before it
    EXPECT_NEAR(alone.magnitude, std::log((40.0 * 1378 / 2 + 689) / 689), 0.1);
    EXPECT_LT(octave.ownShare, alone.ownShare - 0.3f);
    EXPECT_GT(octave.magnitude, alone.magnitude);
    // Where the harmonics of the notes an octave and a twelfth under it lie,
    // and an octave above it: silence around the note alone; under the octave,
    // the loud note 40, and over that note, the octave.
    for (const float m :
         {alone.octaveBelow, alone.fifthAbove, alone.tenthAbove, alone.twelfthBelow,
          alone.fifthBelow, alone.fourthAbove, alone.octaveAbove, alone.twelfthAbove})
        EXPECT_LT(m, -3.0f);
    EXPECT_NEAR(octave.octaveBelow, std::log(40.0 / 60.0), 0.1);
    EXPECT_NEAR(measured[40].octaveAbove, std::log(60.0 / 40.0), 0.1);
    EXPECT_LT(alone.octaveAboveWhole, alone.whole - 2.0f);
    EXPECT_LT(octave.fifthAbove, -3.0f);
    EXPECT_LT(octave.twelfthBelow, -3.0f);
}

TEST(RefinedNotes, ASteadyOrSlowlyDyingNoteIsOneNote) {
    const FinderRun run = Find({{57, 0.5, 3.0, 40, 0.6}, {50, 0.5, 3.0, 30}}, 4.0);
    ASSERT_EQ(run.notes.size(), 2u);
}

// Feeds rows of levels set window by window: level(window, note).
template <class LevelOf>
std::vector<RefinedEvent> FeedLevels(std::int64_t windows, LevelOf level) {
    const RefinedLayout layout = Layout();
    RefinedNoteFinder finder(layout, 20);
    std::vector<RefinedEvent> events;
    auto sink = [&](const RefinedEvent& e) {
        events.push_back(e);
        return true;
    };
    std::vector<float> row(static_cast<std::size_t>(layout.MeasuredCount()));
    for (std::int64_t w = 0; w < windows; ++w) {
        for (int n = layout.MeasuredMin(); n <= layout.noteMax; ++n) {
            row[static_cast<std::size_t>(n - layout.MeasuredMin())] = level(w, n);
        }
        EXPECT_TRUE(finder.AddWindow(row.data(), sink));
    }
    EXPECT_TRUE(finder.Finish(static_cast<std::uint64_t>(windows * layout.hop), sink));
    return events;
}

TEST(RefinedNotes, OneLoudWindowAloneIsNoNote) {
    const auto events =
        FeedLevels(80, [](std::int64_t w, int n) { return n == 60 && w == 30 ? 20000.0f : 0.0f; });
    EXPECT_TRUE(events.empty());
}

TEST(RefinedNotes, ALevelHoveringAtTheThresholdStaysOneNote) {
    // Note 48 steady at 10000 sets the threshold at 2000; note 64 starts at
    // 2500, then swings between 2100 and 1600 window after window: under the
    // threshold, over the half of it that holds a note, and by less than a
    // key struck again rises.
    const auto events = FeedLevels(120, [](std::int64_t w, int n) {
        if (n == 48) return 10000.0f;
        if (n == 64 && w >= 20 && w < 24) return 2500.0f;
        if (n == 64 && w >= 24 && w < 90) return w % 2 ? 2100.0f : 1600.0f;
        return 0.0f;
    });
    int starts64 = 0;
    for (const RefinedEvent& e : events)
        starts64 += e.note == 64 && e.velocity > 0;
    EXPECT_EQ(starts64, 1);
}

// A key struck again while it still rings: its level falls for a window and
// rises again. Rising to half as much again is a key struck again; a smaller
// rise, from 1.35 times, is one too, marked for the judge, which a held
// note's swell gives as well; a smaller one still is the same note going on.
TEST(RefinedNotes, AKeyStruckAgainIsToldByHowFarItRose) {
    const struct {
        const char* name;
        float low;  // the level for a window, between two of 10000
        std::size_t starts;
        float softRestrike;  // of the last start
    } cases[] = {
        {"rose to twice its low", 5000, 2, 0},
        {"rose to 1.4 times its low", 7150, 2, 1},
        {"rose to 1.3 times its low", 7700, 1, 0},
    };
    for (const auto& c : cases) {
        const auto events = FeedLevels(120, [&](std::int64_t w, int n) {
            if (n != 60 || w < 20 || w >= 90) return 0.0f;
            return w >= 44 && w < 48 ? c.low : 10000.0f;
        });
        std::vector<RefinedEvent> starts;
        for (const RefinedEvent& e : events) {
            if (e.note == 60 && e.velocity > 0) starts.push_back(e);
        }
        ASSERT_EQ(starts.size(), c.starts) << c.name;
        EXPECT_EQ(starts.front().measures.softRestrike, 0.0f) << c.name;
        EXPECT_EQ(starts.back().measures.softRestrike, c.softRestrike) << c.name;
        if (c.starts == 2) {
            // Struck again where the level rose back (window 48), not elsewhere.
            EXPECT_NEAR(static_cast<double>(starts[1].sampleIndex) / 344, 47 + 4, 2.5) << c.name;
        }
    }
}

TEST(RefinedNotes, VelocityGrowsWithLoudnessWithinOneToOneHundredTwentySeven) {
    const FinderRun run = Find({{60, 0.5, 1.0, 100}, {62, 1.2, 1.6, 50}, {64, 1.8, 2.2, 21}}, 3.0);
    ASSERT_EQ(run.notes.size(), 3u);
    EXPECT_EQ(run.notes[0].velocity, 127);
    EXPECT_GT(run.notes[1].velocity, run.notes[2].velocity);
    EXPECT_GE(run.notes[2].velocity, 1);
}

TEST(RefinedNotes, SilenceAndSoundsBelowOneStepGiveNothing) {
    EXPECT_TRUE(Find({}, 2.0).events.empty());
    EXPECT_FALSE(Find({}, 2.0).heard);
    const FinderRun faint = Find({{60, 0.5, 1.5, 0.5}}, 2.0);
    EXPECT_TRUE(faint.events.empty());
    EXPECT_FALSE(faint.heard);
}

TEST(RefinedNotes, NotesMeasuredBelowTheMapAreNeverWritten) {
    // Note 30 is measured as a source of harmonics but maps to nothing; its
    // octave above, inside the map, is taken for its harmonic: if proposed,
    // then under the threshold after the whole removal, and nothing counts
    // as heard.
    const FinderRun run = Find({{30, 0.5, 1.5, 40}, {42, 0.5, 1.5, 30}}, 2.5);
    for (const auto& [note, m] : Proposed(run)) {
        EXPECT_GE(note, Layout().noteMin);
        EXPECT_LT(m.whole, 0.0f) << "note " << note;
    }
    EXPECT_FALSE(run.heard);
}

TEST(RefinedNotes, EventsComeInTimeOrderAndTheHeldWindowsStayFew) {
    // Twenty minutes of notes: the finder holds a few seconds, and hands out
    // every event in time order.
    const RefinedLayout layout = Layout();
    RefinedNoteFinder finder(layout, 20);
    std::uint64_t last = 0;
    std::size_t events = 0;
    auto sink = [&](const RefinedEvent& e) {
        EXPECT_GE(e.sampleIndex, last);
        last = e.sampleIndex;
        ++events;
        return true;
    };
    std::vector<float> row(static_cast<std::size_t>(layout.MeasuredCount()));
    const std::int64_t windows = 20 * 60 * layout.sampleRate / layout.hop;
    std::size_t mostHeld = 0;
    for (std::int64_t w = 0; w < windows; ++w) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Notes come and go at different rates.
            row[i] =
                ((w / static_cast<std::int64_t>(3 + i % 7)) + static_cast<std::int64_t>(i)) % 5 == 0
                    ? 20000.0f
                    : 0.0f;
        }
        ASSERT_TRUE(finder.AddWindow(row.data(), sink));
        mostHeld = std::max(mostHeld, finder.HeldWindows());
    }
    ASSERT_TRUE(finder.Finish(static_cast<std::uint64_t>(windows * layout.hop), sink));
    EXPECT_GT(events, 1000u);
    EXPECT_LE(mostHeld, 3u * 11025 / 344);  // three seconds' worth
}

TEST(RefinedNotes, ASinkFailureStopsTheFinder) {
    const RefinedLayout layout = Layout();
    RefinedNoteFinder finder(layout, 20);
    int calls = 0;
    auto failing = [&](const RefinedEvent&) {
        ++calls;
        return false;
    };
    bool ok = true;
    for (const auto& row : Magnitudes(layout, {{60, 0.1, 0.5, 40}}, 3.0)) {
        ok = finder.AddWindow(row.data(), failing);
        if (!ok) break;
    }
    if (ok) ok = finder.Finish(3 * 11025, failing);
    EXPECT_FALSE(ok);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tunelark
