// The last step of the refined analysis: each note is judged, and kept or
// dropped with both its events, by what it looks like beside the notes around
// it (how loud and long it is, what is struck with it, what sounds an octave
// or a twelfth under it, whether its key is struck again soon). A dropped note
// that begins just as a kept note of its key ends, as a key heard struck again
// does, is taken as that note going on: the kept note lasts to the dropped one's end.
// A note that is rather the note an octave lower, whose first harmonic was too
// weak to be heard, is written there when that key is free around it. A kept
// note's start moves to where the trees say it began (a slow attack is heard
// late), at most a little either way; a start moved into the last note of its
// key ends that note there.
// Events come in and go out in time order; a note is judged once the sound has
// gone a little over two seconds past its start, so no event is held much
// longer than that (the end of a note struck again, until the next is judged),
// and a moved start's reach more.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "engine/refined/note_judge_model.h"
#include "engine/refined/refined_notes.h"

namespace tunelark {

// What the judge weighed of one note, for learning the trees from.
struct NoteJudgeRecord {
    double start = 0, end = 0;  // seconds
    int key = 0, velocity = 0;
    bool alone = false;  // nothing around it: kept whatever the trees say
    std::array<double, kNoteJudgeFeatures> features{};
};
// Called once a note has ended and both its events have gone on.
using NoteJudgeRecorder = std::function<void(const NoteJudgeRecord&)>;
// How many seconds later a kept note should start, from its features; the
// judge moves it at most kNoteStartShiftReach either way.
using NoteStartShifter = std::function<double(const double* features)>;

class NoteJudge {
  public:
    // With a recorder, every note is kept and recorded: what the trees are
    // learnt from is every note the finder proposes, as the judge sees it.
    // Notes are written from noteMin to noteMax, the notes the finder may propose.
    NoteJudge(std::int32_t sampleRate, int noteMin, int noteMax, const RefinedEventSink& sink,
              NoteJudgeRecorder recorder = {}, NoteStartShifter shifter = NoteStartShift);
    // False when the sink refused an event or the event has no key.
    bool Add(const RefinedEvent& event);
    // Judges and hands on every note still held.
    bool Finish();
    RefinedEventSink AsSink();

  private:
    struct Note {
        std::uint64_t id;  // counted from the first note, in the order they start
        double start;      // seconds
        double end;        // seconds; +infinity while it sounds
        int key;
        int velocity;
        NoteMeasures measures;
    };
    enum class Verdict { Undecided, Kept, Dropped };
    struct Judged {
        Verdict verdict;
        // Its note-on and the note-off that ends it, until both have gone.
        int eventsHeld;
        double start;
        std::optional<NoteJudgeRecord> record;  // when recording, once judged
        // Dropped but going on from this kept note, whose end is now its end.
        std::optional<std::uint64_t> continues;
        bool lower = false;  // kept, an octave lower
        double shift = 0;    // seconds its start moves, when kept
    };
    struct Held {
        std::uint64_t id;
        RefinedEvent event;
        // A note-off where the next note of its key begins: that note's id.
        std::optional<std::uint64_t> nextOfKey;
    };
    // Where the last note written at a key began and ended, in samples.
    struct WrittenKey {
        std::uint64_t onAt = 0, offAt = 0;
    };
    struct Surroundings;
    void Judge(double now);
    double StartShift(const Note& self, const NoteJudgeRecord& record) const;
    Surroundings Survey(const Note& self) const;
    NoteJudgeRecord Weigh(const Note& self) const;
    // The key an octave lower is free for the note: in the map, and no note
    // there starts near it or sounds while it does. False while it sounds.
    bool OctaveLowerIsFree(const Note& self) const;
    void Forget(double now);
    bool Release();
    // An event on its way out: a note-on moved by shift seconds, held until no
    // event to come can go before it.
    void Pass(RefinedEvent event, double shift);
    bool SendMoved();
    // The kept note a note-off of note `id` ends, or none when it ends no
    // kept note.
    std::optional<std::uint64_t> KeptOwner(std::uint64_t id);
    // An event as it is written for the note that owns it: an octave lower
    // for a note taken so.
    static RefinedEvent Written(const RefinedEvent& event, const Judged& owner);
    Judged& JudgedOf(std::uint64_t id) { return judged_[id - firstJudged_]; }

    double sampleRate_;
    int noteMin_;
    RefinedEventSink sink_;
    NoteJudgeRecorder recorder_;
    NoteStartShifter shifter_;
    // The notes that may still matter to a note not yet judged, by id.
    std::vector<Note> known_;
    std::deque<Judged> judged_;  // firstJudged_ onward
    std::uint64_t firstJudged_ = 0;
    std::uint64_t nextId_ = 0;
    std::uint64_t undecided_ = 0;         // the first note not yet judged
    std::vector<std::int64_t> sounding_;  // by key: the note sounding, or -1
    std::deque<Held> held_;
    std::vector<RefinedEvent> moved_;  // passed, in time order once sorted
    std::vector<WrittenKey> written_;  // by key written
    std::uint64_t reach_;              // how much earlier a start moves at most, in samples
    std::uint64_t shortest_;           // the shortest note, in samples
    // Events of this sample may still come: a note-off of it waits for them.
    std::uint64_t latestSample_ = 0;
    bool finished_ = false;
};

}  // namespace tunelark
