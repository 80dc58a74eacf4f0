#include "engine/refined/retimed_events.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/refined/held_events.h"

namespace tunelark {

namespace {

// A new note whose start the short windows do not find, its level hardly
// rising there, goes this much earlier than the analysis windows put it: on
// the tuning half of the real music such starts came out 29 ms late in the
// middle and 26 % of them more than 50 ms late, where the starts found came
// out 4 ms early. 15 to 30 ms all measured better than none there; 20 ms left
// the pieces of bench/quality nearest where they were. After a louder note of
// its key the level does not look flat, and there the start, which strays
// both ways, stays.
constexpr double kUnfoundStartEarlierSeconds = 0.020;

}  // namespace

RetimedEvents::RetimedEvents(const RefinedLayout& layout, std::uint64_t reach, Retimer retime,
                             EndRetimer retimeEnd, const RefinedEventSink& sink)
    : retime_(std::move(retime)),
      retimeEnd_(std::move(retimeEnd)),
      sink_(sink),
      reach_(reach),
      shortest_(static_cast<std::uint64_t>(
          std::ceil(kShortestRefinedNoteSeconds * std::max(layout.sampleRate, 1)))),
      earlier_(static_cast<std::uint64_t>(
          std::lround(kUnfoundStartEarlierSeconds * std::max(layout.sampleRate, 0)))),
      sampleRate_(std::max(layout.sampleRate, 1)),
      keys_(static_cast<std::size_t>(std::max(layout.noteMax + 1, 0))) {}

bool RetimedEvents::Add(const RefinedEvent& event) {
    if (event.note < 0 || static_cast<std::size_t>(event.note) >= keys_.size()) return false;
    KeyState& key = keys_[static_cast<std::size_t>(event.note)];
    RefinedEvent moved = event;
    if (event.velocity == 0) {
        // A key struck again has its end set again by its next start.
        const std::uint64_t end = retimeEnd_(event.note, key.onAt, event.sampleIndex);
        moved.sampleIndex = std::max(end, key.onAt + shortest_);
        key.offAt = moved.sampleIndex;
        key.offCame = event.sampleIndex;
        held_.push_back(moved);
    } else {
        const bool struckAgain = key.offCame == event.sampleIndex;
        const OnsetTiming::Start found = retime_(event.note, event.sampleIndex);
        std::uint64_t start = found.sample.value_or(event.sampleIndex);
        if (!found.sample && found.levelFlat && !struckAgain) start = UnfoundStart(start, key);
        // A key struck again: the note it ends ends where the new one begins,
        // though not before that note's shortest length.
        if (struckAgain) {
            const auto ending = std::find_if(
                held_.rbegin(), held_.rend(),
                [&](const RefinedEvent& e) { return e.note == event.note && e.velocity == 0; });
            if (ending != held_.rend()) {
                ending->sampleIndex = std::max(start, key.onAt + shortest_);
                key.offAt = ending->sampleIndex;
            }
        }
        moved.sampleIndex = std::max(start, key.offAt);
        moved.measures.shortRise = found.rise;
        moved.measures.peakAfter = found.peakAfter;
        moved.measures.attackShape = found.shape;
        moved.measures.startMoved =
            found.sample ? static_cast<float>((static_cast<double>(*found.sample) -
                                               static_cast<double>(event.sampleIndex)) /
                                              sampleRate_)
                         : kStartNotFound;
        key.onAt = moved.sampleIndex;
        held_.push_back(moved);
    }
    return event.sampleIndex > reach_ ? Release(event.sampleIndex - reach_) : true;
}

// Earlier by a set time, or half way back to where the key last fell silent
// when that is nearer: a note played soon after the last one of its key stays
// a note of its own (moved up to it, the two would look like one note broken
// in two).
std::uint64_t RetimedEvents::UnfoundStart(std::uint64_t sampleIndex, const KeyState& key) const {
    const std::uint64_t silence = sampleIndex > key.offAt ? sampleIndex - key.offAt : 0;
    return sampleIndex - std::min(earlier_, silence / 2);
}

bool RetimedEvents::Finish() {
    return Release(UINT64_MAX);
}

RefinedEventSink RetimedEvents::AsSink() {
    return [this](const RefinedEvent& e) { return Add(e); };
}

bool RetimedEvents::Release(std::uint64_t before) {
    return SendHeldEventsBefore(held_, before, sink_);
}

}  // namespace tunelark
