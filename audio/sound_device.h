// The sound device: sounds held in memory under a device id, recorded from the
// sound input, opened from WAV files, played, stopped, saved and closed.
//
// A new sound is 8-bit unsigned mono at 11025 Hz whatever rate the hardware
// runs at. A sound opened from a file keeps its format, and saving writes the
// format the sound has. Every command returns SoundError::None or an error code
// (SoundErrorText gives its text) and returns when it is done: a stopped or
// closed device makes no more sound, a saved file is complete. A recording or
// playback given a notice handler ends with exactly one notice (sound_notice.h).
// When the sound server or the device goes away during a recording or playback,
// the operation ends with a Failure notice and the device stays usable; a
// recording keeps the sound recorded until then.
//
// Threads: call the commands from the program's main thread. They serialise
// with the device's own threads internally; the sound callback never blocks,
// takes a lock or allocates (a recording's storage is reserved before it
// starts: 30 seconds when the sound is opened).
#pragma once

#include <cstdint>
#include <string>

#include "audio/sound_error.h"
#include "audio/sound_notice.h"

namespace tunelark {

// Opens a new, empty sound for recording. Fails when no sound input is found.
SoundError OpenNewSound(SoundDeviceId& id);
// Opens a WAV file, stopped at its start. Needs no sound hardware.
SoundError OpenSoundFile(const std::string& path, SoundDeviceId& id);

// Records a new sound from its start up to toMs milliseconds, replacing what it
// held; the recording then ends by itself with a Success notice.
SoundError RecordSound(SoundDeviceId id, std::int64_t toMs, SoundNoticeHandler notify);
// Plays from fromMs milliseconds to the end of the sound.
SoundError PlaySound(SoundDeviceId id, std::int64_t fromMs, SoundNoticeHandler notify);
// Stops a recording (what was recorded is kept) or a playback.
SoundError StopSound(SoundDeviceId id);
// Stops and discards the sound; the id is no longer valid.
SoundError CloseSound(SoundDeviceId id);
// Saves the sound (what was recorded so far, during a recording) as a WAV file.
SoundError SaveSound(SoundDeviceId id, const std::string& path);

// The program's own playback level, 0 to 1 (1 at start); the system mixer is
// not touched. Takes effect at once, also on a playing sound.
void SetPlaybackLevel(float level);

// The length of the sound in milliseconds, or -1 when the id is not open.
std::int64_t SoundLengthMs(SoundDeviceId id);
// How many devices are open.
int OpenSoundDeviceCount();

}  // namespace tunelark
