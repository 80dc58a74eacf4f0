#include "audio/wave_device.h"

#include "audio/sound_device.h"
#include "platform/notices.h"

namespace tunelark {
namespace {

WaveNoticeListener* listener = nullptr;

// Runs on the main thread, through the platform's notice poster; the listener
// is looked up then, so a panel that has gone receives nothing. A device that
// went away is said after the panel has taken the notice, so that the panel is
// at rest, with what was recorded, while the box is open.
void DeliverNotice(SoundNotice kind, SoundDeviceId id, SoundError lost) {
    if (listener != nullptr) listener->OnWaveNotice(kind, id);
    if (kind == SoundNotice::Failure) ShowSoundError(lost);
}

void DeliverRecordingNotice(SoundNotice kind, SoundDeviceId id) {
    DeliverNotice(kind, id, SoundError::InputLost);
}

void DeliverPlaybackNotice(SoundNotice kind, SoundDeviceId id) {
    DeliverNotice(kind, id, SoundError::OutputLost);
}

constexpr std::size_t kErrorTextMax = 127;

}  // namespace

void SetWaveNoticeListener(WaveNoticeListener* newListener) {
    listener = newListener;
}

void ShowSoundError(SoundError code) {
    std::string_view text = SoundErrorText(code);
    ShowNotice(text.substr(0, kErrorTextMax));
}

int OpenNewWave() {
    SoundDeviceId id = kNoSoundDevice;
    if (SoundError e = OpenNewSound(id); e != SoundError::None) {
        ShowSoundError(e);
        return -1;
    }
    if (SoundError e = RecordSound(id, recordLimit, DeliverRecordingNotice);
        e != SoundError::None) {
        CloseSound(id);
        ShowSoundError(e);
        return -1;
    }
    return id;
}

int OpenWaveFile(const std::string& path) {
    SoundDeviceId id = kNoSoundDevice;
    if (SoundError e = OpenSoundFile(path, id); e != SoundError::None) {
        ShowSoundError(e);
        return -1;
    }
    return id;
}

int SaveWave(const std::string& path, int device) {
    if (SoundError e = SaveSound(device, path); e != SoundError::None) {
        ShowSoundError(e);
        return 0;
    }
    return 1;
}

int PlayWave(int device) {
    if (SoundError e = PlaySound(device, 0, DeliverPlaybackNotice); e != SoundError::None) {
        ShowSoundError(e);
        return 0;
    }
    return 1;
}

void StopWave(int device) {
    StopSound(device);
}

int CloseWave(int device) {
    if (device != -1) CloseSound(device);
    return -1;
}

void SetFullWaveVolume() {
    SetPlaybackLevel(1.0f);
}

}  // namespace tunelark
