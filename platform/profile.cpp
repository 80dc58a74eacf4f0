#include "platform/profile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_replacer.h"

namespace tunelark {
namespace {

namespace fs = std::filesystem;

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n\v\f";
    std::size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    std::size_t end = s.find_last_not_of(blanks);
    return s.substr(begin, end - begin + 1);
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    std::size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key and value of a "key=value" line; comments and other lines give nothing.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return std::nullopt;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// A line of the text: [begin, end) without its '\n' (a '\r' before it stays
// part of the line), next where the following line begins.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    bool broken = false;  // ends with '\n'
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of the text, the first one after a UTF-8 byte-order mark.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = text.substr(0, 3) == kByteOrderMark ? 3 : 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        const bool broken = nl != std::string_view::npos;
        if (!broken) nl = text.size();
        lines.push_back({start, nl, broken ? nl + 1 : nl, broken});
        start = nl + 1;
    }
    return lines;
}

std::string_view TextOf(std::string_view text, const Line& line) {
    return text.substr(line.begin, line.end - line.begin);
}

// The file's text; empty when it does not exist; nothing when it exists but
// cannot be read (a folder, no permission).
std::optional<std::string> ReadWholeFile(const fs::path& path) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) return std::string();
    if (!fs::is_regular_file(st)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

struct Location {
    std::optional<std::size_t> sectionLine;  // the "[section]" line
    std::optional<std::size_t> keyLine;      // the key's line within it
    std::size_t insertAt = 0;                // after the section's last key line
};

// The first section of that name and the first line of the key within it, as a
// lookup finds them.
Location Find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
              std::string_view key) {
    Location where;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = TextOf(text, lines[i]);
        if (std::optional<std::string_view> name = SectionName(line)) {
            if (inside) break;
            if (SameText(*name, section)) {
                inside = true;
                where.sectionLine = i;
                where.insertAt = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        if (std::optional<KeyLine> kv = ParseKeyLine(line)) {
            where.insertAt = i + 1;
            if (SameText(kv->key, key)) {
                where.keyLine = i;
                return where;
            }
        }
    }
    return where;
}

// Where the value of a "key=value" line stands in the text: after the '=' and
// the blanks that follow it, up to the blanks at the end of the line.
std::pair<std::size_t, std::size_t> ValueRange(std::string_view text, const Line& line) {
    const std::string_view blanks = " \t\r\v\f";
    const std::string_view t = TextOf(text, line);
    std::size_t begin = t.find('=') + 1;
    while (begin < t.size() && blanks.find(t[begin]) != std::string_view::npos && t[begin] != '\r')
        ++begin;
    std::size_t end = t.size();
    while (end > begin && blanks.find(t[end - 1]) != std::string_view::npos)
        --end;
    return {line.begin + begin, line.begin + end};
}

// The line break of a line, or of the file's first line when it has none.
std::string LineBreak(std::string_view text, const std::vector<Line>& lines, std::size_t at) {
    for (std::size_t i : {at, std::size_t{0}}) {
        if (i >= lines.size() || !lines[i].broken) continue;
        return lines[i].end > lines[i].begin && text[lines[i].end - 1] == '\r' ? "\r\n" : "\n";
    }
    return "\n";
}

// The text with key set to value in section; every other byte as it was.
std::string WithValue(const std::string& text, std::string_view section, std::string_view key,
                      std::string_view value) {
    const std::vector<Line> lines = SplitLines(text);
    const Location where = Find(text, lines, section, key);
    std::string out = text;
    if (where.keyLine) {
        const auto [begin, end] = ValueRange(text, lines[*where.keyLine]);
        return out.replace(begin, end - begin, value);
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    if (where.sectionLine) {
        const Line& after = lines[where.insertAt - 1];
        const std::string nl = LineBreak(text, lines, where.insertAt - 1);
        return out.insert(after.next, after.broken ? entry + nl : nl + entry + nl);
    }
    const std::string nl = LineBreak(text, lines, lines.empty() ? 0 : lines.size() - 1);
    if (!lines.empty() && !lines.back().broken) out += nl;
    if (!lines.empty() && !Trim(TextOf(text, lines.back())).empty()) out += nl;
    return out + "[" + std::string(section) + "]" + nl + entry + nl;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

}  // namespace

fs::path ProfilePath() {
    if (const char* named = std::getenv("TUNELARK_PROFILE"); named && *named) return named;
    fs::path config;
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        config = fs::path(HomeFolder()) / ".config";
    }
    return config / "tunelark" / "tunelark.ini";
}

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view fallback) {
    std::optional<std::string> text = ReadWholeFile(ProfilePath());
    if (!text) return std::string(fallback);
    const std::vector<Line> lines = SplitLines(*text);
    Location where = Find(*text, lines, section, key);
    if (!where.keyLine) return std::string(fallback);
    return std::string(ParseKeyLine(TextOf(*text, lines[*where.keyLine]))->value);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break or '=' in a name, or a line break in the value, would make
    // lines of its own in the file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (Trim(key).empty() || key.find('=') != std::string_view::npos) return false;
    if (section.find(']') != std::string_view::npos) return false;

    // A symbolic link is written through, by the replacement, rather than replaced.
    const fs::path path = ProfilePath();
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) return false;
    const std::string out = WithValue(*text, section, key, value);
    std::error_code ec;
    if (out == *text && fs::exists(path, ec)) return true;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return !ReplaceFileWith(path.string(), out);
}

}  // namespace tunelark
