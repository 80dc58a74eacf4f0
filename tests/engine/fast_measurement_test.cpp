/*
 * Checks that fast measuring gives the same results, down to the bits of the magnitudes, as the
 * plain reference loops. Convert runs a made-up Sound through table building, pass 1 for the
 * reference level and pass 2 for the magnitudes, and records in a Trace what the host saw and what
 * the scan handed out. The tests set a reference run beside fast runs with other thread counts and
 * kernels. Those choices are set through free functions, not passed in, so a ScopedMode has to
 * stay alive for the whole run it governs. The last test checks only the plan that cuts the work
 * into tasks.
 */
#include "engine/measure/fast_measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/measure/dft_kernel.h"
#include "engine/measure/measurement.h"
#include "platform/allocation.h"
#include "platform/analysis_host.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

// Everything a scan shows and hands out, in order, with the magnitudes' bits.
struct Trace {
    std::vector<std::int64_t> progress;
    // Holds the pass number given with each check. Its size is also the running count of checks
    // across both passes, which TraceHost compares with its stop position.
    std::vector<int> stopChecks;
    std::vector<std::string> magnitudes;  // "note@start=bits"
    ScanOutcome outcome = ScanOutcome::Failed;
    std::uint64_t end = 0;
    float referenceLevel = 0;
    bool tablesReady = false;
    // Compares all members. Magnitudes are compared as text made from their bits, so 0.0 and -0.0
    // differ there, while referenceLevel uses ordinary float equality.
    bool operator==(const Trace&) const = default;
};

// Writes into a Trace it does not own, so the Trace must outlive the host.
class TraceHost : public AnalysisHost {
  public:
    explicit TraceHost(Trace& trace, int stopAtCheck) : trace_(trace), stopAt_(stopAtCheck) {}
    void ShowCountdown(std::int64_t count) override { trace_.progress.push_back(count); }
    bool StopRequested(int pass) override {
        // Recorded before the comparison, so checks count from 1 and a stopAt_ of 0 never matches.
        // Just the one matching check answers true; a later one would get false again.
        trace_.stopChecks.push_back(pass);
        return static_cast<int>(trace_.stopChecks.size()) == stopAt_;
    }

  private:
    Trace& trace_;
    int stopAt_;
};

struct Sound {
    std::string name;
    std::uint32_t rate;
    std::int16_t tempo;
    std::vector<std::uint8_t> samples;
};

// The standard fixes the sequence mt19937 gives for a seed, so the same seed makes the same
// samples on any machine. The cast keeps the low eight bits.
std::vector<std::uint8_t> Noise(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> s(count);
    for (auto& v : s)
        v = static_cast<std::uint8_t>(random());
    return s;
}

// The amplitudes add up to 110 around the midpoint 128, so values stay within 18 to 238 and the
// cast to a byte never wraps.
std::vector<std::uint8_t> Tones(std::size_t count, std::uint32_t rate) {
    std::vector<std::uint8_t> s(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) / rate;
        s[k] = static_cast<std::uint8_t>(std::lround(128 +
                                                     70 * std::sin(2 * std::numbers::pi * 440 * t) +
                                                     40 * std::sin(2 * std::numbers::pi * 98 * t)));
    }
    return s;
}

// Covers the ways a sound can end against its window. With 2756 samples a window, 10000 samples
// make three full windows and 1732 left over; 4410 * 5 leaves nothing over; 1000 does not fill
// even one.
std::vector<Sound> Sounds() {
    return {
        {"noise, last window cut short", 11025, 240, Noise(10000, 1)},
        {"tones at 8 kHz, odd window 3429", 8000, 140, Tones(12000, 8000)},
        {"tones at 22050 Hz, windows end exactly", 22050, 300, Tones(4410 * 5, 22050)},
        {"noise at 44.1 kHz, window 11025", 44100, 240, Noise(11025 * 3 + 17, 2)},
        {"shorter than one window", 11025, 240, Noise(1000, 3)},
        {"silence", 11025, 600, std::vector<std::uint8_t>(5000, 128)},
    };
}

// Both ends are included, so 36 to 80 is 45 notes. A lowest note above the highest means no notes
// at all.
AnalysisSettings Notes(int noteMin, int noteMax) {
    AnalysisSettings settings;
    settings.noteMin = static_cast<std::int16_t>(noteMin);
    settings.noteMax = static_cast<std::int16_t>(noteMax);
    return settings;
}

WaveData WaveOf(const Sound& sound) {
    WaveData wave;
    // One channel of one byte per sample makes the byte rate equal to the sample rate, hence the
    // rate twice.
    wave.format = {1, 1, sound.rate, sound.rate, 1, 8};
    wave.samples.assign(sound.samples.begin(), sound.samples.end());
    wave.dataSize = static_cast<std::uint32_t>(wave.samples.size());
    return wave;
}

// Pass 1 then pass 2 the way a conversion runs them; the stop is confirmed at
// the stopAt-th check (0: never).
Trace Convert(const Sound& sound, AnalysisSettings settings, bool tables, int stopAt = 0) {
    Trace trace;
    TraceHost host(trace, stopAt);
    // Declared after the host, so it is destroyed first and the thread is never left with a host
    // that is gone.
    ScopedThreadAnalysisHost scope(host);
    ScopedScriptedNotices notices;
    settings.tempo = sound.tempo;
    AnalysisData data;
    data.currentWave = std::make_unique<WaveData>(WaveOf(sound));
    EXPECT_EQ(AcceptWaveForAnalysis(data, *data.currentWave, settings), 1);
    // Refusing the tables is how a caller gets the direct path. The refusal is lifted right after
    // the build so that it cannot reach later allocations or the next run.
    if (!tables) FailAllocations(AllocationSite::BasisTable);
    BuildBasisTables(data);
    ResetAllocationFailures();
    trace.tablesReady = data.tablesReady;
    // Runs before the scan, so pass 1's counts and checks come first in the trace. The scan
    // follows whatever this returns, so a stop in pass 1 still leaves a pass 2 to compare.
    const ReferenceResult reference = FindReferenceLevel(data, settings);
    trace.referenceLevel = reference.referenceLevel;
    const ScanResult scan =
        ScanWindows(data, settings, 2, [&](int n, std::uint64_t start, float m) {
            // Bits rather than a printed decimal, which could round away a difference in the last
            // place. A magnitude of 1.0 for note 57 at sample 2756 becomes "57@2756=1065353216".
            std::uint32_t bits;
            std::memcpy(&bits, &m, sizeof bits);
            trace.magnitudes.push_back(std::to_string(n) + "@" + std::to_string(start) + "=" +
                                       std::to_string(bits));
            return true;
        });
    trace.outcome = scan.outcome;
    trace.end = scan.windowStart;
    ReleaseAnalysisData(data);
    return trace;
}

// Puts back the kernel that was active before, but always sets the mode to Fast and the thread
// count to 0 at the end. Do not nest two of these: the inner one's end would change the settings
// under the outer one.
class ScopedMode {
  public:
    ScopedMode(MeasurementMode mode, int threads, KernelKind kernel) : kernel_(ActiveKernel()) {
        SetMeasurementMode(mode);
        SetThreadCount(threads);
        // The result is not looked at here. A caller that needs exactly this kernel compares
        // ActiveKernel() afterwards.
        SelectKernel(kernel);
    }
    ~ScopedMode() {
        SetMeasurementMode(MeasurementMode::Fast);
        SetThreadCount(0);
        SelectKernel(kernel_);
    }

  private:
    KernelKind kernel_;
};

// The mode ends when this returns, so callers make the reference trace first and only then set up
// their fast mode.
Trace Reference(const Sound& sound, const AnalysisSettings& settings, bool tables, int stopAt = 0) {
    ScopedMode mode(MeasurementMode::Reference, 1, KernelKind::Portable);
    return Convert(sound, settings, tables, stopAt);
}

TEST(FastMeasurement, EveryMagnitudeCountAndStopAsTheStraightforwardLoops) {
    const AnalysisSettings ranges[] = {Notes(36, 80), Notes(0, 95), Notes(57, 57), Notes(40, 47),
                                       Notes(127, 0)};  // the last: a map without any channel
    for (const Sound& sound : Sounds()) {
        for (const AnalysisSettings& range : ranges) {
            for (const bool tables : {true, false}) {
                // The direct path is slow: one range is enough for it.
                if (!tables && range.noteMin != 36) continue;
                const Trace want = Reference(sound, range, tables);
                // Makes sure the refusal, or the build, really took effect. Otherwise the direct
                // case could quietly compare two runs with tables.
                ASSERT_EQ(want.tablesReady, tables);
                for (const int threads : {1, 2, MachineThreads()}) {
                    for (const KernelKind kernel :
                         {KernelKind::Avx512, KernelKind::Avx2, KernelKind::Portable}) {
                        ScopedMode mode(MeasurementMode::Fast, threads, kernel);
                        if (ActiveKernel() != kernel) continue;  // not on this machine
                        SCOPED_TRACE(::testing::Message()
                                     << sound.name << ", notes " << range.noteMin << ".."
                                     << range.noteMax << (tables ? ", tables" : ", direct") << ", "
                                     << threads << " threads, kernel " << static_cast<int>(kernel));
                        const Trace got = Convert(sound, range, tables);
                        // Compared field by field, so a failure names the part that differs.
                        EXPECT_EQ(got.magnitudes, want.magnitudes);
                        EXPECT_EQ(got.progress, want.progress);
                        EXPECT_EQ(got.stopChecks, want.stopChecks);
                        EXPECT_EQ(got.referenceLevel, want.referenceLevel);
                        EXPECT_EQ(got.outcome, want.outcome);
                        EXPECT_EQ(got.end, want.end);
                    }
                }
            }
        }
    }
}

TEST(FastMeasurement, AStopEndsEitherPassAtTheSameWindow) {
    // At tempo 480 a window is 1378 samples, so nine full windows and five samples over make the
    // ten windows counted below. Stops at 10 and 11 fall on either side of the change of pass.
    const Sound sound = {"noise", 11025, 480, Noise(1378 * 9 + 5, 4)};
    // Checks 1..10 are pass 1's (ten windows), 11.. pass 2's.
    for (const int stopAt : {1, 4, 10, 11, 15}) {
        const Trace want = Reference(sound, Notes(36, 80), true, stopAt);
        ScopedMode mode(MeasurementMode::Fast, 2, BestKernel());
        const Trace got = Convert(sound, Notes(36, 80), true, stopAt);
        EXPECT_EQ(got, want) << "stop at check " << stopAt;
    }
}

TEST(FastMeasurement, TablesHoldTheStraightforwardEntriesForTheNotesInUseOnly) {
    const Sound sound = {"any", 22050, 240, Noise(100, 5)};
    AnalysisData reference, fast;
    for (AnalysisData* data : {&reference, &fast}) {
        // Made anew for each of the two, so accepting the wave and building its tables both happen
        // in the mode being compared.
        ScopedMode mode(data == &fast ? MeasurementMode::Fast : MeasurementMode::Reference, 3,
                        BestKernel());
        data->currentWave = std::make_unique<WaveData>(WaveOf(sound));
        AcceptWaveForAnalysis(*data, *data->currentWave, Notes(20, 70));
        BuildBasisTables(*data);
        ASSERT_TRUE(data->tablesReady);
    }
    const std::size_t length = static_cast<std::size_t>(fast.windowLength);
    EXPECT_EQ(reference.tableFirstNote, 0);
    EXPECT_EQ(reference.cosineTable.size(), 96 * (length + 1));
    EXPECT_EQ(fast.tableFirstNote, 20);
    // Notes 20 to 70 are 51 rows. Rows lie length entries apart although the size allows length +
    // 1 for each, so the 51 spare entries gather at the end.
    ASSERT_EQ(fast.cosineTable.size(), 51 * (length + 1));
    ASSERT_EQ(fast.sineTable.size(), 51 * (length + 1));
    // The reference tables start at note 0, so note 20 begins 20 * length entries in and lines up
    // with the fast tables' first row.
    const std::size_t first = 20 * length, rows = 51 * length;
    EXPECT_EQ(std::memcmp(fast.cosineTable.data(), reference.cosineTable.data() + first,
                          rows * sizeof(float)),
              0);
    EXPECT_EQ(std::memcmp(fast.sineTable.data(), reference.sineTable.data() + first,
                          rows * sizeof(float)),
              0);
    // The spare entries after the last row must be zero.
    for (std::size_t i = rows; i < fast.cosineTable.size(); ++i) {
        ASSERT_EQ(fast.cosineTable[i], 0.0f);
        ASSERT_EQ(fast.sineTable[i], 0.0f);
    }
}

// Settings whose notes the tables were not made for get tables made anew, and
// the magnitudes of the straightforward loops.
TEST(FastMeasurement, NotesBeyondTheTablesRowsGetTablesMadeAnew) {
    const Sound sound = {"noise", 11025, 240, Noise(2756 * 4, 8)};
    // Builds tables for notes 40 to 50, then scans 30 to 60, so the scan needs rows on both sides
    // of those it was given.
    const auto scan = [&](MeasurementMode m) {
        ScopedMode mode(m, 2, BestKernel());
        AnalysisData data;
        data.currentWave = std::make_unique<WaveData>(WaveOf(sound));
        AcceptWaveForAnalysis(data, *data.currentWave, Notes(40, 50));
        BuildBasisTables(data);
        std::vector<float> magnitudes;
        ScanWindows(data, Notes(30, 60), 2, [&](int, std::uint64_t, float v) {
            magnitudes.push_back(v);
            return true;
        });
        // Still ready after the scan, so the new tables were made rather than given up.
        EXPECT_TRUE(data.tablesReady);
        return magnitudes;
    };
    const std::vector<float> want = scan(MeasurementMode::Reference);
    // Four full windows by 31 notes, 124 magnitudes. This also keeps two empty results from
    // passing as equal.
    EXPECT_EQ(want.size(), 4u * 31);
    EXPECT_EQ(scan(MeasurementMode::Fast), want);
}

TEST(FastMeasurement, RefusedTablesStillWarnAndMeasureDirectly) {
    ScopedMode mode(MeasurementMode::Fast, 2, BestKernel());
    // Has to be in place before the build, which is what raises the warning.
    ScopedScriptedNotices notices;
    AnalysisData data;
    data.currentWave = std::make_unique<WaveData>(WaveOf({"", 11025, 240, Noise(3000, 6)}));
    AcceptWaveForAnalysis(data, *data.currentWave, Notes(36, 80));
    FailAllocations(AllocationSite::BasisTable, 1);  // the sine table is refused
    BuildBasisTables(data);
    ResetAllocationFailures();
    EXPECT_FALSE(data.tablesReady);
    // The cosine table was granted before the sine table was refused, and is dropped too, so no
    // half of the pair remains.
    EXPECT_TRUE(data.cosineTable.empty());
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].text, "Memory problem... Tunelark will be very slow !");
}

}  // namespace
}  // namespace tunelark

namespace tunelark {
namespace {

// Counts how often the planned tasks touch each window and note pair, for plans with and without a
// kernel, including ones with no windows or no notes.
TEST(KernelTasks, CoverEveryWindowAndNoteExactlyOnce) {
    struct Case {
        std::uint64_t windows;
        int notes;
        int threads;
        bool kernel;
    };
    const Case cases[] = {
        {2400, 45, 15, true}, {2400, 45, 8, true}, {120, 45, 8, true}, {7, 45, 15, true},
        {1, 1, 4, true},      {100, 96, 1, true},  {65, 10, 3, true},  {33, 45, 15, false},
        {5, 2, 15, true},     {0, 45, 4, true},    {300, 0, 4, true},  {1000, 45, 2, false},
        {2401, 45, 15, true}, {4000, 20, 3, true}, {700, 96, 2, true}, {2400, 23, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.windows << " windows, " << c.notes << " notes, "
                                          << c.threads << " threads, kernel " << c.kernel);
        const KernelTasks plan = PlanKernelTasks(c.windows, c.notes, c.threads, c.kernel);
        std::vector<int> covered(c.windows * c.notes, 0);
        for (std::size_t i = 0; i < plan.count; ++i) {
            const KernelTask t = plan.Task(i);
            ASSERT_GT(t.windowCount, 0u);
            ASSERT_GT(t.noteCount, 0);
            // The kernel's lane groups start at multiples of sixteen windows.
            if (c.kernel) {
                EXPECT_EQ(t.firstWindow % kKernelWindows, 0u);
            }
            // These two stop the test instead of only noting a failure, because the counting below
            // would otherwise write outside the vector.
            ASSERT_LE(t.firstWindow + t.windowCount, c.windows);
            ASSERT_LE(t.firstNote + t.noteCount, c.notes);
            for (std::uint64_t w = t.firstWindow; w < t.firstWindow + t.windowCount; ++w) {
                for (int n = t.firstNote; n < t.firstNote + t.noteCount; ++n)
                    ++covered[w * c.notes + n];
            }
        }
        // Pairs left out stay at 0 and pairs done twice reach 2, so both kinds of mistake lower
        // the number of ones.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1),
                  static_cast<std::ptrdiff_t>(covered.size()));
        // Enough tasks for every thread whenever the work can be cut that fine.
        if (c.windows * c.notes >= 16u * 6 * c.threads && c.kernel) {
            EXPECT_GE(plan.count, static_cast<std::size_t>(c.threads));
        }
        // Taken in turn, the tasks end with smaller ones, so that the threads
        // end close together: a thread's last task holds only part of the notes.
        const std::uint64_t manyWindows = 3u * c.threads * KernelTaskWindows();
        if (c.kernel && c.threads > 1 && c.notes >= 24 && c.windows >= manyWindows) {
            const KernelTask first = plan.Task(0);
            // Looks at the last tasks, one per thread. The unsigned subtraction needs a plan with
            // at least that many tasks, which the check above expects.
            for (std::size_t i = plan.count - c.threads; i < plan.count; ++i) {
                const KernelTask t = plan.Task(i);
                // Size is windows times notes, so a task may be smaller by having fewer of either.
                EXPECT_LT(t.windowCount * t.noteCount, first.windowCount * first.noteCount);
            }
        }
    }
}

}  // namespace
}  // namespace tunelark
