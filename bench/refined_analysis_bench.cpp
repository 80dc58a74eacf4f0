// The refined analysis from the WAV file to the MIDI file on a 30 s recording
// at 11025 and 44100 Hz, with the program's start map and with the refined
// analysis's own, on one thread and on as many as it chooses; the counter
// share_of_real_time is the conversion's time over the sound's (the aim is
// 1/1000 or less on one thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/measure/worker_pool.h"
#include "engine/refined/refined_analysis.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_notices.h"
#include "tests/support/wav_fixture.h"

namespace tunelark {
namespace {

constexpr int kSeconds = 30;

// Eighth notes over the start map's range.
std::string MelodyWav(const testing::ScratchFolder& dir, std::uint32_t rate) {
    std::vector<testing::Tone> tones;
    for (int note = 0; note < kSeconds * 8; ++note)
        tones.push_back({40 + note * 7 % 40, rate / 8});
    const std::string path = (dir / "in.wav").string();
    testing::WriteFileBytes(path, testing::WavBytes(testing::Melody(tones, rate), rate));
    return path;
}

// args: threads (0: as many as the work asks for), sample rate, map (0: the
// program's start map, 1: the refined analysis's own)
void BM_RefinedConversion(benchmark::State& state) {
    ScopedScriptedNotices notices;
    testing::ScratchFolder dir;
    const auto rate = static_cast<std::uint32_t>(state.range(1));
    const std::string wav = MelodyWav(dir, rate);
    const std::string midi = (dir / "out.mid").string();
    AnalysisSettings settings;
    if (state.range(2) == 1) SetRefinedStartSettings(settings);
    EngineState engine;
    SetThreadCount(static_cast<int>(state.range(0)));
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (RunRefinedAnalysis(settings, engine, wav, midi) != 1) {
            state.SkipWithError("conversion failed");
        }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    SetThreadCount(0);
    state.counters["share_of_real_time"] =
        spent.count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) / kSeconds;
    state.SetLabel("30 s at " + std::to_string(rate) + " Hz, notes " +
                   std::to_string(settings.noteMin) + ".." + std::to_string(settings.noteMax));
}
BENCHMARK(BM_RefinedConversion)
    ->ArgNames({"threads", "rate", "map"})
    ->ArgsProduct({{1, 0}, {11025, 44100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tunelark
