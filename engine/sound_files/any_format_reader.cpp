#include "engine/sound_files/any_format_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/measure/worker_pool.h"
#include "engine/sound_files/parts_side_by_side.h"
#include "engine/sound_files/sndfile_library.h"
#include "platform/allocation.h"
#include "platform/notices.h"
#include "platform/read_only_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tunelark::cli {
namespace {

// The wave's size is counted in 32 bits.
constexpr std::uint64_t kMostSamples = std::numeric_limits<std::uint32_t>::max();
// About 4 MB of floats a block, whatever the channel count.
constexpr sf_count_t kBlockSamples = sf_count_t{1} << 20;
// The most frames one byte of a file can stand for: a FLAC frame of 65535
// samples of silence takes about ten bytes. A declared length beyond this many
// frames a byte is not believed before the frames come.
constexpr std::uint64_t kMostFramesPerByte = 8192;

// The bytes of a sound file, for libsndfile's virtual I/O: a regular file or
// bytes in memory. A WAV "data" chunk that declares no length (0), as programs
// writing to a pipe leave it, is shown to libsndfile as 0xFFFFFFFF, which it
// reads to the end of the file. A WAV file's "LIST" chunks (names, comments,
// cue labels: nothing the analysis needs) are shown as "JUNK", which
// libsndfile passes over by its size: its parser of their contents can loop
// for ever on a malformed one, where no stop can reach it.
class SoundBytes {
  public:
    explicit SoundBytes(ReadOnlyFile file)
        : file_(std::make_shared<const ReadOnlyFile>(std::move(file))), size_(file_->Size()) {}
    SoundBytes(const std::uint8_t* bytes, std::uint64_t size) : bytes_(bytes), size_(size) {}

    std::uint64_t Size() const { return size_; }
    std::size_t ReadAt(std::uint64_t at, std::uint8_t* out, std::size_t count) const;
    // Finds the WAV "data" chunk; its declared size and where its bytes begin.
    void FindWaveData();
    std::optional<std::uint64_t> declaredDataEnd() const { return declaredDataEnd_; }

    static SF_VIRTUAL_IO io;

  private:
    std::size_t ReadRaw(std::uint64_t at, std::uint8_t* out, std::size_t count) const;

    // Shared by the copies that read parts of the sound side by side.
    std::shared_ptr<const ReadOnlyFile> file_;
    const std::uint8_t* bytes_ = nullptr;
    std::uint64_t size_;
    std::optional<std::uint64_t> unknownSizeAt_;  // the "data" size field that reads 0
    std::vector<std::uint64_t> listIdsAt_;        // "LIST" chunk ids shown as "JUNK"
    std::optional<std::uint64_t> declaredDataEnd_;

  public:
    std::uint64_t position = 0;
};

std::size_t SoundBytes::ReadRaw(std::uint64_t at, std::uint8_t* out, std::size_t count) const {
    if (at >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at));
    if (bytes_) {
        std::memcpy(out, bytes_ + at, count);
        return count;
    }
    return file_->ReadAt(at, out, count);
}

std::size_t SoundBytes::ReadAt(std::uint64_t at, std::uint8_t* out, std::size_t count) const {
    const std::size_t n = ReadRaw(at, out, count);
    auto patch = [&](std::uint64_t field, const char(&bytes)[5]) {
        for (std::uint64_t k = 0; k < 4; ++k) {
            if (field + k >= at && field + k < at + n) out[field + k - at] = bytes[k];
        }
    };
    if (unknownSizeAt_) patch(*unknownSizeAt_, "\xFF\xFF\xFF\xFF");
    for (const std::uint64_t id : listIdsAt_)
        patch(id, "JUNK");
    return n;
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void SoundBytes::FindWaveData() {
    std::uint8_t head[12];
    if (ReadRaw(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return;
    }
    // A few thousand chunks at most: a header is found near the start or not at all.
    std::uint64_t at = 12;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        std::uint8_t h[8];
        if (ReadRaw(at, h, 8) != 8) return;
        const std::uint32_t size = Le32(h + 4);
        if (std::memcmp(h, "LIST", 4) == 0) listIdsAt_.push_back(at);
        if (std::memcmp(h, "data", 4) == 0) {
            if (size == 0) unknownSizeAt_ = at + 4;
            if (size != 0 && size != 0xFFFFFFFFu) declaredDataEnd_ = at + 8 + size;
            return;
        }
        at += 8 + std::uint64_t{size} + (size & 1u);
    }
}

SoundBytes& Of(void* user) {
    return *static_cast<SoundBytes*>(user);
}

SF_VIRTUAL_IO SoundBytes::io = {
    [](void* user) -> sf_count_t { return static_cast<sf_count_t>(Of(user).Size()); },
    [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        SoundBytes& s = Of(user);
        const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(s.position)
                                : whence == SEEK_END ? static_cast<sf_count_t>(s.Size())
                                                     : 0;
        if (base + offset < 0) return -1;
        s.position = static_cast<std::uint64_t>(base + offset);
        return static_cast<sf_count_t>(s.position);
    },
    [](void* out, sf_count_t count, void* user) -> sf_count_t {
        SoundBytes& s = Of(user);
        const std::size_t n =
            s.ReadAt(s.position, static_cast<std::uint8_t*>(out), static_cast<std::size_t>(count));
        s.position += n;
        return static_cast<sf_count_t>(n);
    },
    [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
    [](void* user) -> sf_count_t { return static_cast<sf_count_t>(Of(user).position); },
};

class SoundFile {
  public:
    SoundFile(const SndfileLibrary& library, SoundBytes& bytes)
        : library_(library),
          file_(library.openVirtual(&SoundBytes::io, SFM_READ, &info_, &bytes)) {}
    ~SoundFile() {
        if (file_) library_.close(file_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    SNDFILE* get() const { return file_; }
    const SF_INFO& info() const { return info_; }
    const SndfileLibrary& library() const { return library_; }

  private:
    const SndfileLibrary& library_;
    SF_INFO info_{};
    SNDFILE* file_;
};

std::unique_ptr<WaveData> NewWave(const std::string& path, int rate) {
    auto wave = std::make_unique<WaveData>();
    wave->fileName = path;
    PcmWaveFormat& f = wave->format;
    f.wFormatTag = 1;
    f.nChannels = 1;
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(rate);
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    return wave;
}

void RefuseTooLong(int rate) {
    const double hours = static_cast<double>(kMostSamples) / rate / 3600;
    ShowNotice("The sound is too long for the analysis: it takes at most " +
               std::to_string(kMostSamples) + " samples, about " +
               std::to_string(static_cast<long long>(hours)) + " hours at " + std::to_string(rate) +
               " Hz");
}

// What one read needs beside the file: its name and the stop check.
struct Reading {
    const std::string& name;
    const std::function<bool()>& stopRequested;
    bool stopped = false;
};

// Room for `needed` samples: the next size is twice the last (at most the
// length the file declares, when that is more than needed), so a long sound is
// copied only a few times and a false length costs nothing before its frames
// come. False after the notice.
bool MakeRoom(WaveData& wave, std::uint64_t needed, std::uint64_t forecast) {
    if (needed <= wave.samples.size()) return true;
    std::uint64_t size = std::max<std::uint64_t>(needed, 2 * wave.samples.size());
    if (forecast >= needed) size = std::min(size, forecast);
    size = std::min(size, kMostSamples);
    if (!TryResize(wave.samples, static_cast<std::size_t>(size), AllocationSite::WaveSamples)) {
        ShowNotice("Can't allocate memory");
        ExplainNotice(wave.fileName,
                      "not enough memory for " + std::to_string(size) + " samples of its sound");
        return false;
    }
    return true;
}

// A block of about `samples` floats, whole frames of `channels` each.
std::vector<float> FrameBlock(sf_count_t samples, int channels) {
    return std::vector<float>(
        static_cast<std::size_t>(std::max<sf_count_t>(samples / channels * channels, channels)));
}

// The 8-bit samples of a block's frames, by the rule.
void StoreEightBit(const float* block, sf_count_t frames, int channels, std::uint8_t* out) {
    if (channels == 1) {
        // A mono frame's mean is its sample: a third of the reading went into
        // taking the mean of one.
        EightBitSamples(block, static_cast<std::size_t>(frames), out);
        return;
    }
    for (sf_count_t i = 0; i < frames; ++i)
        out[i] = EightBitSample(ChannelMean(block + i * channels, channels));
}

// Reads every frame into the wave's samples; false after a notice or a stop.
bool ReadFrames(SoundFile& file, const SoundBytes& bytes, WaveData& wave, Reading& reading) {
    const SF_INFO& info = file.info();
    const int channels = info.channels;
    // The frame count is only a forecast (a stream may not know it, a file may
    // lie), so the first room is what the file's bytes can hold at most.
    const std::uint64_t forecast = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    const std::uint64_t believable = std::min<std::uint64_t>(
        forecast, std::min<std::uint64_t>(bytes.Size(), kMostSamples) * kMostFramesPerByte);
    if (!MakeRoom(wave, std::max<std::uint64_t>(believable, 1), believable)) return false;
    std::vector<float> block = FrameBlock(kBlockSamples, channels);
    const sf_count_t blockFrames = static_cast<sf_count_t>(block.size()) / channels;
    std::uint64_t done = 0;
    for (;;) {
        if (reading.stopRequested && reading.stopRequested()) {
            reading.stopped = true;
            return false;
        }
        const sf_count_t got = file.library().readFrames(file.get(), block.data(), blockFrames);
        if (got <= 0) break;
        if (done + static_cast<std::uint64_t>(got) > kMostSamples) {
            RefuseTooLong(info.samplerate);
            return false;
        }
        if (!MakeRoom(wave, done + static_cast<std::uint64_t>(got), forecast)) return false;
        StoreEightBit(block.data(), got, channels, wave.samples.data() + done);
        done += static_cast<std::uint64_t>(got);
    }
    if (file.library().error(file.get()) != SF_ERR_NO_ERROR) {
        ShowNotice(std::string("Error reading the sound file: ") +
                   file.library().errorText(file.get()));
        return false;
    }
    wave.samples.resize(done);
    wave.dataSize = static_cast<std::uint32_t>(done);
    return true;
}

// Formats in which libsndfile finds a frame exactly by seeking and decodes
// from there the very values it gives in a reading from the start: FLAC, and
// samples stored as they are. Others (Ogg, MP3, ADPCM) are read in order.
bool SeeksExactly(int format) {
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return true;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

// A part of a long sound is decoded on a thread of its own, through a handle
// of its own, when the sound has at least this many samples a part (about
// 10 ms of FLAC decoding on one core), so that decoding, most of the time of
// converting a long FLAC file, is shared out.
constexpr std::uint64_t kLeastPartSamples = std::uint64_t{1} << 20;
// Samples decoded on one core in a second, about: what the threads are counted for.
constexpr double kDecodedSamplesPerSecond = 1e8;
// The block of one part: small, since every part holds one.
constexpr sf_count_t kPartBlockSamples = sf_count_t{1} << 16;

enum class PartOutcome { Read, Stopped, Differs };

// Decodes frames first..last - 1 into the wave's samples through a handle of
// its own. Differs when the handle does not give exactly those frames (a file
// that is shorter, or longer, than it declares, an error), and the last part
// also when more frames follow: the reading in order then tells what it is.
PartOutcome ReadPart(const SndfileLibrary& library, const SoundBytes& whole, std::uint64_t first,
                     std::uint64_t last, bool lastPart, WaveData& wave,
                     const std::function<bool()>& stopAsked) {
    SoundBytes bytes = whole;
    bytes.position = 0;
    SoundFile file(library, bytes);
    if (!file.get()) return PartOutcome::Differs;
    const int channels = file.info().channels;
    if (library.seek(file.get(), static_cast<sf_count_t>(first), SEEK_SET) !=
        static_cast<sf_count_t>(first)) {
        return PartOutcome::Differs;
    }
    std::vector<float> block = FrameBlock(kPartBlockSamples, channels);
    const sf_count_t blockFrames = static_cast<sf_count_t>(block.size()) / channels;
    for (std::uint64_t at = first; at < last;) {
        if (stopAsked()) return PartOutcome::Stopped;
        const sf_count_t wanted =
            std::min<sf_count_t>(blockFrames, static_cast<sf_count_t>(last - at));
        const sf_count_t got = library.readFrames(file.get(), block.data(), wanted);
        if (got != wanted) return PartOutcome::Differs;
        StoreEightBit(block.data(), got, channels, wave.samples.data() + at);
        at += static_cast<std::uint64_t>(got);
    }
    if (lastPart && library.readFrames(file.get(), block.data(), 1) != 0)
        return PartOutcome::Differs;
    return library.error(file.get()) == SF_ERR_NO_ERROR ? PartOutcome::Read : PartOutcome::Differs;
}

enum class InParts { Read, Stopped, Failed, InOrder };

// Reads a long sound in parts side by side, when its format allows and it has
// threads to be had. InOrder when it does not, or when a part was not what
// the file declares: the reading in order then does it all again.
InParts ReadInParts(const SndfileLibrary& library, const SoundBytes& bytes, const SF_INFO& info,
                    WaveData& wave, Reading& reading) {
    if (!info.seekable || !SeeksExactly(info.format) || info.frames <= 0 ||
        info.frames == SF_COUNT_MAX) {
        return InParts::InOrder;
    }
    const auto frames = static_cast<std::uint64_t>(info.frames);
    // A length the bytes cannot hold is not believed before its frames come.
    if (frames > std::min<std::uint64_t>(bytes.Size(), kMostSamples) * kMostFramesPerByte) {
        return InParts::InOrder;
    }
    const std::uint64_t samples = frames * static_cast<std::uint64_t>(info.channels);
    const auto threads = static_cast<std::uint64_t>(
        ThreadsForWork(static_cast<double>(samples) / kDecodedSamplesPerSecond));
    const std::uint64_t parts = std::min(threads, samples / kLeastPartSamples);
    if (parts < 2) return InParts::InOrder;
    if (!MakeRoom(wave, frames, frames)) return InParts::Failed;

    std::atomic<bool> stop{false};
    const auto stopAsked = [&] { return stop.load(std::memory_order_relaxed); };
    std::vector<PartOutcome> outcomes(parts, PartOutcome::Differs);
    // Only this thread asks whether to stop; the others see its answer.
    const auto askingStop = [&] {
        if (reading.stopRequested && reading.stopRequested()) stop.store(true);
        return stopAsked();
    };
    RunPartsSideBySide(parts, [&](std::size_t part) {
        const std::uint64_t first = frames * part / parts;
        const std::uint64_t last = frames * (part + 1) / parts;
        const std::function<bool()> stops =
            part == 0 ? std::function<bool()>(askingStop) : std::function<bool()>(stopAsked);
        outcomes[part] = ReadPart(library, bytes, first, last, part + 1 == parts, wave, stops);
    });
    if (std::find(outcomes.begin(), outcomes.end(), PartOutcome::Stopped) != outcomes.end()) {
        reading.stopped = true;
        return InParts::Stopped;
    }
    for (const PartOutcome outcome : outcomes) {
        if (outcome != PartOutcome::Read) return InParts::InOrder;
    }
    wave.dataSize = static_cast<std::uint32_t>(frames);
    return InParts::Read;
}

// A file that ends before the length it declares: said, and read as far as it goes.
void ReportShortFile(const SoundFile& file, const SoundBytes& bytes, const WaveData& wave) {
    const SF_INFO& info = file.info();
    if (const std::optional<std::uint64_t> end = bytes.declaredDataEnd();
        end && *end > bytes.Size()) {
        ExplainNotice(wave.fileName, "ends " + std::to_string(*end - bytes.Size()) +
                                         " bytes before the end its \"data\" chunk declares; the " +
                                         std::to_string(wave.dataSize) +
                                         " samples it holds were converted");
        return;
    }
    if (info.frames > 0 && info.frames != SF_COUNT_MAX &&
        static_cast<std::uint64_t>(info.frames) > wave.dataSize) {
        ExplainNotice(wave.fileName, "ends after " + std::to_string(wave.dataSize) + " of the " +
                                         std::to_string(info.frames) +
                                         " frames it declares; those it holds were converted");
    }
}

WaveLoad Read(SoundBytes& bytes, Reading& reading, bool reportShort) {
    std::string whyNot;
    const SndfileLibrary* library = LoadSndfile(whyNot);
    if (library == nullptr) {
        ShowNotice("Cannot read this sound file: libsndfile cannot be loaded");
        ExplainNotice(reading.name,
                      "--any-format reads it with libsndfile, which cannot be "
                      "loaded (" +
                          whyNot + ")");
        return {};
    }
    bytes.FindWaveData();
    SoundFile file(*library, bytes);
    if (!file.get()) {
        ShowNotice(std::string("Cannot read this sound file: ") + library->errorText(nullptr));
        ExplainNotice(reading.name, "is not a sound file libsndfile knows");
        return {};
    }
    const SF_INFO& info = file.info();
    if (info.channels < 1 || info.samplerate < 1) {
        ShowNotice("Cannot read this sound file: it has no channel or no sample rate");
        return {};
    }
    if (info.frames > 0 && static_cast<std::uint64_t>(info.frames) > kMostSamples &&
        info.frames != SF_COUNT_MAX) {
        RefuseTooLong(info.samplerate);
        return {};
    }
    std::unique_ptr<WaveData> wave = NewWave(reading.name, info.samplerate);
    WaveLoad load;
    const InParts inParts = ReadInParts(*library, bytes, info, *wave, reading);
    if (inParts == InParts::Read ||
        (inParts == InParts::InOrder && ReadFrames(file, bytes, *wave, reading))) {
        if (reportShort) ReportShortFile(file, bytes, *wave);
        load.wave = std::move(wave);
    }
    load.stopped = reading.stopped;
    return load;
}

// The regular file, or nothing after the notice that says why not.
std::optional<ReadOnlyFile> OpenRegularFile(const std::string& path) {
    int error = 0;
    std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path, error);
    if (file) return file;
    if (error == EISDIR) {
        ShowNotice("Cannot read this sound file: it is a folder");
    } else if (error == ESPIPE) {
        ShowNotice("Cannot read this sound file: it is not a regular file");
        ExplainNotice(path,
                      "a pipe or a device could keep the program waiting; give it as "
                      "standard input: tunelark-convert --any-format - OUTPUT < FILE");
    } else {
        ShowNotice(std::string("Cannot read this sound file: System error : ") +
                   std::strerror(error) + ".");
        ExplainNotice(path, std::string("cannot be opened (") + std::strerror(error) + ")");
    }
    return std::nullopt;
}

}  // namespace

std::uint8_t EightBitSample(double mean) {
    const double value = mean * 128 + 0.5;
    // Far out of range, infinite or not a number: no floor needed. Within it,
    // the floor by a truncation to int, which compiles to two instructions on
    // every x86-64, where std::floor took a dozen a sample (an eighth of a
    // conversion of a 16-bit sound with --any-format).
    if (!(value >= -256.0 && value <= 256.0)) return std::isnan(value) ? 128 : value > 0 ? 255 : 0;
    int below = static_cast<int>(value);
    below -= value < below;
    return static_cast<std::uint8_t>(std::clamp(below + 128, 0, 255));
}

namespace {

#if defined(__SSE2__)
// EightBitSample less its 128 for two floats, the two in the low half: the same
// steps in double, a value that is not a number taken as 0.5 and the rest held
// to -256..256 first, as EightBitSample's own range does.
__m128i TwoFloors(__m128 two) {
    const __m128d half = _mm_set1_pd(0.5);
    __m128d value = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(two), _mm_set1_pd(128)), half);
    const __m128d number = _mm_cmpord_pd(value, value);
    value = _mm_or_pd(_mm_and_pd(number, value), _mm_andnot_pd(number, half));
    value = _mm_min_pd(_mm_max_pd(value, _mm_set1_pd(-256)), _mm_set1_pd(256));
    const __m128i truncated = _mm_cvttpd_epi32(value);
    // All ones (-1) where the truncation went up, below zero.
    const __m128i above = _mm_castpd_si128(_mm_cmplt_pd(value, _mm_cvtepi32_pd(truncated)));
    return _mm_add_epi32(truncated, _mm_shuffle_epi32(above, _MM_SHUFFLE(3, 3, 2, 0)));
}

// Four floats' floors, as four ints.
__m128i FourFloors(__m128 four) {
    return _mm_unpacklo_epi64(TwoFloors(four), TwoFloors(_mm_movehl_ps(four, four)));
}
#endif

}  // namespace

void EightBitSamples(const float* samples, std::size_t count, std::uint8_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight at a time: 128 added, then packed with saturation to 0..255.
    const __m128i middle = _mm_set1_epi32(128);
    for (; i + 8 <= count; i += 8) {
        const __m128i first = _mm_add_epi32(FourFloors(_mm_loadu_ps(samples + i)), middle);
        const __m128i second = _mm_add_epi32(FourFloors(_mm_loadu_ps(samples + i + 4)), middle);
        const __m128i words = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
#endif
    for (; i < count; ++i)
        out[i] = EightBitSample(samples[i]);
}

double ChannelMean(const float* frame, int channels) {
    double sum = 0;
    for (int c = 0; c < channels; ++c)
        sum += frame[c];
    return sum / channels;
}

WaveLoad ReadAnyFormatFile(const std::string& path, const std::function<bool()>& stopRequested) {
    std::optional<ReadOnlyFile> file = OpenRegularFile(path);
    if (!file) return {};
    SoundBytes bytes(std::move(*file));
    Reading reading{path, stopRequested};
    return Read(bytes, reading, true);
}

WaveLoad ReadAnyFormatBytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                            const std::function<bool()>& stopRequested) {
    SoundBytes memory(bytes.data(), bytes.size());
    Reading reading{name, stopRequested};
    return Read(memory, reading, false);
}

std::unique_ptr<WaveData> ReadAnyFormat(const std::string& path) {
    return ReadAnyFormatFile(path, {}).wave;
}

}  // namespace tunelark::cli
