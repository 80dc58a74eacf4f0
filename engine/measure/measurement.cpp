/*
 * Measures a sound window by window and finds its reference level in pass 1. AcceptWaveForAnalysis
 * fixes the window length and the notes, BuildBasisTables prepares cosine and sine rows for them,
 * and the scans hand magnitudes to a sink. A scan takes them from FastMeasurement when it can be
 * had, else from MeasureNote note by note. AnalysisData carries the state between the calls:
 * tablesReady and tableFirstNote decide whether a note is summed from a row or directly, so they
 * must change together with the tables.
 */
#include "engine/measure/measurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/measure/fast_measurement.h"
#include "engine/measure/table_cache.h"
#include "platform/allocation.h"
#include "platform/analysis_host.h"
#include "platform/notices.h"

namespace tunelark {

const float NoteFrequencyTable[kNoteCount] = {
    16.35f,   17.32f,   18.35f,   19.45f,   20.60f,   21.83f,   23.12f,   24.50f,   25.96f,
    27.50f,   29.14f,   30.87f,   32.70f,   34.65f,   36.71f,   38.89f,   41.20f,   43.65f,
    46.25f,   49.00f,   51.91f,   55.00f,   58.27f,   61.74f,   65.41f,   69.30f,   73.42f,
    77.78f,   82.41f,   87.31f,   92.50f,   98.00f,   103.83f,  110.00f,  116.54f,  123.47f,
    130.81f,  138.59f,  146.83f,  155.56f,  164.81f,  174.61f,  185.00f,  196.00f,  207.65f,
    220.00f,  233.08f,  246.94f,  261.63f,  277.18f,  293.66f,  311.13f,  329.63f,  349.23f,
    369.99f,  392.00f,  415.30f,  440.00f,  466.16f,  493.88f,  523.25f,  554.37f,  587.33f,
    622.25f,  659.26f,  698.46f,  739.99f,  783.99f,  830.61f,  880.00f,  932.33f,  987.77f,
    1046.50f, 1108.73f, 1174.66f, 1244.51f, 1318.51f, 1396.91f, 1479.98f, 1567.98f, 1661.22f,
    1760.00f, 1864.66f, 1975.53f, 2093.00f, 2217.46f, 2349.32f, 2489.02f, 2637.02f, 2793.83f,
    2959.96f, 3135.96f, 3322.44f, 3520.00f, 3729.31f, 3951.07f,
};

namespace {

const char* const kTablesRefused = "Memory problem... Tunelark will be very slow !";

// The phase of note's step at window position i: the integer times the 32-bit
// step in 32-bit arithmetic, as the tables and the direct path both use it.
double PhaseArgument(std::int64_t i, float step) {
    // The product is rounded to 32 bits before it is widened for the double cosine and sine.
    // Multiplying in double would shift the phases and with them the last bits of the magnitudes.
    return static_cast<double>(static_cast<float>(i) * step);
}

void ReleaseTables(AnalysisData& data) {
    data.cosineTable.Release();
    data.sineTable.Release();
    data.tableFirstNote = 0;
    data.tablesReady = false;
}

// The samples that can be read: the smaller of the wave's stated size and the bytes held. A byte
// counts as a sample because only 8-bit mono is accepted. Without a wave the count is 0 and the
// scans end at once.
std::uint64_t SampleCount(const AnalysisData& data) {
    if (!data.currentWave) return 0;
    const WaveData& wave = *data.currentWave;
    return std::min<std::uint64_t>(wave.dataSize, wave.BytesHeld());
}

std::string WindowRefusal(std::int32_t tempo, std::int64_t sampleRate) {
    if (tempo < 0) {
        return "The tempo is " + std::to_string(tempo) +
               ": the analysis needs a tempo above 0. Please change it in the setup.";
    }
    return "The tempo " + std::to_string(tempo) + " is too fast for a sound of " +
           std::to_string(sampleRate) +
           " samples per second: a beat would be shorter than one sample. Please choose a "
           "slower tempo in the setup.";
}

}  // namespace

// At 11025 samples per second note 57 advances 2 pi * 440 / 11025, about 0.2508 radians a sample.
// The note is not checked, so callers must pass one that exists.
float AngularStep(int note, std::int32_t sampleRate) {
    return static_cast<float>(2.0 * std::numbers::pi *
                              static_cast<double>(NoteFrequencyTable[note]) /
                              static_cast<double>(sampleRate));
}

int AcceptWaveForAnalysis(AnalysisData& data, const WaveData& wave,
                          const AnalysisSettings& settings) {
    if (wave.format.wBitsPerSample != 8 || wave.format.nChannels != 1) return 0;
    const std::int64_t rate = wave.format.nSamplesPerSec;
    // One beat in samples, computed in 64 bits: 11025 at tempo 120 gives 5512, the half sample
    // dropped. Tempo 0 selects a tenth of a second, here 1102 samples. A negative tempo gives a
    // window below 1, which is refused next.
    const std::int64_t window = settings.tempo != 0 ? rate * 60 / settings.tempo : rate / 10;
    // A window below one sample would never advance; one past 32 bits cannot be counted.
    if (window < 1 || window > INT32_MAX || rate > INT32_MAX) {
        ShowNotice(WindowRefusal(settings.tempo, rate));
        return -1;
    }
    data.sampleRate = static_cast<std::int32_t>(rate);
    data.windowLength = static_cast<std::int32_t>(window);
    data.noteMin = std::max<int>(settings.noteMin, 0);
    data.noteMax = std::min<int>(settings.noteMax, kNoteCount - 1);
    return 1;
}

namespace {

// Room for the rows of notes first..last (none when last < first), each
// followed by one zero; false after the notice when it cannot be had.
bool AllocateTables(AnalysisData& data, int first, int last) {
    ReleaseTables(data);
    const std::size_t length = static_cast<std::size_t>(std::max(data.windowLength, 0));
    // The limit is judged on every note's row even when fewer are asked for, so both modes choose
    // alike between tables and direct path. With 96 notes, 256 MiB of floats allow windows of up
    // to 699049 samples.
    const std::size_t fullEntries = kNoteCount * (length + 1);
    const bool withinLimit = fullEntries <= kBasisTableLimitBytes / sizeof(float) &&
                             StorageWithinReach(fullEntries, sizeof(float));
    const std::size_t rows = static_cast<std::size_t>(std::max(0, last - first + 1));
    const std::size_t entries = rows * (length + 1);
    if (!withinLimit || !data.cosineTable.TryResize(entries, AllocationSite::BasisTable) ||
        !data.sineTable.TryResize(entries, AllocationSite::BasisTable)) {
        ShowNotice(kTablesRefused);
        ReleaseTables(data);
        return false;
    }
    data.tableFirstNote = first;
    // The zeros stand together after the last row, not between rows, so row r starts at r *
    // length.
    std::fill(data.cosineTable.data() + rows * length, data.cosineTable.data() + entries, 0.0f);
    std::fill(data.sineTable.data() + rows * length, data.sineTable.data() + entries, 0.0f);
    return true;
}

// The notes whose rows the tables hold.
int TableRows(const AnalysisData& data) {
    const std::size_t length = static_cast<std::size_t>(std::max(data.windowLength, 0));
    // Three rows of 5512 samples take 3 * 5513 = 16539 entries, and dividing by 5513 gives the 3
    // back. An empty table gives 0 rows, so TablesHold is then false for every note.
    return static_cast<int>(data.cosineTable.size() / (length + 1));
}

bool TablesHold(const AnalysisData& data, int note) {
    return note >= data.tableFirstNote && note < data.tableFirstNote + TableRows(data);
}

void FillTablesStraightforwardly(AnalysisData& data) {
    const std::size_t length = static_cast<std::size_t>(std::max(data.windowLength, 0));
    for (int row = 0; row < TableRows(data); ++row) {
        const float step = AngularStep(data.tableFirstNote + row, data.sampleRate);
        float* cosines = data.cosineTable.data() + row * length;
        float* sines = data.sineTable.data() + row * length;
        for (std::size_t i = 0; i < length; ++i) {
            const double argument = PhaseArgument(static_cast<std::int64_t>(i), step);
            cosines[i] = static_cast<float>(std::cos(argument));
            sines[i] = static_cast<float>(std::sin(argument));
        }
    }
}

}  // namespace

void BuildBasisTables(AnalysisData& data) {
    BuildBasisTables(data, data.noteMin, data.noteMax);
}

namespace {

// The duty to build a shape's tables for the installed cache: they are offered
// when built, else given up, so that no other analysis waits for them forever.
class CacheDuty {
  public:
    CacheDuty(TableCache* cache, const TableShape& shape) : cache_(cache), shape_(shape) {}
    ~CacheDuty() {
        // A pointer still set means that nothing was offered, for instance because the room was
        // refused; giving up the claim lets a waiting analysis build the tables instead.
        if (cache_) cache_->Abandon(shape_);
    }
    CacheDuty(const CacheDuty&) = delete;
    CacheDuty& operator=(const CacheDuty&) = delete;
    void Offer(const AnalysisData& data) {
        if (!cache_ || !data.tablesReady) return;
        cache_->Offer(shape_, {data.cosineTable.Shared(), data.sineTable.Shared()});
        cache_ = nullptr;
    }

  private:
    TableCache* cache_;
    TableShape shape_;
};

// The tables of the shape from the installed cache, when it has them; else
// the duty to build them.
bool TakeCachedTables(AnalysisData& data, TableCache* cache, const TableShape& shape) {
    // May block while another analysis builds the same shape. An empty result means the shape is
    // now claimed for this caller, which must offer or abandon it.
    const SharedTables shared = cache->Take(shape);
    if (!shared.cosines || !shared.sines) return false;
    ReleaseTables(data);
    data.cosineTable.Share(shared.cosines);
    data.sineTable.Share(shared.sines);
    data.tableFirstNote = shape.firstNote;
    // Set before Create, since a fast measuring is made for one way of measuring, tables or
    // direct. The rows arrive filled, so FillTables is not needed.
    data.tablesReady = true;
    data.fast = FastMeasurement::Create(data, shape.firstNote, shape.lastNote);
    return true;
}

}  // namespace

void BuildBasisTables(AnalysisData& data, int firstNote, int lastNote) {
    data.fast.reset();
    firstNote = std::max(firstNote, 0);
    lastNote = std::min(lastNote, kNoteCount - 1);
    const bool fast = CurrentMeasurementMode() == MeasurementMode::Fast;
    TableCache* cache = fast ? InstalledTableCache() : nullptr;
    const TableShape shape{data.sampleRate, data.windowLength, firstNote, lastNote};
    if (cache && TakeCachedTables(data, cache, shape)) return;
    // Made after the cache has missed, so it holds the claim that Take left behind. Each return
    // below settles it, through Offer or the destructor; without a cache it does nothing.
    CacheDuty duty(cache, shape);
    if (!AllocateTables(data, fast ? firstNote : 0, fast ? lastNote : kNoteCount - 1)) {
        return;
    }
    CurrentAnalysisHost().SetBusyCursor(true);
    data.tablesReady = true;
    if (fast) {
        data.fast = FastMeasurement::Create(data, firstNote, lastNote);
        if (data.fast) {
            data.fast->FillTables(data);
            CurrentAnalysisHost().SetBusyCursor(false);
            duty.Offer(data);
            return;
        }
    }
    // Reached in reference mode, and in fast mode when no fast measuring could be made; the tables
    // then hold just the requested rows.
    FillTablesStraightforwardly(data);
    CurrentAnalysisHost().SetBusyCursor(false);
    duty.Offer(data);
}

// Sums the window against a cosine and a sine at the note's frequency and returns sqrt(cs^2 +
// ss^2): sums of 3 and 4 give 5. The order and rounding of the steps fix the last bits, which the
// fast way has to match, so neither can be changed alone.
std::optional<float> MeasureNote(const AnalysisData& data, std::uint64_t windowStart, int note) {
    const std::int64_t length = data.windowLength;
    if (note < 0 || note >= kNoteCount || length < 1) return std::nullopt;
    // A window cut short by the end of the sound has no magnitude.
    if (windowStart + static_cast<std::uint64_t>(length) > SampleCount(data)) return std::nullopt;

    // The check above also covers a missing wave: its sample count is 0, so no window fits and
    // currentWave is not touched.
    const std::uint8_t* samples = data.currentWave->SampleBytes() + windowStart;
    const bool useTables = data.tablesReady && TablesHold(data, note);
    // With rows from note 48 on and windows of 5512, note 50 begins at entry 2 * 5512 = 11024. A
    // note outside the rows held takes the direct path even while tables exist.
    const std::size_t base = useTables ? static_cast<std::size_t>(note - data.tableFirstNote) *
                                             static_cast<std::size_t>(length)
                                       : 0;
    const float step = AngularStep(note, data.sampleRate);
    float cs = 0;
    float ss = 0;
    for (std::int64_t i = 0; i < length; ++i) {
        // Unsigned 8-bit samples rest at 128, so silence adds 0 and values run from -128 to 127.
        const float x = static_cast<float>(int{samples[i]} - 128);
        if (useTables) {
            // The fused step rounds once; a separate product and sum would round twice and could
            // end in other bits.
            cs = std::fma(x, data.cosineTable[base + static_cast<std::size_t>(i)], cs);
            ss = std::fma(x, data.sineTable[base + static_cast<std::size_t>(i)], ss);
        } else {
            // The direct path keeps the double cosine and sine unrounded; the sum
            // is still rounded to 32 bits after every addition.
            const double argument = PhaseArgument(i, step);
            cs = static_cast<float>(std::fma(double{x}, std::cos(argument), double{cs}));
            ss = static_cast<float>(std::fma(double{x}, std::sin(argument), double{ss}));
        }
    }
    const float power = static_cast<float>(double{cs} * cs + double{ss} * ss);
    if (power == 0) return 0.0f;
    return static_cast<float>(std::sqrt(double{power}));
}

namespace {

// The fast measuring that serves this scan, made anew when the notes or the
// tables differ from what it was made for; nullptr when it cannot be had.
FastMeasurement* FastFor(AnalysisData& data, const AnalysisSettings& settings) {
    // The notes come from this scan's settings, not from data.noteMin, since a scan may ask for
    // other notes than the tables were built for.
    const int noteMin = std::max<int>(settings.noteMin, 0);
    const int noteMax = std::min<int>(settings.noteMax, kNoteCount - 1);
    FastMeasurement* fast = data.fast.get();
    if (fast && fast->Serves(data, noteMin, noteMax)) return fast;
    data.fast.reset();
    // Tables built for other notes lack these notes' rows: they are made anew.
    const bool remade = data.tablesReady && noteMin <= noteMax &&
                        (!TablesHold(data, noteMin) || !TablesHold(data, noteMax));
    if (remade) data.tablesReady = AllocateTables(data, noteMin, noteMax);
    data.fast = FastMeasurement::Create(data, noteMin, noteMax);
    if (data.fast && data.tablesReady) {
        data.fast->FillTables(data);
    } else if (remade && data.tablesReady) {
        // The new room holds no basis values yet, and there is no fast measuring to fill it.
        // Tables that were not remade already have their values.
        FillTablesStraightforwardly(data);
    }
    return data.fast.get();
}

// The window loop over the magnitudes the fast measuring keeps, measured
// chunk by chunk ahead of the window that needs them.
ScanResult ScanStored(AnalysisData& data, FastMeasurement& fast, int pass,
                      const WindowSink& onWindow) {
    const std::uint64_t sampleCount = SampleCount(data);
    // Both passes share one countdown: for 100000 samples pass 1 starts at 200000 and pass 2 goes
    // on from 100000.
    const std::int64_t total = static_cast<std::int64_t>(pass == 1 ? 2 * sampleCount : sampleCount);
    const std::uint64_t length = static_cast<std::uint64_t>(data.windowLength);
    const int notes = fast.noteMax() - fast.noteMin() + 1;
    std::uint64_t windowStart = 0;
    while (windowStart < sampleCount) {
        ShowCountdown(total - static_cast<std::int64_t>(windowStart));
        // A window cut short is passed over without a call to the sink: 12000 samples in windows
        // of 5512 give two full windows, and the third, at 11024, has no magnitudes.
        if (const float* magnitudes = fast.Window(data, windowStart / length)) {
            if (!onWindow(windowStart, fast.noteMin(), magnitudes, notes)) {
                return {ScanOutcome::Failed, windowStart};
            }
        }
        // Advanced before the stop check, so a stopped scan reports the window after the last one
        // handled, while a failed one reports the window that failed. A scan that ends can report
        // a start past the last sample.
        windowStart += length;
        if (CurrentAnalysisHost().StopRequested(pass)) return {ScanOutcome::Stopped, windowStart};
    }
    return {ScanOutcome::Ended, windowStart};
}

// The straightforward loop: each magnitude measured where it is needed, the
// notes with one handed over together.
ScanResult ScanMeasuring(AnalysisData& data, const AnalysisSettings& settings, int pass,
                         const WindowSink& onWindow) {
    const std::uint64_t sampleCount = SampleCount(data);
    const std::int64_t total = static_cast<std::int64_t>(pass == 1 ? 2 * sampleCount : sampleCount);
    std::uint64_t windowStart = 0;
    // A window length that was never accepted cannot advance the loop.
    if (data.windowLength < 1) return {ScanOutcome::Failed, windowStart};
    std::vector<float> run;
    int runStart = 0;
    const auto handOver = [&] {
        const bool taken = run.empty() || onWindow(windowStart, runStart, run.data(),
                                                   static_cast<int>(run.size()));
        run.clear();
        return taken;
    };
    while (windowStart < sampleCount) {
        ShowCountdown(total - static_cast<std::int64_t>(windowStart));
        for (int n = settings.noteMin; n <= settings.noteMax; ++n) {
            // The settings are not clamped here; MeasureNote gives nothing for notes that do not
            // exist. With noteMin at -2 the run starts at note 0, just as with the clamped range
            // of the fast way.
            if (const std::optional<float> magnitude = MeasureNote(data, windowStart, n)) {
                if (run.empty()) runStart = n;
                run.push_back(*magnitude);
            } else if (!handOver()) {
                return {ScanOutcome::Failed, windowStart};
            }
        }
        if (!handOver()) return {ScanOutcome::Failed, windowStart};
        windowStart += static_cast<std::uint64_t>(data.windowLength);
        if (CurrentAnalysisHost().StopRequested(pass)) return {ScanOutcome::Stopped, windowStart};
    }
    return {ScanOutcome::Ended, windowStart};
}

}  // namespace

ScanResult ScanWindowRows(AnalysisData& data, const AnalysisSettings& settings, int pass,
                          const WindowSink& onWindow) {
    // The fast way divides by the window length, so a length below 1 goes to ScanMeasuring, which
    // returns Failed. That loop also takes over when no fast measuring can be had.
    if (data.windowLength >= 1 && CurrentMeasurementMode() == MeasurementMode::Fast) {
        if (FastMeasurement* fast = FastFor(data, settings)) {
            return ScanStored(data, *fast, pass, onWindow);
        }
    }
    return ScanMeasuring(data, settings, pass, onWindow);
}

ScanResult ScanWindows(AnalysisData& data, const AnalysisSettings& settings, int pass,
                       const MagnitudeSink& onMagnitude) {
    return ScanWindowRows(
        data, settings, pass,
        [&](std::uint64_t windowStart, int firstNote, const float* magnitudes, int count) {
            for (int i = 0; i < count; ++i) {
                if (!onMagnitude(firstNote + i, windowStart, magnitudes[i])) {
                    return false;
                }
            }
            return true;
        });
}

void ReferenceLevelRule::Take(float magnitude) {
    if (magnitude > windowPeak) windowPeak = magnitude;
    // The peak is raised first, so a magnitude that sets or equals it does not count. Fed 3, 7, 5,
    // 6, 2 the level goes to 5 and then 6; fed 5, 7 it stays 0, which is why the order of the
    // notes matters.
    if (magnitude < windowPeak && magnitude > referenceLevel) referenceLevel = magnitude;
}

ReferenceResult FindReferenceLevel(AnalysisData& data, const AnalysisSettings& settings) {
    ReferenceLevelRule rule;
    std::optional<std::uint64_t> window;
    ScanResult scan = ScanWindowRows(
        data, settings, 1, [&](std::uint64_t start, int, const float* magnitudes, int count) {
            // A window can arrive in several parts, and the peak must last across them, so it is
            // reset only when the start changes. The empty optional differs from start 0, so the
            // first window resets it too. The level itself carries over between windows.
            if (window != start) {
                rule.StartWindow();
                window = start;
            }
            for (int i = 0; i < count; ++i)
                rule.Take(magnitudes[i]);
            return true;
        });
    return {rule.referenceLevel, scan.outcome == ScanOutcome::Stopped};
}

int ReleaseAnalysisData(AnalysisData& data) {
    data.fast.reset();  // its threads end, so the caller alone frees the rest
    FreeWave(data.currentWave);
    ReleaseTables(data);
    return 0;
}

void ShowCountdown(std::int64_t count) {
    CurrentAnalysisHost().ShowCountdown(count);
}

}  // namespace tunelark
