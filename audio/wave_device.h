// The program's wave device: the operations behind the panel's Record, Play,
// Stop, Save and Open buttons, over the platform's sound device. Each operation
// that can fail shows the sound device's error text in the notice box itself
// and returns a plain result; stop, close and the volume show nothing.
//
// Threads: every function here runs on the main (window) thread, and so does
// the notice handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audio/sound_error.h"
#include "audio/sound_notice.h"

namespace tunelark {

// The end point of every new recording, in milliseconds: it stops by itself
// after 30 seconds.
inline constexpr std::int64_t recordLimit = 30000;

// How a recording or playback ended, as the panel is told.
using WaveNotice = SoundNotice;

// The panel's side of the completion notices. A recording started by
// OpenNewWave and a playback started by PlayWave each end with exactly one
// call OnWaveNotice(kind, deviceId) on the main thread: Success when it reached
// its end (the record limit, the end of the sound), Aborted when StopWave or
// CloseWave cut it short, Superseded when a later PlayWave replaced it, Failure
// when the sound device went away. After a Failure the device's text is shown
// (InputLost or OutputLost); a recording keeps what was recorded until then. A
// notice may arrive after the device was closed or replaced; the panel
// compares deviceId with its current device.
// The program installs the platform's notice poster (sound_notice.h) before
// the first notice is due.
class WaveNoticeListener {
  public:
    virtual ~WaveNoticeListener() = default;
    virtual void OnWaveNotice(WaveNotice kind, int deviceId) = 0;
};

// Where notices go; nullptr (the start state) drops them. The panel sets itself
// when it is set up and clears the listener before it is destroyed.
void SetWaveNoticeListener(WaveNoticeListener* listener);

// Opens a new sound and starts recording it up to recordLimit, with a notice.
// The new device id, or -1 after the error text (a device opened for a
// recording that could not start is closed again).
int OpenNewWave();
// Opens a WAV file, stopped at its start: the device id, or -1 after the error text.
int OpenWaveFile(const std::string& path);
// Saves the device's sound; the file is complete when this returns. 1 on
// success, 0 after the error text.
int SaveWave(const std::string& path, int device);
// Plays the sound from its start, whatever its position, with a notice. 1 while
// it plays, 0 after the error text.
int PlayWave(int device);
// Stops a recording or a playback; returns once the device has stopped.
void StopWave(int device);
// Closes the device unless it is -1, discarding its sound; always -1.
int CloseWave(int device);
// Sets the program's own playback level to full; the system mixer is left alone.
void SetFullWaveVolume();
// Shows the text of a sound device error in the notice box.
void ShowSoundError(SoundError code);

}  // namespace tunelark
