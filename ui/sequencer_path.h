// The command that starts the external MIDI player, kept in the profile
// (section "Tunelark", key "Sequencer").
#pragma once

#include <string>
#include <string_view>

namespace tunelark {

constexpr int kSequencerPathMax = 79;

// The player used when the profile names none: "timidity" here.
std::string DefaultSequencerPath();

// The stored path, or the default, which is then stored at once. At most 79 characters.
void ReadSequencerPath(std::string& sequencerPath);
void WriteSequencerPath(const std::string& sequencerPath);
// Takes over text and stores it when it differs from sequencerPath (letter case counts).
void CommitSequencerPath(std::string& sequencerPath, std::string_view text);

}  // namespace tunelark
