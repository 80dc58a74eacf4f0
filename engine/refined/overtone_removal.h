// The levels of the refined analysis's notes in one window, made from the
// window's magnitudes: what a note's own sound leaves once the overtones of
// the notes below it and the spill of a louder neighbour a semitone away are
// taken off.
#pragma once

namespace tunelark {

// How many semitones below the lowest mapped note the sources of its
// overtones lie: the notes measured reach this far down.
int OvertoneReach();

class OvertoneRemoval {
  public:
    // The magnitudes run from measuredMin up to noteMax, the levels from
    // noteMin up.
    OvertoneRemoval(int measuredMin, int noteMin, int noteMax);

    // Writes the levels of one window (noteMax - noteMin + 1 of them) and
    // returns the largest.
    float Levels(const float* magnitudes, float* levels) const;

  private:
    int measuredMin_;
    int noteMin_;
    int noteMax_;
};

}  // namespace tunelark
