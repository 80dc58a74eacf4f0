// What the sound tests share: notices queued and run on the test thread, WAV
// bytes written and read by hand (independently of libsndfile), and the sound
// servers the tests need.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/wave_device.h"
#include "engine/measure/bulk_storage.h"

namespace tunelark::test {

using Clock = std::chrono::steady_clock;

struct ReceivedNotice {
    WaveNotice kind;
    int device;
    Clock::time_point when;
};

// Installs a notice poster that queues the tasks and the panel-side listener;
// the test thread runs the queued tasks with Pump, as the window program's
// event loop would.
class QueuedNotices : public WaveNoticeListener {
  public:
    QueuedNotices();
    ~QueuedNotices() override;

    void Pump();
    // Pumps until done() holds or the time runs out; true when done() held.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void PumpFor(std::chrono::milliseconds time);

    void OnWaveNotice(WaveNotice kind, int deviceId) override;
    std::vector<ReceivedNotice> received;

  private:
    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
};

struct WaveHeader {
    int formatTag = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<std::uint8_t> data;
};

// A canonical PCM WAV file of the given samples (bytes as they are stored).
std::vector<std::uint8_t> WaveBytes(int sampleRate, int channels, int bitsPerSample,
                                    const std::vector<std::uint8_t>& data);
// An 8-bit mono sine of the given length.
std::vector<std::uint8_t> SineBytes8(int sampleRate, double hz, double seconds);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path);
// The "fmt " and "data" chunks of a WAV file, or nothing when it is not one.
std::optional<WaveHeader> ReadWaveHeader(const std::string& path);
// Crossings of the middle value of 8-bit unsigned samples, per second: the
// median over quarter seconds, so that a stretch a loaded machine dropped or
// left silent does not count. Twice the pitch of a steady tone.
double MidCrossingRate(const BulkVector<std::uint8_t>& data, int sampleRate);

// A fresh temporary folder, removed with its contents.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> Names() const;

  private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// True when the test set-up started a sound server, or this machine has a
// sound input of its own.
bool SoundAvailable();

}  // namespace tunelark::test

#define SKIP_WITHOUT_SOUND()                                                       \
    do {                                                                           \
        if (!::tunelark::test::SoundAvailable()) GTEST_SKIP() << "no sound input"; \
    } while (0)
