// The rules that turn what the user typed in the setup dialog into settings.
// Each reads an optional sign and decimal digits after leading white space.
#pragma once

#include <cstdint>
#include <string_view>

namespace tunelark {

// Empty: -1 (channel off); otherwise the number limited to 0..127.
std::int16_t ChannelValueFromText(std::string_view text);
// 0 (millisecond mode) for 0 or empty; otherwise 48..768 rounded down to a multiple of 24.
std::int16_t TimeBaseFromText(std::string_view text);
// 240 for 0 or no digits; otherwise the number, negative values included.
std::int16_t TempoFromText(std::string_view text);

}  // namespace tunelark
