// Cutting UTF-8 text to a length in bytes without splitting a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tunelark {

// At most limit bytes of text, cut before a UTF-8 sequence rather than inside it.
std::string CutUtf8(std::string_view text, std::size_t limit);

}  // namespace tunelark
