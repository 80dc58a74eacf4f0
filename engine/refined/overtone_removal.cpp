#include "engine/refined/overtone_removal.h"

#include <algorithm>

namespace tunelark {

namespace {

// A window measuring one note also hears a little of a louder note a semitone
// away, most in the long windows of the bass; this share of the louder
// neighbour is taken off, so that one bass note is not three.
constexpr float kNeighbourShare = 0.5f;

// The overtones taken off each note, in semitones below it (the 2nd, 3rd, 4th
// and 5th harmonics of a lower note), and how much of that note's magnitude is
// taken off.
struct HarmonicShare {
    int semitonesBelow;
    float share;
};
constexpr HarmonicShare kHarmonicShares[] = {{12, 1.0f}, {19, 1.0f}, {24, 0.5f}, {28, 0.5f}};

}  // namespace

int OvertoneReach() {
    int most = 0;
    for (const HarmonicShare& h : kHarmonicShares)
        most = std::max(most, h.semitonesBelow);
    return most;
}

OvertoneRemoval::OvertoneRemoval(int measuredMin, int noteMin, int noteMax)
    : measuredMin_(measuredMin), noteMin_(noteMin), noteMax_(noteMax) {}

float OvertoneRemoval::Levels(const float* magnitudes, float* levels) const {
    const auto at = [&](int note) { return magnitudes[note - measuredMin_]; };
    float loudest = 0;
    for (int n = noteMin_; n <= noteMax_; ++n) {
        float level = at(n);
        const float below = n > measuredMin_ ? at(n - 1) : 0.0f;
        const float above = n < noteMax_ ? at(n + 1) : 0.0f;
        level -= kNeighbourShare * std::max(below, above);
        for (const HarmonicShare& h : kHarmonicShares) {
            if (n - h.semitonesBelow >= measuredMin_) level -= h.share * at(n - h.semitonesBelow);
        }
        level = std::max(level, 0.0f);
        levels[n - noteMin_] = level;
        loudest = std::max(loudest, level);
    }
    return loudest;
}

}  // namespace tunelark
