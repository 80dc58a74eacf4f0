// The WAV reader of the analysis: a RIFF "WAVE" file with PCM data, its format
// block and the whole "data" chunk in memory. Every failure is shown with the
// notice box, one message per failed load, naming the step that failed, and
// explained after it (file, step, the system's reason) for the converter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/measure/bulk_storage.h"

namespace tunelark {

struct PcmWaveFormat {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
};

struct WaveData {
    std::string fileName;
    PcmWaveFormat format;              // what a "fmt " chunk shorter than 16 bytes lacks stays 0
    BulkVector<std::uint8_t> samples;  // the whole "data" chunk
    std::uint32_t dataSize = 0;        // bytes in samples
};

// The loaded wave, or nullptr after a notice has told the user why.
std::unique_ptr<WaveData> LoadWave(const std::string& path);
// Same, from bytes already in memory (fileName is set to name).
std::unique_ptr<WaveData> LoadWaveFromMemory(const std::uint8_t* bytes, std::size_t size,
                                             const std::string& name);
void FreeWave(std::unique_ptr<WaveData>& wave);

// How the converter reads: a "data" chunk of unknown length (0, 0xFFFFFFFF or
// more than the bytes hold, as programs writing to a pipe leave it) taken to
// the end of the bytes; the chunk search asking stopRequested now and then.
struct WaveReading {
    bool dataToTheEnd = false;
    std::function<bool()> stopRequested;  // empty: never stops
};

struct WaveLoad {
    std::unique_ptr<WaveData> wave;  // nullptr: not loaded
    bool stopped = false;            // stopRequested said stop; no notice was shown
};

WaveLoad LoadWaveFile(const std::string& path, const WaveReading& reading);
WaveLoad LoadWaveBytes(const std::uint8_t* bytes, std::size_t size, const std::string& name,
                       const WaveReading& reading);

}  // namespace tunelark
