// Events of the refined analysis held back so that some may still move, then
// handed on in the order they are written.
#pragma once
#include <cstdint>
#include <vector>
#include "engine/refined/refined_notes.h"
namespace tunelark {
// Sorts events by sample, note-offs first at one sample (so that a key struck
// again ends before it starts), hands on to sink the ones before sample
// `before` and keeps the rest. False when the sink refused one.
bool SendHeldEventsBefore(std::vector<RefinedEvent>& events, std::uint64_t before,
                          const RefinedEventSink& sink);
}  // namespace tunelark
