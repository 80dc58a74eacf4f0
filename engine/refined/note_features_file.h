// TUNELARK_NOTE_FEATURES=FILE: the refined analysis keeps every note the
// finder proposes and writes into FILE, a line a note, what the judge weighed
// of it: start and end in seconds, key, velocity, 1 when it is kept for having
// nothing around it (else 0), then the features. The judge's trees are learnt
// from these files (bench/quality/train_note_judge.py).
#pragma once

#include <cstdio>
#include <memory>

#include "engine/refined/note_judge.h"

namespace tunelark {

class NoteFeaturesFile {
  public:
    // The file the setting names, made anew; none when it is not set or the
    // file cannot be made.
    static std::unique_ptr<NoteFeaturesFile> FromEnvironment();
    ~NoteFeaturesFile();
    NoteFeaturesFile(const NoteFeaturesFile&) = delete;
    NoteFeaturesFile& operator=(const NoteFeaturesFile&) = delete;

    NoteJudgeRecorder Recorder();

  private:
    explicit NoteFeaturesFile(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

}  // namespace tunelark
