// The whole conversion of a recording, from the WAV file to the MIDI file, and
// the MIDI writer alone on large track buffers.
#include <benchmark/benchmark.h>

#include "engine/analysis_run.h"
#include "engine/midi/midi_writer.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_notices.h"
#include "tests/support/wav_fixture.h"

namespace tunelark {
namespace {

// A melody of tones a beat long over the given seconds at 11025 Hz.
std::string MelodyWav(const testing::ScratchFolder& dir, int seconds) {
    std::vector<testing::Tone> tones;
    // Four tones a second, so 30 seconds give 120. The first value steps by 7 modulo 40: beats 0,
    // 1 and 6 give 40, 47 and 42. As 7 and 40 share no factor, 40 beats visit each value from 40
    // to 79 once.
    for (int beat = 0; beat < seconds * 4; ++beat)
        tones.push_back({40 + beat * 7 % 40, 2756});
    const std::string path = (dir / "in.wav").string();
    testing::WriteFileBytes(path, testing::WavBytes(testing::Melody(tones, 11025)));
    return path;
}

void BM_ConvertRecording(benchmark::State& state) {
    ScopedScriptedNotices notices;
    testing::ScratchFolder dir;
    // The WAV file is written before the loop, so making the melody is not timed.
    const std::string wav = MelodyWav(dir, static_cast<int>(state.range(0)));
    const std::string midi = (dir / "out.mid").string();
    AnalysisSettings settings;
    EngineState engine;
    for (auto _ : state) {
        if (RunAnalysis(settings, engine, wav, midi) != 1) state.SkipWithError("conversion failed");
    }
    state.SetLabel(std::to_string(state.range(0)) + " s at 11025 Hz, notes 36..80");
}
BENCHMARK(BM_ConvertRecording)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_WriteMidiFile(benchmark::State& state) {
    ScopedScriptedNotices notices;
    testing::ScratchFolder dir;
    const std::string midi = (dir / "out.mid").string();
    AnalysisSettings settings;
    std::array<std::int16_t, kChannelCount> used{};
    used.fill(1);
    const auto events = static_cast<std::uint32_t>(state.range(0));
    TrackBuffers tracks;
    for (auto _ : state) {
        // Refilling the buffers is left out of the time, which covers WriteMidiFile alone.
        state.PauseTiming();
        ResetTrackBuffers(tracks);
        const std::uint8_t data[] = {60, 100};
        for (int ch = 0; ch < kChannelCount; ++ch) {
            for (std::uint32_t i = 0; i < events; ++i) {
                AppendTrackEvent(480, 0x90, ch, data, 2, tracks);
            }
        }
        state.ResumeTiming();
        WriteMidiFile(midi, tracks, used, settings);
    }
    // Five bytes an event: 480 takes two as a MIDI variable-length number (83 60), the status one
    // and the data two. File and track headers are not counted.
    state.SetBytesProcessed(state.iterations() * kChannelCount * events * 5);
}
BENCHMARK(BM_WriteMidiFile)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_AppendTrackEvent(benchmark::State& state) {
    TrackBuffers tracks;
    ResetTrackBuffers(tracks);
    const std::uint8_t data[] = {60, 100};
    for (auto _ : state) {
        // Starting over past 1048576 keeps the buffer from growing with the iteration count. The
        // reset is timed, but at five bytes an event it comes only about once in 200000 appends.
        if (tracks[0].length > (1u << 20)) ResetTrackBuffers(tracks);
        benchmark::DoNotOptimize(AppendTrackEvent(480, 0x90, 0, data, 2, tracks));
    }
}
BENCHMARK(BM_AppendTrackEvent);

}  // namespace
}  // namespace tunelark
