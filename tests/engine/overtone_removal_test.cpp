#include "engine/refined/overtone_removal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tunelark {
namespace {

// Notes 0..80 measured, 28..80 mapped; one step of the sound is 689 (a window
// of 1378 samples).
constexpr int kMeasuredMin = 0;
constexpr int kNoteMin = 28;
constexpr int kNoteMax = 80;
constexpr float kFloor = 689;

// The magnitudes of a harmonic tone's 2nd to 5th harmonics, as parts of its
// fundamental's.
struct Timbre {
    const char* name;
    float parts[4];
};
constexpr Timbre kDull = {"dull", {0.3f, 0.2f, 0.1f, 0.05f}};
constexpr Timbre kBright = {"bright", {0.9f, 0.7f, 0.45f, 0.3f}};
constexpr int kHarmonicSemitones[] = {12, 19, 24, 28};

struct Tone {
    int note;
    float amplitude;
    Timbre timbre;
};

// One window's magnitudes: each tone's fundamental and harmonics added where
// they fall (in phase, as the worst case for an upper note).
std::vector<float> Window(const std::vector<Tone>& tones) {
    std::vector<float> row(kNoteMax - kMeasuredMin + 1);
    for (const Tone& t : tones) {
        row[static_cast<std::size_t>(t.note - kMeasuredMin)] += t.amplitude;
        for (int h = 0; h < 4; ++h) {
            const int at = t.note + kHarmonicSemitones[h];
            if (at <= kNoteMax)
                row[static_cast<std::size_t>(at - kMeasuredMin)] += t.amplitude * t.timbre.parts[h];
        }
    }
    return row;
}

// The magnitude of every tone's fundamental.
constexpr float kLoud = 20000;

// What may be left where no note sounds: far below any threshold, which is a
// share of the loudest note nearby.
constexpr float kFarBelowAnyThreshold = 0.05f * kLoud;

float LevelOf(const std::vector<float>& levels, int note) {
    return levels[static_cast<std::size_t>(note - kNoteMin)];
}

// Levels makes every note's level at once, StrongerLevel one note's alone:
// the two ways must take off the same amounts in the same order. Windows of
// chords and noise, on a map that starts above the notes measured and on one
// that starts with them.
TEST(OvertoneRemoval, BothWaysOfMakingALevelGiveTheSameLevelForEveryNote) {
    for (const int noteMin : {kNoteMin, kMeasuredMin}) {
        SCOPED_TRACE(noteMin);
        OvertoneRemoval removal(kMeasuredMin, noteMin, kNoteMax, kFloor);
        std::vector<float> levels(kNoteMax - noteMin + 1), whole(levels.size());
        std::uint32_t state = 7;
        for (int w = 0; w < 200; ++w) {
            std::vector<float> window = Window({{30 + w % 7, kLoud, kBright},
                                                {42 + w % 5, kLoud / 2, kDull},
                                                {61, kLoud / 3, w % 2 ? kBright : kDull}});
            for (float& m : window) {
                state = state * 1664525u + 1013904223u;
                m += static_cast<float>(state >> 20);  // noise, and no note silent
            }
            removal.Levels(window.data(), levels.data(), whole.data());
            for (int n = noteMin; n <= kNoteMax; ++n) {
                ASSERT_EQ(removal.StrongerLevel(window.data(), removal.WholeRatios().data(), n),
                          whole[static_cast<std::size_t>(n - noteMin)])
                    << "window " << w << ", note " << n;
            }
        }
    }
}

TEST(OvertoneRemoval, ANoteHeardAloneLeavesNoLevelOnItsHarmonics) {
    // Whatever its timbre, from the first window on and after its harmonics
    // are learnt: the whole removal leaves nothing above it, and the levels
    // the notes are found by keep about half of each harmonic at most, for
    // the judge to weigh.
    for (const Timbre& timbre : {kDull, kBright}) {
        for (int note : {30, 45, 52}) {
            SCOPED_TRACE(::testing::Message() << timbre.name << " note " << note);
            OvertoneRemoval removal(kMeasuredMin, kNoteMin, kNoteMax, kFloor);
            const std::vector<float> window = Window({{note, kLoud, timbre}});
            std::vector<float> levels(kNoteMax - kNoteMin + 1), whole(levels.size());
            for (int w = 0; w < 600; ++w) {
                EXPECT_FLOAT_EQ(removal.Levels(window.data(), levels.data(), whole.data()), kLoud);
                for (int n = kNoteMin; n <= kNoteMax; ++n) {
                    if (n == note) continue;
                    const float heard = window[static_cast<std::size_t>(n - kMeasuredMin)];
                    ASSERT_LE(LevelOf(whole, n), kFarBelowAnyThreshold)
                        << "note " << n << " window " << w;
                    ASSERT_LE(LevelOf(levels, n), 0.55f * heard) << "note " << n << " window " << w;
                }
            }
        }
    }
}

TEST(OvertoneRemoval, AnUpperNoteOverANoteHeardBeforeKeepsMostOfItsLevel) {
    // Eight seconds of the lower note alone teach its harmonics; then the
    // upper note sounds with it, just as loud, for half a second.
    struct Case {
        int semitones;
        Timbre timbre;
        float leastShare;  // the least part of its amplitude the upper note keeps
    };
    for (const Case& c : {Case{12, kDull, 0.6f}, Case{19, kDull, 0.6f}, Case{24, kDull, 0.5f},
                          Case{12, kBright, 0.6f}, Case{19, kBright, 0.6f}}) {
        SCOPED_TRACE(::testing::Message() << c.timbre.name << " +" << c.semitones);
        OvertoneRemoval removal(kMeasuredMin, kNoteMin, kNoteMax, kFloor);
        const int lower = 40, upper = lower + c.semitones;
        std::vector<float> levels(kNoteMax - kNoteMin + 1), whole(levels.size());
        const std::vector<float> alone = Window({{lower, kLoud, c.timbre}});
        for (int w = 0; w < 256; ++w)
            removal.Levels(alone.data(), levels.data(), whole.data());
        const std::vector<float> both =
            Window({{lower, kLoud, c.timbre}, {upper, kLoud, c.timbre}});
        for (int w = 0; w < 16; ++w) {
            removal.Levels(both.data(), levels.data(), whole.data());
            ASSERT_GE(LevelOf(levels, upper), c.leastShare * kLoud) << "window " << w;
            EXPECT_FLOAT_EQ(LevelOf(levels, lower), kLoud);
        }
    }
}

TEST(OvertoneRemoval, WhereOvertonesVaryTheStrongerRemovalTakesOffMoreOfAnUpperNote) {
    // The lower note's 2nd harmonic is 0.3 of it in six windows of ten and
    // 0.6 in four: the ratio taken off settles at 0.3, where half the windows
    // lie below, the stronger one at 0.6, where seven in ten do. So in the
    // brighter windows the octave keeps 0.3 of the lower note after the whole
    // removal and nothing after the stronger one; an octave played over it at
    // half its loudness keeps about all of its level after the one, and about
    // 0.2 of the lower note's after the stronger one. The levels the notes are
    // found by take off half as much as the whole removal.
    OvertoneRemoval removal(kMeasuredMin, kNoteMin, kNoteMax, kFloor);
    std::vector<float> levels(kNoteMax - kNoteMin + 1), whole(levels.size());
    const auto stronger = [&](const std::vector<float>& window, int note) {
        return removal.StrongerLevel(window.data(), removal.StrongerRatios().data(), note);
    };
    Timbre brighter = kDull;
    brighter.parts[0] = 0.6f;
    const std::vector<float> usual = Window({{40, kLoud, kDull}});
    const std::vector<float> bright = Window({{40, kLoud, brighter}});
    for (int w = 0; w < 1000; ++w) {
        const std::vector<float>& window = w % 10 < 6 ? usual : bright;
        removal.Levels(window.data(), levels.data(), whole.data());
        for (int n = kNoteMin; n <= kNoteMax; ++n) {
            ASSERT_LE(stronger(window, n), LevelOf(whole, n)) << "note " << n << " window " << w;
            ASSERT_LE(LevelOf(whole, n), LevelOf(levels, n)) << "note " << n << " window " << w;
        }
    }
    removal.Levels(bright.data(), levels.data(), whole.data());
    EXPECT_NEAR(LevelOf(whole, 52), 0.3f * kLoud, 0.02f * kLoud);
    EXPECT_NEAR(LevelOf(levels, 52), 0.45f * kLoud, 0.02f * kLoud);
    EXPECT_LE(stronger(bright, 52), kFarBelowAnyThreshold);
    removal.Levels(usual.data(), levels.data(), whole.data());
    EXPECT_LE(LevelOf(whole, 52), kFarBelowAnyThreshold);
    EXPECT_NEAR(LevelOf(levels, 52), 0.15f * kLoud, 0.02f * kLoud);
    const std::vector<float> octave = Window({{40, kLoud, kDull}, {52, kLoud / 2, kDull}});
    removal.Levels(octave.data(), levels.data(), whole.data());
    EXPECT_NEAR(LevelOf(whole, 52), 0.5f * kLoud, 0.02f * kLoud);
    EXPECT_NEAR(stronger(octave, 52), 0.2f * kLoud, 0.02f * kLoud);
}

TEST(OvertoneRemoval, ABrighterStrokeOfANoteHeardBeforeLeavesNoUpperNoteAfterTheWholeRemoval) {
    // Harder strokes (or an attack) brighten every harmonic at once: the 2nd
    // and the 3rd alike, which no octave or twelfth above does.
    for (float brighter : {1.3f, 1.45f}) {
        SCOPED_TRACE(::testing::Message() << "harmonics " << brighter << " times as strong");
        OvertoneRemoval removal(kMeasuredMin, kNoteMin, kNoteMax, kFloor);
        std::vector<float> levels(kNoteMax - kNoteMin + 1), whole(levels.size());
        const std::vector<float> usual = Window({{40, kLoud, kDull}});
        for (int w = 0; w < 256; ++w)
            removal.Levels(usual.data(), levels.data(), whole.data());
        Timbre bright = kDull;
        for (float& part : bright.parts)
            part *= brighter;
        const std::vector<float> stroke = Window({{40, kLoud, bright}});
        removal.Levels(stroke.data(), levels.data(), whole.data());
        for (int semitones : {12, 19, 24, 28}) {
            EXPECT_LE(LevelOf(whole, 40 + semitones), kFarBelowAnyThreshold) << "+" << semitones;
        }
    }
}

TEST(OvertoneRemoval, BelowTheMapANotesThirdHarmonicBrightensNothing) {
    // Note 20 lies below the map: what sounds there is spill of the bass. A
    // real note on its 3rd harmonic (39) must not make it take more off its
    // octave (32), a real note too.
    OvertoneRemoval removal(kMeasuredMin, kNoteMin, kNoteMax, kFloor);
    std::vector<float> levels(kNoteMax - kNoteMin + 1), whole(levels.size());
    const std::vector<float> spill = Window({{20, kLoud / 4, kDull}});
    for (int w = 0; w < 256; ++w)
        removal.Levels(spill.data(), levels.data(), whole.data());
    const std::vector<float> notes =
        Window({{20, kLoud / 4, kDull}, {32, kLoud, kDull}, {39, kLoud, kDull}});
    removal.Levels(notes.data(), levels.data(), whole.data());
    const float own = kLoud * (1 + kDull.parts[0] / 4);  // note 32 and note 20's 2nd harmonic
    EXPECT_NEAR(LevelOf(whole, 32), own - removal.Share(0, 20) * kLoud / 4, 1.0f);
}

TEST(OvertoneRemoval, BeforeANoteIsHeardItsWholeMagnitudeIsTakenOffItsOctave) {
    // Nothing learnt yet: an octave over it must be louder than the note.
    OvertoneRemoval removal(kMeasuredMin, kNoteMin, kNoteMax, kFloor);
    EXPECT_FLOAT_EQ(removal.Share(0, 40), 1.0f);
    EXPECT_FLOAT_EQ(removal.Share(1, 40), 1.0f);
    EXPECT_FLOAT_EQ(removal.Share(2, 40), 0.5f);
    EXPECT_FLOAT_EQ(removal.Share(3, 40), 0.5f);
}

}  // namespace
}  // namespace tunelark
