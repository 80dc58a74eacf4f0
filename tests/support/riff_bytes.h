// Byte builders for hand-made RIFF files in tests: little-endian fields and
// chunks with their pad byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tunelark::testing {

inline std::string Le32(std::uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}
inline std::string Le16(std::uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// A chunk with its pad byte after an odd size; size overrides the declared size.
inline std::string Chunk(const char* id, const std::string& payload,
                         std::optional<std::uint32_t> size = {}) {
    std::string c =
        std::string(id, 4) + Le32(size.value_or(static_cast<std::uint32_t>(payload.size())));
    c += payload;
    if (payload.size() % 2) c += '\0';
    return c;
}

}  // namespace tunelark::testing
