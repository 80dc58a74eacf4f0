// The measuring core: in consecutive windows one beat long, the magnitude of
// the single-frequency DFT at each note's frequency, and pass 1, which finds
// the reference level of the sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/measure/basis_table.h"
#include "engine/settings.h"
#include "engine/sound_files/wave_reader.h"

namespace tunelark {

// f(n) = 440 * 2^((n - 57) / 12) rounded to 0.01 Hz, as 32-bit floats.
extern const float NoteFrequencyTable[kNoteCount];

// float32(2 pi f(n) / sampleRate), computed in double.
float AngularStep(int note, std::int32_t sampleRate);

class FastMeasurement;

// The state of the analysis of one sound.
struct AnalysisData {
    std::int32_t sampleRate = 11025;  // of the last accepted wave
    std::int32_t windowLength = 0;    // samples per window
    bool tablesReady = false;
    // Entry (note - tableFirstNote) * windowLength + i for the rows held, then
    // as many zeros as rows; empty when not held. The straightforward way holds every
    // note's row, the fast way only the rows of noteMin..noteMax.
    BasisTable cosineTable;
    BasisTable sineTable;
    int tableFirstNote = 0;
    std::unique_ptr<WaveData> currentWave;
    // The notes the accepted settings measure, clamped to the notes that exist.
    int noteMin = 0;
    int noteMax = kNoteCount - 1;
    // The fast measuring of this analysis (its threads, its magnitudes), from
    // BuildBasisTables or the first scan to ReleaseAnalysisData.
    std::shared_ptr<FastMeasurement> fast;
};

// 1 when the wave is 8-bit mono and the settings give a usable window (sets
// sampleRate and windowLength); 0 when the format does not suit, changing
// nothing; -1 when the tempo gives no usable window, after a notice saying so.
int AcceptWaveForAnalysis(AnalysisData& data, const WaveData& wave,
                          const AnalysisSettings& settings);

// The most one table may claim; a window that would need more is measured by
// the direct path.
constexpr std::size_t kBasisTableLimitBytes = std::size_t{256} << 20;

// Fills the tables (the fast way, only the rows of data.noteMin..noteMax; from the installed table
// cache when it holds the shape, see table_cache.h), or, when their memory is refused or the tables
// of every note would pass kBasisTableLimitBytes, shows "Memory problem... Tunelark will be very
// slow !" and leaves tablesReady 0. Whether the tables can be had is decided for every note's row
// either way, so both ways always measure alike.
void BuildBasisTables(AnalysisData& data);
// The same for the rows of notes firstNote..lastNote (clamped to the notes that exist), for a
// measurement of other notes than the passes'.
void BuildBasisTables(AnalysisData& data, int firstNote, int lastNote);

// The magnitude of note in the window that starts at windowStart of
// currentWave, or nothing when the window runs past the end of the sound.
// From the tables when they hold the note's row, else directly.
std::optional<float> MeasureNote(const AnalysisData& data, std::uint64_t windowStart, int note);

enum class ScanOutcome { Ended, Stopped, Failed };
struct ScanResult {
    ScanOutcome outcome;
    std::uint64_t windowStart;  // where the loop ended
};

// Receives every magnitude; returns false to end the loop with a failure.
using MagnitudeSink = std::function<bool(int note, std::uint64_t windowStart, float magnitude)>;

// The window loop of both passes (pass is 1 or 2): the countdown, the notes
// noteMin..noteMax in ascending order, the stop check after every window.
ScanResult ScanWindows(AnalysisData& data, const AnalysisSettings& settings, int pass,
                       const MagnitudeSink& onMagnitude);

// Receives the magnitudes of notes firstNote..firstNote + count - 1 of the
// window at windowStart, in ascending order; returns false to end the loop
// with a failure.
using WindowSink = std::function<bool(std::uint64_t windowStart, int firstNote,
                                      const float* magnitudes, int count)>;
// The same loop, the same magnitudes in the same order, handed over a window
// at a time (a note without a magnitude splits its window in two), so that
// a pass spends no call on each magnitude.
ScanResult ScanWindowRows(AnalysisData& data, const AnalysisSettings& settings, int pass,
                          const WindowSink& onWindow);

// Pass 1's rule, fed a window's magnitudes in ascending note order: a
// magnitude below the window's running peak raises referenceLevel.
struct ReferenceLevelRule {
    float referenceLevel = 0;
    float windowPeak = 0;
    void StartWindow() { windowPeak = 0; }
    void Take(float magnitude);
};

struct ReferenceResult {
    float referenceLevel;
    bool stopped;
};
// Pass 1.
ReferenceResult FindReferenceLevel(AnalysisData& data, const AnalysisSettings& settings);

// Ends the measuring threads, then releases currentWave and the tables; always 0.
int ReleaseAnalysisData(AnalysisData& data);

// The count in the panel's countdown control.
void ShowCountdown(std::int64_t count);

}  // namespace tunelark
