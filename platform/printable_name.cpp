/*
 * Builds the printable copy byte by byte; a line feed, 0x0A, becomes \x0A.
 */
#include "platform/printable_name.h"

namespace tunelark {

std::string PrintableName(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string printable;
    for (const char c : name) {
        // Unsigned, as bytes from 0x80 up could otherwise be negative and pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            printable += "\\x";
            printable += kHex[byte >> 4];
            printable += kHex[byte & 0xF];
        } else {
            printable += c;
        }
    }
    return printable;
}

}  // namespace tunelark
