#include "engine/refined/refined_notes.h"

#include <algorithm>
#include <cmath>

namespace tunelark {

namespace {

// A note starts again while sounding when its level rises this much over its
// lowest level of the last window length: a key struck again. A swell that
// passes it (a vibrato's) hardly rises in the short windows that time the
// start, and the judge drops it for that.
constexpr float kRestrikeRise = 1.5f;
// A smaller rise, from this much, is a key struck again too, but one the judge
// keeps only when surer of it: a key struck again while it still rings loud,
// as in fast repeated notes, rises little, and so does a flute's swell.
constexpr float kSoftRestrikeRise = 1.35f;
// ... but not before it has sounded this many hops more than its window is
// long, so that the rise of its own attack does not count twice.
constexpr std::int64_t kRestrikeExtraHops = 2;
// A sounding note holds while its level stays above this share of the
// threshold, so that a level hovering at the threshold does not break it up.
constexpr float kHoldShare = 0.5f;
// The loudest level this far on either side sets the threshold, so that a soft
// passage after a loud one keeps its notes.
constexpr double kReferenceSeconds = 1.0;
// A note begins where its level first reaches this share of its rise.
constexpr float kOnsetShareOfPeak = 0.25f;
// A new note this many times softer than a neighbour a semitone away (two in
// the long windows) is that neighbour's leak. A window leaks only a small part
// of a note to its neighbours; a real note softer than half of a neighbour is
// not rare in chords, and the judge drops most leaks that pass.
constexpr float kShadowRatio = 4.0f;
// A low note that rises together with this many notes from kThumpNearest to
// kThumpFarthest semitones away, each at least kThumpShare of its level, is a
// drum's thump heard across the whole bass: a bass note leaves those neighbours
// quiet, and a chord rarely holds more than three notes that close to it.
constexpr int kThumpNeighbours = 4;
constexpr int kThumpNearest = 2;
constexpr int kThumpFarthest = 6;
constexpr float kThumpShare = 0.2f;
// A neighbour rises with the note when its level half a long window earlier
// was below this share of its peak.
constexpr float kThumpRise = 0.5f;
// The notes of the long windows sound at this share of the threshold: a bass
// sound's fundamental is weaker than its overtones, and the loudest note
// nearby, which sets the threshold, is mostly a higher one.
constexpr float kLowNoteThresholdShare = 0.8f;

}  // namespace

int RefinedLayout::MeasuredMin() const {
    return std::max(noteMin - OvertoneReach(), 0);
}

int RefinedLayout::ShortWindowMin() const {
    if (longHops <= 0) return MeasuredMin();
    return std::max(MeasuredMin(), std::min(longBelow, noteMax + 1));
}

RefinedNoteFinder::RefinedNoteFinder(const RefinedLayout& layout, int filterPercent)
    : layout_(layout),
      filterPercent_(filterPercent),
      floor_(static_cast<float>(layout.windowLength) / 2),
      overtones_(layout.MeasuredMin(), layout.noteMin, layout.noteMax, floor_),
      notes_(static_cast<std::size_t>(std::max(layout.noteMax - layout.noteMin + 1, 0))) {}

std::int64_t RefinedNoteFinder::HopsPerWindow() const {
    return std::max<std::int64_t>(layout_.windowLength / std::max(layout_.hop, 1), 1);
}

std::int64_t RefinedNoteFinder::HopsPerWindowOf(int note) const {
    return note < layout_.longBelow && layout_.longHops > 0 ? layout_.longHops : HopsPerWindow();
}

std::int64_t RefinedNoteFinder::LongestWindowHops() const {
    return std::max<std::int64_t>(HopsPerWindow(),
                                  layout_.longBelow > layout_.noteMin ? layout_.longHops : 0);
}

std::int64_t RefinedNoteFinder::ReferenceSpan() const {
    const double hops = kReferenceSeconds * layout_.sampleRate / std::max(layout_.hop, 1);
    // Never less than the look back of the decisions, so no level they read is gone.
    return std::max<std::int64_t>(static_cast<std::int64_t>(hops), 2 * LongestWindowHops() + 2);
}

float RefinedNoteFinder::Level(std::int64_t window, int note) const {
    if (window < firstWindow_ || window >= nextWindow_) return 0;  // silence around the sound
    return levels_[static_cast<std::size_t>(window - firstWindow_)]
                  [static_cast<std::size_t>(note - layout_.noteMin)];
}

float RefinedNoteFinder::WholeLevel(std::int64_t window, int note) const {
    if (window < firstWindow_ || window >= nextWindow_) return 0;
    return wholeLevels_[static_cast<std::size_t>(window - firstWindow_)]
                       [static_cast<std::size_t>(note - layout_.noteMin)];
}

float RefinedNoteFinder::StrongerLevel(std::int64_t window, int note) const {
    if (window < firstWindow_ || window >= nextWindow_) return 0;
    const auto at = static_cast<std::size_t>(window - firstWindow_);
    return overtones_.StrongerLevel(magnitudes_[at].data(), strongerRatios_[at].data(), note);
}

float RefinedNoteFinder::Magnitude(std::int64_t window, int note) const {
    if (window < firstWindow_ || window >= nextWindow_) return 0;
    if (note < layout_.MeasuredMin() || note > layout_.noteMax) return 0;
    return magnitudes_[static_cast<std::size_t>(window - firstWindow_)]
                      [static_cast<std::size_t>(note - layout_.MeasuredMin())];
}

void RefinedNoteFinder::AddAttackLevels(const float* magnitudes) {
    const int measuredMin = layout_.MeasuredMin();
    std::vector<float> row(static_cast<std::size_t>(std::max(AttackNoteEnd() - measuredMin, 0)));
    std::copy(magnitudes, magnitudes + row.size(), row.begin());
    attackLevels_.push_back(std::move(row));
}

int RefinedNoteFinder::AttackNoteEnd() const {
    return layout_.longHops > 0 ? std::min(layout_.longBelow, layout_.noteMax + 1) : 0;
}

bool RefinedNoteFinder::HasAttackLevels(int note) const {
    return !attackLevels_.empty() && note < AttackNoteEnd();
}

std::int64_t RefinedNoteFinder::AttackHopsOf(int note) const {
    return HasAttackLevels(note) ? HopsPerWindow() : HopsPerWindowOf(note);
}

float RefinedNoteFinder::AttackLevel(std::int64_t window, int note) const {
    if (!HasAttackLevels(note)) return Level(window, note);
    if (window < firstWindow_ || window >= nextWindow_) return 0;
    return attackLevels_[static_cast<std::size_t>(window - firstWindow_)]
                        [static_cast<std::size_t>(note - layout_.MeasuredMin())];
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
    std::vector<float> row(notes_.size()), wholeRow(notes_.size());
    const float loudest = overtones_.Levels(magnitudes, row.data(), wholeRow.data());
    // Heard is what the whole removal leaves: overtones alone are no sound.
    for (const float level : wholeRow)
        loudestOfSound_ = std::max(loudestOfSound_, level);
    levels_.push_back(std::move(row));
    wholeLevels_.push_back(std::move(wholeRow));
    strongerRatios_.push_back(overtones_.StrongerRatios());
    magnitudes_.emplace_back(magnitudes, magnitudes + std::max(layout_.MeasuredCount(), 0));
    loudest_.push_back(loudest);
    ++nextWindow_;

    while (decidedWindow_ + ReferenceSpan() < nextWindow_) {
        Decide(decidedWindow_++);
        if (!Flush(static_cast<double>(decidedWindow_ - LongestWindowHops() - 2), sink)) {
            return false;
        }
    }
    // Keep what the next decisions look back at.
    while (firstWindow_ < decidedWindow_ - ReferenceSpan() - 1) {
        levels_.pop_front();
        wholeLevels_.pop_front();
        strongerRatios_.pop_front();
        magnitudes_.pop_front();
        loudest_.pop_front();
        if (!attackLevels_.empty()) attackLevels_.pop_front();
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
    const float mainThreshold = Threshold(window);
    for (int n = layout_.noteMin; n <= layout_.noteMax; ++n) {
        NoteState& state = notes_[static_cast<std::size_t>(n - layout_.noteMin)];
        const float level = Level(window, n);
        const float threshold = n < AttackNoteEnd()
                                    ? std::max(kLowNoteThresholdShare * mainThreshold, floor_)
                                    : mainThreshold;
        if (!state.sounding) {
            // A note is loud in two windows running: one loud window alone is
            // the noise of an attack, such as a hammer's.
            if (level < threshold || Level(window + 1, n) < threshold) continue;
            if (InNeighboursShadow(window, n)) continue;
            if (n < AttackNoteEnd() && IsThump(window, n)) continue;
            const Rise rise = RiseOf(window, n, false);
            const double start = std::max(OnsetHops(window, n, rise), state.endHops);
            state = {true, window, start, start};
            Queue(start, n, Velocity(rise.peak, window), Measures(n, rise, threshold));
        } else if (level < kHoldShare * threshold) {
            const double end = OffsetHops(window, n, state.startWindow);
            state.endHops = std::max(end, state.onsetHops + ShortestNoteHops());
            Queue(state.endHops, n, 0);
            state.sounding = false;
        } else if (const float rose =
                       level >= threshold ? RiseAgain(window, n, state, threshold) : 0;
                   rose >= kSoftRestrikeRise) {
            const Rise rise = RiseOf(window, n, true);
            const double start =
                std::max(OnsetHops(window, n, rise), state.onsetHops + ShortestNoteHops());
            NoteMeasures measures = Measures(n, rise, threshold);
            measures.softRestrike = rose < kRestrikeRise ? 1.0f : 0.0f;
            Queue(start, n, 0);
            Queue(start, n, Velocity(rise.peak, window), measures);
            state = {true, window, start, start};
        }
    }
}

// A note far softer than a neighbour a semitone away, loud within a window
// of it, is what the neighbour's window leaks as it starts or stops: a bass
// note is not its neighbours too.
bool RefinedNoteFinder::InNeighboursShadow(std::int64_t window, int note) const {
    const std::int64_t reach = HopsPerWindowOf(note);
    const float own = std::max(Level(window, note), Level(window + 1, note));
    float neighbour = 0;
    // The long windows of the low notes leak two semitones wide.
    const int span = note < AttackNoteEnd() ? 2 : 1;
    for (std::int64_t w = window - reach; w <= window + reach; ++w) {
        for (int d = 1; d <= span; ++d) {
            if (note - d >= layout_.noteMin) neighbour = std::max(neighbour, Level(w, note - d));
            if (note + d <= layout_.noteMax) neighbour = std::max(neighbour, Level(w, note + d));
        }
    }
    return neighbour > kShadowRatio * own;
}

// A thump rises over much of the bass at once, where a note, even in a chord,
// has few neighbours that close.
bool RefinedNoteFinder::IsThump(std::int64_t window, int note) const {
    const std::int64_t reach = HopsPerWindowOf(note);
    const auto peakOf = [&](int n) {
        float peak = 0;
        for (std::int64_t w = window - reach / 4; w <= window + reach; ++w)
            peak = std::max(peak, Level(w, n));
        return peak;
    };
    const float least = kThumpShare * peakOf(note);
    int rising = 0;
    for (int d = kThumpNearest; d <= kThumpFarthest; ++d) {
        for (const int n : {note - d, note + d}) {
            if (n < layout_.noteMin || n > layout_.noteMax) continue;
            const float peak = peakOf(n);
            if (peak >= least && Level(window - reach / 2, n) < kThumpRise * peak) ++rising;
        }
    }
    return rising >= kThumpNeighbours;
}

// How far a sounding note's attack level rose over its lowest of the last
// window, once its own attack has passed and while that level passes the
// threshold; 0 otherwise.
float RefinedNoteFinder::RiseAgain(std::int64_t window, int note, const NoteState& state,
                                   float threshold) const {
    const std::int64_t attackEnds = AttackEnds(note, state);
    if (window < attackEnds + kRestrikeExtraHops) return 0;
    const float level = AttackLevel(window, note);
    if (level < threshold) return 0;
    const auto riseOver = [&](std::int64_t from) {
        const float lowest = LowestRecent(window, note, from);
        return lowest > 0 ? level / lowest : INFINITY;
    };
    // The lowest level counted from where a short window's own rise ended.
    const std::int64_t from = HasAttackLevels(note) ? attackEnds : attackEnds - HopsPerWindow();
    const float rise = riseOver(from);
    // A smaller rise only over the levels after the note's own attack: a
    // window that began in silence still rises a little as it fills.
    return rise >= kRestrikeRise || from == attackEnds ? rise : riseOver(attackEnds);
}

// The first window after a note's own attack: its level rose over the window's
// length, a long window's over its first hops too. A long window hears a note
// before the short window that times its attacks does, so there the short
// window's rise ends a window after the note began.
std::int64_t RefinedNoteFinder::AttackEnds(int note, const NoteState& state) const {
    if (HasAttackLevels(note)) {
        const auto began = static_cast<std::int64_t>(std::ceil(state.onsetHops));
        return std::max(state.startWindow, began) + AttackHopsOf(note);
    }
    return state.startWindow + HopsPerWindowOf(note);
}

// The lowest attack level of the last window, not before window `from`.
float RefinedNoteFinder::LowestRecent(std::int64_t window, int note, std::int64_t from) const {
    float lowest = AttackLevel(window - 1, note);
    for (std::int64_t w = std::max(window - AttackHopsOf(note), from); w < window - 1; ++w) {
        lowest = std::min(lowest, AttackLevel(w, note));
    }
    return lowest;
}

// A key struck again is timed by its attack levels, a new note by its own.
float RefinedNoteFinder::RisingLevel(std::int64_t window, int note, bool struckAgain) const {
    return struckAgain ? AttackLevel(window, note) : Level(window, note);
}

std::int64_t RefinedNoteFinder::RiseHops(int note, bool struckAgain) const {
    return struckAgain ? AttackHopsOf(note) : HopsPerWindowOf(note);
}

RefinedNoteFinder::Rise RefinedNoteFinder::RiseOf(std::int64_t window, int note,
                                                  bool struckAgain) const {
    const std::int64_t reach = RiseHops(note, struckAgain);
    Rise rise{struckAgain, window, RisingLevel(window, note, struckAgain), 0};
    for (std::int64_t w = window + 1; w <= window + reach; ++w) {
        const float level = RisingLevel(w, note, struckAgain);
        if (level > rise.peak) rise = {struckAgain, w, level, 0};
    }
    rise.lowest = RisingLevel(window, note, struckAgain);
    for (std::int64_t w = window - reach; w < window; ++w)
        rise.lowest = std::min(rise.lowest, RisingLevel(w, note, struckAgain));
    return rise;
}

// Where the level crosses a quarter of its rise on the way up (a quarter of its
// peak; for a key struck again, of the way from its lowest of the last window
// to its peak), between two windows, or the window where it passed the
// threshold when that came first.
// For a sound that starts at once, half its peak is where a window holds it in
// half its length; but most instruments speak over some tens of
// milliseconds, and on real music a quarter comes nearer where they began.
double RefinedNoteFinder::OnsetHops(std::int64_t window, int note, const Rise& rise) const {
    const auto level = [&](std::int64_t w) { return RisingLevel(w, note, rise.struckAgain); };
    const std::int64_t reach = RiseHops(note, rise.struckAgain);
    const float peak = rise.peak;
    const float lowest = rise.struckAgain ? rise.lowest : 0.0f;
    const float begin = lowest + (peak - lowest) * kOnsetShareOfPeak;
    std::int64_t u = window;
    while (u > window - reach && u > 0 && level(u - 1) >= begin)
        --u;
    while (u < window && level(u) < begin)
        ++u;
    const float at = level(u);
    // Sounding in the first window already: it began with the sound.
    if (u == 0 && at >= begin) return -layout_.windowLength / 2.0 / std::max(layout_.hop, 1);
    const float before = u > 0 ? level(u - 1) : 0.0f;
    const double part = at > before ? (double{begin} - before) / (double{at} - before) : 1.0;
    return static_cast<double>(u - 1) + std::clamp(part, 0.0, 1.0);
}

// Where the level falls through half of what it held before, the same way.
double RefinedNoteFinder::OffsetHops(std::int64_t window, int note,
                                     std::int64_t startWindow) const {
    const std::int64_t from = std::max(startWindow, window - HopsPerWindowOf(note) - 1);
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

// Measured where the note peaked as it rose.
NoteMeasures RefinedNoteFinder::Measures(int note, const Rise& rise, float threshold) const {
    // One step of the sound keeps silence from weighing as much as a sound.
    const auto ratio = [this](double a, double b) {
        return static_cast<float>(std::log((a + floor_) / (b + floor_)));
    };
    const double own = Magnitude(rise.peakAt, note);
    NoteMeasures m;
    m.ownShare = ratio(Level(rise.peakAt, note), own);
    m.neighbour =
        ratio(std::max(Magnitude(rise.peakAt, note - 1), Magnitude(rise.peakAt, note + 1)), own);
    m.before = ratio(rise.lowest, rise.peak);
    m.magnitude = ratio(own, 0.0);
    m.whole = ratio(WholeLevel(rise.peakAt, note), threshold);
    m.stronger = ratio(StrongerLevel(rise.peakAt, note), threshold);
    const auto at = [&](int interval) {
        return ratio(Magnitude(rise.peakAt, note + interval), own);
    };
    m.octaveBelow = at(-12);
    m.fifthAbove = at(7);
    m.tenthAbove = at(16);
    m.twelfthBelow = at(-19);
    m.fifthBelow = at(-7);
    m.fourthAbove = at(5);
    m.octaveAbove = at(12);
    m.twelfthAbove = at(19);
    const bool above = note + 12 <= layout_.noteMax;
    m.octaveAboveLevel = ratio(above ? Level(rise.peakAt, note + 12) : 0.0f, threshold);
    m.octaveAboveWhole = ratio(above ? WholeLevel(rise.peakAt, note + 12) : 0.0f, threshold);
    return m;
}

double RefinedNoteFinder::ShortestNoteHops() const {
    return kShortestRefinedNoteSeconds * layout_.sampleRate / std::max(layout_.hop, 1);
}

void RefinedNoteFinder::Queue(double hops, int note, int velocity, const NoteMeasures& measures) {
    pending_.push_back({hops, note, velocity, measures});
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
        ok = sink({SampleOf(e.hops), e.note, e.velocity, e.measures});
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
    return ok;
}

std::uint64_t RefinedNoteFinder::SampleOf(double hops) const {
    const double sample = hops * layout_.hop + layout_.windowLength / 2.0;
    return sample <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(sample));
}

}  // namespace tunelark
