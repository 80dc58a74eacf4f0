#include "engine/sound_files/wave_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/allocation.h"
#include "platform/notices.h"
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

class FileSource : public ByteSource {
  public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override {
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

  private:
    int fd_;
    std::uint64_t size_;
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

std::optional<Header> ReadHeader(const ByteSource& source, std::uint64_t at) {
    std::uint8_t bytes[8];
    if (source.ReadAt(at, bytes, 8) != 8) return std::nullopt;
    Header h;
    std::memcpy(h.id, bytes, 4);
    h.size = Le32(bytes + 4);
    return h;
}

// The first "RIFF" chunk of form "WAVE" from the start, passing over every
// other chunk; the returned chunk's data begins with the form type.
std::optional<Chunk> FindWaveRiff(const ByteSource& source) {
    std::uint64_t at = 0;
    while (std::optional<Header> h = ReadHeader(source, at)) {
        Chunk chunk{at + 8, h->size};
        std::uint8_t form[4];
        if (std::memcmp(h->id, "RIFF", 4) == 0 && source.ReadAt(chunk.dataStart, form, 4) == 4 &&
            std::memcmp(form, "WAVE", 4) == 0) {
            return chunk;
        }
        at = chunk.End();
    }
    return std::nullopt;
}

// The first sub-chunk with this id from position `at` up to the end of parent.
std::optional<Chunk> FindChunk(const ByteSource& source, const Chunk& parent, std::uint64_t at,
                               const char (&id)[5]) {
    const std::uint64_t parentEnd = parent.dataStart + parent.size;
    while (at + 8 <= parentEnd) {
        std::optional<Header> h = ReadHeader(source, at);
        if (!h) return std::nullopt;
        Chunk chunk{at + 8, h->size};
        if (std::memcmp(h->id, id, 4) == 0) return chunk;
        at = chunk.End();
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
// keeping the conversion waiting. True when every byte was read.
bool ReadBlock(const ByteSource& source, std::uint64_t offset, std::uint8_t* out,
               std::size_t count) {
    constexpr std::size_t kPart = std::size_t{4} << 20;
    const std::size_t parts =
        std::min<std::size_t>(count / kPart, static_cast<std::size_t>(MachineThreads()));
    if (parts < 2) return source.ReadAt(offset, out, count) == count;
    const std::size_t each = (count + parts - 1) / parts;
    std::vector<std::size_t> done(parts, 0);
    const auto read = [&](std::size_t part) {
        const std::size_t first = part * each;
        const std::size_t size = std::min(each, count - first);
        done[part] = source.ReadAt(offset + first, out + first, size) == size ? size : 0;
    };
    std::vector<std::thread> readers;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            readers.emplace_back(read, part);
        } catch (const std::system_error&) {
            read(part);  // no thread to be had: this one reads the part
        }
    }
    read(0);
    for (std::thread& reader : readers)
        reader.join();
    std::size_t total = 0;
    for (const std::size_t n : done)
        total += n;
    return total == count;
}

// Fills wave from the opened source; false after the notice of the step that failed.
bool ReadWave(const ByteSource& source, WaveData& wave) {
    std::optional<Chunk> riff = FindWaveRiff(source);
    if (!riff) {
        ShowNotice("Error descending file");
        return false;
    }
    std::optional<Chunk> fmt = FindChunk(source, *riff, riff->dataStart + 4, "fmt ");
    if (!fmt) {
        ShowNotice("Error descending file");
        return false;
    }
    std::size_t count = std::min<std::size_t>(fmt->size & 0xFFFFu, 16);
    std::uint8_t formatBytes[16] = {};
    if (source.ReadAt(fmt->dataStart, formatBytes, count) != count) {
        ShowNotice("Error reading file");
        return false;
    }
    wave.format = DecodeFormat(formatBytes);
    if (wave.format.wFormatTag != 1) {
        ShowNotice("Error int file structure");
        return false;
    }
    std::optional<Chunk> data = FindChunk(source, *riff, fmt->End(), "data");
    if (!data) {
        ShowNotice("Error descending file");
        return false;
    }
    wave.dataSize = data->size;
    // A size the file cannot hold fails here, before anything is reserved for it.
    if (data->dataStart + data->size > source.Size()) {
        ShowNotice("Error reading file");
        return false;
    }
    if (!TryResize(wave.samples, data->size, AllocationSite::WaveSamples)) {
        ShowNotice("Memory allocation error");
        return false;
    }
    // An empty data chunk has no sample block to read into.
    if (data->size == 0) {
        ShowNotice("Memory locking error");
        return false;
    }
    if (!ReadBlock(source, data->dataStart, wave.samples.data(), data->size)) {
        ShowNotice("Error reading file");
        return false;
    }
    return true;
}

std::unique_ptr<WaveData> NewRecord(const std::string& name) {
    if (!AllocationAllowed(AllocationSite::WaveRecord)) {
        ShowNotice("Can't allocate memory");
        return nullptr;
    }
    auto wave = std::make_unique<WaveData>();
    wave->fileName = name;
    return wave;
}

// The source for a regular file; nothing for anything else, so that a folder
// or a pipe cannot be mistaken for a sound nor make the program wait.
std::unique_ptr<ByteSource> OpenFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

std::unique_ptr<WaveData> LoadWave(const std::string& path) {
    std::unique_ptr<WaveData> wave = NewRecord(path);
    if (!wave) return nullptr;
    std::unique_ptr<ByteSource> file = OpenFile(path);
    if (!file) {
        ShowNotice("Error opening file");
        return nullptr;
    }
    if (!ReadWave(*file, *wave)) return nullptr;
    return wave;
}

std::unique_ptr<WaveData> LoadWaveFromMemory(const std::uint8_t* bytes, std::size_t size,
                                             const std::string& name) {
    std::unique_ptr<WaveData> wave = NewRecord(name);
    if (!wave) return nullptr;
    if (!bytes && size > 0) {
        ShowNotice("Error opening file");
        return nullptr;
    }
    MemorySource memory(bytes, size);
    if (!ReadWave(memory, *wave)) return nullptr;
    return wave;
}

void FreeWave(std::unique_ptr<WaveData>& wave) {
    wave.reset();
}

}  // namespace tunelark
