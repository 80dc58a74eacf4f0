#include "engine/sound_files/wave_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/sound_files/parts_side_by_side.h"
#include "platform/allocation.h"
#include "platform/notices.h"
#include "platform/read_only_file.h"
#include "platform/thread_budget.h"

namespace tunelark {
namespace {

// The bytes of a RIFF file, read at any 64-bit position.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to count bytes at offset; the number of bytes read.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out,
                               std::size_t count) const = 0;
    // The system's reason for the last read that came back short; 0 at the end.
    virtual int LastError() const { return 0; }
    // count bytes at offset mapped into memory; nullptr where they cannot be.
    virtual std::unique_ptr<MappedFileRange> MapAt(std::uint64_t, std::size_t) const {
        return nullptr;
    }
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override {
        if (offset >= size_) return 0;
        std::size_t n = std::min<std::uint64_t>(count, size_ - offset);
        if (n > 0) std::memcpy(out, bytes_ + offset, n);
        return n;
    }

  private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// A regular file. Small reads (the chunk headers) come from a block read ahead,
// so that passing over many tiny chunks costs one system call per block.
class FileSource : public ByteSource {
  public:
    explicit FileSource(ReadOnlyFile file) : file_(std::move(file)) {}

    std::uint64_t Size() const override { return file_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override {
        if (count > kBlock / 2) return file_.ReadAt(offset, out, count);
        if (offset < blockStart_ || offset + count > blockStart_ + blockLength_) {
            blockStart_ = offset;
            blockLength_ = file_.ReadAt(offset, block_.data(), kBlock);
        }
        const std::uint64_t skip = offset - blockStart_;
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, blockLength_ > skip ? blockLength_ - skip : 0));
        if (n > 0) std::memcpy(out, block_.data() + skip, n);
        return n;
    }
    int LastError() const override { return file_.LastError(); }
    std::unique_ptr<MappedFileRange> MapAt(std::uint64_t offset, std::size_t count) const override {
        return file_.MapAt(offset, count);
    }

  private:
    static constexpr std::size_t kBlock = 64 * 1024;

    ReadOnlyFile file_;
    mutable std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(kBlock);
    mutable std::uint64_t blockStart_ = 0;
    mutable std::size_t blockLength_ = 0;
};

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

struct Chunk {
    std::uint64_t dataStart;  // the first byte after the 8-byte header
    std::uint32_t size;
    // Where the next chunk begins: the data, then a pad byte after an odd size.
    std::uint64_t End() const { return dataStart + size + (size & 1u); }
};

struct Header {
    char id[4];
    std::uint32_t size;
};

// One load: the source, its name for the messages, and how to read.
class Load {
  public:
    Load(const ByteSource& source, const std::string& name, const WaveReading& reading)
        : source_(source), name_(name), reading_(reading) {}

    // Fills wave; false after the notice and explanation of the step that
    // failed, or after a stop (stopped() then says so, and nothing was shown).
    bool Read(WaveData& wave);
    bool stopped() const { return stopped_; }

  private:
    std::optional<Header> ReadHeader(std::uint64_t at) const;
    std::optional<Chunk> FindWaveRiff();
    std::optional<Chunk> FindChunk(const Chunk& parent, std::uint64_t at, const char (&id)[5]);
    bool StopAsked();
    bool Fail(const char* notice, const std::string& why) const;
    std::string ReadReason(const char* ended) const;
    bool ReadData(const Chunk& data, WaveData& wave);

    const ByteSource& source_;
    const std::string& name_;
    const WaveReading& reading_;
    std::uint64_t headersRead_ = 0;
    bool stopped_ = false;
};

std::optional<Header> Load::ReadHeader(std::uint64_t at) const {
    std::uint8_t bytes[8];
    if (source_.ReadAt(at, bytes, 8) != 8) return std::nullopt;
    Header h;
    std::memcpy(h.id, bytes, 4);
    h.size = Le32(bytes + 4);
    return h;
}

// Asked once every few thousand chunk headers: a file of a billion tiny chunks
// takes a while to pass over.
bool Load::StopAsked() {
    if ((++headersRead_ & 0x1FFF) != 0 || !reading_.stopRequested) return false;
    stopped_ = reading_.stopRequested();
    return stopped_;
}

bool Load::Fail(const char* notice, const std::string& why) const {
    ShowNotice(notice);
    ExplainNotice(name_, why);
    return false;
}

std::string Load::ReadReason(const char* ended) const {
    const int error = source_.LastError();
    return error ? std::string("cannot be read (") + std::strerror(error) + ")" : ended;
}

// The first "RIFF" chunk of form "WAVE" from the start, passing over every
// other chunk; the returned chunk's data begins with the form type.
std::optional<Chunk> Load::FindWaveRiff() {
    std::uint64_t at = 0;
    while (std::optional<Header> h = ReadHeader(at)) {
        Chunk chunk{at + 8, h->size};
        std::uint8_t form[4];
        if (std::memcmp(h->id, "RIFF", 4) == 0 && source_.ReadAt(chunk.dataStart, form, 4) == 4 &&
            std::memcmp(form, "WAVE", 4) == 0) {
            return chunk;
        }
        at = chunk.End();
        if (StopAsked()) return std::nullopt;
    }
    return std::nullopt;
}

// The first sub-chunk with this id from position `at` up to the end of parent.
std::optional<Chunk> Load::FindChunk(const Chunk& parent, std::uint64_t at, const char (&id)[5]) {
    const std::uint64_t parentEnd = parent.dataStart + parent.size;
    while (at + 8 <= parentEnd) {
        std::optional<Header> h = ReadHeader(at);
        if (!h) return std::nullopt;
        Chunk chunk{at + 8, h->size};
        if (std::memcmp(h->id, id, 4) == 0) return chunk;
        at = chunk.End();
        if (StopAsked()) return std::nullopt;
    }
    return std::nullopt;
}

PcmWaveFormat DecodeFormat(const std::uint8_t (&b)[16]) {
    PcmWaveFormat f;
    f.wFormatTag = Le16(b);
    f.nChannels = Le16(b + 2);
    f.nSamplesPerSec = Le32(b + 4);
    f.nAvgBytesPerSec = Le32(b + 8);
    f.nBlockAlign = Le16(b + 12);
    f.wBitsPerSample = Le16(b + 14);
    return f;
}

// Reads count bytes at offset into out; a large block in parts on several
// threads at once, so that the system's zeroing of the new pages (most of the
// time of reading a long sound) and the copying are shared out instead of
// keeping the conversion waiting. Returns how many bytes from the start were read.
std::size_t ReadBlock(const ByteSource& source, std::uint64_t offset, std::uint8_t* out,
                      std::size_t count) {
    constexpr std::size_t kPart = std::size_t{4} << 20;
    const std::size_t parts =
        std::min<std::size_t>(count / kPart, static_cast<std::size_t>(MachineThreads()));
    if (parts < 2) return source.ReadAt(offset, out, count);
    const std::size_t each = (count + parts - 1) / parts;
    std::vector<std::size_t> done(parts, 0);
    const auto read = [&](std::size_t part) {
        const std::size_t first = part * each;
        const std::size_t size = std::min(each, count - first);
        done[part] = source.ReadAt(offset + first, out + first, size);
    };
    RunPartsSideBySide(parts, read);
    std::size_t total = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        total += done[part];
        if (done[part] != std::min(each, count - part * each)) break;
    }
    return total;
}

constexpr char kAnyFormatReadsIt[] =
    "; --any-format, or the file given as standard input (-), "
    "reads the sound to its end";

bool Load::Read(WaveData& wave) {
    std::optional<Chunk> riff = FindWaveRiff();
    if (stopped_) return false;
    if (!riff) {
        return Fail("Error descending file",
                    ReadReason("is not a WAV file: it has no RIFF chunk of form \"WAVE\""));
    }
    std::optional<Chunk> fmt = FindChunk(*riff, riff->dataStart + 4, "fmt ");
    if (stopped_) return false;
    if (!fmt) return Fail("Error descending file", ReadReason("has no \"fmt \" chunk"));
    std::size_t count = std::min<std::size_t>(fmt->size & 0xFFFFu, 16);
    std::uint8_t formatBytes[16] = {};
    if (source_.ReadAt(fmt->dataStart, formatBytes, count) != count) {
        return Fail("Error reading file",
                    ReadReason("ends inside its \"fmt \" chunk, before the format is complete"));
    }
    wave.format = DecodeFormat(formatBytes);
    if (wave.format.wFormatTag != 1) {
        return Fail("Error int file structure",
                    "is not PCM (format tag " + std::to_string(wave.format.wFormatTag) +
                        "); --any-format reads it if libsndfile knows its encoding");
    }
    std::optional<Chunk> data = FindChunk(*riff, fmt->End(), "data");
    if (stopped_) return false;
    if (!data) {
        return Fail("Error descending file",
                    ReadReason("has no \"data\" chunk after its \"fmt \" chunk"));
    }
    return ReadData(*data, wave);
}

bool Load::ReadData(const Chunk& declared, WaveData& wave) {
    Chunk data = declared;
    const std::uint64_t held =
        source_.Size() > data.dataStart ? source_.Size() - data.dataStart : 0;
    const bool unknown = data.size == 0 || data.size == 0xFFFFFFFFu || data.size > held;
    if (unknown && reading_.dataToTheEnd) {
        if (held > 0xFFFFFFFFu) {
            return Fail("Memory allocation error",
                        "holds more than 4294967295 bytes of sound, more than the analysis counts");
        }
        data.size = static_cast<std::uint32_t>(held);
    }
    wave.dataSize = data.size;
    // A size the file cannot hold fails here, before anything is reserved for it.
    if (data.size > held) {
        return Fail("Error reading file", "its \"data\" chunk declares " +
                                              std::to_string(data.size) +
                                              " bytes, but the file holds " + std::to_string(held) +
                                              " after it" + kAnyFormatReadsIt);
    }
    const auto noMemory = [&] {
        return Fail("Memory allocation error",
                    "not enough memory for its " + std::to_string(data.size) + " bytes of sound");
    };
    // Mapped, the sound is the system's cached pages of the file: nothing to
    // copy, and no fresh memory for the system to zero first.
    if (reading_.mapData && data.size > 0 && data.size >= reading_.mapFrom) {
        if (!AllocationAllowed(AllocationSite::WaveSamples)) return noMemory();
        wave.mapped = source_.MapAt(data.dataStart, data.size);
        if (wave.mapped) return true;
    }
    if (!TryResize(wave.samples, data.size, AllocationSite::WaveSamples)) return noMemory();
    // An empty data chunk has no sample block to read into.
    if (data.size == 0) {
        return Fail("Memory locking error",
                    declared.size == 0 ? std::string("its \"data\" chunk declares no length (0), "
                                                     "as programs writing to a pipe leave it") +
                                             kAnyFormatReadsIt
                                       : "has no sound: its \"data\" chunk is empty");
    }
    const std::size_t got = ReadBlock(source_, data.dataStart, wave.samples.data(), data.size);
    if (got != data.size) {
        return Fail("Error reading file",
                    ReadReason(("ends after " + std::to_string(got) + " of its " +
                                std::to_string(data.size) + " bytes of sound")
                                   .c_str()));
    }
    return true;
}

std::unique_ptr<WaveData> NewRecord(const std::string& name) {
    if (!AllocationAllowed(AllocationSite::WaveRecord)) {
        ShowNotice("Can't allocate memory");
        ExplainNotice(name, "not enough memory to begin reading it");
        return nullptr;
    }
    auto wave = std::make_unique<WaveData>();
    wave->fileName = name;
    return wave;
}

// The source for a regular file; nothing for anything else, so that a folder
// or a pipe cannot be mistaken for a sound nor make the program wait. The
// notice is shown when there is nothing.
std::unique_ptr<ByteSource> OpenFile(const std::string& path) {
    int error = 0;
    std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path, error);
    if (file) return std::make_unique<FileSource>(std::move(*file));
    ShowNotice("Error opening file");
    if (error == EISDIR) {
        ExplainNotice(path, "is a folder, not a sound file");
    } else if (error == ESPIPE) {
        ExplainNotice(path,
                      "is not a regular file; a pipe or a device is read as standard "
                      "input: tunelark-convert - OUTPUT < FILE");
    } else {
        ExplainNotice(path, std::string("cannot be opened (") + std::strerror(error) + ")");
    }
    return nullptr;
}

WaveLoad ReadFrom(const ByteSource& source, std::unique_ptr<WaveData> wave,
                  const WaveReading& reading) {
    Load load(source, wave->fileName, reading);
    WaveLoad result;
    if (load.Read(*wave)) result.wave = std::move(wave);
    result.stopped = load.stopped();
    return result;
}

}  // namespace

WaveLoad LoadWaveFile(const std::string& path, const WaveReading& reading) {
    std::unique_ptr<WaveData> wave = NewRecord(path);
    if (!wave) return {};
    std::unique_ptr<ByteSource> file = OpenFile(path);
    if (!file) return {};
    return ReadFrom(*file, std::move(wave), reading);
}

WaveLoad LoadWaveBytes(const std::uint8_t* bytes, std::size_t size, const std::string& name,
                       const WaveReading& reading) {
    std::unique_ptr<WaveData> wave = NewRecord(name);
    if (!wave) return {};
    if (!bytes && size > 0) {
        ShowNotice("Error opening file");
        ExplainNotice(name, "has no bytes to read");
        return {};
    }
    MemorySource memory(bytes, size);
    return ReadFrom(memory, std::move(wave), reading);
}

std::unique_ptr<WaveData> LoadWave(const std::string& path) {
    return LoadWaveFile(path, {}).wave;
}

std::unique_ptr<WaveData> LoadWaveFromMemory(const std::uint8_t* bytes, std::size_t size,
                                             const std::string& name) {
    return LoadWaveBytes(bytes, size, name, {}).wave;
}

bool WaveStayedWhole(const WaveData& wave) {
    if (!wave.mapped || !wave.mapped->CutShort()) return true;
    ShowNotice("Error reading file");
    ExplainNotice(wave.fileName,
                  "became shorter, or could no longer be read, while it was converted: "
                  "what was read is not the whole sound, so no MIDI file was written");
    return false;
}

void FreeWave(std::unique_ptr<WaveData>& wave) {
    wave.reset();
}

}  // namespace tunelark
