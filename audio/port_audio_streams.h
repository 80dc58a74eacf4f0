// PortAudio for the sound device: starting and stopping the library (with the
// chatter of ALSA and JACK on standard error silenced) and opening streams on
// the default input and output, at the sound's own rate when the hardware takes
// it and at the hardware's rate otherwise. Called with the sound device's lock
// held, from whichever thread holds it.
#pragma once

#include <portaudio.h>

#include "audio/sound_error.h"

namespace tunelark {

// Starts PortAudio when it is not running; its device list is read now.
SoundError StartPortAudio();
// Stops PortAudio (all streams must be closed), so that the next start sees
// the devices and the sound server as they are then.
void StopPortAudio();
bool PortAudioRunning();

struct StreamRequest {
    int rate = 0;      // wanted rate; the stream may open at another
    int channels = 1;  // wanted channels; an output may open with fewer
    PaStreamCallback* callback = nullptr;
    PaStreamFinishedCallback* finished = nullptr;
    void* user = nullptr;
};

struct OpenedStream {
    PaStream* stream = nullptr;
    int rate = 0;
    int channels = 0;
};

// Opens 16-bit input from the default input device.
SoundError OpenInputStream(const StreamRequest& request, OpenedStream& out);
// Opens 32-bit output to the default output device.
SoundError OpenOutputStream(const StreamRequest& request, OpenedStream& out);

}  // namespace tunelark
