// A file name as it may be printed on a terminal: every control character
// (bytes 0x01..0x1F and 0x7F) written as \xHH, so that a name cannot move the
// cursor, clear the screen or forge a line of its own. Other bytes stay.
#pragma once

#include <string>
#include <string_view>

namespace tunelark {

std::string PrintableName(std::string_view name);

}  // namespace tunelark
