// Longer windows for the low notes of the refined analysis. Below about
// 150 Hz two neighbouring semitones lie closer than an eighth of a second can
// tell apart, so these notes are measured through tapered windows several hops
// long, centred where the short windows are. The sound is first summed over a few
// samples at a time (the low notes need no more), and each hop's sums are
// taken once, so the cost stays a small part of the analysis.
#pragma once

#include <cstdint>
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
    // The notes of the basis tables and the hop's sums, rounded up to a
    // whole number of kNotesTogether (the notes past notes_ are zeros).
    static constexpr std::size_t kNotesTogether = 8;  // two vectors of four
    std::size_t PaddedNotes() const;
    // Where a block's sums lie in the ring of the last longHops blocks.
    std::size_t Slot(std::int64_t block) const;

    RefinedLayout layout_;
    int firstNote_ = 0;  // the low notes measured: firstNote_ .. firstNote_ + notes_ - 1
    int notes_ = 0;
    int decimation_ = 1;    // samples summed into one
    int sumsPerBlock_ = 0;  // summed samples in a hop
    // Every table below holds one value a note for each step (a summed
    // sample, a hop, a block), the notes side by side, so that the notes are
    // summed together while each note's sum still goes one step after the other.
    // e^(-i w t) at the centre of each summed sample of a hop.
    std::vector<float> basisReal_, basisImaginary_;
    // e^(-i w t) at the start of each hop of a long window, and the same times
    // that hop's weight: each block is summed from its own start, and a
    // window's magnitude needs only the blocks' phases relative to its first.
    std::vector<double> turnsReal_, turnsImaginary_;
    std::vector<double> weightedReal_, weightedImaginary_;
    std::vector<double> weights_;  // of each hop of a long window
    double weightSum_ = 0;
    // The sums of the last longHops blocks, from nextBlock_ - longHops on.
    std::vector<double> blockReal_, blockImaginary_;
    std::int64_t nextBlock_ = 0;
    bool started_ = false;
    // A hop's summed samples; a window's sums, one value a note.
    std::vector<float> sums_;
    std::vector<double> totalReal_, totalImaginary_, shortReal_, shortImaginary_;
};

}  // namespace tunelark
