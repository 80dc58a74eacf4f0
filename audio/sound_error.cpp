/*
 * Maps a SoundError code to a fixed English sentence by using its value as an index into one
 * table.
 */
#include "audio/sound_error.h"

#include <array>
#include <cstddef>

namespace tunelark {
namespace {

// The order must follow the enum's values, so a code added or moved there needs the same change
// here. The length is SoundError::Count: one text too many does not compile, but one too few
// leaves an empty text at the end.
constexpr std::array<std::string_view, static_cast<std::size_t>(SoundError::Count)> texts = {
    "The operation completed.",
    "The sound system could not be started.",
    "No sound input was found. Check that a sound server is running and a microphone or line "
    "input is connected.",
    "No sound output was found. Check that a sound server is running and speakers are connected.",
    "Recording could not be started: the sound input refused the format or is in use.",
    "Playback could not be started: the sound output refused the format or is in use.",
    "That sound is not open.",
    "The sound file does not exist.",
    "The sound file cannot be read.",
    "The file is not a WAV sound that can be read.",
    "There is not enough memory for the sound.",
    "The sound could not be written to that file. Check the folder, the name and the free space.",
    "A sound opened from a file cannot be recorded over.",
    "The position is past the end of the sound.",
    "Too many sounds are open.",
    "The sound input went away during the recording; what was recorded until then is kept.",
    "The sound output went away during playback.",
};

}  // namespace

std::string_view SoundErrorText(SoundError error) {
    auto index = static_cast<std::size_t>(error);
    // Catches Count itself and larger values cast to the enum, which would read past the table.
    if (index >= texts.size()) return "An unknown sound error occurred.";
    return texts[index];
}

}  // namespace tunelark
