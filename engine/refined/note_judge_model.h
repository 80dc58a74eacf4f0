// Trees learnt from real music that tell a note the refined analysis should
// keep from one it should drop (a ghost of a louder note's overtones, a
// fragment of a longer note), one that is the 2nd harmonic of a note an
// octave lower, and how far a kept note's start is off, from the features
// NoteJudge gathers.
#pragma once

namespace tunelark {

// How many features a note is judged by.
inline constexpr int kNoteJudgeFeatures = 71;

// True when the note with these features is kept. A note heard only after the
// weaker overtone removal (its level after the stronger one stays under the
// threshold) needs a greater chance: such notes are more often an octave's
// ghost over a bright sound. So does a key struck again by a smaller rise,
// which a held note's swell gives as well.
bool NoteJudgeKeeps(const double* features, bool onlyAfterWeakerRemoval, bool softRestrike);

// True when the note with these features is rather the note an octave lower,
// whose own first harmonic was too weak to be heard: a bass, a bright sound.
bool NoteIsAnOctaveLower(const double* features);

// How many seconds later the note with these features should start: the
// starts of slow attacks come out late. Never more than kNoteStartShiftReach
// either way.
double NoteStartShift(const double* features);
extern const double kNoteStartShiftReach;

}  // namespace tunelark
