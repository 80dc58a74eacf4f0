/*
 * Backs the cut up over continuation bytes (10xxxxxx): "aé" cut at 2 bytes gives "a".
 */
#include "platform/utf8.h"

namespace tunelark {

std::string CutUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

}  // namespace tunelark
