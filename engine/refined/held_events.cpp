/*
 * Sorts the waiting events in place, passes on those before a limit and erases them, leaving the
 * later ones to the caller.
 */
#include "engine/refined/held_events.h"

#include <algorithm>
#include <cstddef>

namespace tunelark {

namespace {

bool Earlier(const RefinedEvent& a, const RefinedEvent& b) {
    if (a.sampleIndex != b.sampleIndex) return a.sampleIndex < b.sampleIndex;
    if ((a.velocity > 0) != (b.velocity > 0)) return a.velocity == 0;
    return a.note < b.note;
}

}  // namespace

bool SendHeldEventsBefore(std::vector<RefinedEvent>& events, std::uint64_t before,
                          const RefinedEventSink& sink) {
    std::stable_sort(events.begin(), events.end(), Earlier);
    std::size_t sent = 0;
    bool ok = true;
    // An event counts as sent before the sink answers, so a refused one is erased too and not
    // offered again.
    while (ok && sent < events.size() && events[sent].sampleIndex < before)
        ok = sink(events[sent++]);
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(sent));
    return ok;
}

}  // namespace tunelark
