/*
 * Writes judged notes as lines of text to a file named by an environment variable, held open while
 * the object lives.
 */
#include "engine/refined/note_features_file.h"

#include <cstdlib>

namespace tunelark {

std::unique_ptr<NoteFeaturesFile> NoteFeaturesFile::FromEnvironment() {
    const char* path = std::getenv("TUNELARK_NOTE_FEATURES");
    if (!path || !*path) return nullptr;
    std::FILE* file = std::fopen(path, "w");
    if (!file) return nullptr;
    std::fputs("# start end key velocity alone features...\n", file);
    return std::unique_ptr<NoteFeaturesFile>(new NoteFeaturesFile(file));
}

NoteFeaturesFile::~NoteFeaturesFile() {
    std::fclose(file_);
}

NoteJudgeRecorder NoteFeaturesFile::Recorder() {
    // The lambda copies the stream pointer, not this object, so it must not be called once the
    // destructor has closed the stream.
    return [file = file_](const NoteJudgeRecord& r) {
        // Every digit, so the trees learn from the very values the judge compares.
        std::fprintf(file, "%.17g %.17g %d %d %d", r.start, r.end, r.key, r.velocity,
                     r.alone ? 1 : 0);
        for (const double f : r.features)
            std::fprintf(file, " %.17g", f);
        std::fputc('\n', file);
    };
}

}  // namespace tunelark
