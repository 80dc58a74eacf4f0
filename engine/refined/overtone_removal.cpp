#include "engine/refined/overtone_removal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace tunelark {

namespace {

// A window measuring one note also hears a little of a louder note a semitone
// away, most in the long windows of the bass; this share of the louder
// neighbour is taken off, so that one bass note is not three.
constexpr float kNeighbourShare = 0.5f;

// The harmonics taken off each note, in semitones below it (the 2nd, 3rd, 4th
// and 5th harmonics of a lower note), and the most of that note's magnitude
// taken off: what is taken off before anything is learnt.
struct HarmonicShare {
    int semitonesBelow;
    float share;
};
constexpr HarmonicShare kHarmonicShares[] = {{12, 1.0f}, {19, 1.0f}, {24, 0.5f}, {28, 0.5f}};
constexpr int kHarmonics = static_cast<int>(std::size(kHarmonicShares));

// How strong an instrument's harmonics are differs from one sound to the next
// (the 2nd harmonic of a soft high note may be a tenth of its fundamental, that
// of a low reed or brass note three times it), so each note's ratios are learnt
// from the windows where it stands out: at least this share of the window's
// loudest magnitude, and louder than both its neighbours.
constexpr float kStandsOutShare = 0.3f;
// Each such window moves the learnt ratio (in log) a step towards the
// window's, slowly, so that a note played an octave above now and then does
// not carry it far. The ratio taken off moves up as much as down, so that it
// settles where half the windows lie below it: an octave or a twelfth played
// over a note keeps more of its level than with a higher ratio. A stronger
// one, which the judge weighs a note's level after, moves up by more than
// down and settles where seven windows in ten lie below. Its neighbours a
// semitone away learn half as much. The learnt ratio is the share taken off,
// never less than a part of the most.
struct LearnSteps {
    float up;
    float down;
};
constexpr LearnSteps kTakenOffSteps = {0.010f, 0.010f};
constexpr LearnSteps kStrongerSteps = {0.014f, 0.006f};
constexpr float kNeighbourLearning = 0.5f;
constexpr float kLeastPartOfShare = 0.2f;
// A note's overtones are brighter than learnt in some windows (its attack, a
// harder stroke): then its other harmonics stand above their learnt ratios
// too. An octave above adds to the even harmonics alone and a twelfth to the
// odd ones, so each harmonic's share grows with how far the 3rd (for the even
// ones) or the 2nd (for the odd ones) stands above what was learnt, up to
// this factor.
constexpr float kMostBrightening = 1.5f;
// The levels the notes are found by take off only this part of the learnt
// share: a real octave or twelfth over a note whose overtones are bright in
// some windows keeps enough of its level to be found, and the judge, weighing
// the note's level after the whole and the stronger removals, drops the ghosts
// this lets through.
constexpr float kProposedShare = 0.5f;
// Indexes into kHarmonicShares.
constexpr int kSecond = 0, kThird = 1, kFourth = 2;

}  // namespace

int OvertoneReach() {
    int most = 0;
    for (const HarmonicShare& h : kHarmonicShares)
        most = std::max(most, h.semitonesBelow);
    return most;
}

OvertoneRemoval::OvertoneRemoval(int measuredMin, int noteMin, int noteMax, float floor)
    : measuredMin_(measuredMin), noteMin_(noteMin), noteMax_(noteMax), floor_(floor) {
    const auto notes = static_cast<std::size_t>(std::max(noteMax - measuredMin + 1, 0));
    takeOffs_.resize(notes * kHarmonics);
    evenBrightening_.resize(notes);
    oddBrightening_.resize(notes);
    for (LearntRatios* learnt : {&takenOff_, &stronger_}) {
        learnt->logs.resize(notes * kHarmonics);
        learnt->values.resize(notes * kHarmonics);
        for (int h = 0; h < kHarmonics; ++h) {
            const auto first = static_cast<std::ptrdiff_t>(h * notes);
            std::fill_n(learnt->logs.begin() + first, notes, std::log(kHarmonicShares[h].share));
            std::fill_n(learnt->values.begin() + first, notes, kHarmonicShares[h].share);
        }
    }
}

std::size_t OvertoneRemoval::RatioIndex(int harmonic, int note) const {
    const std::size_t notes = takenOff_.logs.size() / kHarmonics;
    return static_cast<std::size_t>(harmonic) * notes +
           static_cast<std::size_t>(note - measuredMin_);
}

float OvertoneRemoval::Share(const float* ratios, int harmonic, int source) const {
    const float most = kHarmonicShares[harmonic].share;
    return std::clamp(ratios[RatioIndex(harmonic, source)], kLeastPartOfShare * most, most);
}

float OvertoneRemoval::Share(int harmonic, int source) const {
    return Share(takenOff_.values.data(), harmonic, source);
}

void OvertoneRemoval::Learn(const float* magnitudes) {
    const auto at = [&](int note) { return magnitudes[note - measuredMin_]; };
    float loudest = 0;
    for (int n = measuredMin_; n <= noteMax_; ++n)
        loudest = std::max(loudest, at(n));
    const auto learn = [&](LearntRatios& learnt, const LearnSteps& steps, std::size_t i,
                           float heard, float own, float weight) {
        const float step = heard < learnt.values[i] * own ? -steps.down : steps.up;
        learnt.logs[i] += weight * step;
        learnt.values[i] = std::exp(learnt.logs[i]);
    };
    for (int source = measuredMin_; source <= noteMax_; ++source) {
        const float own = at(source);
        if (own < kStandsOutShare * loudest || own < floor_) continue;
        if ((source > measuredMin_ && at(source - 1) > own) ||
            (source < noteMax_ && at(source + 1) > own)) {
            continue;
        }
        for (int h = 0; h < kHarmonics; ++h) {
            const int harmonic = source + kHarmonicShares[h].semitonesBelow;
            if (harmonic > noteMax_) break;
            const float heard = std::max(at(harmonic), 1e-3f);
            for (int n = std::max(source - 1, measuredMin_); n <= std::min(source + 1, noteMax_);
                 ++n) {
                const std::size_t i = RatioIndex(h, n);
                const float weight = n == source ? 1.0f : kNeighbourLearning;
                learn(takenOff_, kTakenOffSteps, i, heard, own, weight);
                learn(stronger_, kStrongerSteps, i, heard, own, weight);
            }
        }
    }
}

namespace {

// What is left of a note's magnitude once half its louder neighbour a semitone
// away, and takeOff(h, source) for the source of each of its harmonics, are
// taken off; never below 0.
template <class At, class TakeOff>
float LevelLeft(const At& at, int note, int measuredMin, int noteMax, const TakeOff& takeOff) {
    float level = at(note);
    const float below = note > measuredMin ? at(note - 1) : 0.0f;
    const float above = note < noteMax ? at(note + 1) : 0.0f;
    level -= kNeighbourShare * std::max(below, above);
    for (int h = 0; h < kHarmonics; ++h) {
        const int source = note - kHarmonicShares[h].semitonesBelow;
        if (source >= measuredMin) level -= takeOff(h, source);
    }
    return std::max(level, 0.0f);
}

}  // namespace

// How much brighter than learnt the source's overtones are in this window:
// the 3rd harmonic witnesses for the even ones, the 2nd for the odd ones. A
// source below the map is no note, only what the bass spills down there, so
// its harmonics witness nothing.
float OvertoneRemoval::Brightening(const float* magnitudes, const float* ratios, int witness,
                                   int source) const {
    const auto at = [&](int note) { return magnitudes[note - measuredMin_]; };
    const float own = at(source);
    const int there = source + kHarmonicShares[witness].semitonesBelow;
    if (source < noteMin_ || there > noteMax_ || own <= 0) return 1.0f;
    const float ratio = std::max(ratios[RatioIndex(witness, source)], 1e-3f);
    return std::clamp(at(there) / own / ratio, 1.0f, kMostBrightening);
}

void OvertoneRemoval::TakeOffs(const float* magnitudes) {
    const float* ratios = takenOff_.values.data();
    if (noteMax_ < measuredMin_) return;
    const auto sources = static_cast<std::size_t>(noteMax_ - measuredMin_ + 1);
    // Brightening for every source at once, a witness after the other, so
    // that the divisions go four at a time: the same quotients as one by one.
    for (const int witness : {kThird, kSecond}) {
        float* brighter = witness == kThird ? evenBrightening_.data() : oddBrightening_.data();
        std::fill_n(brighter, sources, 1.0f);
        const int from = std::max(noteMin_, measuredMin_);
        const int to = noteMax_ - kHarmonicShares[witness].semitonesBelow;
        const float* heard = magnitudes + kHarmonicShares[witness].semitonesBelow;
        for (int source = from; source <= to; ++source) {
            const int i = source - measuredMin_;
            const float own = magnitudes[i];
            const float ratio = std::max(ratios[RatioIndex(witness, source)], 1e-3f);
            const float quotient = std::clamp(heard[i] / own / ratio, 1.0f, kMostBrightening);
            brighter[i] = own <= 0 ? 1.0f : quotient;
        }
    }
    for (int h = 0; h < kHarmonics; ++h) {
        const float* brighter =
            h == kSecond || h == kFourth ? evenBrightening_.data() : oddBrightening_.data();
        for (int source = measuredMin_; source + kHarmonicShares[h].semitonesBelow <= noteMax_;
             ++source) {
            const int i = source - measuredMin_;
            takeOffs_[RatioIndex(h, source)] =
                Share(ratios, h, source) * brighter[i] * magnitudes[i];
        }
    }
}

float OvertoneRemoval::Levels(const float* magnitudes, float* levels, float* wholeLevels) {
    Learn(magnitudes);
    TakeOffs(magnitudes);
    // LevelLeft for every note, one step at a time over all of them: each
    // note's level still takes off the same amounts in the same order.
    const auto at = [&](int note) { return magnitudes[note - measuredMin_]; };
    const int count = noteMax_ - noteMin_ + 1;
    for (int i = 0; i < count; ++i) {
        const int n = noteMin_ + i;
        const float below = n > measuredMin_ ? at(n - 1) : 0.0f;
        const float above = n < noteMax_ ? at(n + 1) : 0.0f;
        const float level = at(n) - kNeighbourShare * std::max(below, above);
        levels[i] = level;
        wholeLevels[i] = level;
    }
    for (int h = 0; h < kHarmonics; ++h) {
        const int below = kHarmonicShares[h].semitonesBelow;
        // The notes whose source of harmonic h is measured.
        const int from = std::max(noteMin_, measuredMin_ + below);
        if (from > noteMax_) continue;
        const float* takeOff = &takeOffs_[RatioIndex(h, from - below)];
        for (int n = from; n <= noteMax_; ++n) {
            levels[n - noteMin_] -= kProposedShare * takeOff[n - from];
            wholeLevels[n - noteMin_] -= takeOff[n - from];
        }
    }
    float loudest = 0;
    for (int i = 0; i < count; ++i) {
        levels[i] = std::max(levels[i], 0.0f);
        wholeLevels[i] = std::max(wholeLevels[i], 0.0f);
        loudest = std::max(loudest, levels[i]);
    }
    return loudest;
}

// As TakeOffs and Levels make a level, for one note alone.
float OvertoneRemoval::StrongerLevel(const float* magnitudes, const float* strongerRatios,
                                     int note) const {
    const auto at = [&](int n) { return magnitudes[n - measuredMin_]; };
    const auto takeOff = [&](int h, int source) {
        const float brighter = Brightening(magnitudes, strongerRatios,
                                           h == kSecond || h == kFourth ? kThird : kSecond, source);
        return Share(strongerRatios, h, source) * brighter * at(source);
    };
    return LevelLeft(at, note, measuredMin_, noteMax_, takeOff);
}

}  // namespace tunelark
