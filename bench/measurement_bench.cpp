// The whole measuring of a conversion (tables, pass 1, pass 2) on sounds of
// 30 s and 10 min at 44.1 kHz with the default map, the fast way and the
// straightforward way; and the table build on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/measure/basis_values.h"
#include "engine/measure/fast_measurement.h"
#include "engine/measure/measurement.h"
#include "engine/settings.h"
#include "engine/sound_files/wave_reader.h"

namespace tunelark {
namespace {

std::unique_ptr<WaveData> MakeWave(int seconds) {
    auto wave = std::make_unique<WaveData>();
    // Tag 1 is PCM. The fields must agree: one channel of 8 bits makes a block of 1 byte, and
    // 44100 blocks a second make 44100 bytes.
    wave->format.wFormatTag = 1;
    wave->format.nChannels = 1;
    wave->format.nSamplesPerSec = 44100;
    wave->format.nAvgBytesPerSec = 44100;
    wave->format.nBlockAlign = 1;
    wave->format.wBitsPerSample = 8;
    wave->samples.resize(static_cast<std::size_t>(seconds) * 44100);
    // The fixed seed gives the same noise in every run, so times can be compared between runs.
    std::mt19937 random(5);
    for (std::size_t k = 0; k < wave->samples.size(); ++k) {
        const double tone = 60 * std::sin(k * 2 * M_PI * 440 / 44100) +
                            30 * std::sin(k * 2 * M_PI * 659.25 / 44100);
        // The tones reach at most 90 and the noise 10 to either side of 128, so values stay within
        // 28 to 228 and fit a byte without clipping. The sum is already a double when 10 is taken
        // off, so the unsigned remainder cannot wrap below zero.
        wave->samples[k] = static_cast<std::uint8_t>(128 + tone + (random() % 21) - 10);
    }
    wave->dataSize = static_cast<std::uint32_t>(wave->samples.size());
    return wave;
}

// The first call builds both sounds, whichever is asked for, and later calls share them. Callers
// fetch the wave before their timed loop, so this cost stays out of the results. A length other
// than 30 gets the 10-minute sound.
const WaveData& WaveOf(int seconds) {
    static auto shortWave = MakeWave(30);
    static auto longWave = MakeWave(600);
    return seconds == 30 ? *shortWave : *longWave;
}

// args: seconds of sound, 1 for the fast way, 0 for the straightforward one
void BM_Measurement(benchmark::State& state) {
    const WaveData& wave = WaveOf(static_cast<int>(state.range(0)));
    SetMeasurementMode(state.range(1) ? MeasurementMode::Fast : MeasurementMode::Reference);
    AnalysisSettings settings;
    float sum = 0;
    for (auto _ : state) {
        AnalysisData data;
        // Each iteration starts from empty data, so tables from the one before are not reused. The
        // copy of the wave, 26460000 bytes for 10 minutes, is part of the measured time in both
        // modes.
        data.currentWave = std::make_unique<WaveData>(wave);
        AcceptWaveForAnalysis(data, *data.currentWave, settings);
        BuildBasisTables(data);
        const ReferenceResult reference = FindReferenceLevel(data, settings);
        // Adding up the magnitudes gives the scan a result that is used after the loop, so the
        // compiler cannot drop the work.
        ScanWindows(data, settings, 2, [&](int, std::uint64_t, float m) {
            sum += m;
            return true;
        });
        benchmark::DoNotOptimize(reference.referenceLevel);
        ReleaseAnalysisData(data);
    }
    benchmark::DoNotOptimize(sum);
    // The mode outlasts this function, so the fast way is put back for the benchmarks that follow.
    SetMeasurementMode(MeasurementMode::Fast);
}
BENCHMARK(BM_Measurement)
    ->ArgsProduct({{30, 600}, {1, 0}})
    ->ArgNames({"seconds", "fast"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The tables of the default map at 44.1 kHz: args: threads
void BM_Tables(benchmark::State& state) {
    AnalysisSettings settings;
    AnalysisData data;
    data.currentWave = std::make_unique<WaveData>(WaveOf(30));
    AcceptWaveForAnalysis(data, *data.currentWave, settings);
    const int rows = settings.noteMax - settings.noteMin + 1;
    // BuildBasisTables is not called here, so the tables are sized by hand before FillTables
    // writes to them. There is room for windowLength + 1 entries a row, while the rows compared
    // below start windowLength apart.
    const std::size_t entries = rows * static_cast<std::size_t>(data.windowLength + 1);
    data.cosineTable.TryResize(entries, AllocationSite::BasisTable);
    data.sineTable.TryResize(entries, AllocationSite::BasisTable);
    data.tableFirstNote = settings.noteMin;
    // The count is set around Create alone and is back at 0 before the loop, so the argument acts
    // only through what Create takes from it.
    SetThreadCount(static_cast<int>(state.range(0)));
    auto fast = FastMeasurement::Create(data, settings.noteMin, settings.noteMax);
    SetThreadCount(0);
    for (auto _ : state) {
        fast->FillTables(data);
        benchmark::DoNotOptimize(data.cosineTable.data());
    }
    // The tables measured are the library's values, entry for entry.
    const std::size_t length = static_cast<std::size_t>(data.windowLength);
    // The check comes after the loop and is not timed. It needs the tables as the last iteration
    // left them.
    std::vector<float> cosines(length), sines(length);
    for (int row = 0; row < rows; ++row) {
        const float step = AngularStep(settings.noteMin + row, data.sampleRate);
        FillBasisRowWithLibrary(step, 0, data.windowLength, cosines.data(), sines.data());
        // memcmp compares bits, which is stricter than ==: even 0 and -0 would count as different.
        if (std::memcmp(cosines.data(), data.cosineTable.data() + row * length,
                        length * sizeof(float)) != 0 ||
            std::memcmp(sines.data(), data.sineTable.data() + row * length,
                        length * sizeof(float)) != 0) {
            state.SkipWithError("a table entry differs from the library's value");
            return;
        }
    }
}
// The same rows on one thread, the library's cos and sin for every entry:
// what FillBasisRow saves.
void BM_TablesWithLibrary(benchmark::State& state) {
    AnalysisSettings settings;
    const int rows = settings.noteMax - settings.noteMin + 1;
    // Samples in one beat, rounded down: at tempo 240 this is 11025. The rows lie end to end at
    // this distance.
    const int length = 44100 * 60 / settings.tempo;
    std::vector<float> cosines(static_cast<std::size_t>(rows) * length), sines(cosines.size());
    for (auto _ : state) {
        for (int row = 0; row < rows; ++row) {
            FillBasisRowWithLibrary(AngularStep(settings.noteMin + row, 44100), 0, length,
                                    cosines.data() + row * length, sines.data() + row * length);
        }
        benchmark::DoNotOptimize(cosines.data());
    }
}
BENCHMARK(BM_TablesWithLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wall time is reported because the benchmark library's default CPU time covers the calling thread
// only and would miss work done on other threads.
BENCHMARK(BM_Tables)
    ->Arg(1)
    ->Arg(3)
    ->Arg(15)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tunelark
