#include "engine/refined/onset_timing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/refined/retimed_events.h"
#include "tests/support/refined_layout.h"

namespace tunelark {
namespace {

using testing::RefinedLayoutAt;

double Hz(int note) {
    return 440.0 * std::pow(2.0, (note - 57) / 12.0);
}

struct Sound {
    int note;
    double from, to;  // seconds
    double amplitude;
};

std::vector<std::uint8_t> Samples(std::int32_t rate, double seconds,
                                  const std::vector<Sound>& sounds) {
    std::vector<double> sum(static_cast<std::size_t>(seconds * rate));
    for (const Sound& s : sounds) {
        for (auto i = static_cast<std::size_t>(s.from * rate);
             i < std::min(sum.size(), static_cast<std::size_t>(s.to * rate)); ++i) {
            sum[i] += s.amplitude * std::sin(2 * std::numbers::pi * Hz(s.note) * i / rate);
        }
    }
    std::vector<std::uint8_t> out;
    for (const double v : sum)
        out.push_back(static_cast<std::uint8_t>(std::lround(128 + v)));
    return out;
}

TEST(OnsetTiming, FindsWhereANoteBeganFromWhereverTheWindowsPutIt) {
    struct Case {
        std::int32_t rate;
        int note;
        std::vector<Sound> before;  // what sounds before the note begins at 1 s
        double askedHops;           // where the analysis put the start, in hops from it
    };
    const std::vector<Case> cases = {
        {44100, 60, {}, 0},
        {44100, 60, {}, 2.5},
        {44100, 60, {}, -1.5},
        {44100, 81, {}, 1},
        {44100, 40, {{47, 0.2, 1.4, 60}}, 2},  // a note a fifth above sounds on
        {44100, 28, {}, 3},                    // the bass, of the long windows
        {44100, 60, {{60, 0.3, 1.0, 15}}, 1},  // the same key, softer, just before
        {11025, 60, {}, 2},
        {11025, 72, {{64, 0.5, 1.3, 50}}, -1},
    };
    for (const Case& c : cases) {
        const RefinedLayout layout = RefinedLayoutAt(c.rate);
        std::vector<Sound> sounds = c.before;
        sounds.push_back({c.note, 1.0, 1.6, 50});
        const std::vector<std::uint8_t> samples = Samples(c.rate, 2.0, sounds);
        OnsetTiming timing(layout, samples.data(), samples.size());
        const auto asked = static_cast<std::uint64_t>(c.rate + c.askedHops * layout.hop);
        const OnsetTiming::Start timed = timing.Retime(c.note, asked);
        const std::optional<std::uint64_t> start = timed.sample;
        ASSERT_TRUE(start) << c.rate << " " << c.note << " " << c.askedHops;
        EXPECT_GT(timed.rise, std::log(2.0)) << c.rate << " " << c.note << " " << c.askedHops;
        const double found = static_cast<double>(*start) / c.rate;
        // A sudden start is put a little early, where a window reaching into
        // it hears a small share of it: most instruments speak more slowly.
        EXPECT_GE(found, 1.0 - 0.020) << c.rate << " " << c.note << " " << c.askedHops;
        EXPECT_LE(found, 1.0 + 0.010) << c.rate << " " << c.note << " " << c.askedHops;
        EXPECT_GE(*start + timing.Reach(), asked);
    }
}

// How long the level goes on rising after the start, and its shape hop by
// hop: a slow attack (a string's, a pad's) rises longer than a sudden start,
// whose level stays level on, and is already half up before the analysis
// windows put its start, where the sudden one is silent.
TEST(OnsetTiming, MeasuresHowTheLevelRisesAroundTheStart) {
    const std::int32_t rate = 44100;
    const RefinedLayout layout = RefinedLayoutAt(rate);
    std::map<double, float> peakAfter;
    std::map<double, std::array<float, kAttackShapeHops>> shape;
    for (const double attack : {0.0, 0.15}) {
        std::vector<std::uint8_t> samples(2 * rate, 128);
        for (int i = rate; i < rate * 3 / 2; ++i) {
            const double t = static_cast<double>(i - rate) / rate;
            const double level = attack > 0 ? std::min(t / attack, 1.0) : 1.0;
            samples[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                std::lround(128 + 50 * level * std::sin(2 * std::numbers::pi * Hz(60) * i / rate)));
        }
        OnsetTiming timing(layout, samples.data(), samples.size());
        // Where the analysis windows would put each: a sudden start at once,
        // a slow one when it is half way up.
        const auto asked = static_cast<std::uint64_t>(rate * (1.0 + attack / 2));
        const OnsetTiming::Start timed = timing.Retime(60, asked);
        ASSERT_TRUE(timed.sample) << attack;
        EXPECT_GE(timed.peakAfter, 0.0f) << attack;
        peakAfter[attack] = timed.peakAfter;
        shape[attack] = timed.shape;
        // A share of the highest: never above it, and every hop of the search heard.
        for (const float hop : timed.shape)
            EXPECT_LE(hop, 1e-6f) << attack;
    }
    EXPECT_GT(peakAfter[0.15], peakAfter[0.0] + 0.03);
    // Hop 3 ends where the start was put, hop 4 begins there.
    EXPECT_LT(shape[0.0][0], std::log(0.1f));
    EXPECT_LT(shape[0.0][2], std::log(0.1f));
    EXPECT_GT(shape[0.0][5], std::log(0.8f));
    EXPECT_GT(shape[0.15][2], shape[0.0][2] + 1.0f);
    EXPECT_LT(shape[0.15][4], shape[0.15][5]);
}

TEST(OnsetTiming, FindsWhereANoteEndedFromWhereverTheWindowsPutIt) {
    for (const std::int32_t rate : {11025, 44100}) {
        for (const double askedHops : {-1.0, 0.0, 2.5}) {
            const RefinedLayout layout = RefinedLayoutAt(rate);
            const std::vector<std::uint8_t> samples =
                Samples(rate, 2.0, {{64, 0.5, 1.5, 50}, {52, 0.2, 1.8, 30}});
            OnsetTiming timing(layout, samples.data(), samples.size());
            const auto asked = static_cast<std::uint64_t>(1.5 * rate + askedHops * layout.hop);
            const std::uint64_t start = rate / 2;
            const double found = static_cast<double>(timing.RetimeEnd(64, start, asked)) / rate;
            // A sudden end is put a little early, where a window holds three
            // fifths of the sound: most instruments fade more slowly.
            EXPECT_GE(found, 1.5 - 0.015) << rate << " " << askedHops;
            EXPECT_LE(found, 1.5 + 0.020) << rate << " " << askedHops;
            EXPECT_GE(timing.RetimeEnd(64, start, asked) + timing.Reach(), asked);
            // Still sounding all through the search, and an end before the start.
            EXPECT_EQ(timing.RetimeEnd(52, start, asked), asked);
            EXPECT_EQ(timing.RetimeEnd(64, asked + 10, asked), asked);
        }
    }
}

TEST(OnsetTiming, AnEndStaysWhereTheSoundWasCutShort) {
    const RefinedLayout layout = RefinedLayoutAt(44100);
    const std::vector<std::uint8_t> samples = Samples(44100, 2.0, {{64, 0.5, 1.5, 50}});
    OnsetTiming timing(layout, samples.data(), samples.size());
    // A stop a hop before the note ends: what sounds after it is not heard.
    const auto stop = static_cast<std::uint64_t>(1.5 * 44100 - layout.hop);
    EXPECT_GT(timing.RetimeEnd(64, 22050, stop), stop);
    timing.EndSoundAt(stop);
    EXPECT_EQ(timing.RetimeEnd(64, 22050, stop), stop);
}

TEST(OnsetTiming, FindsNoStartWhereTheShortWindowsShowNoRise) {
    const RefinedLayout layout = RefinedLayoutAt(44100);
    const std::vector<std::uint8_t> samples = Samples(44100, 2.0, {{60, 0.0, 2.0, 50}});
    OnsetTiming timing(layout, samples.data(), samples.size());
    // A note that sounds on steadily, whose level is flat; a search cut off
    // by the end of the sound, and no sound at all, which show nothing.
    const OnsetTiming::Start steady = timing.Retime(60, 44100);
    EXPECT_EQ(steady.sample, std::nullopt);
    EXPECT_TRUE(steady.levelFlat);
    EXPECT_LT(std::abs(steady.rise), std::log(1.1));
    EXPECT_EQ(timing.Retime(60, samples.size() - 10).sample, std::nullopt);
    OnsetTiming none(layout, nullptr, 0);
    EXPECT_EQ(none.Retime(60, 1000).sample, std::nullopt);
    EXPECT_FALSE(none.Retime(60, 1000).levelFlat);
    EXPECT_EQ(none.Retime(60, 1000).rise, 0.0f);
}

TEST(OnsetTiming, ANoteAfterALouderOneOfItsKeyIsNoFlatLevel) {
    // Two notes of one key a quarter of a second apart: the search for the
    // second begins while the first still sounds louder than the second.
    const RefinedLayout layout = RefinedLayoutAt(11025);
    const std::vector<std::uint8_t> samples =
        Samples(11025, 2.0, {{64, 0.25, 0.375, 100}, {64, 0.5, 0.625, 50}});
    OnsetTiming timing(layout, samples.data(), samples.size());
    const OnsetTiming::Start second = timing.Retime(64, 11025 / 2 - layout.hop);
    EXPECT_EQ(second.sample, std::nullopt);
    EXPECT_FALSE(second.levelFlat);
}

// Where no start is found: the starts of these (note, sample) pairs, each
// with whether its level was flat there.
using Unfound = std::map<std::pair<int, std::uint64_t>, bool>;

// Events in, events out, with the starts moved as `moves` says, and none found
// for those of `unfound`.
std::vector<RefinedEvent> Retimed(
    const std::vector<RefinedEvent>& in,
    const std::map<std::pair<int, std::uint64_t>, std::uint64_t>& moves,
    const Unfound& unfound = {}) {
    RefinedLayout layout = RefinedLayoutAt(10000);  // the shortest note: 100 samples
    std::vector<RefinedEvent> out;
    RetimedEvents retimed(
        layout, 1000,
        [&](int note, std::uint64_t at) -> OnsetTiming::Start {
            if (const auto u = unfound.find({note, at}); u != unfound.end()) {
                return {std::nullopt, u->second};
            }
            const auto m = moves.find({note, at});
            return {m == moves.end() ? at : m->second};
        },
        [&](int note, std::uint64_t, std::uint64_t at) {
            const auto m = moves.find({note, at});
            return m == moves.end() ? at : m->second;
        },
        [&](const RefinedEvent& e) {
            out.push_back(e);
            return true;
        });
    for (const RefinedEvent& e : in)
        EXPECT_TRUE(retimed.Add(e));
    EXPECT_TRUE(retimed.Finish());
    return out;
}

// (sample, note, velocity) of each event, for comparing and printing.
std::vector<std::tuple<std::uint64_t, int, int>> Rows(const std::vector<RefinedEvent>& events) {
    std::vector<std::tuple<std::uint64_t, int, int>> rows;
    for (const RefinedEvent& e : events)
        rows.emplace_back(e.sampleIndex, e.note, e.velocity);
    return rows;
}

TEST(RetimedEvents, MovesStartsAndKeepsEveryKeysNotesInOrder) {
    struct Case {
        const char* what;
        std::vector<RefinedEvent> in;
        std::map<std::pair<int, std::uint64_t>, std::uint64_t> moves;
        std::vector<RefinedEvent> out;
    };
    const std::vector<Case> cases = {
        {"a start moved before an earlier event goes first",
         {{1000, 60, 90}, {1500, 64, 80}, {3000, 60, 0}, {3500, 64, 0}},
         {{{64, 1500}, 800}},
         {{800, 64, 80}, {1000, 60, 90}, {3000, 60, 0}, {3500, 64, 0}}},
        {"a key struck again ends where it starts again",
         {{1000, 60, 90}, {5000, 60, 0}, {5000, 60, 70}, {7000, 60, 0}},
         {{{60, 5000}, 4600}},
         {{1000, 60, 90}, {4600, 60, 0}, {4600, 60, 70}, {7000, 60, 0}}},
        {"... though not before its first note's shortest length",
         {{1000, 60, 90}, {1300, 60, 0}, {1300, 60, 70}, {3000, 60, 0}},
         {{{60, 1300}, 900}},
         {{1000, 60, 90}, {1100, 60, 0}, {1100, 60, 70}, {3000, 60, 0}}},
        {"no start before the key's last note ended",
         {{1000, 60, 90}, {2000, 60, 0}, {2500, 60, 70}, {4000, 60, 0}},
         {{{60, 2500}, 1800}},
         {{1000, 60, 90}, {2000, 60, 0}, {2000, 60, 70}, {4000, 60, 0}}},
        {"an end moved back",
         {{1000, 60, 90}, {5000, 60, 0}},
         {{{60, 5000}, 4500}},
         {{1000, 60, 90}, {4500, 60, 0}}},
        {"... though not before the shortest length",
         {{1000, 60, 90}, {1500, 60, 0}},
         {{{60, 1500}, 1050}},
         {{1000, 60, 90}, {1100, 60, 0}}},
        {"a start moved later keeps its note the shortest length",
         {{1000, 60, 90}, {1200, 60, 0}},
         {{{60, 1000}, 1400}},
         {{1400, 60, 90}, {1500, 60, 0}}},
        {"events far apart go out as they were",
         {{1000, 60, 90}, {9000, 60, 0}, {20000, 61, 10}, {30000, 61, 0}},
         {},
         {{1000, 60, 90}, {9000, 60, 0}, {20000, 61, 10}, {30000, 61, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(Retimed(c.in, c.moves)), Rows(c.out)) << c.what;
}

TEST(RetimedEvents, ANewNoteWithNoStartFoundBeginsALittleEarlier) {
    struct Case {
        const char* what;
        std::vector<RefinedEvent> in;
        Unfound unfound;
        std::vector<RefinedEvent> out;
    };
    const std::vector<Case> cases = {
        {"20 ms earlier",
         {{5000, 60, 90}, {8000, 60, 0}},
         {{{60, 5000}, true}},
         {{4800, 60, 90}, {8000, 60, 0}}},
        {"half way back to its key's last end, when that is nearer",
         {{1000, 60, 90}, {2000, 60, 0}, {2400, 60, 70}, {4000, 60, 0}},
         {{{60, 2400}, true}},
         {{1000, 60, 90}, {2000, 60, 0}, {2200, 60, 70}, {4000, 60, 0}}},
        {"... or to the start of the sound",
         {{100, 60, 90}, {3000, 60, 0}},
         {{{60, 100}, true}},
         {{50, 60, 90}, {3000, 60, 0}}},
        {"a key struck again stays where it was",
         {{1000, 60, 90}, {5000, 60, 0}, {5000, 60, 70}, {7000, 60, 0}},
         {{{60, 5000}, true}},
         {{1000, 60, 90}, {5000, 60, 0}, {5000, 60, 70}, {7000, 60, 0}}},
        {"a start not found for another reason stays where it was",
         {{5000, 60, 90}, {8000, 60, 0}},
         {{{60, 5000}, false}},
         {{5000, 60, 90}, {8000, 60, 0}}},
        {"other keys' notes do not hold it back",
         {{4900, 61, 90}, {5000, 60, 90}, {5100, 61, 0}, {8000, 60, 0}},
         {{{60, 5000}, true}},
         {{4800, 60, 90}, {4900, 61, 90}, {5100, 61, 0}, {8000, 60, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(Retimed(c.in, {}, c.unfound)), Rows(c.out)) << c.what;
}

TEST(RetimedEvents, ANoteOnCarriesHowItsStartWasTimed) {
    const RefinedLayout layout = RefinedLayoutAt(10000);
    std::vector<RefinedEvent> out;
    RetimedEvents retimed(
        layout, 1000,
        [](int note, std::uint64_t at) -> OnsetTiming::Start {
            if (note == 61) return {std::nullopt, true, 0.25f, -0.01f};
            return {at - 150, false, 2.5f, 0.04f, {-3, -2, -1, -0.5f, 0, -0.1f}};
        },
        [](int, std::uint64_t, std::uint64_t at) { return at; },
        [&](const RefinedEvent& e) {
            out.push_back(e);
            return true;
        });
    for (const RefinedEvent& e :
         std::vector<RefinedEvent>{{5000, 60, 90}, {5000, 61, 90}, {8000, 60, 0}, {8000, 61, 0}})
        ASSERT_TRUE(retimed.Add(e));
    ASSERT_TRUE(retimed.Finish());
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].note, 61);  // 20 ms earlier than the other, moved 15 ms
    EXPECT_FLOAT_EQ(out[0].measures.shortRise, 0.25f);
    EXPECT_FLOAT_EQ(out[0].measures.startMoved, kStartNotFound);
    EXPECT_FLOAT_EQ(out[0].measures.peakAfter, -0.01f);
    EXPECT_EQ(out[0].measures.attackShape, AttackShapeNone());
    EXPECT_EQ(out[1].note, 60);
    EXPECT_FLOAT_EQ(out[1].measures.shortRise, 2.5f);
    EXPECT_FLOAT_EQ(out[1].measures.startMoved, -0.015f);
    EXPECT_FLOAT_EQ(out[1].measures.peakAfter, 0.04f);
    EXPECT_EQ(out[1].measures.attackShape,
              (std::array<float, kAttackShapeHops>{-3, -2, -1, -0.5f, 0, -0.1f}));
}

TEST(RetimedEvents, ARefusedEventStopsThem) {
    RetimedEvents retimed(
        RefinedLayoutAt(10000), 100, [](int, std::uint64_t at) { return OnsetTiming::Start{at}; },
        [](int, std::uint64_t, std::uint64_t at) { return at; },
        [](const RefinedEvent&) { return false; });
    EXPECT_TRUE(retimed.Add({50, 60, 90}));  // held: nothing handed on yet
    EXPECT_FALSE(retimed.Add({5000, 60, 0}));
    EXPECT_FALSE(retimed.Finish());
}

}  // namespace
}  // namespace tunelark
