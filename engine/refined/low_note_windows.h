// Longer windows for the low notes of the refined analysis. Below about
// 150 Hz two neighbouring semitones lie closer than an eighth of a second can
// tell apart, so these notes are measured through tapered windows several hops
// long, centred where the short windows are. The sound is first summed over a few
// samples at a time (the low notes need no more), and each hop's sums are
// taken once, so the cost stays a small part of the analysis.
#pragma once

#include <complex>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/refined/refined_notes.h"

namespace tunelark {

class LowNoteWindows {
  public:
    explicit LowNoteWindows(const RefinedLayout& layout);

    // Writes the magnitudes of the low notes (below ShortWindowMin()) of short
    // window `window` (MeasuredCount() values from MeasuredMin() up): those of
    // the long window centred at the same sample, scaled to the short window's
    // length, silence counted before and after the sound. Windows come in
    // order from 0.
    // Also writes into attacks (LowNoteCount() values from MeasuredMin() up)
    // the magnitudes of the same notes through the short window alone: too
    // coarse to part semitones, but sharp enough in time to show a key struck
    // again.
    void Replace(const std::uint8_t* samples, std::uint64_t sampleCount, std::uint64_t window,
                 float* magnitudes, float* attacks);
    // The notes measured through the long windows.
    int LowNoteCount() const { return notes_; }

  private:
    void SumBlock(const std::uint8_t* samples, std::int64_t block, std::int64_t blocksInSound);

    RefinedLayout layout_;
    int firstNote_ = 0;  // the low notes measured: firstNote_ .. firstNote_ + notes_ - 1
    int notes_ = 0;
    int decimation_ = 1;    // samples summed into one
    int sumsPerBlock_ = 0;  // summed samples in a hop
    // For each note, e^(-i w t) at the centre of each summed sample of a hop.
    std::vector<std::complex<float>> basis_;
    // For each note, e^(-i w t) at the start of each hop of a long window, and
    // the same times that hop's weight: each block is summed from its own
    // start, and a window's magnitude needs only the blocks' phases relative
    // to its first.
    std::vector<std::complex<double>> turns_;
    std::vector<std::complex<double>> weightedTurns_;
    std::vector<double> weights_;  // of each hop of a long window
    double weightSum_ = 0;
    // The sums of the blocks firstBlock_ onward, one value a note each.
    std::deque<std::vector<std::complex<double>>> blocks_;
    std::int64_t firstBlock_ = 0;
};

}  // namespace tunelark
