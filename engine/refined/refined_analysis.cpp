/*
 * Loads a wave, scans it for notes and writes them out, releasing the analysis data on each path
 * after a successful load. The scan's events pass through one context into the engine state, which
 * the writer is then given. The path version only wraps its two file names for the general one.
 */
#include "engine/refined/refined_analysis.h"

#include "engine/midi/note_events.h"
#include "engine/refined/refined_scan.h"
#include "engine/sound_files/wave_reader.h"
#include "platform/notices.h"

namespace tunelark {

int RunRefinedAnalysis(const AnalysisSettings& settings, EngineState& state,
                       const std::string& wavePath, const std::string& midiPath) {
    return RunRefinedAnalysisInto(settings, state, WaveFileSource(wavePath),
                                  MidiFileOutput(midiPath));
}

int RunRefinedAnalysisInto(const AnalysisSettings& givenSettings, EngineState& state,
                           const WaveSource& loadWave, const MidiOutput& output) {
    const std::optional<AnalysisSettings> usable = UsableSettings(givenSettings);
    if (!usable) return 0;
    const AnalysisSettings& settings = *usable;

    AnalysisData& analysis = state.analysis;
    // Cleared before loading, so a run that ends early cannot keep an earlier run's true.
    state.midiWritten = false;
    if (!LoadWaveForAnalysis(settings, analysis, loadWave)) return 0;
    // From here a failure returns the release's own result, which must therefore stay 0.
    if (!ResetTrackBuffers(state.tracks)) return ReleaseAnalysisData(analysis);
    NoteEventContext ctx{state.noteEvents, state.tracks, settings, analysis.sampleRate, true};
    if (!BeginNoteEvents(ctx)) return ReleaseAnalysisData(analysis);

    // Velocity 0 ends a note; the callback gives false unless the emitter returns 1.
    const RefinedScanResult scan = ScanRefined(analysis, settings, [&](const RefinedEvent& e) {
        return (e.velocity > 0 ? EmitNoteOn(ctx, e.note, e.sampleIndex, e.velocity)
                               : EmitNoteOff(ctx, e.note, e.sampleIndex)) == 1;
    });
    // A stopped scan also gets its events ended here; a failed one skips that.
    if (scan.outcome == ScanOutcome::Failed || !EndNoteEvents(ctx, scan.endSample) ||
        !WaveStayedWhole(*analysis.currentWave)) {
        return ReleaseAnalysisData(analysis);
    }
    ReleaseAnalysisData(analysis);
    const bool stopped = scan.outcome == ScanOutcome::Stopped;
    if (!stopped && !scan.heardAnything) {
        ShowNotice("Silence or Chaos ???");
        ExplainNothingHeard(settings);
        return 0;
    }
    if (!WriteFoundNotes(state, settings, output)) return 0;
    return stopped ? 0 : 1;
}

}  // namespace tunelark
