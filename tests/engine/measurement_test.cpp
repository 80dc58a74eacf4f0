/*
 * Checks the measuring core: which waves are accepted and with what window length, how the scan
 * walks a sound window by window and note by note, the sine and cosine tables, and the reference
 * level taken from the magnitudes. A test builds a wave in memory, passes it through Accept, which
 * sets the rate and window length before the wave moves into AnalysisData, and builds the tables
 * where it wants them; measuring works without them too. Notices, stop requests and refused
 * allocations are scripted per scope, so the tests read back what was shown. The measurement mode
 * outlives a scope and is set back by hand.
 */
#include "engine/measure/measurement.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/measure/fast_measurement.h"
#include "platform/allocation.h"
#include "platform/analysis_host.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

// Shown both when an allocation is refused and when a window is past the size limit. The tests
// compare the whole text, so a change of wording has to be made here too.
const char* const kTablesRefused = "Memory problem... Tunelark will be very slow !";

// Records what the analysis shows and answers the stop checks from a script.
class RecordingHost : public AnalysisHost {
  public:
    // The counts in the order shown, one for each window the scan reaches, including a last one
    // too short to measure.
    std::vector<std::int64_t> progress;
    std::vector<int> stopChecks;    // the pass of every check
    std::vector<bool> busy;         // every change of the cursor
    std::vector<bool> stopAnswers;  // answer of each check; false when it runs out

    void ShowCountdown(std::int64_t count) override { progress.push_back(count); }
    void SetBusyCursor(bool on) override { busy.push_back(on); }
    bool StopRequested(int pass) override {
        // The index is taken before the check is recorded, so the first check reads answer 0.
        // Clearing stopChecks therefore also rewinds the script to its first answer.
        std::size_t i = stopChecks.size();
        stopChecks.push_back(pass);
        return i < stopAnswers.size() && stopAnswers[i];
    }
};

// The defaults give a format the analysis accepts: 8-bit mono at 11025 Hz, so 11025 bytes a second
// and 1 byte a frame. Tests for refused formats change one of these at a time.
WaveData Wave(std::vector<std::uint8_t> samples, std::uint32_t rate = 11025, std::uint16_t bits = 8,
              std::uint16_t channels = 1) {
    WaveData w;
    w.fileName = "test.wav";
    w.format = {1,
                channels,
                rate,
                rate * channels * bits / 8u,
                static_cast<std::uint16_t>(channels * bits / 8),
                bits};
    // Counts the bytes given, whatever the bit depth says: a wave made from {} has a size of 0
    // even when it is marked as 16-bit or stereo.
    w.dataSize = static_cast<std::uint32_t>(samples.size());
    w.samples.assign(samples.begin(), samples.end());
    return w;
}

// An 8-bit sine around the silence level of 128. With an amplitude of 100 the values stay within
// 28..228, so the cast to a byte never wraps.
std::vector<std::uint8_t> Sine(double frequency, std::size_t count, std::uint32_t rate = 11025) {
    std::vector<std::uint8_t> s(count);
    for (std::size_t k = 0; k < count; ++k) {
        s[k] = static_cast<std::uint8_t>(
            std::lround(128 + 100 * std::sin(2 * std::numbers::pi * frequency * k / rate)));
    }
    return s;
}

// A wave accepted with the given settings, in data.currentWave.
void Accept(AnalysisData& data, WaveData wave, const AnalysisSettings& settings = {}) {
    // A failed ASSERT leaves this helper but not the test that called it. The wave is moved only
    // after it was accepted, so a refused one leaves currentWave as it was.
    ASSERT_EQ(AcceptWaveForAnalysis(data, wave, settings), 1);
    data.currentWave = std::make_unique<WaveData>(std::move(wave));
}

// Every magnitude of every window, note after note.
std::vector<float> AllMagnitudes(AnalysisData& data, const AnalysisSettings& settings) {
    // One flat list: with 96 notes measured, note n of window w is at w * 96 + n. Windows cut
    // short by the end of the sound add nothing. The callback returns true so that the scan is not
    // ended early.
    std::vector<float> all;
    ScanWindows(data, settings, 2, [&](int, std::uint64_t, float m) {
        all.push_back(m);
        return true;
    });
    return all;
}

TEST(NoteFrequencies, EqualTemperedFrom440RoundedToHundredths) {
    for (int n = 0; n < kNoteCount; ++n) {
        // Note 57 is the A of 440 Hz and 12 notes make an octave, so note 0 is 440 * 2^(-57/12) =
        // 16.3516, kept as 16.35. Rounding is done in double and narrowed last, which lets the
        // comparison be exact.
        double exact = 440 * std::pow(2.0, (n - 57) / 12.0);
        EXPECT_EQ(NoteFrequencyTable[n], static_cast<float>(std::round(exact * 100) / 100)) << n;
    }
    EXPECT_EQ(NoteFrequencyTable[0], 16.35f);
    EXPECT_EQ(NoteFrequencyTable[9], 27.50f);
    EXPECT_EQ(NoteFrequencyTable[57], 440.0f);
    EXPECT_EQ(NoteFrequencyTable[95], 3951.07f);
}

TEST(AcceptWave, WindowLengthIsOneBeat) {
    struct Case {
        std::uint32_t rate;
        int tempo;
        int windowLength;
    };
    // The length is rate * 60 / tempo with the fraction dropped: 11025 * 60 / 240 = 2756.25 gives
    // 2756. Tempo 0 is accepted and gives a tenth of a second, 1102 samples. The last row, 60 * 60
    // / 3600 = 1, is the shortest window accepted.
    const Case cases[] = {
        {11025, 240, 2756},  {22050, 240, 5512}, {44100, 240, 11025},
        {11025, 0, 1102},    {11025, 20, 33075},  // carried whole, past 16 bits
        {44100, 1, 2646000}, {60, 3600, 1},
    };
    for (const Case& c : cases) {
        ScopedScriptedNotices notices;
        AnalysisData data;
        AnalysisSettings settings;
        settings.tempo = static_cast<std::int16_t>(c.tempo);
        EXPECT_EQ(AcceptWaveForAnalysis(data, Wave({}, c.rate), settings), 1) << c.tempo;
        EXPECT_EQ(data.windowLength, c.windowLength) << c.rate << " " << c.tempo;
        EXPECT_EQ(data.sampleRate, static_cast<std::int32_t>(c.rate));
        EXPECT_TRUE(notices.shown.empty());
    }
}

TEST(AcceptWave, UnsuitableFormatsAndUnusableTemposChangeNothing) {
    AnalysisSettings settings;
    struct Case {
        const char* what;
        WaveData wave;
        int tempo;
        int result;
    };
    // Result 0 means the format is unsuitable, -1 that no usable window comes out of the tempo. At
    // rate 3 a beat is 3 * 60 / 240 = 0.75 samples, which drops to 0 and is refused.
    const Case cases[] = {
        {"16-bit", Wave({}, 22050, 16), 240, 0},
        {"stereo", Wave({}, 22050, 8, 2), 240, 0},
        {"no bits field", Wave({}, 22050, 0), 240, 0},
        {"negative tempo", Wave({}, 22050), -5, -1},
        {"a beat below one sample", Wave({}, 3), 240, -1},
        {"rate 0", Wave({}, 0), 240, -1},
    };
    for (const Case& c : cases) {
        ScopedScriptedNotices notices;
        AnalysisData data;
        // Values that none of the cases would produce, so a write made before the refusal shows up
        // below.
        data.sampleRate = 8000;
        data.windowLength = 77;
        settings.tempo = static_cast<std::int16_t>(c.tempo);
        EXPECT_EQ(AcceptWaveForAnalysis(data, c.wave, settings), c.result) << c.what;
        EXPECT_EQ(data.sampleRate, 8000) << c.what;
        EXPECT_EQ(data.windowLength, 77) << c.what;
        // Only the tempo gets a notice of its own; the format is reported by the caller.
        EXPECT_EQ(notices.shown.size(), c.result == -1 ? 1u : 0u) << c.what;
        if (c.result == -1) {
            EXPECT_NE(notices.shown[0].text.find("tempo"), std::string::npos);
        }
    }
}

// 10000 samples hold three whole windows of 2756. The fourth starts at 8268 and would end at
// 11024, past the sound, and 11024 is also where the scan reports that it ended.
TEST(ScanWindows, TenThousandSamplesAtTempo240) {
    ScopedScriptedNotices notices;
    AnalysisData data;
    AnalysisSettings settings;
    Accept(data, Wave(Sine(440, 10000)), settings);
    BuildBasisTables(data);
    EXPECT_EQ(data.windowLength, 2756);

    for (int pass : {1, 2}) {
        RecordingHost host;
        ScopedThreadAnalysisHost scope(host);
        std::vector<std::uint64_t> starts;
        ScanResult r = ScanWindows(data, settings, pass, [&](int note, std::uint64_t start, float) {
            // The callback runs once per note; keeping the lowest note alone leaves one entry for
            // each measured window.
            if (note == settings.noteMin) starts.push_back(start);
            return true;
        });
        EXPECT_EQ(r.outcome, ScanOutcome::Ended);
        EXPECT_EQ(r.windowStart, 11024u);
        // The fourth window (8268) is cut short: shown and checked, not measured.
        EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 2756, 5512}));
        // Both passes share one countdown of twice the sample count. Pass 1 shows 20000 less the
        // window start, pass 2 shows 10000 less it, so the second window gives 17244 and then
        // 7244.
        std::vector<std::int64_t> expected =
            pass == 1 ? std::vector<std::int64_t>{20000, 17244, 14488, 11732}
                      : std::vector<std::int64_t>{10000, 7244, 4488, 1732};
        EXPECT_EQ(host.progress, expected) << pass;
        EXPECT_EQ(host.stopChecks, std::vector<int>(4, pass));
    }
    EXPECT_EQ(ReleaseAnalysisData(data), 0);
}

TEST(ScanWindows, NotesComeInAscendingOrderAndAFailureEndsTheLoop) {
    AnalysisData data;
    AnalysisSettings settings;
    // Four notes keep the expected order short. The tables are not built here, so the order is
    // checked on the direct path.
    settings.noteMin = 40;
    settings.noteMax = 43;
    Accept(data, Wave(std::vector<std::uint8_t>(3 * 2756, 128)), settings);
    std::vector<int> notes;
    ScanResult r = ScanWindows(data, settings, 2, [&](int note, std::uint64_t start, float) {
        notes.push_back(note);
        // Refuses note 41 of the second window. The scan must not go on to note 42 or to the third
        // window, and must report the start of the window it failed in rather than the next one.
        return !(start == 2756 && note == 41);
    });
    EXPECT_EQ(r.outcome, ScanOutcome::Failed);
    EXPECT_EQ(r.windowStart, 2756u);
    EXPECT_EQ(notes, (std::vector<int>{40, 41, 42, 43, 40, 41}));

    // A lowest note above the highest is an empty range: no magnitudes arrive, yet the three
    // windows are still walked and shown in the countdown.
    settings.noteMin = 127;  // no channel in use
    settings.noteMax = 0;
    RecordingHost host;
    ScopedThreadAnalysisHost scope(host);
    EXPECT_TRUE(AllMagnitudes(data, settings).empty());
    EXPECT_EQ(host.progress.size(), 3u);
}

// Window by window, whichever way it measures: the magnitudes MeasureNote
// gives, note after note, none for a note it has none for (past 95, or a
// window cut short by the end of the sound), and no empty run.
TEST(ScanWindowRows, EveryWindowsMagnitudesAsMeasureNoteGivesThem) {
    struct Range {
        int noteMin, noteMax;
    };
    for (const MeasurementMode mode : {MeasurementMode::Fast, MeasurementMode::Reference}) {
        // 36..80 lies inside the table of notes; 90..100 runs past 95, so its rows must stop
        // there; 57..57 is a row of one; 127..0 is empty and must not call back at all.
        for (const Range range : {Range{36, 80}, Range{90, 100}, Range{57, 57}, Range{127, 0}}) {
            SCOPED_TRACE(::testing::Message()
                         << (mode == MeasurementMode::Fast ? "fast" : "reference") << ", notes "
                         << range.noteMin << ".." << range.noteMax);
            SetMeasurementMode(mode);
            AnalysisData data;
            AnalysisSettings settings;
            settings.noteMin = static_cast<std::int16_t>(range.noteMin);
            settings.noteMax = static_cast<std::int16_t>(range.noteMax);
            // Two whole windows and 1000 samples of a third, so the loop below also asks for a
            // window at 5512 that cannot be measured.
            Accept(data, Wave(Sine(1200, 2 * 2756 + 1000)), settings);
            BuildBasisTables(data);
            std::vector<std::string> want, got;
            // The magnitude goes in as its bit pattern, so the two lists match only if the floats
            // are identical, not merely close. Note and start are in the text, so a value in the
            // wrong place differs as well.
            const auto entry = [](int note, std::uint64_t start, float m) {
                return std::to_string(note) + "@" + std::to_string(start) + "=" +
                       std::to_string(std::bit_cast<std::uint32_t>(m));
            };
            for (std::uint64_t start = 0; start < 3 * 2756; start += 2756) {
                for (int n = range.noteMin; n <= range.noteMax; ++n) {
                    // A note without a magnitude adds no entry, so a row that padded it with a
                    // zero would make the lists differ.
                    if (const auto m = MeasureNote(data, start, n))
                        want.push_back(entry(n, start, *m));
                }
            }
            const ScanResult r = ScanWindowRows(
                data, settings, 2,
                [&](std::uint64_t start, int firstNote, const float* magnitudes, int count) {
                    EXPECT_GT(count, 0);
                    for (int i = 0; i < count; ++i)
                        got.push_back(entry(firstNote + i, start, magnitudes[i]));
                    return true;
                });
            EXPECT_EQ(r.outcome, ScanOutcome::Ended);
            EXPECT_EQ(got, want);
            ReleaseAnalysisData(data);
        }
    }
    // The mode is not tied to a scope: without this, tests that run later in the same process
    // would measure in Reference mode.
    SetMeasurementMode(MeasurementMode::Fast);
}

TEST(ScanWindows, ConfirmedStopEndsTheLoopCancelledGoesOn) {
    AnalysisData data;
    AnalysisSettings settings;
    Accept(data, Wave(std::vector<std::uint8_t>(10000, 128)), settings);
    RecordingHost host;
    ScopedThreadAnalysisHost scope(host);
    // The check comes after a window is done and the start has moved on. The second answer
    // therefore stops the scan after two windows, with windowStart at 5512 and two countdowns
    // shown.
    host.stopAnswers = {false, true};
    ScanResult r = ScanWindows(data, settings, 2, [](int, std::uint64_t, float) { return true; });
    EXPECT_EQ(r.outcome, ScanOutcome::Stopped);
    EXPECT_EQ(r.windowStart, 2u * 2756);
    EXPECT_EQ(host.progress, (std::vector<std::int64_t>{10000, 7244}));

    host.stopAnswers = {};
    // The number of recorded checks picks the next answer, so it has to be cleared whenever a new
    // script is set.
    host.stopChecks.clear();
    EXPECT_EQ(
        ScanWindows(data, settings, 2, [](int, std::uint64_t, float) { return true; }).outcome,
        ScanOutcome::Ended);
    EXPECT_EQ(host.stopChecks.size(), 4u);

    host.stopAnswers = {true};
    host.stopChecks.clear();
    // The search for the reference level asks the same stop checks and passes the stop on to its
    // caller.
    ReferenceResult ref = FindReferenceLevel(data, settings);
    EXPECT_TRUE(ref.stopped);
}

TEST(MeasureNote, SineAtANotePeaksAtThatNote) {
    for (int note : {36, 45, 57, 69, 80}) {
        AnalysisData data;
        AnalysisSettings settings;
        // Exactly two windows. The second one begins at another phase of the sine, and the
        // magnitude must hardly depend on that.
        Accept(data, Wave(Sine(NoteFrequencyTable[note], 2 * 2756)), settings);
        BuildBasisTables(data);
        for (std::uint64_t start : {0u, 2756u}) {
            int best = -1;
            float bestMagnitude = -1;
            for (int n = settings.noteMin; n <= settings.noteMax; ++n) {
                float m = MeasureNote(data, start, n).value();
                if (m > bestMagnitude) best = n, bestMagnitude = m;
            }
            EXPECT_EQ(best, note) << start;
            // About half the amplitude times the window length.
            EXPECT_NEAR(bestMagnitude, 100 * 2756 / 2.0, 0.02 * 100 * 2756 / 2.0);
        }
        // 2757 + 2756 = 5513 is one sample past the 5512 there are, so the window gives no value
        // instead of a partial sum.
        EXPECT_FALSE(MeasureNote(data, 2757, note).has_value());
    }
}

TEST(MeasureNote, SilenceGivesZeroEverywhere) {
    AnalysisData data;
    AnalysisSettings settings;
    settings.noteMin = 0;
    settings.noteMax = 95;
    // 3000 samples hold one whole window, hence 96 magnitudes for the 96 notes. Exact zeros are
    // expected, since a sample of 128 counts as 0 in the sums.
    Accept(data, Wave(std::vector<std::uint8_t>(3000, 128)), settings);
    BuildBasisTables(data);
    std::vector<float> all = AllMagnitudes(data, settings);
    EXPECT_EQ(all.size(), 96u);
    for (float m : all)
        EXPECT_EQ(m, 0.0f);
    // With all magnitudes equal, none lies below the peak, so the level stays at its starting 0.
    EXPECT_EQ(FindReferenceLevel(data, settings).referenceLevel, 0.0f);
}

TEST(BasisTables, EntriesAreTheRoundedCosineAndSineOfTheFloatPhase) {
    AnalysisData data;
    AnalysisSettings settings;  // every note measured, so every row is filled
    settings.noteMin = 0;
    settings.noteMax = 95;
    // The tables depend on the rate and the window length, not on the samples, so an empty wave
    // will do.
    Accept(data, Wave({}, 44100), settings);
    RecordingHost host;
    ScopedThreadAnalysisHost scope(host);
    BuildBasisTables(data);
    ASSERT_TRUE(data.tablesReady);
    EXPECT_EQ(host.busy, (std::vector<bool>{true, false}));
    const std::size_t length = 11025;
    // The size has one spare entry per note, but the rows lie length apart, not length + 1: note
    // 57 starts at 57 * 11025 = 628425. The 96 spare entries thus gather at the end and stay 0,
    // which the last check of this test looks at.
    EXPECT_EQ(data.cosineTable.size(), 96 * (length + 1));
    for (int n : {0, 57, 95}) {
        float step = AngularStep(n, 44100);
        EXPECT_EQ(step, static_cast<float>(2 * std::numbers::pi * NoteFrequencyTable[n] / 44100));
        for (std::size_t i : {0ul, 1ul, 5000ul, length - 1}) {
            // The phase is formed in 32 bits: a double product would differ at large i.
            float phase = static_cast<float>(i) * step;
            EXPECT_EQ(data.cosineTable[n * length + i],
                      static_cast<float>(std::cos(double{phase})));
            EXPECT_EQ(data.sineTable[n * length + i], static_cast<float>(std::sin(double{phase})));
        }
    }
    EXPECT_EQ(data.cosineTable.back(), 0.0f);
}

TEST(BasisTables, DirectPathAgreesWithTheTables) {
    std::mt19937 random(7);
    // Three whole windows and 100 samples that are never measured. Noise gives each note something
    // to sum, where a sine would leave most of them near zero.
    std::vector<std::uint8_t> noise(3 * 2756 + 100);
    for (auto& s : noise)
        s = static_cast<std::uint8_t>(random() & 0xFF);
    AnalysisSettings settings;
    settings.noteMin = 0;
    settings.noteMax = 95;

    AnalysisData tables;
    Accept(tables, Wave(noise), settings);
    BuildBasisTables(tables);
    ASSERT_TRUE(tables.tablesReady);
    std::vector<float> fromTables = AllMagnitudes(tables, settings);

    // Refused at the first or at the second table.
    for (int skip : {0, 1}) {
        ScopedScriptedNotices notices;
        RecordingHost host;
        ScopedThreadAnalysisHost scope(host);
        AnalysisData direct;
        Accept(direct, Wave(noise), settings);
        // The wave is accepted first, so that the refusal falls on the tables. With skip 1 one
        // table has already been obtained, and it must be given up too: measuring uses both tables
        // or neither.
        FailAllocations(AllocationSite::BasisTable, skip, 1);
        BuildBasisTables(direct);
        ResetAllocationFailures();
        EXPECT_EQ(notices.Texts(), std::vector<std::string>{kTablesRefused});
        EXPECT_FALSE(direct.tablesReady);
        EXPECT_TRUE(direct.cosineTable.empty());
        EXPECT_TRUE(direct.sineTable.empty());
        // A refused build must not touch the cursor, or it could be left showing busy.
        EXPECT_TRUE(host.busy.empty());

        std::vector<float> computed = AllMagnitudes(direct, settings);
        ASSERT_EQ(computed.size(), fromTables.size());
        // The tolerance follows the largest magnitude, because rounding errors grow with the terms
        // summed and not with a result that may nearly cancel out.
        float maxM = *std::max_element(fromTables.begin(), fromTables.end());
        for (std::size_t i = 0; i < computed.size(); ++i) {
            // The two differ by the rounding of the sums only: a few units in the
            // last place of the largest magnitude.
            EXPECT_NEAR(computed[i], fromTables[i], 2e-6f * maxM) << i;
        }
    }
}

TEST(BasisTables, WindowsPastTheLimitUseTheDirectPath) {
    ScopedScriptedNotices notices;
    AnalysisData data;
    AnalysisSettings settings;
    // At tempo 1 a window is 44100 * 60 = 2646000 samples, and a table would take 96 * 2646001 * 4
    // = 1016064384 bytes. The check below makes sure this is still past the limit if the limit is
    // changed.
    settings.tempo = 1;
    Accept(data, Wave(std::vector<std::uint8_t>(100, 128), 44100), settings);
    ASSERT_GT(96u * (data.windowLength + 1u) * sizeof(float), kBasisTableLimitBytes);
    // Left to the allocator, a table of this window would be had (about 1 GB).
    BuildBasisTables(data);
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{kTablesRefused});
    EXPECT_FALSE(data.tablesReady);
    EXPECT_TRUE(data.cosineTable.empty());
    // The sound is shorter than one window: nothing is measured, nothing hangs.
    EXPECT_EQ(FindReferenceLevel(data, settings).referenceLevel, 0.0f);
}

TEST(ReferenceLevel, OnlyMagnitudesBelowTheirWindowsRunningPeakCount) {
    struct Case {
        std::vector<std::vector<float>> windows;
        float level;
    };
    // In {5, 3, 8, 7} the 3 counts below 5, then 8 becomes the peak and 7 counts below it, giving
    // 7. In {9, 1}, {2, 6, 5} a peak kept from the first window would let 6 count; restarted, it
    // gives 5.
    const Case cases[] = {
        {{{5, 3, 8, 7}}, 7},
        {{{1, 2, 3, 4}}, 0},          // rising: nothing below the peak
        {{{4, 4, 4}}, 0},             // equal to the peak does not count
        {{{9, 1}, {2, 6, 5}}, 5},     // the peak restarts with every window
        {{{5, 3, 8, 7}, {9, 2}}, 7},  // a lower candidate never lowers it
    };
    for (const Case& c : cases) {
        // One rule serves all windows of a case: StartWindow restarts the peak but must keep the
        // level found so far.
        ReferenceLevelRule rule;
        for (const auto& window : c.windows) {
            rule.StartWindow();
            for (float m : window)
                rule.Take(m);
        }
        EXPECT_EQ(rule.referenceLevel, c.level);
    }
}

TEST(ReferenceLevel, SoundShorterThanOneWindowGivesZero) {
    AnalysisData data;
    AnalysisSettings settings;
    Accept(data, Wave(Sine(440, 2000)), settings);
    ReferenceResult r = FindReferenceLevel(data, settings);
    EXPECT_EQ(r.referenceLevel, 0.0f);
    EXPECT_FALSE(r.stopped);
}

TEST(ReferenceLevel, SineGivesTheLargestMagnitudeBelowTheWindowPeak) {
    AnalysisData data;
    AnalysisSettings settings;
    // A single window, so the loop below can work out the level with one running peak and no
    // restart.
    Accept(data, Wave(Sine(440, 2756)), settings);
    BuildBasisTables(data);
    std::vector<float> m = AllMagnitudes(data, settings);
    // Notes 36..56 rise to the peak at 57, the notes above fall.
    float expected = 0;
    // Starts at 1 because the first note has no peak before it. Each note is compared with the
    // largest of those before it, so the rising side adds nothing and the level comes from the
    // notes after the peak.
    for (std::size_t i = 1; i < m.size(); ++i) {
        float peak = *std::max_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(i));
        if (m[i] < peak) expected = std::max(expected, m[i]);
    }
    // Guards the comparison below, which would also hold if both sides had found nothing.
    EXPECT_GT(expected, 0.0f);
    EXPECT_EQ(FindReferenceLevel(data, settings).referenceLevel, expected);
}

TEST(ReleaseAnalysisData, ReleasesTheWaveAndTheTables) {
    AnalysisData data;
    Accept(data, Wave(Sine(440, 3000)));
    BuildBasisTables(data);
    EXPECT_EQ(ReleaseAnalysisData(data), 0);
    EXPECT_EQ(data.currentWave, nullptr);
    EXPECT_TRUE(data.cosineTable.empty());
    EXPECT_TRUE(data.sineTable.empty());
    EXPECT_FALSE(data.tablesReady);
    // Releasing again with nothing held must succeed as well, and measuring afterwards gives no
    // value rather than reading the wave that is gone.
    EXPECT_EQ(ReleaseAnalysisData(data), 0);
    EXPECT_FALSE(MeasureNote(data, 0, 57).has_value());
}

}  // namespace
}  // namespace tunelark
