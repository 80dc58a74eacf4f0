#include "engine/analysis_run.h"

#include "engine/midi/midi_writer.h"
#include "engine/sound_files/wave_reader.h"
#include "platform/notices.h"

namespace tunelark {
namespace {

bool UsableTimeBase(int timeBase) {
    return timeBase == 0 || (timeBase >= 48 && timeBase <= 768 && timeBase % 24 == 0);
}

// Loads and accepts the wave and builds the tables; false after the notice.
bool PrepareWave(const AnalysisSettings& settings, AnalysisData& analysis,
                 const WaveSource& loadWave) {
    if (!LoadWaveForAnalysis(settings, analysis, loadWave)) return false;
    // A sound shorter than one window has nothing to measure: its tables would
    // cost time and memory (hundreds of MB at slow tempos) for nothing.
    if (analysis.currentWave->dataSize >= static_cast<std::uint32_t>(analysis.windowLength)) {
        BuildBasisTables(analysis);
    }
    return true;
}

// Pass 2 and the end of the notes; false after a memory error (nothing to write).
bool FindNotes(const AnalysisSettings& settings, EngineState& state, float referenceLevel,
               float threshold, bool& stopped) {
    if (!ResetTrackBuffers(state.tracks)) return false;
    NoteEventContext ctx{state.noteEvents, state.tracks, settings, state.analysis.sampleRate};
    if (!BeginNoteEvents(ctx)) return false;
    const ScanResult scan = ScanWindows(
        state.analysis, settings, 2, [&](int note, std::uint64_t windowStart, float magnitude) {
            return ApplyNoteMagnitude(ctx, note, windowStart, magnitude, referenceLevel,
                                      threshold) == 1;
        });
    if (scan.outcome == ScanOutcome::Failed) return false;
    stopped = scan.outcome == ScanOutcome::Stopped;
    return EndNoteEvents(ctx, scan.windowStart) == 1;
}

}  // namespace

std::string UnusableSettingsNotice(const AnalysisSettings& settings) {
    if (settings.filterPercent < 0 || settings.filterPercent > 99) {
        return "The filter of the setup (" + std::to_string(settings.filterPercent) +
               " %) cannot be used: it must lie between 0 and 99 %";
    }
    if (!UsableTimeBase(settings.timeBase)) {
        return "The time base of the setup (" + std::to_string(settings.timeBase) +
               ") cannot be used: it must be milli (0) or 48 to 768 in steps of 24";
    }
    return {};
}

WaveSource WaveFileSource(const std::string& wavePath) {
    return [wavePath] {
        std::unique_ptr<WaveData> wave = LoadWave(wavePath);
        if (!wave) ShowNotice("Can't open the tmp file");
        return wave;
    };
}

int RunAnalysis(const AnalysisSettings& settings, EngineState& state, const std::string& wavePath,
                const std::string& midiPath) {
    return RunAnalysisFrom(settings, state, WaveFileSource(wavePath), midiPath);
}

std::optional<AnalysisSettings> UsableSettings(const AnalysisSettings& given) {
    const std::string unusable = UnusableSettingsNotice(given);
    if (!unusable.empty()) {
        ShowNotice(unusable);
        return std::nullopt;
    }
    // A setup file read in part can leave the map unordered or with programs
    // beyond 127; a run measures and writes only from a normalised map.
    AnalysisSettings settings = given;
    NormaliseChannelMap(settings);
    return settings;
}

bool LoadWaveForAnalysis(const AnalysisSettings& settings, AnalysisData& analysis,
                         const WaveSource& loadWave) {
    analysis.currentWave = loadWave();
    if (!analysis.currentWave) return false;
    const int accepted = AcceptWaveForAnalysis(analysis, *analysis.currentWave, settings);
    if (accepted != 1) {
        FreeWave(analysis.currentWave);
        // -1: the measurement has already said why the tempo gives no window.
        if (accepted == 0) ShowNotice("Unsuitable wave format");
        return false;
    }
    return true;
}

MidiOutput MidiFileOutput(const std::string& midiPath) {
    return [midiPath](TrackBuffers& tracks, const std::array<std::int16_t, kChannelCount>& used,
                      const AnalysisSettings& settings) {
        return WriteMidiFile(midiPath, tracks, used, settings);
    };
}

int RunAnalysisFrom(const AnalysisSettings& settings, EngineState& state,
                    const WaveSource& loadWave, const std::string& midiPath) {
    return RunAnalysisInto(settings, state, loadWave, MidiFileOutput(midiPath));
}

int RunAnalysisInto(const AnalysisSettings& givenSettings, EngineState& state,
                    const WaveSource& loadWave, const MidiOutput& output) {
    const std::optional<AnalysisSettings> usable = UsableSettings(givenSettings);
    if (!usable) return 0;
    const AnalysisSettings& settings = *usable;

    AnalysisData& analysis = state.analysis;
    if (!PrepareWave(settings, analysis, loadWave)) return 0;
    const ReferenceResult pass1 = FindReferenceLevel(analysis, settings);
    if (pass1.stopped) return ReleaseAnalysisData(analysis);
    const float referenceLevel = pass1.referenceLevel;
    const auto threshold =
        static_cast<float>(double(settings.filterPercent) * referenceLevel / 100);
    if (threshold == 0) {
        ShowNotice("Silence or Chaos ???");
        return ReleaseAnalysisData(analysis);
    }
    bool stopped = false;
    if (!FindNotes(settings, state, referenceLevel, threshold, stopped)) {
        return ReleaseAnalysisData(analysis);
    }
    ReleaseAnalysisData(analysis);
    if (!output(state.tracks, state.noteEvents.channelUsed, settings)) return 0;
    return stopped ? 0 : 1;
}

}  // namespace tunelark
