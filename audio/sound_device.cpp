#include "audio/sound_device.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "audio/port_audio_streams.h"
#include "audio/rate_converter.h"
#include "audio/sound_file.h"

namespace tunelark {
namespace {

constexpr std::int64_t kReservedRecordMs = 30000;
constexpr int kMaxDeviceId = 32767;
constexpr long kWatchPeriodMs = 100;
// A running stream whose callback has not run for this long has lost its
// device (a sound server killed or frozen). A sound server may deliver input
// in blocks of up to 2 s, so less would end healthy recordings.
constexpr int kStalledTicks = 40;

enum class Operation { None, Recording, Playing };

struct Device {
    SoundDeviceId id = kNoSoundDevice;
    SoundFormat format;
    bool recordable = false;
    std::vector<std::int32_t> samples;  // capacity of the sound, interleaved
    std::atomic<std::size_t> frames{0};

    Operation operation = Operation::None;
    PaStream* stream = nullptr;
    SoundNoticeHandler pending;
    std::uint64_t lastProgress = 0;
    int stalledTicks = 0;

    // Shared with the sound callback.
    std::atomic<bool> cutOff{false};  // the stream is being shut down apart: touch nothing
    std::atomic<bool> reachedEnd{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> progress{0};
    sem_t* wake = nullptr;
    // The sound callback's own.
    InputRateConverter input;
    OutputRateConverter output;
    std::size_t recordTarget = 0;
    std::size_t written = 0;
    int outputChannels = 1;
};

std::atomic<float> playbackLevel{1.0f};

class Registry {
  public:
    static Registry& Get() {
        static Registry registry;
        return registry;
    }

    std::mutex lock;
    // Held, after lock, around every call into PortAudio. The watcher holds it
    // alone while it shuts down the stream of a hung sound server, which can
    // take a minute: meanwhile what needs no PortAudio (lengths, saves) goes on.
    std::mutex soundLibrary;
    std::map<SoundDeviceId, std::unique_ptr<Device>> devices;
    sem_t wake;

    Device* Find(SoundDeviceId id) {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second.get();
    }

    SoundError Add(std::unique_ptr<Device> device, SoundDeviceId& id);
    void Remove(SoundDeviceId id);

  private:
    Registry() {
        sem_init(&wake, 0, 0);
        watcher_ = std::thread([this] { Watch(); });
    }
    ~Registry();
    void Watch();
    PaStream* Check(Device& d);

    SoundDeviceId nextId_ = 1;
    bool quit_ = false;
    std::thread watcher_;
};

// Ends the running operation of a device: the stream stops and closes, and the
// pending notice goes out with the given kind, or Success when the operation
// had already reached its end.
void EndOperation(Device& d, SoundNotice kind) {
    if (d.stream != nullptr) {
        if (!d.finished.load()) {
            // A recording keeps what the hardware still holds; a playback is cut at once.
            if (d.operation == Operation::Recording) {
                Pa_StopStream(d.stream);
            } else {
                Pa_AbortStream(d.stream);
            }
        }
        Pa_CloseStream(d.stream);
        d.stream = nullptr;
    }
    if (d.reachedEnd.load()) kind = SoundNotice::Success;
    d.operation = Operation::None;
    if (d.pending) {
        PostSoundNotice(d.pending, kind, d.id);
        d.pending = nullptr;
    }
}

SoundError Registry::Add(std::unique_ptr<Device> device, SoundDeviceId& id) {
    for (int tries = 0; tries < kMaxDeviceId; ++tries) {
        SoundDeviceId candidate = nextId_;
        nextId_ = nextId_ == kMaxDeviceId ? 1 : nextId_ + 1;
        if (devices.count(candidate) != 0) continue;
        device->id = candidate;
        device->wake = &wake;
        devices.emplace(candidate, std::move(device));
        id = candidate;
        return SoundError::None;
    }
    return SoundError::TooManyDevices;
}

void Registry::Remove(SoundDeviceId id) {
    devices.erase(id);
    if (devices.empty()) StopPortAudio();
}

Registry::~Registry() {
    {
        std::lock_guard<std::mutex> guard(lock);
        std::lock_guard<std::mutex> library(soundLibrary);
        quit_ = true;
        for (auto& [id, d] : devices) {
            d->pending = nullptr;
            EndOperation(*d, SoundNotice::Aborted);
        }
        devices.clear();
        StopPortAudio();
    }
    sem_post(&wake);
    watcher_.join();
    sem_destroy(&wake);
}

// Ends an operation whose stream finished or stalled. A stalled stream is
// returned, cut off from the device, for the caller to shut down.
PaStream* Registry::Check(Device& d) {
    if (d.stream == nullptr) return nullptr;
    if (d.finished.load()) {
        EndOperation(d, d.reachedEnd.load() ? SoundNotice::Success : SoundNotice::Failure);
        return nullptr;
    }
    if (d.reachedEnd.load()) return nullptr;  // the last buffers are still playing
    std::uint64_t progress = d.progress.load();
    if (progress != d.lastProgress) {
        d.lastProgress = progress;
        d.stalledTicks = 0;
        return nullptr;
    }
    if (++d.stalledTicks < kStalledTicks) return nullptr;
    // A hung server can keep a stop waiting for a minute: the operation ends
    // now, with what it recorded, and its stream is shut down apart.
    PaStream* stalled = d.stream;
    d.cutOff.store(true);
    d.stream = nullptr;
    EndOperation(d, SoundNotice::Failure);
    return stalled;
}

void Registry::Watch() {
    for (;;) {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += kWatchPeriodMs * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        while (sem_clockwait(&wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
        std::unique_lock<std::mutex> guard(lock);
        if (quit_) return;
        std::lock_guard<std::mutex> library(soundLibrary);
        std::vector<PaStream*> stalled;
        for (auto& [id, d] : devices) {
            if (PaStream* s = Check(*d)) stalled.push_back(s);
        }
        guard.unlock();
        for (PaStream* s : stalled) {
            Pa_AbortStream(s);
            Pa_CloseStream(s);
        }
    }
}

void StreamFinished(void* user) {
    auto& d = *static_cast<Device*>(user);
    d.finished.store(true);
    sem_post(d.wake);
}

// Input samples to the 8-bit samples of a new sound, kept full scale in the top bits.
std::int32_t ToEightBit(std::int32_t v) {
    std::int64_t q = (static_cast<std::int64_t>(v) + (1 << 23)) >> 24;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(q, -128, 127) << 24);
}

int RecordCallback(const void* input, void*, unsigned long count, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
    auto& d = *static_cast<Device*>(user);
    if (d.cutOff.load()) return paAbort;
    std::int32_t* out = d.samples.data() + d.written;
    std::size_t n = d.input.Convert(static_cast<const std::int16_t*>(input), count, out,
                                    d.recordTarget - d.written);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ToEightBit(out[i]);
    d.written += n;
    d.frames.store(d.written);
    d.progress.fetch_add(1, std::memory_order_relaxed);
    if (d.written < d.recordTarget) return paContinue;
    d.reachedEnd.store(true);
    return paComplete;
}

int PlayCallback(const void*, void* output, unsigned long count, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* user) {
    auto& d = *static_cast<Device*>(user);
    auto* out = static_cast<std::int32_t*>(output);
    if (d.cutOff.load()) {
        std::fill(out, out + count * d.outputChannels, 0);
        return paAbort;
    }
    std::size_t frames = d.frames.load();
    std::size_t done = d.output.Render(d.samples.data(), frames, out, count, playbackLevel.load());
    std::fill(out + done * d.outputChannels, out + count * d.outputChannels, 0);
    d.progress.fetch_add(1, std::memory_order_relaxed);
    if (!d.output.Ended(frames)) return paContinue;
    d.reachedEnd.store(true);
    return paComplete;
}

void ResetFlags(Device& d) {
    d.cutOff.store(false);
    d.reachedEnd.store(false);
    d.finished.store(false);
    d.lastProgress = d.progress.load();
    d.stalledTicks = 0;
}

SoundError StartStream(Device& d, const OpenedStream& opened, Operation operation,
                       SoundNoticeHandler notify) {
    d.stream = opened.stream;
    d.operation = operation;
    if (Pa_StartStream(d.stream) != paNoError) {
        Pa_CloseStream(d.stream);
        d.stream = nullptr;
        d.operation = Operation::None;
        return operation == Operation::Recording ? SoundError::InputFailed
                                                 : SoundError::OutputFailed;
    }
    d.pending = std::move(notify);
    return SoundError::None;
}

SoundError Record(Device& d, std::int64_t toMs, SoundNoticeHandler notify) {
    std::size_t target =
        static_cast<std::size_t>(std::max<std::int64_t>(toMs, 0) * d.format.sampleRate / 1000);
    if (d.samples.size() < target) {
        try {
            d.samples.resize(target);
        } catch (const std::bad_alloc&) {
            return SoundError::OutOfMemory;
        }
    }
    if (SoundError e = StartPortAudio(); e != SoundError::None) return e;
    ResetFlags(d);
    d.frames.store(0);
    d.written = 0;
    d.recordTarget = target;
    OpenedStream opened;
    StreamRequest request{d.format.sampleRate, 1, RecordCallback, StreamFinished, &d};
    if (SoundError e = OpenInputStream(request, opened); e != SoundError::None) return e;
    if (!d.input.Prepare(opened.rate, d.format.sampleRate)) {
        Pa_CloseStream(opened.stream);
        return SoundError::InputFailed;
    }
    return StartStream(d, opened, Operation::Recording, std::move(notify));
}

SoundError Play(Device& d, std::int64_t fromMs, SoundNoticeHandler notify) {
    std::size_t frames = d.frames.load();
    std::int64_t start = std::max<std::int64_t>(fromMs, 0) * d.format.sampleRate / 1000;
    if (static_cast<std::size_t>(start) > frames) return SoundError::PositionPastEnd;
    if (SoundError e = StartPortAudio(); e != SoundError::None) return e;
    ResetFlags(d);
    OpenedStream opened;
    StreamRequest request{d.format.sampleRate, d.format.channels, PlayCallback, StreamFinished, &d};
    if (SoundError e = OpenOutputStream(request, opened); e != SoundError::None) return e;
    d.output = OutputRateConverter(d.format.sampleRate, opened.rate, d.format.channels,
                                   opened.channels, static_cast<std::size_t>(start));
    d.outputChannels = opened.channels;
    return StartStream(d, opened, Operation::Playing, std::move(notify));
}

// Leaves PortAudio stopped when no device needs it, so the next start sees the
// devices as they are then.
void ReleasePortAudioIfIdle(Registry& r) {
    if (r.devices.empty()) StopPortAudio();
}

}  // namespace

SoundError OpenNewSound(SoundDeviceId& id) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    std::lock_guard<std::mutex> library(r.soundLibrary);
    if (SoundError e = StartPortAudio(); e != SoundError::None) return e;
    if (Pa_GetDefaultInputDevice() == paNoDevice) {
        ReleasePortAudioIfIdle(r);
        return SoundError::NoInputDevice;
    }
    auto d = std::make_unique<Device>();
    d->format = NewSoundFormat();
    d->recordable = true;
    try {
        d->samples.resize(
            static_cast<std::size_t>(kReservedRecordMs * d->format.sampleRate / 1000));
    } catch (const std::bad_alloc&) {
        ReleasePortAudioIfIdle(r);
        return SoundError::OutOfMemory;
    }
    SoundError e = r.Add(std::move(d), id);
    if (e != SoundError::None) ReleasePortAudioIfIdle(r);
    return e;
}

SoundError OpenSoundFile(const std::string& path, SoundDeviceId& id) {
    LoadedSound loaded;
    if (SoundError e = LoadSoundFile(path, loaded); e != SoundError::None) return e;
    auto d = std::make_unique<Device>();
    d->format = loaded.format;
    d->samples = std::move(loaded.samples);
    d->frames.store(loaded.frames);
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.Add(std::move(d), id);
}

SoundError RecordSound(SoundDeviceId id, std::int64_t toMs, SoundNoticeHandler notify) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    std::lock_guard<std::mutex> library(r.soundLibrary);
    Device* d = r.Find(id);
    if (d == nullptr) return SoundError::NoSuchDevice;
    if (!d->recordable) return SoundError::NotRecordable;
    EndOperation(*d, SoundNotice::Superseded);
    return Record(*d, toMs, std::move(notify));
}

SoundError PlaySound(SoundDeviceId id, std::int64_t fromMs, SoundNoticeHandler notify) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    std::lock_guard<std::mutex> library(r.soundLibrary);
    Device* d = r.Find(id);
    if (d == nullptr) return SoundError::NoSuchDevice;
    EndOperation(*d, SoundNotice::Superseded);
    return Play(*d, fromMs, std::move(notify));
}

SoundError StopSound(SoundDeviceId id) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    Device* d = r.Find(id);
    if (d == nullptr) return SoundError::NoSuchDevice;
    // An operation that has ended needs no PortAudio, so it does not wait for
    // a hung server's stream to be shut down.
    std::unique_lock<std::mutex> library(r.soundLibrary, std::defer_lock);
    if (d->stream != nullptr) library.lock();
    EndOperation(*d, SoundNotice::Aborted);
    return SoundError::None;
}

SoundError CloseSound(SoundDeviceId id) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    std::lock_guard<std::mutex> library(r.soundLibrary);
    Device* d = r.Find(id);
    if (d == nullptr) return SoundError::NoSuchDevice;
    EndOperation(*d, SoundNotice::Aborted);
    r.Remove(id);
    return SoundError::None;
}

SoundError SaveSound(SoundDeviceId id, const std::string& path) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    Device* d = r.Find(id);
    if (d == nullptr) return SoundError::NoSuchDevice;
    // During a recording the frames counted so far are written and no longer change.
    return SaveSoundFile(path, d->format, d->samples.data(), d->frames.load());
}

void SetPlaybackLevel(float level) {
    playbackLevel.store(std::clamp(level, 0.0f, 1.0f));
}

std::int64_t SoundLengthMs(SoundDeviceId id) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    Device* d = r.Find(id);
    if (d == nullptr) return -1;
    return static_cast<std::int64_t>(d->frames.load()) * 1000 / d->format.sampleRate;
}

int OpenSoundDeviceCount() {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<int>(r.devices.size());
}

}  // namespace tunelark
