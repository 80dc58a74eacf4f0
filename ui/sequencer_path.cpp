/*
 * Text read from the profile or typed by the user is cut to the length limit before it is kept,
 * and these paths write the profile only when the default steps in or the text has changed.
 */
#include "ui/sequencer_path.h"

#include "platform/profile.h"
#include "platform/utf8.h"

namespace tunelark {
namespace {

constexpr const char* kSection = "Tunelark";
constexpr const char* kKey = "Sequencer";

std::string Limited(std::string_view text) {
    return CutUtf8(text, kSequencerPathMax);
}

}  // namespace

std::string DefaultSequencerPath() {
    return "timidity";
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
    // Compared after the cut, so a difference beyond the limit causes no write.
    if (taken == sequencerPath) return;
    // An empty text is taken too.
    sequencerPath = taken;
    WriteSequencerPath(sequencerPath);
}

}  // namespace tunelark
