#include "engine/sound_files/any_format_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/allocation.h"
#include "platform/notices.h"

namespace tunelark::cli {
namespace {

// The wave's size is counted in 32 bits.
constexpr std::uint64_t kMostSamples = std::numeric_limits<std::uint32_t>::max();
// About 4 MB of floats a block, whatever the channel count.
constexpr sf_count_t kBlockSamples = sf_count_t{1} << 20;

class SoundFile {
  public:
    explicit SoundFile(const std::string& path) : file_(sf_open(path.c_str(), SFM_READ, &info_)) {}
    ~SoundFile() {
        if (file_) sf_close(file_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    SNDFILE* get() const { return file_; }
    const SF_INFO& info() const { return info_; }

  private:
    SF_INFO info_{};
    SNDFILE* file_;
};

std::unique_ptr<WaveData> NewWave(const std::string& path, int rate) {
    auto wave = std::make_unique<WaveData>();
    wave->fileName = path;
    PcmWaveFormat& f = wave->format;
    f.wFormatTag = 1;
    f.nChannels = 1;
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(rate);
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    return wave;
}

void RefuseTooLong(int rate) {
    const double hours = static_cast<double>(kMostSamples) / rate / 3600;
    ShowNotice("The sound is too long for the analysis: it takes at most " +
               std::to_string(kMostSamples) + " samples, about " +
               std::to_string(static_cast<long long>(hours)) + " hours at " + std::to_string(rate) +
               " Hz");
}

// Reads every frame into the wave's samples; false after a notice.
bool ReadFrames(SoundFile& file, WaveData& wave) {
    const SF_INFO& info = file.info();
    const int channels = info.channels;
    // The frame count is only a forecast (a stream may not know it), so the
    // samples grow past it when the file holds more.
    const std::uint64_t forecast = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    if (forecast <= kMostSamples &&
        !TryResize(wave.samples, static_cast<std::size_t>(forecast), AllocationSite::WaveSamples)) {
        ShowNotice("Can't allocate memory");
        return false;
    }
    std::vector<float> block(static_cast<std::size_t>(
        std::max<sf_count_t>(kBlockSamples / channels * channels, channels)));
    const sf_count_t blockFrames = static_cast<sf_count_t>(block.size()) / channels;
    std::uint64_t done = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), blockFrames);
        if (got <= 0) break;
        if (done + static_cast<std::uint64_t>(got) > kMostSamples) {
            RefuseTooLong(info.samplerate);
            return false;
        }
        if (done + static_cast<std::uint64_t>(got) > wave.samples.size()) {
            try {
                wave.samples.resize(done + static_cast<std::uint64_t>(got));
            } catch (const std::exception&) {
                ShowNotice("Can't allocate memory");
                return false;
            }
        }
        for (sf_count_t i = 0; i < got; ++i) {
            wave.samples[done + static_cast<std::uint64_t>(i)] =
                EightBitSample(ChannelMean(block.data() + i * channels, channels));
        }
        done += static_cast<std::uint64_t>(got);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        ShowNotice(std::string("Error reading the sound file: ") + sf_strerror(file.get()));
        return false;
    }
    wave.samples.resize(done);
    wave.dataSize = static_cast<std::uint32_t>(done);
    return true;
}

}  // namespace

std::uint8_t EightBitSample(double mean) {
    const double value = std::floor(mean * 128 + 0.5) + 128;
    if (std::isnan(value)) return 128;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

double ChannelMean(const float* frame, int channels) {
    double sum = 0;
    for (int c = 0; c < channels; ++c)
        sum += frame[c];
    return sum / channels;
}

std::unique_ptr<WaveData> ReadAnyFormat(const std::string& path) {
    SoundFile file(path);
    if (!file.get()) {
        ShowNotice(std::string("Cannot read this sound file: ") + sf_strerror(nullptr));
        return nullptr;
    }
    const SF_INFO& info = file.info();
    if (info.channels < 1 || info.samplerate < 1) {
        ShowNotice("Cannot read this sound file: it has no channel or no sample rate");
        return nullptr;
    }
    if (info.frames > 0 && static_cast<std::uint64_t>(info.frames) > kMostSamples &&
        info.frames != SF_COUNT_MAX) {
        RefuseTooLong(info.samplerate);
        return nullptr;
    }
    std::unique_ptr<WaveData> wave = NewWave(path, info.samplerate);
    if (!ReadFrames(file, *wave)) return nullptr;
    return wave;
}

}  // namespace tunelark::cli
