#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "engine/analysis_run.h"
#include "engine/refined/refined_analysis.h"
#include "engine/settings.h"
#include "fuzz/entries.h"
#include "fuzz/private_folder.h"
#include "tests/support/scripted_notices.h"

namespace tunelark::fuzz {
namespace {

namespace fs = std::filesystem;

// The settings prefix: tempo and time base (16 bits each, little-endian), the
// filter percent and the sustain (one signed byte each), then one byte whose
// top bit chooses the refined analysis and whose low two bits the channel map.
constexpr std::size_t kSettingsBytes = 7;

std::int16_t Le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

void SetChannel(AnalysisSettings& s, int c, int from, int to, int program) {
    s.channelFrom[c] = static_cast<std::int16_t>(from);
    s.channelTo[c] = static_cast<std::int16_t>(to);
    s.channelProgram[c] = static_cast<std::int16_t>(program);
}

AnalysisSettings SettingsFrom(const std::uint8_t* p) {
    AnalysisSettings s;
    s.tempo = Le16(p);
    s.timeBase = Le16(p + 2);
    s.filterPercent = static_cast<std::int8_t>(p[4]);
    s.sustainWindows = static_cast<std::int8_t>(p[5]);
    for (int c = 0; c < kChannelCount; ++c)
        SetChannel(s, c, -1, -1, -1);
    switch (p[6] % 4) {
        case 0:  // the default map
            SetChannel(s, 0, 36, 80, 0);
            break;
        case 1:  // two channels, the second beyond the measured notes at its top
            SetChannel(s, 0, 0, 59, (p[6] >> 2) & 0x1F);
            SetChannel(s, 9, 60, 127, 40);
            break;
        case 2:  // every channel, six notes each
            for (int c = 0; c < kChannelCount; ++c)
                SetChannel(s, c, c * 6, c * 6 + 5, c);
            break;
        default:  // no channel at all
            break;
    }
    NormaliseChannelMap(s);
    return s;
}

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A written file is a header chunk and track chunks whose lengths add up to
// the file, as many as the header says.
void CheckMidiFile(const fs::path& path) {
    std::error_code ec;
    const auto size = static_cast<std::size_t>(fs::file_size(path, ec));
    Expect(!ec && size >= 14, "a MIDI file with its header");
    std::string bytes(size, '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    Expect(f && std::fread(bytes.data(), 1, size, f) == size, "the MIDI file to read back");
    std::fclose(f);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    Expect(std::memcmp(b, "MThd", 4) == 0 && Be32(b + 4) == 6, "the header chunk");
    const int format = b[8] << 8 | b[9];
    const int tracks = b[10] << 8 | b[11];
    Expect(format == 0 ? tracks == 1 : (format == 1 && tracks >= 2 && tracks <= 17),
           "format 0 with one track or format 1 with 2 to 17");
    std::size_t at = 14;
    for (int t = 0; t < tracks; ++t) {
        Expect(at + 8 <= size && std::memcmp(b + at, "MTrk", 4) == 0, "a track chunk");
        const std::size_t length = Be32(b + at + 4);
        Expect(length >= 4 && at + 8 + length <= size, "a track length within the file");
        Expect(std::memcmp(b + at + 8 + length - 4, "\x00\xFF\x2F\x00", 4) == 0,
               "every track to close with End of Track");
        at += 8 + length;
    }
    Expect(at == size, "nothing after the last track");
}

}  // namespace

void FeedConversion(const std::uint8_t* data, std::size_t size) {
    if (size < kSettingsBytes || size > kConversionInputLimit) return;
    const AnalysisSettings settings = SettingsFrom(data);
    const fs::path wave =
        WritePrivateFile("input.wav", data + kSettingsBytes, size - kSettingsBytes);
    const fs::path midi = PrivateFolder() / "out.mid";
    std::error_code ec;
    fs::remove(midi, ec);

    ScopedScriptedNotices notices;
    EngineState state;
    const bool refined = (data[6] & 0x80) != 0;
    const int result = refined ? RunRefinedAnalysis(settings, state, wave.string(), midi.string())
                               : RunAnalysis(settings, state, wave.string(), midi.string());
    const bool written = fs::exists(midi);
    const std::vector<std::string> texts = notices.Texts();
    const bool noEvent = std::find(texts.begin(), texts.end(),
                                   "There is no event in the MIDI tracks ! Sorry !") != texts.end();
    if (result == 1) {
        Expect(written != noEvent, "a run that succeeds to write a file or say there is none");
    } else {
        // Nothing stops these runs, so a failed run has said why and written nothing.
        Expect(!notices.shown.empty(), "a notice for a run that failed");
        Expect(!written, "no file from a run that failed");
    }
    if (written) CheckMidiFile(midi);
    // Only the files the entries write themselves may be in the folder.
    const std::set<std::string> ours = {"input.wav", "out.mid", "input.SET", "saved.SET",
                                        "input.sound"};
    for (const auto& e : fs::directory_iterator(PrivateFolder())) {
        Expect(ours.count(e.path().filename().string()) == 1,
               "no temporary file left beside the output");
    }
}

}  // namespace tunelark::fuzz
