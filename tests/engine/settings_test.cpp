/*
 * Pins the rules that put a channel map in order and turn note numbers and typed text into names
 * and setting values. The map tests build settings with WithChannels, let the tested function
 * change them in place, then read the arrays and the derived noteMin and noteMax. The text and
 * name tests walk tables of input and expected result.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include "engine/note_name.h"
#include "engine/value_rules.h"

namespace tunelark {
namespace {

struct Channel {
    int from, to, program;
};

// Fills channels from index 0 in list order and leaves the rest at -1, which means off. The list
// must not exceed kChannelCount, as the index is not checked.
AnalysisSettings WithChannels(std::initializer_list<Channel> channels) {
    AnalysisSettings s;
    for (int c = 0; c < kChannelCount; ++c) {
        s.channelFrom[c] = s.channelTo[c] = s.channelProgram[c] = -1;
    }
    int c = 0;
    for (const Channel& ch : channels) {
        s.channelFrom[c] = static_cast<std::int16_t>(ch.from);
        s.channelTo[c] = static_cast<std::int16_t>(ch.to);
        s.channelProgram[c] = static_cast<std::int16_t>(ch.program);
        ++c;
    }
    return s;
}

TEST(ChannelMap, DefaultMapTakes36To80OnChannel0AndKeepsTheOtherFields) {
    AnalysisSettings s = WithChannels({{1, 2, 3}, {4, 5, 6}});
    s.tempo = 100;
    s.filterPercent = 50;
    SetDefaultChannelMap(s);
    EXPECT_EQ(s.channelFrom[0], 36);
    EXPECT_EQ(s.channelTo[0], 80);
    EXPECT_EQ(s.channelProgram[0], 0);
    for (int c = 1; c < kChannelCount; ++c) {
        EXPECT_EQ(s.channelFrom[c], -1);
        EXPECT_EQ(s.channelTo[c], -1);
        EXPECT_EQ(s.channelProgram[c], -1);
    }
    EXPECT_EQ(s.noteMin, 36);
    EXPECT_EQ(s.noteMax, 80);
    EXPECT_EQ(s.tempo, 100);
    EXPECT_EQ(s.filterPercent, 50);
}

TEST(ChannelMap, NormalisationOrdersFiltersAndMeasures) {
    struct Case {
        const char* what;
        std::initializer_list<Channel> in;
        Channel channel0;  // after normalising
        int noteMin, noteMax;
    };
    // A channel with a value outside 0..127 gets -1 in all three fields. noteMin is the lowest
    // from and noteMax the highest to, capped at 95, so {100, 127} gives 100 and 95, a range that
    // holds no note. With no channel on, 127 and 0 are left, which is empty as well.
    const Case cases[] = {
        {"reversed range is ordered", {{80, 36, 0}}, {36, 80, 0}, 36, 80},
        {"no program switches the channel off", {{36, 80, -1}}, {-1, -1, -1}, 127, 0},
        {"a value above 127 switches it off", {{36, 128, 5}}, {-1, -1, -1}, 127, 0},
        {"a program above 127 switches it off", {{36, 80, 200}}, {-1, -1, -1}, 127, 0},
        {"only notes above 95", {{100, 127, 0}}, {100, 127, 0}, 100, 95},
        {"all off", {}, {-1, -1, -1}, 127, 0},
        {"overlapping ranges stay", {{40, 60, 1}, {50, 70, 2}}, {40, 60, 1}, 40, 70},
        {"lowest from and highest to", {{60, 70, 1}, {20, 30, 2}, {0, 96, 3}}, {60, 70, 1}, 0, 95},
    };
    for (const Case& c : cases) {
        AnalysisSettings s = WithChannels(c.in);
        NormaliseChannelMap(s);
        EXPECT_EQ(s.channelFrom[0], c.channel0.from) << c.what;
        EXPECT_EQ(s.channelTo[0], c.channel0.to) << c.what;
        EXPECT_EQ(s.channelProgram[0], c.channel0.program) << c.what;
        EXPECT_EQ(s.noteMin, c.noteMin) << c.what;
        EXPECT_EQ(s.noteMax, c.noteMax) << c.what;
    }
}

TEST(NoteName, NameAndOctave) {
    // The octave is note / 12 - 2 and the name follows note % 12: 57 gives 4 - 2 = 2 and 9, hence
    // A(2).
    const std::pair<int, const char*> cases[] = {
        {0, "C(-2)"}, {1, "C#(-2)"}, {11, "B(-2)"}, {12, "C(-1)"}, {36, "C(1)"},
        {57, "A(2)"}, {80, "G#(4)"}, {95, "B(5)"},  {127, "G(8)"},
    };
    for (auto [note, name] : cases)
        EXPECT_EQ(NoteName(note), name) << note;
    EXPECT_EQ(NoteName(-1), "");
}

TEST(ValueRules, ChannelValue) {
    // Empty text means off (-1), while blanks alone read as 0. Reading stops at the first
    // character that is no digit, and the result is held to 0..127.
    const std::pair<const char*, int> cases[] = {
        {"", -1},
        {"200", 127},
        {"-3", 0},
        {"x", 0},
        {" 7", 7},
        {"\t+12", 12},
        {"12x", 12},
        {"127", 127},
        {"0", 0},
        {"  ", 0},
        {"99999999999", 127},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(ChannelValueFromText(text), value) << text;
}

TEST(ValueRules, TimeBase) {
    // Zero or no number gives 0. Other values are rounded down to a multiple of 24 and held to
    // 48..768: 767 / 24 is 31, and 31 * 24 = 744.
    const std::pair<const char*, int> cases[] = {
        {"", 0},      {"mil", 0},   {"0", 0},   {"30", 48}, {"100", 96}, {"500", 480},
        {"767", 744}, {"999", 768}, {"-5", 48}, {"48", 48}, {"71", 48},  {"72", 72},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(TimeBaseFromText(text), value) << text;
}

TEST(ValueRules, Tempo) {
    // 0 gives 240 just as unreadable text does; negative values stay, within the 16-bit range.
    const std::pair<const char*, int> cases[] = {
        {"", 240},
        {"0", 240},
        {"abc", 240},
        {"-5", -5},
        {"1", 1},
        {"999", 999},
        {"-99", -99},
        {"99999999", 32767},
        {"-99999999", -32768},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(TempoFromText(text), value) << text;
}

}  // namespace
}  // namespace tunelark
