// The note finder of the refined analysis: from the magnitudes of overlapping
// windows to timed note-ons and note-offs. It works as the windows arrive and
// holds only a few seconds of them, whatever the length of the sound.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "engine/refined/overtone_removal.h"

namespace tunelark {

// How a note's rise is described, hop by hop (see OnsetTiming), and the value
// of a hop without a short window in it.
inline constexpr int kAttackShapeHops = 6;
inline constexpr float kAttackShapeNone = 1.0f;
constexpr std::array<float, kAttackShapeHops> AttackShapeNone() {
    std::array<float, kAttackShapeHops> none{};
    none.fill(kAttackShapeNone);
    return none;
}

// The shortest note the refined analysis writes.
inline constexpr double kShortestRefinedNoteSeconds = 0.01;

// How the windows are laid out and which notes they carry.
struct RefinedLayout {
    std::int32_t windowLength = 0;  // samples per window
    std::int32_t hop = 0;           // samples between the starts of two windows
    std::int32_t sampleRate = 0;
    int noteMin = 0;  // the notes that may sound
    int noteMax = -1;
    // Notes below longBelow are measured through windows longHops hops long
    // (none when 0), centred where the short ones are.
    int longBelow = 0;
    int longHops = 0;
    // The lowest note measured: low enough for every note's harmonics' sources.
    int MeasuredMin() const;
    int MeasuredCount() const { return noteMax - MeasuredMin() + 1; }
    // The lowest note measured through the short windows: the ones below are
    // measured through the long windows alone.
    int ShortWindowMin() const;
};

// What the finder measured of a note where it peaked as it began, each as a
// natural log, for judging it beside the notes around it (all 0 for a note-off).
struct NoteMeasures {
    float ownShare = 0;      // its level against its magnitude: what the overtones of
                             // the notes below and the spill of its neighbours left
    float neighbour = 0;     // the louder magnitude a semitone away against its own
    float before = 0;        // its level just before it began against its peak
    float magnitude = 0;     // its magnitude against one step of the sound
    float whole = 0;         // its level after the whole overtone removal against the threshold
    float stronger = 0;      // its level after a stronger overtone removal against the threshold
    float softRestrike = 0;  // 1 (not a log) for a key struck again by a smaller rise
    // Set as its start is timed again through short windows: the log of how
    // far its level rose there, and how far its start moved, in seconds
    // (kStartNotFound when no start was found).
    float shortRise = 0;
    float startMoved = 0;
    // The magnitudes where the harmonics of the notes an octave and a twelfth
    // below it lie, against its own: a note that is the 2nd or 3rd harmonic of
    // a lower note whose own first harmonic is weak (a bass, a bright sound)
    // has beside it that note's harmonics its own harmonics do not give.
    float octaveBelow = 0;   // 12 semitones below: the lower note itself
    float fifthAbove = 0;    // +7: its 3rd harmonic
    float tenthAbove = 0;    // +16: its 5th
    float twelfthBelow = 0;  // 19 semitones below
    float fifthBelow = 0;    // -7: the 2nd harmonic of the twelfth below
    float fourthAbove = 0;   // +5: its 4th
    // An octave above it: the magnitude there against its own, and the level
    // left there after the removals against the threshold.
    float octaveAbove = 0;
    float octaveAboveLevel = 0;
    float octaveAboveWhole = 0;
    // Its own 3rd harmonic: the magnitude a twelfth above it against its own.
    float twelfthAbove = 0;
    // Set as its start is timed again: seconds from its start (where the
    // analysis windows put it, when the short windows found none) to where
    // the short windows' level is highest: how long its attack goes on.
    float peakAfter = 0;
    // Set then too: the short windows' level hop by hop around its start (see
    // OnsetTiming::Start::shape); a slow swell and a struck note differ.
    std::array<float, kAttackShapeHops> attackShape = AttackShapeNone();
};
inline constexpr int kNoteMeasures = 20 + kAttackShapeHops;
inline constexpr float kStartNotFound = 1.0f;

// One event in time order; velocity 0 is a note-off.
struct RefinedEvent {
    std::uint64_t sampleIndex;
    int note;
    int velocity;
    NoteMeasures measures{};
};
// Returns false to stop the analysis (a track buffer could not grow).
using RefinedEventSink = std::function<bool(const RefinedEvent&)>;

class RefinedNoteFinder {
  public:
    // filterPercent: the threshold as a percentage of the loudest note nearby.
    RefinedNoteFinder(const RefinedLayout& layout, int filterPercent);

    // Before AddWindow, for notes measured through the long windows: their
    // magnitudes through the next short window, from MeasuredMin() up to
    // below longBelow. They time the attacks of those notes; without them
    // the long windows do.
    void AddAttackLevels(const float* magnitudes);
    // The magnitudes of the next window, MeasuredCount() of them from
    // MeasuredMin() up. Events come out in time order, a little behind.
    bool AddWindow(const float* magnitudes, const RefinedEventSink& sink);
    // Ends the sound at endSample: the rest of the events, then a note-off
    // for every note still sounding.
    bool Finish(std::uint64_t endSample, const RefinedEventSink& sink);

    // True once a window held a note louder than one step of the sound.
    bool HeardAnything() const { return loudestOfSound_ >= floor_; }
    // How many windows' levels are held now.
    std::size_t HeldWindows() const { return levels_.size(); }

  private:
    struct NoteState {
        bool sounding = false;
        std::int64_t startWindow = 0;
        double onsetHops = 0;     // where the note began, in hops from window 0
        double endHops = -1e300;  // where it last ended: the next start is not before
    };
    struct PendingEvent {
        double hops;
        int note;
        int velocity;
        NoteMeasures measures;
    };

    std::int64_t HopsPerWindow() const;
    // The hops of the window a note is measured through, and the longest.
    std::int64_t HopsPerWindowOf(int note) const;
    std::int64_t LongestWindowHops() const;
    std::int64_t ReferenceSpan() const;
    double ShortestNoteHops() const;
    float Level(std::int64_t window, int note) const;
    float Magnitude(std::int64_t window, int note) const;
    // A note's level after the whole of the removal, and after the stronger one.
    float WholeLevel(std::int64_t window, int note) const;
    float StrongerLevel(std::int64_t window, int note) const;
    // The level that times a note's attacks, and the hops of its window.
    float AttackLevel(std::int64_t window, int note) const;
    std::int64_t AttackHopsOf(int note) const;
    bool HasAttackLevels(int note) const;
    int AttackNoteEnd() const;  // the notes below it have attack levels
    float Reference(std::int64_t window) const;
    float Threshold(std::int64_t window) const;
    bool InNeighboursShadow(std::int64_t window, int note) const;
    bool IsThump(std::int64_t window, int note) const;
    float RiseAgain(std::int64_t window, int note, const NoteState& state, float threshold) const;
    std::int64_t AttackEnds(int note, const NoteState& state) const;
    float LowestRecent(std::int64_t window, int note, std::int64_t from) const;
    void Decide(std::int64_t window);
    // How a note's level rose as it began, from the window where it passed
    // the threshold: where within a window after that it peaked, and its
    // lowest over the window before.
    struct Rise {
        bool struckAgain;  // timed by its attack levels, not its own
        std::int64_t peakAt;
        float peak;
        float lowest;
    };
    float RisingLevel(std::int64_t window, int note, bool struckAgain) const;
    std::int64_t RiseHops(int note, bool struckAgain) const;
    Rise RiseOf(std::int64_t window, int note, bool struckAgain) const;
    double OnsetHops(std::int64_t window, int note, const Rise& rise) const;
    double OffsetHops(std::int64_t window, int note, std::int64_t startWindow) const;
    int Velocity(float peak, std::int64_t window) const;
    NoteMeasures Measures(int note, const Rise& rise, float threshold) const;
    void Queue(double hops, int note, int velocity, const NoteMeasures& measures = {});
    bool Flush(double beforeHops, const RefinedEventSink& sink);
    std::uint64_t SampleOf(double hops) const;

    RefinedLayout layout_;
    int filterPercent_;
    float floor_;  // the level of a note one step of the sound high
    OvertoneRemoval overtones_;
    std::vector<NoteState> notes_;
    // Levels after part of the harmonics is taken off (what the notes are
    // found by), window firstWindow_ onward.
    std::deque<std::vector<float>> levels_;
    // The levels after the whole removal, held as levels_ are, and the
    // stronger removal's ratios as each window left them, for the measures.
    std::deque<std::vector<float>> wholeLevels_;
    std::deque<std::vector<float>> strongerRatios_;
    // The magnitudes the levels were made from, every note measured.
    std::deque<std::vector<float>> magnitudes_;
    std::deque<float> loudest_;  // the largest level of each held window
    // The short windows' magnitudes of the low notes, held as levels_ are.
    std::deque<std::vector<float>> attackLevels_;
    float loudestOfSound_ = 0;
    std::int64_t firstWindow_ = 0;
    std::int64_t nextWindow_ = 0;     // windows received
    std::int64_t decidedWindow_ = 0;  // windows decided
    std::vector<PendingEvent> pending_;
};

}  // namespace tunelark
