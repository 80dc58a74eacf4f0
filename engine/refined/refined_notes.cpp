#include "engine/refined/refined_notes.h"

#include <algorithm>
#include <cmath>

namespace tunelark {

namespace {

// A note starts again while sounding when its level rises this much over its
// lowest level of the last window length: a key struck again.
constexpr float kRestrikeRise = 1.8f;
// ... but not before it has sounded this many hops, so that the rise of its
// own attack does not count twice.
constexpr std::int64_t kRestrikeMinHops = 6;
// A sounding note holds while its level stays above this share of the
// threshold, so that a level hovering at the threshold does not break it up.
constexpr float kHoldShare = 0.5f;
// The loudest level this far on either side sets the threshold, so that a soft
// passage after a loud one keeps its notes.
constexpr double kReferenceSeconds = 1.0;
// The shortest note written.
constexpr double kShortestNoteSeconds = 0.01;

int LargestHarmonicDistance() {
    int most = 0;
    for (const HarmonicShare& h : kHarmonicShares)
        most = std::max(most, h.semitonesBelow);
    return most;
}

}  // namespace

int RefinedLayout::MeasuredMin() const {
    return std::max(noteMin - LargestHarmonicDistance(), 0);
}

RefinedNoteFinder::RefinedNoteFinder(const RefinedLayout& layout, int filterPercent)
    : layout_(layout),
      filterPercent_(filterPercent),
      floor_(static_cast<float>(layout.windowLength) / 2),
      notes_(static_cast<std::size_t>(std::max(layout.noteMax - layout.noteMin + 1, 0))) {}

std::int64_t RefinedNoteFinder::HopsPerWindow() const {
    return std::max<std::int64_t>(layout_.windowLength / std::max(layout_.hop, 1), 1);
}

std::int64_t RefinedNoteFinder::ReferenceSpan() const {
    const double hops = kReferenceSeconds * layout_.sampleRate / std::max(layout_.hop, 1);
    // Never less than the look back of the decisions, so no level they read is gone.
    return std::max<std::int64_t>(static_cast<std::int64_t>(hops), 2 * HopsPerWindow() + 2);
}

float RefinedNoteFinder::Level(std::int64_t window, int note) const {
    if (window < firstWindow_ || window >= nextWindow_) return 0;  // silence around the sound
    return levels_[static_cast<std::size_t>(window - firstWindow_)]
                  [static_cast<std::size_t>(note - layout_.noteMin)];
}

float RefinedNoteFinder::Reference(std::int64_t window) const {
    const std::int64_t span = ReferenceSpan();
    const std::int64_t from = std::max(window - span, firstWindow_);
    const std::int64_t to = std::min(window + span, nextWindow_ - 1);
    float loudest = 0;
    for (std::int64_t w = from; w <= to; ++w) {
        loudest = std::max(loudest, loudest_[static_cast<std::size_t>(w - firstWindow_)]);
    }
    return loudest;
}

float RefinedNoteFinder::Threshold(std::int64_t window) const {
    const float share =
        static_cast<float>(double{static_cast<float>(filterPercent_)} * Reference(window) / 100);
    return std::max(share, floor_);
}

bool RefinedNoteFinder::AddWindow(const float* magnitudes, const RefinedEventSink& sink) {
    const int measuredMin = layout_.MeasuredMin();
    std::vector<float> row(notes_.size());
    float loudest = 0;
    for (int n = layout_.noteMin; n <= layout_.noteMax; ++n) {
        float level = magnitudes[n - measuredMin];
        for (const HarmonicShare& h : kHarmonicShares) {
            if (n - h.semitonesBelow >= measuredMin) {
                level -= h.share * magnitudes[n - h.semitonesBelow - measuredMin];
            }
        }
        level = std::max(level, 0.0f);
        row[static_cast<std::size_t>(n - layout_.noteMin)] = level;
        loudest = std::max(loudest, level);
    }
    levels_.push_back(std::move(row));
    loudest_.push_back(loudest);
    loudestOfSound_ = std::max(loudestOfSound_, loudest);
    ++nextWindow_;

    while (decidedWindow_ + ReferenceSpan() < nextWindow_) {
        Decide(decidedWindow_++);
        if (!Flush(static_cast<double>(decidedWindow_ - HopsPerWindow() - 2), sink)) return false;
    }
    // Keep what the next decisions look back at.
    while (firstWindow_ < decidedWindow_ - ReferenceSpan() - 1) {
        levels_.pop_front();
        loudest_.pop_front();
        ++firstWindow_;
    }
    return true;
}

bool RefinedNoteFinder::Finish(std::uint64_t endSample, const RefinedEventSink& sink) {
    while (decidedWindow_ < nextWindow_)
        Decide(decidedWindow_++);
    const double endHops =
        (static_cast<double>(endSample) - layout_.windowLength / 2.0) / std::max(layout_.hop, 1);
    for (int n = layout_.noteMin; n <= layout_.noteMax; ++n) {
        NoteState& state = notes_[static_cast<std::size_t>(n - layout_.noteMin)];
        if (!state.sounding) continue;
        Queue(std::max(endHops, state.onsetHops + ShortestNoteHops()), n, 0);
        state.sounding = false;
    }
    return Flush(INFINITY, sink);
}

void RefinedNoteFinder::Decide(std::int64_t window) {
    const float threshold = Threshold(window);
    for (int n = layout_.noteMin; n <= layout_.noteMax; ++n) {
        NoteState& state = notes_[static_cast<std::size_t>(n - layout_.noteMin)];
        const float level = Level(window, n);
        if (!state.sounding) {
            // A note is loud in two windows running: one loud window alone is
            // the noise of an attack, such as a hammer's.
            if (level < threshold || Level(window + 1, n) < threshold) continue;
            float peak = 0;
            const double start = std::max(OnsetHops(window, n, peak), state.endHops);
            state = {true, window, start, start};
            Queue(start, n, Velocity(peak, window));
        } else if (level < kHoldShare * threshold) {
            const double end = OffsetHops(window, n, state.startWindow);
            state.endHops = std::max(end, state.onsetHops + ShortestNoteHops());
            Queue(state.endHops, n, 0);
            state.sounding = false;
        } else if (level >= threshold && window - state.startWindow >= kRestrikeMinHops &&
                   level >= kRestrikeRise * LowestRecent(window, n)) {
            float peak = 0;
            const double start =
                std::max(OnsetHops(window, n, peak), state.onsetHops + ShortestNoteHops());
            Queue(start, n, 0);
            Queue(start, n, Velocity(peak, window));
            state = {true, window, start, start};
        }
    }
}

float RefinedNoteFinder::LowestRecent(std::int64_t window, int note) const {
    float lowest = Level(window - 1, note);
    for (std::int64_t w = window - HopsPerWindow(); w < window - 1; ++w) {
        lowest = std::min(lowest, Level(w, note));
    }
    return lowest;
}

// Where the level crosses half its peak on the way up, between two windows (a
// window centred there holds the note in half its length, so that is where the
// note began), or the window where it passed the threshold when that came
// first: instruments that speak slowly are heard before their half level.
double RefinedNoteFinder::OnsetHops(std::int64_t window, int note, float& peak) const {
    const std::int64_t reach = HopsPerWindow();
    peak = 0;
    for (std::int64_t w = window; w <= window + reach; ++w)
        peak = std::max(peak, Level(w, note));
    const float half = peak / 2;
    std::int64_t u = window;
    while (u > window - reach && u > 0 && Level(u - 1, note) >= half)
        --u;
    while (u < window && Level(u, note) < half)
        ++u;
    const float at = Level(u, note);
    // Sounding in the first window already: it began with the sound.
    if (u == 0 && at >= half) return -layout_.windowLength / 2.0 / std::max(layout_.hop, 1);
    const float before = u > 0 ? Level(u - 1, note) : 0.0f;
    const double part = at > before ? (double{half} - before) / (double{at} - before) : 1.0;
    return static_cast<double>(u - 1) + std::clamp(part, 0.0, 1.0);
}

// Where the level falls through half of what it held before, the same way.
double RefinedNoteFinder::OffsetHops(std::int64_t window, int note,
                                     std::int64_t startWindow) const {
    const std::int64_t from = std::max(startWindow, window - HopsPerWindow() - 1);
    float held = 0;
    for (std::int64_t w = from; w < window; ++w)
        held = std::max(held, Level(w, note));
    if (held <= 0) return static_cast<double>(window);
    const float half = held / 2;
    std::int64_t u = window;
    while (u > startWindow + 1 && Level(u - 1, note) < half)
        --u;
    const float before = Level(u - 1, note);
    const float at = Level(u, note);
    const double part = before > at ? (double{before} - half) / (double{before} - at) : 0.0;
    return static_cast<double>(u - 1) + std::clamp(part, 0.0, 1.0);
}

// Loudness on a log scale: 1 at the threshold, 127 at the loudest note nearby.
int RefinedNoteFinder::Velocity(float peak, std::int64_t window) const {
    const double threshold = Threshold(window);
    const double range = std::max(double{Reference(window)} / threshold, 2.0);
    const double v =
        1.0 + 126.0 * std::log(std::max(double{peak}, threshold) / threshold) / std::log(range);
    return static_cast<int>(std::clamp(v, 1.0, 127.0));
}

double RefinedNoteFinder::ShortestNoteHops() const {
    return kShortestNoteSeconds * layout_.sampleRate / std::max(layout_.hop, 1);
}

void RefinedNoteFinder::Queue(double hops, int note, int velocity) {
    pending_.push_back({hops, note, velocity});
}

bool RefinedNoteFinder::Flush(double beforeHops, const RefinedEventSink& sink) {
    // Note-offs before note-ons at the same moment, so a struck-again key ends first.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const PendingEvent& a, const PendingEvent& b) {
                         if (a.hops != b.hops) return a.hops < b.hops;
                         if ((a.velocity > 0) != (b.velocity > 0)) return a.velocity == 0;
                         return a.note < b.note;
                     });
    std::size_t sent = 0;
    bool ok = true;
    while (ok && sent < pending_.size() && pending_[sent].hops < beforeHops) {
        const PendingEvent& e = pending_[sent++];
        ok = sink({SampleOf(e.hops), e.note, e.velocity});
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
    return ok;
}

std::uint64_t RefinedNoteFinder::SampleOf(double hops) const {
    const double sample = hops * layout_.hop + layout_.windowLength / 2.0;
    return sample <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(sample));
}

}  // namespace tunelark
