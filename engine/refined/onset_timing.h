// Sharper start times for the notes of the refined analysis. Its windows are
// an eighth of a second long, so a note's rise spreads over several of them
// and its start can only be guessed within tens of milliseconds. Here the
// note's own frequency is measured again, near the start found, through
// windows three times shorter advanced by a sixteenth of the analysis window,
// and the start is put where that level first rose a little. Its end is
// found the same way, where the level fell under three fifths of what it held.
#pragma once
#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>
#include "engine/refined/refined_notes.h"
namespace tunelark {
class OnsetTiming {
  public:
    // samples: the 8-bit sound the analysis measures, sampleCount of them.
    OnsetTiming(const RefinedLayout& layout, const std::uint8_t* samples,
                std::uint64_t sampleCount);
    // Where a note began, as its short windows show it.
    struct Start {
        std::optional<std::uint64_t> sample;  // none when they show no rise
        // No rise because the level hardly changes there: the note rose out
        // of a sound of its pitch that was there already.
        bool levelFlat = false;
        // How far the level rose in the search, as the log of its peak over
        // its lowest as the search began; 0 when nothing was measured.
        float rise = 0;
        // Seconds from the start found (or from sampleIndex, when none is) to
        // the highest of the short windows' levels in the search.
        float peakAfter = 0;
        // The shape of the rise: the short windows' mean level in each hop
        // from four hops before sampleIndex to two after it, as the log of
        // its share of their highest (kAttackShapeNone where none lies).
        std::array<float, kAttackShapeHops> shape = AttackShapeNone();
    };
    // The start of note near sampleIndex (where the analysis windows put it):
    // from a little before to a little after it. The bass too is timed so:
    // its long windows part its semitones, but blur its start.
    Start Retime(int note, std::uint64_t sampleIndex);
    // The sample where note, begun at startIndex, ended, near endIndex (where
    // the analysis windows put it); endIndex when its level does not fall
    // there.
    std::uint64_t RetimeEnd(int note, std::uint64_t startIndex, std::uint64_t endIndex);
    // The sound ends at sampleCount for the searches to come (the analysis
    // stopped there): nothing after it is heard.
    void EndSoundAt(std::uint64_t sampleCount);
    // How many samples before sampleIndex a start or an end can move at most.
    std::uint64_t Reach() const;

  private:
    RefinedLayout layout_;
    const std::uint8_t* samples_;
    std::uint64_t sampleCount_;
    bool CanMeasure(int note) const;
    void MeasureLevels(int note, std::int64_t first, std::int64_t last, std::int64_t steps);
    struct Row {
        std::vector<float> cosines;
        std::vector<float> sines;
    };
    const Row& RowOf(int note);
    double AngleOf(int note) const;
    std::complex<double> PartSum(const Row& row, std::int64_t from) const;
    Start StartOfRise(std::int64_t first, std::int64_t window) const;
    Start WithPeak(Start start, std::int64_t first, std::int64_t window,
                   std::uint64_t sampleIndex) const;
    // Start::shape of the levels_ of a search from first.
    std::array<float, kAttackShapeHops> ShapeAround(std::int64_t first, std::int64_t window,
                                                    std::uint64_t sampleIndex) const;
    std::int64_t step_;  // samples between two short windows
    // For each note retimed so far, e^(-i w t) over one step.
    std::vector<Row> rows_;
    std::vector<std::complex<double>> running_;  // the running sums of a search
    std::vector<double> levels_;                 // its short windows' levels
};
}  // namespace tunelark
