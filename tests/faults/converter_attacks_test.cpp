// tunelark-convert run as a process the way hostile and unlucky users run it:
// each attack is a row of what is done, the exit status, the lines on standard
// error, and the files that may change. Every other file of the folder the
// run works in must keep its bytes, and no file may appear but those the row
// names (no temporary file left behind).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/riff_bytes.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"

namespace tunelark {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

const std::string kConverter = std::string(TUNELARK_BINARY_DIR) + "/cli/tunelark-convert";
constexpr std::uint64_t kWindow = 2756;  // samples of a beat at 11025 Hz, tempo 240
const std::string kEarlierMidi = "MThd: the MIDI file of an earlier conversion";

// How one run of the converter is made.
struct Launch {
    std::vector<std::string> args;
    std::string stdinPath = "/dev/null";
    rlim_t fileSizeLimit = RLIM_INFINITY;  // a full disk: writes past it fail with EFBIG
};

struct Ended {
    int status = -1;  // -1: not ended by itself
    int signal = 0;
    bool hung = false;  // killed after a minute without an end
    std::string out;
    std::vector<std::string> lines;  // standard error
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The converter as a child process; its outputs come through pipes, so that a
// limit on file sizes is the MIDI file's alone.
class Process {
  public:
    // environment: NAME=VALUE entries added to the child's.
    explicit Process(const Launch& launch, const std::vector<std::string>& environment = {}) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(out[1]);
            ::close(err[1]);
            out_ = out[0];
            err_ = err[0];
            return;
        }
        const int in = ::open(launch.stdinPath.c_str(), O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const std::string& entry : environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        ::signal(SIGXFSZ, SIG_IGN);  // kept across exec: a write past the limit fails instead
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::string> argv = {kConverter};
        argv.insert(argv.end(), launch.args.begin(), launch.args.end());
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ~Process() {
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // True once the converter has installed its handler for the signal.
    bool Catching(int signal) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits for the end, at most a minute (then it counts as hung), reading
    // the outputs meanwhile.
    Ended Wait() {
        Ended e;
        std::string out, err;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (out_ >= 0 || err_ >= 0) {
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
            Drain(out_, fds[0].revents, out);
            Drain(err_, fds[1].revents, err);
            if (std::chrono::steady_clock::now() > end && !e.hung) {
                e.hung = true;
                ::kill(pid_, SIGKILL);
            }
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
        e.out = out;
        e.lines = Lines(err);
        return e;
    }

  private:
    static void Drain(int& fd, short events, std::string& into) {
        if (fd < 0 || events == 0) return;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return;
        }
        ::close(fd);
        fd = -1;
    }

    int out_ = -1, err_ = -1;
    pid_t pid_ = -1;
};

// True when bytes are a whole Standard MIDI File: the header, then track
// chunks whose lengths add up to the end.
bool WholeMidiFile(const std::string& bytes) {
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
               std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
    };
    if (bytes.size() < 14 || bytes.compare(0, 4, "MThd") != 0 || be32(4) != 6) return false;
    const std::size_t tracks = std::uint8_t(bytes[10]) << 8 | std::uint8_t(bytes[11]);
    std::size_t at = 14;
    for (std::size_t t = 0; t < tracks; ++t) {
        if (at + 8 > bytes.size() || bytes.compare(at, 4, "MTrk") != 0) return false;
        at += 8 + std::size_t{be32(at + 4)};
    }
    return at == bytes.size() && tracks > 0;
}

std::string Bytes8(const std::vector<std::uint8_t>& samples) {
    return {samples.begin(), samples.end()};
}

// The "data" chunk's size field of a canonical 44-byte WAV header set to size.
std::string WithDataSize(std::string wav, std::uint32_t size) {
    return wav.replace(40, 4, testing::Le32(size));
}

// A setup file as the setup dialog saves it: 16 channels of from, to and
// program (program 0 for the channels given, the others off), then filter,
// sustain, time base and tempo.
std::string SetupFile(const std::vector<std::pair<int, int>>& channels) {
    std::string from, to, program;
    for (std::size_t c = 0; c < 16; ++c) {
        const bool on = c < channels.size();
        from += testing::Le16(static_cast<std::uint16_t>(on ? channels[c].first : 0xFFFF));
        to += testing::Le16(static_cast<std::uint16_t>(on ? channels[c].second : 0xFFFF));
        program += testing::Le16(on ? 0 : 0xFFFF);
    }
    return from + to + program + testing::Le16(20) + testing::Le16(3) + testing::Le16(480) +
           testing::Le16(240);
}

// A FLAC stream whose only metadata declares `frames` stereo frames, with one
// byte of frame data: 43 bytes in all.
std::string FlacDeclaring(std::uint64_t frames) {
    std::string info = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
    const std::uint64_t fields =
        std::uint64_t{44100} << 44 | std::uint64_t{1} << 41 | std::uint64_t{15} << 36 | frames;
    for (int shift = 56; shift >= 0; shift -= 8)
        info += static_cast<char>(fields >> shift & 0xFF);
    info += std::string(16, '\0');
    return std::string("fLaC\x80\x00\x00\x22", 8) + info + "\xFF";
}

// The files every attack finds in its folder.
class Scene {
  public:
    Scene() {
        const std::string melody = Bytes8(
            testing::Melody({{57, 4 * kWindow}, {-1, 2 * kWindow}, {69, 4 * kWindow}}, 11025));
        const std::string wav =
            testing::WavBytes({melody.begin(), melody.end()});  // 44-byte header
        Put("in.wav", wav);
        Put("other.wav", testing::WavBytes(testing::Melody({{60, 8 * kWindow}}, 11025)));
        Put("old.mid", kEarlierMidi);
        Put("empty.mid", "");
        Put("notes.txt", "words a user keeps, not a MIDI file");
        Put("unknown0.wav", WithDataSize(wav, 0));
        Put("unknownFF.wav", WithDataSize(wav, 0xFFFFFFFF));
        Put("beyond.wav", WithDataSize(wav, 0x7FFFF000));  // as sox and arecord leave a pipe
        Put("off.SET", SetupFile({}));
        // Measures 36 to 80, but other.wav's note 60 falls far between the
        // channels; high.wav's note 78 does not.
        Put("gap.SET", SetupFile({{36, 40}, {75, 80}}));
        Put("high.wav", testing::WavBytes(testing::Melody({{78, 8 * kWindow}}, 11025)));
        Put("huge.flac", FlacDeclaring(2300000000));
        Put("random.bin", RandomBytes(4096));
        // Found by fuzzing: libsndfile's parser of "LIST" chunks loops for ever on it.
        Put("list.wav", ReadFileBytes(TUNELARK_SOURCE_DIR "/tests/fuzz/regressions/any_format/"
                                                          "wav_list_chunk_whose_contents_"
                                                          "libsndfile_parses_for_ever"));
        ::symlink("in.wav", (folder / "link.wav").c_str());
        ::link((folder / "in.wav").c_str(), (folder / "hard.wav").c_str());
        ::mkfifo((folder / "fifo").c_str(), 0600);
        fs::create_directory(folder / "sub");
        MakeFlacs();
        for (const auto& e : fs::directory_iterator(folder.Path()))
            before_[e.path().filename().string()] = Snapshot(e.path());
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // Every {D} in text replaced by the folder.
    std::string In(std::string text) const {
        for (std::size_t at; (at = text.find("{D}")) != std::string::npos;)
            text.replace(at, 3, folder.Path().string());
        return text;
    }

    // Names whose bytes differ from before, or that are new.
    std::set<std::string> Changed() const {
        std::set<std::string> changed;
        std::set<std::string> now;
        for (const auto& e : fs::directory_iterator(folder.Path())) {
            const std::string name = e.path().filename().string();
            now.insert(name);
            const auto was = before_.find(name);
            if (was == before_.end() || was->second != Snapshot(e.path())) changed.insert(name);
        }
        for (const auto& [name, bytes] : before_) {
            if (!now.contains(name)) changed.insert(name + " (gone)");
        }
        return changed;
    }

    testing::ScratchFolder folder;

  private:
    void Put(const std::string& name, const std::string& bytes) {
        WriteFileBytes(folder / name, bytes);
    }
    static std::string RandomBytes(std::size_t n) {
        std::mt19937 pick(14);
        std::string b;
        for (std::size_t i = 0; i < n; ++i)
            b += static_cast<char>(pick() & 0xFF);
        return b;
    }
    // What a file is: its bytes, or its kind for what is not a regular file.
    static std::string Snapshot(const fs::path& path) {
        const fs::file_status s = fs::symlink_status(path);
        if (fs::is_symlink(s)) return "link to " + fs::read_symlink(path).string();
        if (fs::is_regular_file(s)) return ReadFileBytes(path);
        return "not a file";
    }
    void MakeFlacs() {
        const std::string flac = Path("whole.flac");
        const int status = std::system(
            ("/usr/bin/sox -q '" + Path("in.wav") + "' -b 16 '" + flac + "' 2>/dev/null").c_str());
        if (status != 0) return;
        const std::string whole = ReadFileBytes(flac);
        Put("cut.flac", whole.substr(0, whole.size() / 2));
    }

    std::map<std::string, std::string> before_;
};

struct Attack {
    const char* what;
    std::vector<std::string> args;  // {D} is the folder
    int status;
    std::vector<std::string> lines;  // standard error, {D} is the folder
    std::set<std::string> written;   // files that change, each then a whole MIDI file
    std::string stdinName = "";      // a file of the folder as standard input
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool midiOnStandardOutput = false;
};

void Check(const Attack& a) {
    Scene scene;
    Launch launch;
    for (const std::string& arg : a.args)
        launch.args.push_back(scene.In(arg));
    if (!a.stdinName.empty()) launch.stdinPath = scene.Path(a.stdinName);
    launch.fileSizeLimit = a.fileSizeLimit;
    Ended e = Process(launch).Wait();
    EXPECT_FALSE(e.hung) << a.what;
    EXPECT_EQ(e.signal, 0) << a.what;
    EXPECT_EQ(e.status, a.status) << a.what;
    std::vector<std::string> lines;
    for (const std::string& line : a.lines)
        lines.push_back(scene.In(line));
    EXPECT_EQ(e.lines, lines) << a.what;
    EXPECT_EQ(scene.Changed(), a.written) << a.what;
    for (const std::string& name : a.written)
        EXPECT_TRUE(WholeMidiFile(ReadFileBytes(scene.folder / name))) << a.what << ": " << name;
    EXPECT_EQ(WholeMidiFile(e.out), a.midiOnStandardOutput) << a.what;
    if (!a.midiOnStandardOutput) {
        EXPECT_EQ(e.out, "") << a.what;
    }
}

const std::string kHead = "tunelark-convert: {D}/";
const std::string kToTheEnd =
    "; --any-format, or the file given as standard input (-), reads the sound to its end";
const std::string kRefusedOther =
    ": exists and is not a MIDI file (it does not begin with \"MThd\"): it is kept and nothing "
    "is converted; give --force to replace it";

TEST(ConverterAttacks, TheOutputNeverDestroysTheInputOrAnotherFile) {
    const std::string itself =
        " itself: it would be replaced by its own MIDI file, so it is not converted";
    const Attack attacks[] = {
        {"the input as the output",
         {"{D}/in.wav", "{D}/in.wav"},
         1,
         {kHead + "in.wav: is the input {D}/in.wav" + itself},
         {}},
        {"the input through a symbolic link",
         {"{D}/link.wav", "{D}/in.wav"},
         1,
         {kHead + "in.wav: is the input {D}/link.wav" + itself},
         {}},
        {"the input through a hard link",
         {"{D}/in.wav", "{D}/hard.wav"},
         1,
         {kHead + "hard.wav: is the input {D}/in.wav" + itself},
         {}},
        {"the arguments' order confused: a sound as the output",
         {"{D}/in.wav", "{D}/other.wav"},
         1,
         {kHead + "other.wav" + kRefusedOther},
         {}},
        {"a text file as the output",
         {"{D}/in.wav", "{D}/notes.txt"},
         1,
         {kHead + "notes.txt" + kRefusedOther},
         {}},
        {"the setup file as the output",
         {"--setup", "{D}/gap.SET", "{D}/in.wav", "{D}/gap.SET"},
         1,
         {kHead + "gap.SET" + kRefusedOther},
         {}},
        {"--force replaces the sound",
         {"--force", "{D}/in.wav", "{D}/other.wav"},
         0,
         {},
         {"other.wav"}},
        {"an earlier MIDI file is replaced", {"{D}/in.wav", "{D}/old.mid"}, 0, {}, {"old.mid"}},
        {"an empty file is replaced", {"{D}/in.wav", "{D}/empty.mid"}, 0, {}, {"empty.mid"}},
        {"a folder as the output",
         {"{D}/in.wav", "{D}/sub"},
         1,
         {"File Error", kHead + "sub: the MIDI file cannot be written (Is a directory)"},
         {}},
        {"a missing folder",
         {"{D}/in.wav", "{D}/none/out.mid"},
         1,
         {"File Error",
          kHead + "none/out.mid: the MIDI file cannot be written (No such file or directory)"},
         {}},
        {"a full disk",
         {"{D}/in.wav", "{D}/old.mid"},
         1,
         {"File Error", kHead + "old.mid: the MIDI file cannot be written (File too large)"},
         {},
         "",
         20},
        {"the output is standard output", {"{D}/in.wav", "-"}, 0, {}, {}, "", RLIM_INFINITY, true},
        {"the output is standard output, the disk full",
         {"{D}/in.wav", "-"},
         0,
         {},
         {},
         "",
         20,
         true},
    };
    for (const Attack& a : attacks)
        Check(a);
}

TEST(ConverterAttacks, WavesAsPipesWriteThemAreReadFromStandardInputAndByAnyFormat) {
    const Attack attacks[] = {
        {"standard input", {"-", "{D}/out.mid"}, 0, {}, {"out.mid"}, "in.wav"},
        {"standard input to standard output", {"-", "-"}, 0, {}, {}, "in.wav", RLIM_INFINITY, true},
        {"length 0 from standard input", {"-", "{D}/out.mid"}, 0, {}, {"out.mid"}, "unknown0.wav"},
        {"length 0xFFFFFFFF from standard input",
         {"-", "{D}/out.mid"},
         0,
         {},
         {"out.mid"},
         "unknownFF.wav"},
        {"a length beyond the stream", {"-", "{D}/out.mid"}, 0, {}, {"out.mid"}, "beyond.wav"},
        {"length 0 by --any-format",
         {"--any-format", "{D}/unknown0.wav", "{D}/out.mid"},
         0,
         {},
         {"out.mid"}},
        {"length 0xFFFFFFFF by --any-format",
         {"--any-format", "{D}/unknownFF.wav", "{D}/out.mid"},
         0,
         {},
         {"out.mid"}},
        {"length 0 named",
         {"{D}/unknown0.wav", "{D}/out.mid"},
         1,
         {"Memory locking error",
          kHead +
              "unknown0.wav: its \"data\" chunk declares no length (0), as programs writing "
              "to a pipe leave it" +
              kToTheEnd,
          "Can't open the tmp file"},
         {}},
        {"length 0xFFFFFFFF named",
         {"{D}/unknownFF.wav", "{D}/out.mid"},
         1,
         {"Error reading file",
          kHead +
              "unknownFF.wav: its \"data\" chunk declares 4294967295 bytes, but the file "
              "holds 27560 after it" +
              kToTheEnd,
          "Can't open the tmp file"},
         {}},
        {"standard input of random bytes",
         {"-", "{D}/out.mid"},
         1,
         {"Error descending file",
          "tunelark-convert: standard input: is not a WAV file: it has no RIFF chunk of form "
          "\"WAVE\"",
          "Can't open the tmp file"},
         {},
         "random.bin"},
        {"standard input of random bytes by --any-format",
         {"--any-format", "-", "{D}/out.mid"},
         1,
         {"Cannot read this sound file: Format not recognised.",
          "tunelark-convert: standard input: is not a sound file libsndfile knows"},
         {},
         "random.bin"},
        {"the same sound as FLAC from standard input",
         {"--any-format", "-", "{D}/out.mid"},
         0,
         {},
         {"out.mid"},
         "whole.flac"},
    };
    for (const Attack& a : attacks)
        Check(a);
}

TEST(ConverterAttacks, InputsThatCouldHangAreRefusedAtOnce) {
    const Attack attacks[] = {
        {"a pipe",
         {"{D}/fifo", "{D}/out.mid"},
         1,
         {"Error opening file",
          kHead + "fifo: is not a regular file; a pipe or a device is read as standard input: "
                  "tunelark-convert - OUTPUT < FILE",
          "Can't open the tmp file"},
         {}},
        {"a pipe by --any-format",
         {"--any-format", "{D}/fifo", "{D}/out.mid"},
         1,
         {"Cannot read this sound file: it is not a regular file",
          kHead + "fifo: a pipe or a device could keep the program waiting; give it as standard "
                  "input: tunelark-convert --any-format - OUTPUT < FILE"},
         {}},
        {"a device by --any-format",
         {"--any-format", "/dev/zero", "{D}/out.mid"},
         1,
         {"Cannot read this sound file: it is not a regular file",
          "tunelark-convert: /dev/zero: a pipe or a device could keep the program waiting; give "
          "it as standard input: tunelark-convert --any-format - OUTPUT < FILE"},
         {}},
        {"a LIST chunk that libsndfile parses for ever, by --any-format",
         {"--any-format", "{D}/list.wav", "{D}/out.mid"},
         1,
         {"Cannot read this sound file: Error in WAV file. No 'data' chunk marker.",
          kHead + "list.wav: is not a sound file libsndfile knows"},
         {}},
        {"a folder by --any-format",
         {"--any-format", "{D}/sub", "{D}/out.mid"},
         1,
         {"Cannot read this sound file: it is a folder"},
         {}},
        {"a pipe among the files of a batch",
         {"--any-format", "--out-dir", "{D}/sub", "{D}/fifo", "{D}/in.wav"},
         1,
         {"{D}/fifo: Cannot read this sound file: it is not a regular file",
          "{D}/fifo: a pipe or a device could keep the program waiting; give it as standard "
          "input: tunelark-convert --any-format - OUTPUT < FILE",
          "tunelark-convert: 1 of 2 files converted into {D}/sub",
          "tunelark-convert: failed: {D}/fifo"},
         {"sub"}},
    };
    for (const Attack& a : attacks) {
        Attack checked = a;
        // The batch's folder holds the new MIDI file: checked below, not as a file.
        if (checked.written.contains("sub")) checked.written = {};
        Scene scene;
        Launch launch;
        for (const std::string& arg : checked.args)
            launch.args.push_back(scene.In(arg));
        Ended e = Process(launch).Wait();
        EXPECT_FALSE(e.hung) << a.what;
        EXPECT_EQ(e.status, a.status) << a.what;
        std::vector<std::string> lines;
        for (const std::string& line : a.lines)
            lines.push_back(scene.In(line));
        EXPECT_EQ(e.lines, lines) << a.what;
        EXPECT_EQ(scene.Changed(), checked.written) << a.what;
        if (a.written.contains("sub")) {
            std::vector<std::string> names;
            for (const auto& f : fs::directory_iterator(scene.folder / "sub"))
                names.push_back(f.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"in.mid"}) << a.what;
            EXPECT_TRUE(WholeMidiFile(ReadFileBytes(scene.folder / "sub" / "in.mid")));
        }
    }
}

TEST(ConverterAttacks, MessagesSayWhatWentWrongAndWithWhichFile) {
    const Attack attacks[] = {
        {"a map that rules out every note",
         {"--setup", "{D}/off.SET", "{D}/in.wav", "{D}/out.mid"},
         1,
         {"Silence or Chaos ???",
          kHead + "in.wav: the channel map of the setup takes no note the analysis measures (0 to "
                  "95): every channel is off or above 95, so nothing was heard"},
         {}},
        {"no event, an earlier MIDI file kept",
         {"--setup", "{D}/gap.SET", "{D}/other.wav", "{D}/old.mid"},
         0,
         {"There is no event in the MIDI tracks ! Sorry !",
          kHead + "other.wav: no MIDI file written; {D}/old.mid was left as it was"},
         {}},
        {"control characters in a name",
         {"{D}/in\x1b[2J\r.wav", "{D}/out.mid"},
         1,
         {"Error opening file",
          kHead + "in\\x1B[2J\\x0D.wav: cannot be opened (No such file or directory)",
          "Can't open the tmp file"},
         {}},
        {"a FLAC file cut in half",
         {"--any-format", "{D}/cut.flac", "{D}/out.mid"},
         0,
         {kHead + "cut.flac: ends after 8192 of the 27560 frames it declares; those it holds "
                  "were converted"},
         {"out.mid"}},
        {"a WAV file shorter than it declares by --any-format",
         {"--any-format", "{D}/beyond.wav", "{D}/out.mid"},
         0,
         {kHead + "beyond.wav: ends 2147451992 bytes before the end its \"data\" chunk "
                  "declares; the 27560 samples it holds were converted"},
         {"out.mid"}},
        {"the same from standard input, as a stream writer leaves it",
         {"--any-format", "-", "{D}/out.mid"},
         0,
         {},
         {"out.mid"},
         "beyond.wav"},
        {"43 bytes of FLAC declaring 2.3 billion frames",
         {"--any-format", "{D}/huge.flac", "{D}/out.mid"},
         1,
         {kHead + "huge.flac: ends after 0 of the 2300000000 frames it declares; those it holds "
                  "were converted",
          "Silence or Chaos ???",
          kHead + "huge.flac: no note stood out: the sound is silent, or no note of 36 to 80 "
                  "passed the filter of 20 %"},
         {}},
        {"--setup with an empty name",
         {"--setup", "", "{D}/in.wav", "{D}/out.mid"},
         2,
         {"tunelark-convert: --setup needs a setup file, not an empty name",
          "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined]",
          "                        [--any-format] INPUT.wav OUTPUT.mid",
          "       tunelark-convert [--setup FILE.SET] [--analysis classic|refined]",
          "                        [--any-format] --out-dir DIR INPUT...",
          "       tunelark-convert --help | --version",
          "--force goes with both forms; - as INPUT or OUTPUT is standard input or output"},
         {}},
        {"a batch with files without a note",
         {"--setup", "{D}/gap.SET", "--out-dir", "{D}", "{D}/other.wav", "{D}/high.wav"},
         0,
         {"{D}/other.wav: There is no event in the MIDI tracks ! Sorry !",
          "{D}/other.wav: no MIDI file written",
          "tunelark-convert: 1 of 2 files converted into {D}",
          "tunelark-convert: no note found, no MIDI file written: {D}/other.wav"},
         {"high.mid"}},
        {"standard input in a batch",
         {"--out-dir", "{D}/sub", "-"},
         2,
         {"tunelark-convert: standard input (-) cannot be an input of a batch",
          "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined]",
          "                        [--any-format] INPUT.wav OUTPUT.mid",
          "       tunelark-convert [--setup FILE.SET] [--analysis classic|refined]",
          "                        [--any-format] --out-dir DIR INPUT...",
          "       tunelark-convert --help | --version",
          "--force goes with both forms; - as INPUT or OUTPUT is standard input or output"},
         {}},
    };
    for (const Attack& a : attacks)
        Check(a);
}

}  // namespace
}  // namespace tunelark

namespace tunelark {
namespace {

// A sound whose first pass lasts far longer than a signal takes to arrive:
// two minutes at 44100 Hz.
std::string LongSound() {
    return testing::WavBytes(testing::Melody({{57, 120 * 44100}}, 44100), 44100);
}

// The straightforward measuring on two threads: the two minutes of LongSound
// take seconds, so a signal sent at once arrives in the first pass.
const std::vector<std::string> kSlowMeasuring = {"TUNELARK_MEASUREMENT=reference",
                                                 "TUNELARK_THREADS=2"};

struct StopCase {
    const char* what;
    int signal;
    std::vector<std::string> args;  // {D} is the folder
    bool waits;  // a wait to get into: standard input (a pipe that never brings a
                 // byte) or the chunk search; else the signal comes at once
    std::vector<std::string> lines;
};

TEST(ConverterAttacks, StopSignalsStopEveryWaitAndLeaveEveryFile) {
    const std::string stopped = "stopped: nothing written";
    const StopCase cases[] = {
        {"Ctrl-C in the first pass",
         SIGINT,
         {"{D}/long.wav", "{D}/old.mid"},
         false,
         {"Stop the analysis ?", kHead + "long.wav: " + stopped}},
        {"SIGTERM in the first pass",
         SIGTERM,
         {"{D}/long.wav", "{D}/old.mid"},
         false,
         {"Stop the analysis ?", kHead + "long.wav: " + stopped}},
        {"SIGHUP in the first pass",
         SIGHUP,
         {"{D}/long.wav", "{D}/old.mid"},
         false,
         {"Stop the analysis ?", kHead + "long.wav: " + stopped}},

        {"SIGTERM while standard input brings nothing",
         SIGTERM,
         {"-", "{D}/old.mid"},
         true,
         {"Stop the analysis ?", "tunelark-convert: standard input: " + stopped}},
        {"Ctrl-C while standard input brings nothing, by --any-format",
         SIGINT,
         {"--any-format", "-", "{D}/old.mid"},
         true,
         {"Stop the analysis ?", "tunelark-convert: standard input: " + stopped}},
        {"Ctrl-C while the chunks of 64 GiB of zeros are searched",
         SIGINT,
         {"{D}/zeros.wav", "{D}/old.mid"},
         true,
         {"Stop the analysis ?", kHead + "zeros.wav: " + stopped}},
        {"SIGTERM in a batch",
         SIGTERM,
         {"--out-dir", "{D}/sub", "{D}/long.wav"},
         true,  // the file must have started
         {"{D}/long.wav: Stop the analysis ?", "{D}/long.wav: " + stopped,
          "tunelark-convert: 0 of 1 files converted into {D}/sub",
          "tunelark-convert: stopped: {D}/long.wav"}},
    };
    for (const StopCase& c : cases) {
        Scene scene;
        WriteFileBytes(scene.folder / "long.wav", LongSound());
        {
            // Sparse: no disk is filled, yet every byte must be passed over.
            std::ofstream(scene.folder / "zeros.wav").close();
            fs::resize_file(scene.folder / "zeros.wav", std::uintmax_t{64} << 30);
        }
        const std::set<std::string> made = {"long.wav", "zeros.wav"};
        Launch launch;
        for (const std::string& arg : c.args)
            launch.args.push_back(scene.In(arg));
        // Held open for writing by the test, so the converter waits for bytes.
        const int writer = ::open(scene.Path("fifo").c_str(), O_RDWR);
        if (c.waits && c.args[c.args.size() - 2] == "-") launch.stdinPath = scene.Path("fifo");
        Process child(launch, kSlowMeasuring);
        ASSERT_TRUE(child.Catching(c.signal)) << c.what;
        if (c.waits) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(child.pid(), c.signal);
        const Ended e = child.Wait();
        ::close(writer);
        EXPECT_FALSE(e.hung) << c.what;
        EXPECT_EQ(e.signal, 0) << c.what;
        EXPECT_EQ(e.status, 1) << c.what;
        std::vector<std::string> lines;
        for (const std::string& line : c.lines)
            lines.push_back(scene.In(line));
        EXPECT_EQ(e.lines, lines) << c.what;
        EXPECT_EQ(scene.Changed(), made) << c.what;
        EXPECT_TRUE(fs::is_empty(scene.folder / "sub")) << c.what;
    }
}

TEST(ConverterAttacks, AStopInTheSecondPassWritesTheNotesFoundSoFar) {
    Scene scene;
    WriteFileBytes(scene.folder / "long.wav", LongSound());
    const std::vector<std::string> stoppedLines = {
        "Stop the analysis ?",
        scene.In(kHead + "long.wav: stopped: the notes found so far written to {D}/old.mid")};
    // The stop comes at three quarters of the time a whole conversion takes on
    // this machine now, well into the second pass; on a machine whose load
    // changes meanwhile, it is tried again.
    Ended e;
    for (int attempt = 0; attempt < 4 && e.lines != stoppedLines; ++attempt) {
        WriteFileBytes(scene.folder / "old.mid", kEarlierMidi);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Process({{scene.Path("long.wav"), scene.Path("whole.mid")}}, kSlowMeasuring)
                      .Wait()
                      .status,
                  0);
        const auto whole = std::chrono::steady_clock::now() - start;
        Process child({{scene.Path("long.wav"), scene.Path("old.mid")}}, kSlowMeasuring);
        ASSERT_TRUE(child.Catching(SIGTERM));
        std::this_thread::sleep_until(start + whole + whole * 3 / 4);
        ::kill(child.pid(), SIGTERM);
        e = child.Wait();
    }
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.lines, stoppedLines);
    const std::string notes = ReadFileBytes(scene.folder / "old.mid");
    EXPECT_TRUE(WholeMidiFile(notes));
    // The one long note ends where the stop came, before the end of the sound.
    EXPECT_NE(notes, ReadFileBytes(scene.folder / "whole.mid"));
}

// Names in folder other than those expected.
std::vector<std::string> Strangers(const fs::path& folder, const std::set<std::string>& expected) {
    std::vector<std::string> strangers;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!expected.contains(e.path().filename().string())) {
            strangers.push_back(e.path().filename().string());
        }
    }
    return strangers;
}

// True while the process holds a file of the folder open for writing that is
// not one of its names: the hidden file of a MIDI file being written.
bool WritingInto(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind(folder.string() + "/", 0) != 0) continue;
        if (target.find("(deleted)") != std::string::npos ||
            fs::path(target).filename().string().rfind(".tunelark-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Sends the signal the moment the process writes a MIDI file into the folder
// (within the time given); true when it came during the write.
bool SignalAtTheWrite(const Process& child, const fs::path& folder, int signal) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (WritingInto(child.pid(), folder)) {
            ::kill(child.pid(), signal);
            return true;
        }
        if (!fs::exists("/proc/" + std::to_string(child.pid()) + "/fd")) break;
    }
    ::kill(child.pid(), signal);
    return false;
}

struct KillCase {
    const char* what;
    int signal;
    bool batch;
    bool atTheWrite;  // else at a random moment of the run
};

TEST(ConverterKills, AKillAtAnyMomentLeavesEveryEarlierFileOrAWholeNewOne) {
    // Twenty seconds of notes that change every beat: a few thousand MIDI events.
    std::vector<testing::Tone> tones;
    for (int i = 0; i < 80; ++i)
        tones.push_back({48 + (i * 7) % 30, kWindow});
    const std::string sound = testing::WavBytes(testing::Melody(tones, 11025));
    const std::vector<std::string> names = {"a", "b", "c"};
    const KillCase cases[] = {
        {"SIGKILL, one file", SIGKILL, false, false},
        {"SIGTERM, one file", SIGTERM, false, false},
        {"SIGKILL, a batch", SIGKILL, true, false},
        {"SIGTERM, a batch", SIGTERM, true, false},
        {"SIGKILL during the write, one file", SIGKILL, false, true},
        {"SIGTERM during the write, one file", SIGTERM, false, true},
        {"SIGKILL during the writes, a batch", SIGKILL, true, true},
        {"SIGTERM during the writes, a batch", SIGTERM, true, true},
    };
    std::mt19937 pick(1414);
    for (const KillCase& c : cases) {
        int duringTheWrite = 0, swapNamesLeft = 0;
        for (int trial = 0; trial < 15; ++trial) {
            testing::ScratchFolder folder;
            Launch launch;
            std::set<std::string> expected;
            for (const std::string& n : names) {
                WriteFileBytes(folder / (n + ".wav"), sound);
                WriteFileBytes(folder / (n + ".mid"), kEarlierMidi);
                expected.insert({n + ".wav", n + ".mid"});
            }
            if (c.batch) {
                launch.args = {"--out-dir", folder.Path().string()};
                for (const std::string& n : names)
                    launch.args.push_back((folder / (n + ".wav")).string());
            } else {
                launch.args = {(folder / "a.wav").string(), (folder / "a.mid").string()};
            }
            Process child(launch);
            if (c.atTheWrite) {
                duringTheWrite += SignalAtTheWrite(child, folder.Path(), c.signal);
            } else {
                // Anywhere from the start to a little after a whole conversion
                // (some tens of milliseconds).
                std::this_thread::sleep_for(std::chrono::microseconds(pick() % 60000));
                ::kill(child.pid(), c.signal);
            }
            const Ended e = child.Wait();
            EXPECT_FALSE(e.hung) << c.what;
            for (const std::string& n : names) {
                const std::string midi = ReadFileBytes(folder / (n + ".mid"));
                EXPECT_TRUE(midi == kEarlierMidi || WholeMidiFile(midi)) << c.what << ": " << n;
            }
            std::vector<std::string> strangers = Strangers(folder.Path(), expected);
            // The file replacer gives a new file a short hidden name for the
            // instant between linking it into the folder and renaming it over
            // the earlier one; a SIGKILL in that instant leaves that whole new
            // file under it. Nothing else may stay.
            if (c.signal == SIGKILL && strangers.size() == 1 &&
                strangers[0].rfind(".tunelark-", 0) == 0 &&
                WholeMidiFile(ReadFileBytes(folder / strangers[0]))) {
                ++swapNamesLeft;
                strangers.clear();
            }
            EXPECT_EQ(strangers, std::vector<std::string>{}) << c.what << ", trial " << trial;
        }
        // For the record: how many signals came while a file was being
        // written, and how many kills fell into the instant of a swap.
        std::cout << c.what << ": " << duringTheWrite << " of 15 during a write, " << swapNamesLeft
                  << " left the new file under its swap name\n";
    }
}

}  // namespace
}  // namespace tunelark
