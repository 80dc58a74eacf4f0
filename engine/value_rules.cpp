#include "engine/value_rules.h"

#include <algorithm>
#include <cstdint>

namespace tunelark {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space, an optional sign, decimal digits up to the first other
// character; 0 without a digit. Long digit runs stop growing past 16-bit range,
// so any text gives a number the rules can limit.
int ReadNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), 1'000'000);
    }
    return negative ? -value : value;
}

std::int16_t ToInt16(int v) {
    return static_cast<std::int16_t>(std::clamp(v, INT16_MIN, INT16_MAX));
}

}  // namespace

std::int16_t ChannelValueFromText(std::string_view text) {
    if (text.empty()) return -1;
    return static_cast<std::int16_t>(std::clamp(ReadNumber(text), 0, 127));
}

std::int16_t TimeBaseFromText(std::string_view text) {
    int v = ReadNumber(text);
    if (v == 0) return 0;
    v = std::clamp(v, 48, 768);
    return static_cast<std::int16_t>(v / 24 * 24);
}

std::int16_t TempoFromText(std::string_view text) {
    int v = ReadNumber(text);
    if (v == 0) return 240;
    return ToInt16(v);
}

}  // namespace tunelark
