/*
 * Carries sound notices over to the test thread and supplies what the tests compare against: WAV
 * bytes built and parsed by hand, generated tones, a pitch measure, temporary folders and
 * environment settings. A posted notice task waits in a locked queue until a pump call runs it,
 * and each notice the listener hears is appended with its arrival time to a list that the tests
 * inspect. WaveBytes and ReadWaveHeader share the small byte helpers and agree on chunk layout and
 * padding. The folder and environment classes undo their work on destruction.
 */
#include "sound_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/sound_device.h"

namespace tunelark::test {

// The poster holds a pointer to this object, so the object must stay alive and in place while the
// poster is installed. The lock lets tasks be posted from a thread other than the one that pumps.
QueuedNotices::QueuedNotices() {
    InstallNoticePoster([this](NoticeTask task) {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    });
    SetWaveNoticeListener(this);
}

// Both hooks are taken out before the queue and the lock are destroyed. Tasks still queued are
// dropped without being run.
QueuedNotices::~QueuedNotices() {
    InstallNoticePoster({});
    SetWaveNoticeListener(nullptr);
}

void QueuedNotices::Pump() {
    for (;;) {
        std::function<void()> task;
        {
            // The lock is released before the task runs. A task that posts another would otherwise
            // deadlock on this non-recursive mutex; as it is, the loop picks the new task up in
            // the same Pump.
            std::lock_guard<std::mutex> guard(lock_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

bool QueuedNotices::PumpUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    for (;;) {
        // Pumping and testing come before the clock is checked, so even a zero timeout runs what
        // is queued and tests done() once.
        Pump();
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void QueuedNotices::PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

void QueuedNotices::OnWaveNotice(WaveNotice kind, int deviceId) {
    // The list has no lock of its own, so this has to run on the thread that reads it, as it does
    // when called from a pumped task.
    received.push_back({kind, deviceId, Clock::now()});
}

namespace {

// Little-endian, low byte first; bits above the sixteenth are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
std::uint32_t Get16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

}  // namespace

std::vector<std::uint8_t> WaveBytes(int sampleRate, int channels, int bitsPerSample,
                                    const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    std::uint32_t pad = data.size() % 2;
    // The 36 is 4 bytes for "WAVE", 24 for the format chunk and 8 for the data chunk's header. An
    // odd length adds a pad byte that counts here but not in the data size: 1001 bytes give 1038
    // here and 1001 there.
    Put32(out, static_cast<std::uint32_t>(36 + data.size() + pad));
    // Going through std::string leaves out the literal's terminating zero, which a loop over the
    // literal itself would write.
    for (char c : std::string("WAVEfmt "))
        out.push_back(c);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, channels);
    Put32(out, sampleRate);
    // Bytes per frame: 2 channels of 24 bits make 6, so 44100 Hz gives 264600 bytes per second.
    int block = channels * bitsPerSample / 8;
    Put32(out, sampleRate * block);
    Put16(out, block);
    Put16(out, bitsPerSample);
    for (char c : std::string("data"))
        out.push_back(c);
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (pad) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> SineBytes8(int sampleRate, double hz, double seconds) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(sampleRate * seconds));
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Unsigned 8-bit silence is 128; an amplitude of 100 keeps values within 28 to 228, so the
        // cast cannot wrap.
        data[i] = static_cast<std::uint8_t>(
            std::lround(128 + 100 * std::sin(2 * M_PI * hz * double(i) / sampleRate)));
    }
    return data;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<WaveHeader> ReadWaveHeader(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes || bytes->size() < 12) return std::nullopt;
    const std::uint8_t* b = bytes->data();
    if (std::string(b, b + 4) != "RIFF" || std::string(b + 8, b + 12) != "WAVE")
        return std::nullopt;
    WaveHeader h;
    bool haveFormat = false, haveData = false;
    // Walks the chunks in whatever order they come, skipping unknown ones. A chunk that claims
    // more bytes than the file holds rejects the whole file.
    for (std::size_t at = 12; at + 8 <= bytes->size();) {
        std::string id(b + at, b + at + 4);
        std::size_t size = Get32(b + at + 4);
        if (at + 8 + size > bytes->size()) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            h.formatTag = int(Get16(b + at + 8));
            h.channels = int(Get16(b + at + 10));
            h.sampleRate = int(Get32(b + at + 12));
            // Offset 22 is the 8-byte chunk header plus 14; the byte rate and block size in
            // between are not read.
            h.bitsPerSample = int(Get16(b + at + 22));
            haveFormat = true;
        } else if (id == "data") {
            h.data.assign(b + at + 8, b + at + 8 + size);
            haveData = true;
        }
        // Chunks start on even offsets, so one of 1001 bytes advances by 1010.
        at += 8 + size + size % 2;
    }
    if (!haveFormat || !haveData) return std::nullopt;
    return h;
}

namespace {

int MidCrossings(const std::uint8_t* begin, const std::uint8_t* end) {
    // A crossing counts only once the signal has moved clearly to the other side, so the
    // noise of a dropped block on a loaded machine adds none.
    constexpr int kMargin = 4;
    int crossings = 0;
    int side = 0;  // -1 below the middle, +1 above, 0 not yet known
    for (const std::uint8_t* p = begin; p != end; ++p) {
        // Values from 125 to 131 keep the previous side: 120, 127, 129, 140 is one crossing,
        // counted at 140.
        int now = *p <= 128 - kMargin ? -1 : *p >= 128 + kMargin ? 1 : side;
        if (side != 0 && now != side) ++crossings;
        side = now;
    }
    return crossings;
}

}  // namespace

double MidCrossingRate(const BulkVector<std::uint8_t>& data, int sampleRate) {
    // At 11025 Hz a stretch is 2756 samples, and a 440 Hz tone crosses about 220 times in it,
    // which scales back to about 880 per second. A shorter tail is ignored, and data shorter than
    // one stretch gives 0. The rate must be at least 4, or the loop would not advance.
    const std::size_t stretch = static_cast<std::size_t>(sampleRate / 4);
    std::vector<int> counts;
    for (std::size_t at = 0; at + stretch <= data.size(); at += stretch)
        counts.push_back(MidCrossings(data.data() + at, data.data() + at + stretch));
    if (counts.empty()) return 0;
    std::nth_element(counts.begin(), counts.begin() + counts.size() / 2, counts.end());
    return counts[counts.size() / 2] * double(sampleRate) / stretch;
}

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tunelark-sound-test.XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure the path stays empty, which tells the
    // destructor to remove nothing.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer. An unset variable leaves
    // old_ empty, so the destructor unsets it rather than setting it to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

bool SoundAvailable() {
    // Probed once per process by opening and closing a new sound; later changes to the environment
    // do not alter the answer.
    static const bool available = [] {
        if (std::getenv("TUNELARK_TEST_SOUND_SERVER") != nullptr) return true;
        SoundDeviceId id = kNoSoundDevice;
        if (OpenNewSound(id) != SoundError::None) return false;
        CloseSound(id);
        return true;
    }();
    return available;
}

}  // namespace tunelark::test

// Under LeakSanitizer: plugins that ALSA loads while PortAudio lists the
// devices keep a few blocks from their start-up code until the process ends.
// The plugins have no frame pointers, so only the slow unwinder sees that
// those blocks come from ALSA's loader.
extern "C" const char* __lsan_default_suppressions() {
    // Matches leaks whose allocation stack contains a function of this name.
    return "leak:snd_dlopen\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
