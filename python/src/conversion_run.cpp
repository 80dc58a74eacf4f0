/*
 * Runs one conversion and works out its verdict from what was seen on the way. The source is
 * wrapped so that a trial check of its wave is recorded, the stop check is wrapped so that a stop
 * is remembered, and the output callback keeps the file bytes and a copy of the tracks instead of
 * writing them to disk. Once the engine returns, a stop decides first, then whether the callback
 * ran, and last the source report.
 */
#include "conversion_run.h"

#include <algorithm>

#include "collected_notices.h"
#include "engine/measure/worker_pool.h"
#include "engine/midi/midi_writer.h"
#include "platform/analysis_host.h"

namespace tunelark::python {
namespace {

// What the source gave: nothing, or a wave the analysis accepts (1), refuses
// for its format (0) or for a tempo that gives no window at its rate (-1).
struct SourceReport {
    bool gaveWave = false;
    int accepted = 0;
};

// The source, watched: the engine's own check of the wave is made once more
// beforehand, its notice going nowhere, to know which refusal follows.
WaveSource WatchedSource(const WaveSource& source, const AnalysisSettings& settings,
                         SourceReport& report) {
    // The function returned holds references only, so source, settings and report must outlive
    // each call of it; RunConversion keeps all three until ConvertWave has returned.
    return [&source, &settings, &report] {
        std::unique_ptr<WaveData> wave = source();
        if (!wave) return wave;
        report.gaveWave = true;
        CollectedNotices unheard;
        const ScopedThreadNotices quiet(unheard);
        AnalysisData scratch;
        report.accepted = AcceptWaveForAnalysis(scratch, *wave, settings);
        return wave;
    };
}

Verdict VerdictWithoutNotes(const SourceReport& report, const CollectedNotices& notices) {
    // gaveWave is tested as well because accepted also starts at 0. A wave accepted with 1 reaches
    // the last line, where only a stop box tells a failure from a sound without a result.
    if (!report.gaveWave || report.accepted == 0) return Verdict::SoundRefused;
    if (report.accepted < 0) return Verdict::SetupRefused;
    return notices.sawError ? Verdict::Failed : Verdict::NotConverted;
}

// The caller's stop check, remembering whether it said stop.
class StopWatch : public AnalysisHost {
  public:
    explicit StopWatch(AnalysisHost& inner) : inner_(inner) {}
    bool StopRequested(int pass) override {
        // Once the inner check has said stop it is not asked again, and each later call answers
        // true.
        if (!stopped && inner_.StopRequested(pass)) stopped = true;
        return stopped;
    }
    bool stopped = false;

  private:
    AnalysisHost& inner_;
};

}  // namespace

TrackBuffers CopyTracks(const TrackBuffers& tracks) {
    TrackBuffers copy;
    for (std::size_t ch = 0; ch < tracks.size(); ++ch) {
        const TrackBuffer& from = tracks[ch];
        TrackBuffer& to = copy[ch];
        to.length = from.length;
        if (!from.block) continue;
        // A block of length 0 still gets one byte of room, so the copy has a block wherever the
        // original has one.
        to.capacity = std::max<std::size_t>(from.length, 1);
        to.block = std::make_unique<std::uint8_t[]>(to.capacity);
        std::copy(from.block.get(), from.block.get() + from.length, to.block.get());
    }
    return copy;
}

ConversionOutcome RunConversion(const AnalysisSettings& settings, cli::Analysis analysis,
                                const WaveSource& source, int threads, AnalysisHost& host) {
    ConversionOutcome outcome;
    CollectedNotices notices;
    const ScopedThreadNotices scopedNotices(notices);
    StopWatch stopWatch(host);
    const ScopedThreadAnalysisHost scopedHost(stopWatch);
    const ScopedThreadCount scopedThreads(threads);

    // Settings refused here end the run before the source is called, with this one notice in the
    // outcome.
    const std::string unusable = UnusableSettingsNotice(settings);
    if (!unusable.empty()) {
        outcome.verdict = Verdict::SetupRefused;
        outcome.notices = {unusable};
        return outcome;
    }
    AnalysisSettings normalised = settings;
    NormaliseChannelMap(normalised);
    SourceReport report;
    bool noted = false;
    const MidiOutput keep = [&](TrackBuffers& tracks,
                                const std::array<std::int16_t, kChannelCount>& used,
                                const AnalysisSettings& measured) {
        // Set before anything can fail, so that a failed or empty output is judged by the result
        // and not by the source report.
        noted = true;
        outcome.midiFile = MidiFileBytes(tracks, used, measured);
        if (outcome.midiFile.empty()) {
            // With no channel used the writer only says so: the converter's notice.
            return WriteMidiFile({}, tracks, used, measured);
        }
        // The copy must come before FreeTrackBuffers below, which releases the engine's own
        // buffers.
        outcome.tracks = CopyTracks(tracks);
        outcome.channelUsed = used;
        outcome.measuredSettings = measured;
        return FreeTrackBuffers(tracks) ? 1 : 0;
    };
    EngineState state;
    const int result = cli::ConvertWave(settings, state, analysis,
                                        WatchedSource(source, normalised, report), keep);
    // A stop outranks the rest, even when notes were already kept.
    if (stopWatch.stopped) {
        outcome.verdict = Verdict::Stopped;
    } else if (noted) {
        outcome.verdict = result == 1 ? Verdict::Converted : Verdict::Failed;
    } else {
        outcome.verdict = VerdictWithoutNotes(report, notices);
    }
    outcome.notices = std::move(notices.lines);
    return outcome;
}

}  // namespace tunelark::python
