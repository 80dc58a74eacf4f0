/*
 * Starts and stops PortAudio behind one flag and opens callback streams on the default devices.
 * Both open functions look up the device, build its parameters and hand them to OpenAtSomeRate,
 * which calls TryOpen for the sound's rate and, if that fails, for the device's. The stream comes
 * back opened but not started, with the rate and channels it got, so the caller can set up
 * conversion before the callback runs. StartPortAudio has to succeed before either is called.
 */
#include "audio/port_audio_streams.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <cmath>

namespace tunelark {
namespace {

// Pa_Initialize counts its calls and wants a Pa_Terminate for each; this flag keeps the count at
// one or zero.
bool running = false;

// ALSA and JACK print a line for every device they probe and cannot open.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
void SilentJack(const char*) {}

void QuietLibraries() {
    snd_lib_error_set_handler(SilentAlsa);
    jack_set_error_function(SilentJack);
    jack_set_info_function(SilentJack);
}

PaError TryOpen(const StreamRequest& r, const PaStreamParameters* in, const PaStreamParameters* out,
                int rate, OpenedStream& opened) {
    PaError e = Pa_IsFormatSupported(in, out, rate);
    if (e != paFormatIsSupported) return e;
    e = Pa_OpenStream(&opened.stream, in, out, rate, paFramesPerBufferUnspecified, paNoFlag,
                      r.callback, r.user);
    if (e != paNoError) {
        opened.stream = nullptr;
        return e;
    }
    // PortAudio accepts this callback only while the stream is stopped, so it is set here, before
    // the caller starts it.
    if (r.finished != nullptr) Pa_SetStreamFinishedCallback(opened.stream, r.finished);
    opened.rate = rate;
    return paNoError;
}

// The sound's own rate first, then the rate the device prefers (the layer then
// converts).
PaError OpenAtSomeRate(const StreamRequest& r, const PaStreamParameters* in,
                       const PaStreamParameters* out, double deviceRate, OpenedStream& opened) {
    PaError e = TryOpen(r, in, out, r.rate, opened);
    int fallback = static_cast<int>(std::lround(deviceRate));
    if (e != paNoError && fallback > 0 && fallback != r.rate)
        e = TryOpen(r, in, out, fallback, opened);
    return e;
}

}  // namespace

SoundError StartPortAudio() {
    if (running) return SoundError::None;
    // Before Pa_Initialize, since that call probes the devices and sets off the messages.
    QuietLibraries();
    if (Pa_Initialize() != paNoError) return SoundError::SoundSystemUnavailable;
    running = true;
    return SoundError::None;
}

void StopPortAudio() {
    if (!running) return;
    Pa_Terminate();
    running = false;
}

SoundError OpenInputStream(const StreamRequest& request, OpenedStream& out) {
    PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxInputChannels < 1) return SoundError::NoInputDevice;
    PaStreamParameters params{device, 1, paInt16, info->defaultHighInputLatency, nullptr};
    out.channels = 1;
    PaError e = OpenAtSomeRate(request, &params, nullptr, info->defaultSampleRate, out);
    return e == paNoError ? SoundError::None : SoundError::InputFailed;
}

SoundError OpenOutputStream(const StreamRequest& request, OpenedStream& out) {
    PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxOutputChannels < 1) return SoundError::NoOutputDevice;
    // With 6 channels wanted, a device with 8 gets 6, one with 4 gets 2 and a mono one gets 1.
    int channels = request.channels <= info->maxOutputChannels
                       ? request.channels
                       : std::min(2, info->maxOutputChannels);
    PaStreamParameters params{device, channels, paInt32, info->defaultHighOutputLatency, nullptr};
    out.channels = channels;
    PaError e = OpenAtSomeRate(request, nullptr, &params, info->defaultSampleRate, out);
    return e == paNoError ? SoundError::None : SoundError::OutputFailed;
}

}  // namespace tunelark
