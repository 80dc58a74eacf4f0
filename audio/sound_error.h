// The sound device's error codes and the text the user is shown for each.
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tunelark {

enum class SoundError : std::uint32_t {
    None = 0,
    SoundSystemUnavailable,
    NoInputDevice,
    NoOutputDevice,
    InputFailed,
    OutputFailed,
    NoSuchDevice,
    FileNotFound,
    FileUnreadable,
    NotAWaveFile,
    OutOfMemory,
    CannotWriteFile,
    NotRecordable,
    PositionPastEnd,
    TooManyDevices,
    InputLost,
    OutputLost,
    Count
};

// The text for a code, at most 127 characters; unknown codes have a text too.
std::string_view SoundErrorText(SoundError error);

}  // namespace tunelark
