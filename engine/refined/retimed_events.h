// The events of the refined analysis with each note-on moved to a sharper
// start and each note-off to a sharper end (OnsetTiming's), handed on still in
// time order. A note-on can move a
// few hops earlier, so the events are held that long before they go. A note
// never starts before the last note of its key ended, a key struck again ends
// where it starts again, and a note lasts at least the shortest length.
// A new note whose sharper start is not found, its level hardly rising there,
// begins 20 ms before the analysis windows put it, though no more than half
// the silence of its key before it: on real music such starts came out late.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "engine/refined/onset_timing.h"
#include "engine/refined/refined_notes.h"
namespace tunelark {
class RetimedEvents {
  public:
    // The start of note found near sampleIndex.
    using Retimer = std::function<OnsetTiming::Start(int note, std::uint64_t sampleIndex)>;
    // The end of note, begun at startIndex, found near endIndex.
    using EndRetimer =
        std::function<std::uint64_t(int note, std::uint64_t startIndex, std::uint64_t endIndex)>;
    // Events come in through Add in time order and go out to sink; retime and
    // retimeEnd move an event at most reach samples earlier.
    RetimedEvents(const RefinedLayout& layout, std::uint64_t reach, Retimer retime,
                  EndRetimer retimeEnd, const RefinedEventSink& sink);
    // False when the sink refused an event.
    bool Add(const RefinedEvent& event);
    // Hands on every event still held.
    bool Finish();
    RefinedEventSink AsSink();

  private:
    struct KeyState {
        std::uint64_t onAt = 0;              // where its last note began
        std::uint64_t offAt = 0;             // where its last note ended
        std::uint64_t offCame = UINT64_MAX;  // where the finder had that note end
    };
    bool Release(std::uint64_t before);
    std::uint64_t UnfoundStart(std::uint64_t sampleIndex, const KeyState& key) const;
    Retimer retime_;
    EndRetimer retimeEnd_;
    RefinedEventSink sink_;
    std::uint64_t reach_;
    std::uint64_t shortest_;  // the shortest note, in samples
    std::uint64_t earlier_;   // how much earlier an unfound start goes, in samples
    double sampleRate_;
    std::vector<KeyState> keys_;
    std::vector<RefinedEvent> held_;
};
}  // namespace tunelark
