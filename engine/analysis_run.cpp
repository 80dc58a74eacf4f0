/*
 * Runs the classic analysis from settings to MIDI output and holds steps other analyses can share.
 * RunAnalysisInto checks and normalises the settings, loads the wave, takes a reference level from
 * the first pass, makes a threshold of it, and lets the second pass turn magnitudes into note
 * events, which go to output at the end. The wave is held in state.analysis, which is released
 * before the writing; the notes stay in state.noteEvents and state.tracks. Each step relies on
 * what the one before it left in state, so the order matters.
 */
#include "engine/analysis_run.h"

#include "engine/midi/midi_writer.h"
#include "engine/sound_files/wave_reader.h"
#include "platform/notices.h"

namespace tunelark {
namespace {

// 96 passes; 100 does not, since it leaves 4 when divided by 24, and 24 itself is below the range.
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
    // The buffers may still hold the notes of an earlier run with the same state, so they are
    // reset before any event is begun.
    if (!ResetTrackBuffers(state.tracks)) return false;
    NoteEventContext ctx{state.noteEvents, state.tracks, settings, state.analysis.sampleRate};
    if (!BeginNoteEvents(ctx)) return false;
    const ScanResult scan = ScanWindowRows(
        state.analysis, settings, 2,
        [&](std::uint64_t windowStart, int firstNote, const float* magnitudes, int count) {
            // Magnitudes come in runs of neighbouring notes: with firstNote 36, magnitudes[2] is
            // that of note 38. Any result but 1 is passed to the scan as false.
            for (int i = 0; i < count; ++i) {
                if (ApplyNoteMagnitude(ctx, firstNote + i, windowStart, magnitudes[i],
                                       referenceLevel, threshold) != 1) {
                    return false;
                }
            }
            return true;
        });
    if (scan.outcome == ScanOutcome::Failed) return false;
    // A stop is no failure: the notes still sounding are ended at the window the scan reached, so
    // that what was found can be written.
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
    return RunAnalysisInto(settings, state, WaveFileSource(wavePath), MidiFileOutput(midiPath));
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
        // Copied before FreeWave, since the explanation below still needs the numbers.
        const PcmWaveFormat format = analysis.currentWave->format;
        FreeWave(analysis.currentWave);
        // -1: the measurement has already said why the tempo gives no window.
        if (accepted == 0) {
            ShowNotice("Unsuitable wave format");
            ExplainNotice("", "holds " + std::to_string(format.wBitsPerSample) + "-bit samples, " +
                                  std::to_string(format.nChannels) +
                                  " channel(s); the analysis reads 8-bit mono, and "
                                  "--any-format converts other sounds to it");
        }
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

int RunAnalysisInto(const AnalysisSettings& givenSettings, EngineState& state,
                    const WaveSource& loadWave, const MidiOutput& output) {
    const std::optional<AnalysisSettings> usable = UsableSettings(givenSettings);
    if (!usable) return 0;
    const AnalysisSettings& settings = *usable;

    AnalysisData& analysis = state.analysis;
    state.midiWritten = false;
    if (!PrepareWave(settings, analysis, loadWave)) return 0;
    const ReferenceResult pass1 = FindReferenceLevel(analysis, settings);
    // The wave is checked after each pass, before its results are used. A stop here leaves nothing
    // to write, as no note has been looked for yet.
    if (pass1.stopped || !WaveStayedWhole(*analysis.currentWave)) {
        return ReleaseAnalysisData(analysis);
    }
    const float referenceLevel = pass1.referenceLevel;
    // A share of the reference level: filter 20 and a level of 50 give 10. The sum is done in
    // double and rounded to float once, at the end.
    const auto threshold =
        static_cast<float>(double(settings.filterPercent) * referenceLevel / 100);
    if (threshold == 0) {
        ShowNotice("Silence or Chaos ???");
        ExplainNothingHeard(settings);
        return ReleaseAnalysisData(analysis);
    }
    bool stopped = false;
    if (!FindNotes(settings, state, referenceLevel, threshold, stopped) ||
        !WaveStayedWhole(*analysis.currentWave)) {
        return ReleaseAnalysisData(analysis);
    }
    // The output is handed only the tracks, the used channels and the settings, so the analysis
    // data can be given back before the file is written.
    ReleaseAnalysisData(analysis);
    if (!WriteFoundNotes(state, settings, output)) return 0;
    // A stop in pass 2 gives 0 although notes may have been written; state.midiWritten says
    // whether they were.
    return stopped ? 0 : 1;
}

int WriteFoundNotes(EngineState& state, const AnalysisSettings& settings,
                    const MidiOutput& output) {
    bool anyUsed = false;
    for (std::int16_t used : state.noteEvents.channelUsed)
        anyUsed = anyUsed || used != 0;
    const int written = output(state.tracks, state.noteEvents.channelUsed, settings);
    // output also gives 1 when there was no event, so a 1 alone does not prove that a file was
    // written; a channel must have been used as well.
    state.midiWritten = written == 1 && anyUsed;
    return written;
}

void ExplainNothingHeard(const AnalysisSettings& settings) {
    // A lowest note above the highest is an empty range: the map, not the sound, is the cause, and
    // the second text would print a range that makes no sense.
    if (settings.noteMin > settings.noteMax) {
        ExplainNotice("",
                      "the channel map of the setup takes no note the analysis measures "
                      "(0 to 95): every channel is off or above 95, so nothing was heard");
        return;
    }
    ExplainNotice("", "no note stood out: the sound is silent, or no note of " +
                          std::to_string(settings.noteMin) + " to " +
                          std::to_string(settings.noteMax) + " passed the filter of " +
                          std::to_string(settings.filterPercent) + " %");
}

}  // namespace tunelark
