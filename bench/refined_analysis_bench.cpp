// The refined analysis from the WAV file to the MIDI file on a 30 s recording,
// on one thread and on as many as it chooses; the counter share_of_real_time
// is the conversion's time over the sound's (the aim is 1/1000 or less on one
// thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "engine/measure/worker_pool.h"
#include "engine/refined/refined_analysis.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_notices.h"
#include "tests/support/wav_fixture.h"

namespace tunelark {
namespace {

constexpr int kSeconds = 30;

// Eighth notes over the default map's range at 11025 Hz.
std::string MelodyWav(const testing::ScratchFolder& dir) {
    std::vector<testing::Tone> tones;
    for (int note = 0; note < kSeconds * 8; ++note)
        tones.push_back({40 + note * 7 % 40, 1378});
    const std::string path = (dir / "in.wav").string();
    testing::WriteFileBytes(path, testing::WavBytes(testing::Melody(tones, 11025)));
    return path;
}

// arg: threads (0: as many as the work asks for)
void BM_RefinedConversion(benchmark::State& state) {
    ScopedScriptedNotices notices;
    testing::ScratchFolder dir;
    const std::string wav = MelodyWav(dir);
    const std::string midi = (dir / "out.mid").string();
    AnalysisSettings settings;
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
    state.SetLabel("30 s at 11025 Hz, notes 36..80");
}
BENCHMARK(BM_RefinedConversion)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tunelark
