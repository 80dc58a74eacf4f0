// Trees learnt from real music that tell a note the refined analysis should
// keep from one it should drop (a ghost of a louder note's overtones, a
// fragment of a longer note), from the features NoteJudge gathers.
#pragma once

namespace tunelark {

// How many features a note is judged by.
inline constexpr int kNoteJudgeFeatures = 49;

// True when the note with these features is kept.
bool NoteJudgeKeeps(const double* features);

}  // namespace tunelark
