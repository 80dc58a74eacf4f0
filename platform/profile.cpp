#include "platform/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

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

// Lines without their '\n'; a '\r' before it stays part of the line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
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
Location Find(const std::vector<std::string>& lines, std::string_view section,
              std::string_view key) {
    Location where;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<std::string_view> name = SectionName(lines[i])) {
            if (inside) break;
            if (SameText(*name, section)) {
                inside = true;
                where.sectionLine = i;
                where.insertAt = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        if (std::optional<KeyLine> kv = ParseKeyLine(lines[i])) {
            where.insertAt = i + 1;
            if (SameText(kv->key, key)) {
                where.keyLine = i;
                return where;
            }
        }
    }
    return where;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes text to a new file beside path and renames it into place, so that
// readers see either the old file or the whole new one.
bool ReplaceFile(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::path folder = path.parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    std::string tmpl = (folder / (path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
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
    std::vector<std::string> lines = SplitLines(*text);
    Location where = Find(lines, section, key);
    if (!where.keyLine) return std::string(fallback);
    return std::string(ParseKeyLine(lines[*where.keyLine])->value);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break or '=' in a name, or a line break in the value, would make
    // lines of its own in the file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (Trim(key).empty() || key.find('=') != std::string_view::npos) return false;
    if (section.find(']') != std::string_view::npos) return false;

    std::error_code ec;
    fs::path path = ProfilePath();
    // Write through a symbolic link rather than replace it.
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec) target = path;
    std::optional<std::string> text = ReadWholeFile(target);
    if (!text) return false;

    std::vector<std::string> lines = SplitLines(*text);
    bool crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';
    std::string cr = crlf ? "\r" : "";
    Location where = Find(lines, section, key);
    if (where.keyLine) {
        std::string_view oldKey = ParseKeyLine(lines[*where.keyLine])->key;
        lines[*where.keyLine] = std::string(oldKey) + "=" + std::string(value) + cr;
    } else if (where.sectionLine) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where.insertAt),
                     std::string(key) + "=" + std::string(value) + cr);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back(cr);
        lines.push_back("[" + std::string(section) + "]" + cr);
        lines.push_back(std::string(key) + "=" + std::string(value) + cr);
    }

    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return ReplaceFile(target, out);
}

}  // namespace tunelark
