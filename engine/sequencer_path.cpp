#include "engine/sequencer_path.h"

#include "platform/profile.h"

namespace tunelark {
namespace {

constexpr const char* kSection = "Tunelark";
constexpr const char* kKey = "Sequencer";

// At most kSequencerPathMax bytes, cut before a UTF-8 sequence rather than inside it.
std::string Limited(std::string_view text) {
    if (text.size() <= static_cast<std::size_t>(kSequencerPathMax)) return std::string(text);
    std::size_t end = kSequencerPathMax;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

}  // namespace

std::string DefaultSequencerPath() {
#ifdef _WIN32
    return "C:\\Windows\\Mplayer.exe";
#else
    return "timidity";
#endif
}

void ReadSequencerPath(std::string& sequencerPath) {
    sequencerPath = Limited(ReadProfileString(kSection, kKey));
    if (sequencerPath.empty()) {
        sequencerPath = DefaultSequencerPath();
        WriteSequencerPath(sequencerPath);
    }
}

void WriteSequencerPath(const std::string& sequencerPath) {
    // Like the rest of the profile calls, a failed write is not reported.
    (void)WriteProfileString(kSection, kKey, sequencerPath);
}

void CommitSequencerPath(std::string& sequencerPath, std::string_view text) {
    std::string taken = Limited(text);
    if (taken == sequencerPath) return;
    sequencerPath = taken;
    WriteSequencerPath(sequencerPath);
}

}  // namespace tunelark
