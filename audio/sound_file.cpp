/*
 * Moves sound between WAV files and interleaved 32-bit samples in memory, through libsndfile.
 * Loading probes the path, opens it, checks the container and fills a local buffer, which reaches
 * the caller's struct only once nothing can fail. Saving settles on a format libsndfile can write,
 * writes through the descriptor of a replacement file and commits that last. No state is kept
 * between calls, and each SNDFILE is closed by the function that opened it.
 */
#include "audio/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

#include "platform/file_replacer.h"

namespace tunelark {
namespace {

// The mask drops the sample encoding, so 8-bit, 16-bit and float files pass alike; WAVEX and RF64
// are WAV's extensible and 64-bit-size variants.
bool IsWaveContainer(int format) {
    int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// The file's readability is checked first, so that a missing or locked file is
// not reported as a file of the wrong kind.
SoundError CheckReadable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either.
        return errno == ENOENT || errno == ENOTDIR ? SoundError::FileNotFound
                                                   : SoundError::FileUnreadable;
    }
    // A folder would open read-only without an error, and a FIFO could block in open until a
    // writer came.
    if (!S_ISREG(st.st_mode)) return SoundError::FileUnreadable;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SoundError::FileUnreadable;
    close(fd);
    return SoundError::None;
}

SoundError ReadAll(SNDFILE* file, const SF_INFO& info, LoadedSound& out) {
    constexpr sf_count_t kMaxSamples = std::numeric_limits<std::int32_t>::max();
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
        return SoundError::NotAWaveFile;
    // Dividing keeps the product from overflowing: with 2 channels the most is 1073741823 frames.
    if (info.frames > kMaxSamples / info.channels) return SoundError::OutOfMemory;
    std::vector<std::int32_t> samples;
    try {
        samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    } catch (const std::bad_alloc&) {
        return SoundError::OutOfMemory;
    }
    sf_count_t done = 0;
    while (done < info.frames) {
        sf_count_t got =
            sf_readf_int(file, samples.data() + done * info.channels, info.frames - done);
        // A file cut short still loads, with the frames read so far.
        if (got <= 0) break;
        done += got;
    }
    // Shrinking does not reallocate, so from here on nothing throws and out is filled completely.
    samples.resize(static_cast<std::size_t>(done * info.channels));
    out.format = SoundFormat{info.samplerate, info.channels, info.format};
    out.samples = std::move(samples);
    out.frames = static_cast<std::size_t>(done);
    return SoundError::None;
}

bool WriteFrames(int fd, SF_INFO info, const std::int32_t* samples, std::size_t frames) {
    // SF_FALSE keeps the descriptor open after sf_close, because the caller still has to commit
    // the file.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < frames) {
        sf_count_t chunk = static_cast<sf_count_t>(std::min<std::size_t>(frames - done, 65536));
        ok = sf_writef_int(file, samples + done * info.channels, chunk) == chunk;
        done += static_cast<std::size_t>(chunk);
    }
    // sf_close comes first in the condition so that it runs even after a failed write; it also
    // completes the header.
    ok = sf_close(file) == 0 && ok;
    return ok;
}

}  // namespace

SoundFormat NewSoundFormat() {
    return SoundFormat{11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8};
}

SoundError LoadSoundFile(const std::string& path, LoadedSound& out) {
    if (SoundError e = CheckReadable(path); e != SoundError::None) return e;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return SoundError::NotAWaveFile;
    // libsndfile opens AIFF, FLAC and others too, so a successful open does not prove a WAV file.
    SoundError e =
        IsWaveContainer(info.format) ? ReadAll(file, info, out) : SoundError::NotAWaveFile;
    sf_close(file);
    return e;
}

SoundError SaveSoundFile(const std::string& path, const SoundFormat& format,
                         const std::int32_t* samples, std::size_t frames) {
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = format.fileFormat != 0 ? format.fileFormat : NewSoundFormat().fileFormat;
    // A format libsndfile reads but cannot write goes out as 16-bit PCM.
    if (!sf_format_check(&info))
        info.format = (info.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_16;
    if (!sf_format_check(&info)) info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

    FileReplacement file;
    if (file.Begin(path)) return SoundError::CannotWriteFile;
    // After a failed write the || skips Commit, so an incomplete file never replaces the target.
    if (!WriteFrames(file.Descriptor(), info, samples, frames) || file.Commit())
        return SoundError::CannotWriteFile;
    return SoundError::None;
}

}  // namespace tunelark
