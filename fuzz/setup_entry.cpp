/*
 * Checks the setup-file loader against a byte layout built independently here. The input is loaded
 * over default settings: a short file must overwrite just the leading bytes and raise the error
 * box, while a complete one must give an ordered channel map and survive being saved and loaded
 * again.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "engine/setup_file.h"
#include "fuzz/entries.h"
#include "fuzz/private_folder.h"
#include "tests/support/scripted_notices.h"

namespace tunelark::fuzz {
namespace {

// 52 fields of two bytes: three blocks of one field per channel (96 bytes), then four single
// fields (8 bytes).
constexpr std::size_t kSetupFileSize = 104;

// The 104 bytes a setup file holds for these settings, built here on its own
// so that the loader is checked against the layout rather than against itself.
std::vector<std::uint8_t> Layout(const AnalysisSettings& s) {
    std::vector<std::int16_t> fields(s.channelFrom, s.channelFrom + kChannelCount);
    fields.insert(fields.end(), s.channelTo, s.channelTo + kChannelCount);
    fields.insert(fields.end(), s.channelProgram, s.channelProgram + kChannelCount);
    fields.insert(fields.end(), {s.filterPercent, s.sustainWindows, s.timeBase, s.tempo});
    std::vector<std::uint8_t> bytes;
    // Low byte first: 240 is written as F0 00 and -1 as FF FF.
    for (std::int16_t v : fields) {
        auto u = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

void CheckChannelMap(const AnalysisSettings& s) {
    // Start values are reversed so that the first channel in use replaces both. With all channels
    // off they stay, and the range expected is 127 to 0.
    int lowest = 127, highest = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        const int from = s.channelFrom[c], to = s.channelTo[c], program = s.channelProgram[c];
        if (from == -1 && to == -1 && program == -1) continue;
        Expect(0 <= from && from <= to && to <= 127 && 0 <= program && program <= 127,
               "every channel either off or in order within 0..127");
        lowest = std::min(lowest, from);
        highest = std::max(highest, to);
    }
    // A channel may reach above the highest measured note, so only the upper end is capped.
    Expect(s.noteMin == lowest && s.noteMax == std::min(highest, kNoteCount - 1),
           "the measured range derived from the map");
}

// A complete load, saved and loaded again, gives the same settings.
void CheckSaveRoundTrip(const AnalysisSettings& loaded) {
    const std::string saved = (PrivateFolder() / "saved.SET").string();
    ScopedScriptedNotices notices;
    SaveSetupFile(loaded, saved);
    Expect(notices.shown.empty(), "a save into the private folder without a box");
    AnalysisSettings again;
    LoadSetupFile(again, saved);
    Expect(notices.shown.empty(), "a saved file to load without a box");
    // Compares the stored fields only; noteMin and noteMax are not part of the layout.
    Expect(Layout(again) == Layout(loaded), "a saved file to load as it was saved");
}

}  // namespace

void FeedSetupFile(const std::uint8_t* data, std::size_t size) {
    const std::string path = WritePrivateFile("input.SET", data, size).string();
    // An untouched copy of the defaults, needed to predict the bytes that a short file leaves
    // alone.
    const AnalysisSettings before;
    AnalysisSettings settings = before;
    ScopedScriptedNotices notices;
    LoadSetupFile(settings, path);

    std::vector<std::uint8_t> expected = Layout(before);
    // The cut can fall inside a field: 3 bytes replace the first field and the low byte of the
    // second, whose high byte keeps its default.
    if (size < kSetupFileSize) {
        // What was read replaces the leading bytes; the rest stays as it was.
        if (size > 0) std::memcpy(expected.data(), data, size);
        Expect(Layout(settings) == expected, "a short file to keep what was read");
        Expect(settings.noteMin == before.noteMin && settings.noteMax == before.noteMax,
               "no normalising after a short file");
        Expect(notices.Texts() == std::vector<std::string>{"Read Error"} && notices.beeps == 1,
               "one beep and \"Read Error\" for a short file");
        Expect(notices.shown[0].caption == "FILE ERROR", "the file error box");
        return;
    }
    Expect(notices.shown.empty() && notices.beeps == 0, "no box for a complete file");
    const std::vector<std::uint8_t> loaded = Layout(settings);
    // Only the last 8 bytes are compared with the input, since normalising may change the channel
    // map before them; the map is checked by its rules instead. Bytes beyond 104 play no part.
    Expect(std::memcmp(loaded.data() + 96, data + 96, 8) == 0,
           "the four single fields as the file holds them");
    CheckChannelMap(settings);
    CheckSaveRoundTrip(settings);
}

}  // namespace tunelark::fuzz
