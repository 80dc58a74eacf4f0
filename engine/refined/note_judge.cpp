#include "engine/refined/note_judge.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "engine/refined/held_events.h"

namespace tunelark {

namespace {

// What the features count.
constexpr double kLongest = 2.0;     // lengths count up to this, in seconds
constexpr double kTogether = 0.05;   // notes starting this close are struck together
constexpr double kNear = 0.10;       // the loudest note starting this close
constexpr double kAgain = 0.30;      // the key struck again this soon
constexpr double kJustEnded = 0.10;  // the key ended this little before
constexpr int kIntervals[] = {-24, -19, -12, -7, -5, -1, 1, 5, 7, 12, 19, 24};
constexpr double kNone = -200.0;  // a feature of a neighbour that is not there
constexpr int kOctave = 12;
// No note may start this near a note taken an octave lower, there.
constexpr double kNearLower = 0.15;
static_assert(6 + 3 * std::size(kIntervals) + 3 + kNoteMeasures == kNoteJudgeFeatures);

// By then every note that matters to a note has started, and the length of
// each counts as far as lengths count.
constexpr double kJudgedAfter = kNear + kLongest;

constexpr double kSounding = std::numeric_limits<double>::infinity();

double CountedLength(double start, double end) {
    return std::min(end - start, kLongest);
}

}  // namespace

NoteJudge::NoteJudge(std::int32_t sampleRate, int noteMin, int noteMax,
                     const RefinedEventSink& sink, NoteJudgeRecorder recorder,
                     NoteStartShifter shifter)
    : sampleRate_(std::max(sampleRate, 1)),
      noteMin_(std::max(noteMin, 0)),
      sink_(sink),
      recorder_(std::move(recorder)),
      shifter_(std::move(shifter)),
      sounding_(static_cast<std::size_t>(std::max(noteMax + 1, 0)), -1),
      written_(sounding_.size()),
      reach_(static_cast<std::uint64_t>(std::ceil(kNoteStartShiftReach * sampleRate_))),
      shortest_(static_cast<std::uint64_t>(std::ceil(kShortestRefinedNoteSeconds * sampleRate_))) {}

bool NoteJudge::Add(const RefinedEvent& event) {
    if (event.note < 0 || static_cast<std::size_t>(event.note) >= sounding_.size()) return false;
    std::int64_t& sounding = sounding_[static_cast<std::size_t>(event.note)];
    const double at = static_cast<double>(event.sampleIndex) / sampleRate_;
    latestSample_ = std::max(latestSample_, event.sampleIndex);
    if (sounding >= 0) {
        // A note-off, or a note-on that ends the key's note first.
        const auto id = static_cast<std::uint64_t>(sounding);
        const auto note = std::lower_bound(known_.begin(), known_.end(), id,
                                           [](const Note& n, std::uint64_t i) { return n.id < i; });
        note->end = at;
        held_.push_back({id, {event.sampleIndex, event.note, 0}, std::nullopt});
        sounding = -1;
    }
    if (event.velocity > 0) {
        const std::uint64_t id = nextId_++;
        // The note-off of the key just before, at this very sample, is where
        // the key was heard struck again.
        for (auto h = held_.rbegin(); h != held_.rend(); ++h) {
            if (h->event.sampleIndex != event.sampleIndex) break;
            if (h->event.note == event.note && h->event.velocity == 0) h->nextOfKey = id;
        }
        known_.push_back({id, at, kSounding, event.note, event.velocity, event.measures});
        judged_.push_back({Verdict::Undecided, 2, at, std::nullopt, std::nullopt});
        held_.push_back({id, event, std::nullopt});
        sounding = static_cast<std::int64_t>(id);
    }
    Judge(at);
    Forget(at);
    return Release();
}

bool NoteJudge::Finish() {
    finished_ = true;
    Judge(kSounding);
    return Release();
}

RefinedEventSink NoteJudge::AsSink() {
    return [this](const RefinedEvent& e) { return Add(e); };
}

void NoteJudge::Judge(double now) {
    for (; undecided_ < nextId_ && JudgedOf(undecided_).start + kJudgedAfter < now; ++undecided_) {
        const auto self = std::lower_bound(known_.begin(), known_.end(), undecided_,
                                           [](const Note& n, std::uint64_t i) { return n.id < i; });
        NoteJudgeRecord record = Weigh(*self);
        Judged& judged = JudgedOf(undecided_);
        const bool afterWeakerRemovalOnly = self->measures.stronger < 0;
        const bool softRestrike = self->measures.softRestrike > 0;
        const bool kept =
            recorder_ || record.alone ||
            NoteJudgeKeeps(record.features.data(), afterWeakerRemovalOnly, softRestrike);
        judged.verdict = kept ? Verdict::Kept : Verdict::Dropped;
        if (!recorder_ && OctaveLowerIsFree(*self) && NoteIsAnOctaveLower(record.features.data())) {
            judged.verdict = Verdict::Kept;
            judged.lower = true;
        }
        if (!recorder_ && judged.verdict == Verdict::Kept && !judged.lower)
            judged.shift = StartShift(*self, record);
        if (recorder_) judged.record = record;
    }
}

// Never later than half the note's length, so that it still sounds.
double NoteJudge::StartShift(const Note& self, const NoteJudgeRecord& record) const {
    if (!shifter_) return 0;
    const double reach = kNoteStartShiftReach;
    const double room = self.end == kSounding ? reach : (self.end - self.start) / 2;
    return std::clamp(shifter_(record.features.data()), -reach, std::min(reach, room));
}

bool NoteJudge::OctaveLowerIsFree(const Note& self) const {
    if (self.end == kSounding || self.key - kOctave < noteMin_) return false;
    return std::none_of(known_.begin(), known_.end(), [&](const Note& n) {
        return n.key == self.key - kOctave && (std::abs(n.start - self.start) <= kNearLower ||
                                               (n.start <= self.end && n.end >= self.start));
    });
}

// What is around a note, as the features count it.
struct NoteJudge::Surroundings {
    int together = 0;  // notes struck with it, itself too
    double nearLoudest = 0, soundingLoudest = 0;
    // For each interval: the velocity of the loudest note there struck with
    // it and of one sounding under its start, less its own; the longest
    // length of the ones struck with it, or -1.
    double struck[std::size(kIntervals)], under[std::size(kIntervals)],
        struckLength[std::size(kIntervals)];
    bool justEnded = false;  // its key ended just before it
    double endedLength = 0;  // the length of the note of its key that ended so
    int again = 0;           // times its key starts again soon after
    bool alone = true;       // no other note starts near it or sounds at its start
};

NoteJudge::Surroundings NoteJudge::Survey(const Note& self) const {
    const double s = self.start, v = self.velocity;
    Surroundings around;
    around.nearLoudest = around.soundingLoudest = v;
    std::fill(std::begin(around.struck), std::end(around.struck), kNone);
    std::fill(std::begin(around.under), std::end(around.under), kNone);
    std::fill(std::begin(around.struckLength), std::end(around.struckLength), -1.0);
    for (const Note& n : known_) {
        const bool together = std::abs(n.start - s) < kTogether;
        const bool near = std::abs(n.start - s) < kNear;
        const bool sounding = n.start <= s + kTogether && n.end > s;
        around.together += together;
        if (near) around.nearLoudest = std::max(around.nearLoudest, 0.0 + n.velocity);
        if (sounding) around.soundingLoudest = std::max(around.soundingLoudest, 0.0 + n.velocity);
        if (n.key == self.key) {
            if (n.end <= s && n.end > s - kJustEnded) {
                around.justEnded = true;
                around.endedLength = CountedLength(n.start, n.end);
            }
            around.again += n.start > s && n.start < s + kAgain;
        }
        if (n.id == self.id) continue;
        around.alone &= !near && !sounding;
        for (std::size_t d = 0; d < std::size(kIntervals); ++d) {
            if (n.key != self.key + kIntervals[d]) continue;
            if (together) {
                around.struck[d] = std::max(around.struck[d], n.velocity - v);
                around.struckLength[d] =
                    std::max(around.struckLength[d], CountedLength(n.start, n.end));
            }
            if (n.start < s - kTogether && n.end > s)
                around.under[d] = std::max(around.under[d], n.velocity - v);
        }
    }
    return around;
}

NoteJudgeRecord NoteJudge::Weigh(const Note& self) const {
    const Surroundings around = Survey(self);
    NoteJudgeRecord record;
    record.start = self.start;
    record.key = self.key;
    record.velocity = self.velocity;
    // A note with nothing around it is no ghost and no fragment, however
    // soft: a soft phrase after a loud one keeps its notes.
    record.alone = around.alone && !around.justEnded && around.again == 0;
    const double v = self.velocity;
    const double length = CountedLength(self.start, self.end);
    double* f = record.features.data();
    *f++ = self.key;
    *f++ = v;
    *f++ = std::log(length + 1e-3);
    *f++ = around.together;
    *f++ = around.nearLoudest;
    *f++ = around.soundingLoudest - v;
    for (std::size_t d = 0; d < std::size(kIntervals); ++d) {
        *f++ = around.struck[d];
        *f++ = around.under[d];
        *f++ = around.struckLength[d] < 0 ? 0.0 : around.struckLength[d] / (length + 1e-3);
    }
    *f++ = around.justEnded ? 1.0 : 0.0;
    // A blip of a note just before, as an attack's first noise, or a whole note.
    *f++ = around.justEnded ? std::log(around.endedLength + 1e-3) : kNone;
    *f++ = around.again;
    *f++ = self.measures.ownShare;
    *f++ = self.measures.neighbour;
    *f++ = self.measures.before;
    *f++ = self.measures.magnitude;
    *f++ = self.measures.shortRise;
    *f++ = self.measures.startMoved;
    *f++ = self.measures.whole;
    // The trainer finds these two at these places.
    *f++ = self.measures.softRestrike;
    *f++ = self.measures.stronger;
    *f++ = self.measures.octaveBelow;
    *f++ = self.measures.fifthAbove;
    *f++ = self.measures.tenthAbove;
    *f++ = self.measures.twelfthBelow;
    *f++ = self.measures.fifthBelow;
    *f++ = self.measures.fourthAbove;
    *f++ = self.measures.octaveAbove;
    *f++ = self.measures.octaveAboveLevel;
    *f++ = self.measures.octaveAboveWhole;
    *f++ = self.measures.twelfthAbove;
    *f++ = self.measures.peakAfter;
    for (const float hop : self.measures.attackShape)
        *f++ = hop;
    return record;
}

// A note that ended before every note not yet judged begins (and every note
// still to come), by more than the features look back, matters to none of them.
void NoteJudge::Forget(double now) {
    const double from = (undecided_ < nextId_ ? JudgedOf(undecided_).start : now) - kJustEnded;
    std::erase_if(known_, [&](const Note& n) { return n.id < undecided_ && n.end <= from; });
}

RefinedEvent NoteJudge::Written(const RefinedEvent& event, const Judged& owner) {
    RefinedEvent written = event;
    if (owner.lower) written.note -= kOctave;
    return written;
}

std::optional<std::uint64_t> NoteJudge::KeptOwner(std::uint64_t id) {
    const Judged& judged = JudgedOf(id);
    if (judged.verdict == Verdict::Kept) return id;
    return judged.continues;
}

bool NoteJudge::Release() {
    while (!held_.empty()) {
        const Held& h = held_.front();
        Judged& judged = JudgedOf(h.id);
        if (judged.verdict == Verdict::Undecided) break;
        if (h.event.velocity > 0) {
            if (judged.verdict == Verdict::Kept) Pass(Written(h.event, judged), judged.shift);
        } else if (!finished_ && h.event.sampleIndex >= latestSample_) {
            break;
        } else if (const auto owner = KeptOwner(h.id)) {
            if (h.nextOfKey && !judged.lower) {
                Judged& next = JudgedOf(*h.nextOfKey);
                if (next.verdict == Verdict::Undecided) break;
                if (next.verdict == Verdict::Dropped) {
                    // The note goes on through the next one: its end is
                    // that note's end, and this note-off is not given.
                    next.continues = owner;
                    if (*owner != h.id) --judged.eventsHeld;
                    held_.pop_front();
                    continue;
                }
            }
            Pass(Written(h.event, JudgedOf(*owner)), 0);
            if (*owner != h.id) --JudgedOf(*owner).eventsHeld;
        }
        if (judged.record && h.event.velocity == 0) {
            judged.record->end = static_cast<double>(h.event.sampleIndex) / sampleRate_;
            recorder_(*judged.record);
        }
        --judged.eventsHeld;
        held_.pop_front();
    }
    while (!judged_.empty() && judged_.front().eventsHeld == 0) {
        judged_.pop_front();
        ++firstJudged_;
    }
    return SendMoved();
}

void NoteJudge::Pass(RefinedEvent event, double shift) {
    WrittenKey& key = written_[static_cast<std::size_t>(event.note)];
    if (event.velocity == 0) {
        key.offAt = event.sampleIndex;
        moved_.push_back(event);
        return;
    }
    const double to = std::round(static_cast<double>(event.sampleIndex) + shift * sampleRate_);
    auto at = static_cast<std::uint64_t>(std::max(to, 0.0));
    if (at < key.offAt) {
        // Moved into the last note of its key, which ends there, though not
        // before its shortest length. That note's end is still held: no
        // event goes before a start to come can move.
        const auto ending =
            std::find_if(moved_.rbegin(), moved_.rend(), [&](const RefinedEvent& e) {
                return e.note == event.note && e.velocity == 0 && e.sampleIndex == key.offAt;
            });
        if (ending != moved_.rend()) {
            ending->sampleIndex = std::max(at, key.onAt + shortest_);
            key.offAt = ending->sampleIndex;
        }
    }
    event.sampleIndex = std::max(at, key.offAt);
    key.onAt = event.sampleIndex;
    moved_.push_back(event);
}

// The events no start to come can move before: those before the first event
// still held, or the latest that came, by more than a start's reach.
bool NoteJudge::SendMoved() {
    std::uint64_t before = UINT64_MAX;
    if (!finished_ || !held_.empty()) {
        const std::uint64_t next = held_.empty() ? latestSample_ : held_.front().event.sampleIndex;
        before = next > reach_ ? next - reach_ : 0;
    }
    return SendHeldEventsBefore(moved_, before, sink_);
}

}  // namespace tunelark
