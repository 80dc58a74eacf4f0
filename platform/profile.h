// The program's profile file, in place of WIN.INI: tunelark.ini in
// $XDG_CONFIG_HOME/tunelark/ (~/.config/tunelark/ when unset), or the file that
// TUNELARK_PROFILE names. Sections and keys are looked up without regard to
// letter case, after a UTF-8 byte-order mark if the file has one; values are
// bytes, whatever their encoding. A write changes only the bytes of the value
// it sets (or adds the key, or the section at the end) and keeps every other
// byte; the file is replaced as platform/file_replacer.h replaces files. Call
// from the window thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tunelark {

std::filesystem::path ProfilePath();

// The value of key in section, or fallback when either is missing.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback = {});

// Sets key in section to value, adding the section or the key when missing; a
// value the file already holds leaves it alone. False when the file could not
// be written; the earlier file is then intact.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);

}  // namespace tunelark
