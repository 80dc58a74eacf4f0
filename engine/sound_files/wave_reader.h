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
#include "platform/mapped_file.h"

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
    BulkVector<std::uint8_t> samples;  // the whole "data" chunk, read into memory
    std::uint32_t dataSize = 0;        // bytes of sound
    // The "data" chunk mapped from the file instead (samples stays empty);
    // a copy of the record shares the mapping.
    std::shared_ptr<const MappedFileRange> mapped;

    // The bytes of sound, from whichever holds them, and how many it holds.
    const std::uint8_t* SampleBytes() const { return mapped ? mapped->data() : samples.data(); }
    std::uint64_t BytesHeld() const { return mapped ? mapped->size() : samples.size(); }
};

// True unless the file the sound is mapped from became shorter while it was
// read; then false after the notice that nothing can be made of it.
bool WaveStayedWhole(const WaveData& wave);

// The loaded wave, or nullptr after a notice has told the user why.
std::unique_ptr<WaveData> LoadWave(const std::string& path);
// Same, from bytes already in memory (fileName is set to name).
std::unique_ptr<WaveData> LoadWaveFromMemory(const std::uint8_t* bytes, std::size_t size,
                                             const std::string& name);
void FreeWave(std::unique_ptr<WaveData>& wave);

// How the converter reads: a "data" chunk of unknown length (0, 0xFFFFFFFF or
// more than the bytes hold, as programs writing to a pipe leave it) taken to
// the end of the bytes; the chunk search asking stopRequested now and then;
// the "data" chunk of a file mapped rather than read, where the system can,
// when it holds at least mapFrom bytes (a smaller one is read).
struct WaveReading {
    bool dataToTheEnd = false;
    std::function<bool()> stopRequested;  // empty: never stops
    bool mapData = false;
    std::uint64_t mapFrom = 0;
};

struct WaveLoad {
    std::unique_ptr<WaveData> wave;  // nullptr: not loaded
    bool stopped = false;            // stopRequested said stop; no notice was shown
};

WaveLoad LoadWaveFile(const std::string& path, const WaveReading& reading);
WaveLoad LoadWaveBytes(const std::uint8_t* bytes, std::size_t size, const std::string& name,
                       const WaveReading& reading);

}  // namespace tunelark
