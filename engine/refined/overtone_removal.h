// The levels of the refined analysis's notes in one window, made from the
// window's magnitudes: what a note's own sound leaves once the overtones of
// the notes below it and the spill of a louder neighbour a semitone away are
// taken off. How strong a note's overtones are is learnt from the sound
// itself, window by window, wherever the note stands out.
#pragma once

#include <cstddef>
#include <vector>

namespace tunelark {

// How many semitones below the lowest mapped note the sources of its
// overtones lie: the notes measured reach this far down.
int OvertoneReach();

class OvertoneRemoval {
  public:
    // The magnitudes run from measuredMin up to noteMax, the levels from
    // noteMin up; floor is the magnitude of a note one step of the sound high.
    OvertoneRemoval(int measuredMin, int noteMin, int noteMax, float floor);

    // Writes the levels of the next window (noteMax - noteMin + 1 of each)
    // and returns the largest of levels. Windows come in time order. levels
    // take off only a part of what half the windows stay under, so that the
    // notes found by them include every octave or twelfth that may be real;
    // wholeLevels take off all of it.
    float Levels(const float* magnitudes, float* levels, float* wholeLevels);

    // The ratios of a stronger removal, one that takes off what seven windows
    // in ten stay under rather than half, as learnt up to the last window;
    // kept with a window's magnitudes, they give the level of any note of that
    // window after the stronger removal, when it is asked for.
    const std::vector<float>& StrongerRatios() const { return stronger_.values; }
    float StrongerLevel(const float* magnitudes, const float* strongerRatios, int note) const;
    // The whole removal's ratios as learnt up to the last window: given
    // these, StrongerLevel makes the whole level that Levels made of a note.
    const std::vector<float>& WholeRatios() const { return takenOff_.values; }

    // How much of note source's magnitude the whole removal takes off the note
    // where its harmonic lies (harmonic 0..3: the 2nd to the 5th), as learnt
    // so far; a window brighter than learnt takes off up to half as much again.
    float Share(int harmonic, int source) const;

  private:
    // For each harmonic and note measured, the log of the ratio of the
    // harmonic's magnitude to the note's own, learnt towards a share of the
    // windows staying under it, and the same ratios not in log.
    struct LearntRatios {
        std::vector<float> logs;
        std::vector<float> values;
    };

    std::size_t RatioIndex(int harmonic, int note) const;
    float Share(const float* ratios, int harmonic, int source) const;
    void Learn(const float* magnitudes);
    float Brightening(const float* magnitudes, const float* ratios, int witness, int source) const;
    // What the whole removal takes off each note in this window, for each of
    // its sources.
    void TakeOffs(const float* magnitudes);

    int measuredMin_;
    int noteMin_;
    int noteMax_;
    float floor_;
    LearntRatios takenOff_;  // half the windows under
    LearntRatios stronger_;  // seven windows in ten under
    // For each harmonic and source, what the whole removal takes off the note
    // there in this window.
    std::vector<float> takeOffs_;
    // Brightening of each source's even and odd harmonics in this window.
    std::vector<float> evenBrightening_, oddBrightening_;
};

}  // namespace tunelark
