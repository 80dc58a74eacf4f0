// WAV files for the sound device, through libsndfile: a whole file read into
// memory, and a sound written in the format it has. Any thread; one call at a
// time per sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_error.h"

namespace tunelark {

struct SoundFormat {
    int sampleRate = 11025;
    int channels = 1;
    int fileFormat = 0;  // libsndfile's major | minor format; 0 is the format of a new sound
};

struct LoadedSound {
    SoundFormat format;
    std::vector<std::int32_t> samples;  // interleaved, full scale in the top bits
    std::size_t frames = 0;
};

// The format of a new sound: WAV, 8-bit unsigned, mono, 11025 Hz.
SoundFormat NewSoundFormat();

// Reads a WAV file (any encoding libsndfile reads); on failure out is unchanged.
SoundError LoadSoundFile(const std::string& path, LoadedSound& out);

// Writes frames of interleaved samples as a WAV file of the given format, as
// platform/file_replacer.h writes every file: put in place of the target once
// complete, so a failed save leaves any earlier file of that name intact; on
// return the file is complete on disk.
SoundError SaveSoundFile(const std::string& path, const SoundFormat& format,
                         const std::int32_t* samples, std::size_t frames);

}  // namespace tunelark
