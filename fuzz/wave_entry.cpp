/*
 * Loads the same bytes three ways: from memory, from memory with the "data" chunk read to the end,
 * and from a file. Each load must end in a whole PCM wave or in exactly one notice with one
 * explanation. The plain memory load is the reference: the file load must match its outcome, and
 * the read to the end must match its samples whenever it succeeded.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/sound_files/wave_reader.h"
#include "fuzz/entries.h"
#include "fuzz/private_folder.h"
#include "tests/support/scripted_notices.h"

namespace tunelark::fuzz {
namespace {

// The texts a failed load may show; any other text fails the check.
constexpr std::array<const char*, 7> kReaderNotices = {
    "Can't allocate memory", "Error opening file",       "Error descending file",
    "Error reading file",    "Error int file structure", "Memory allocation error",
    "Memory locking error"};

// A load either gives a whole PCM wave and shows nothing, or gives nothing
// after exactly one of the reader's notices.
void CheckOutcome(const WaveData* wave, const ScriptedNotices& messages) {
    Expect(messages.beeps == 0, "no beep from the reader");
    if (wave) {
        Expect(messages.shown.empty() && messages.explained.empty(),
               "no notice after a load that succeeded");
        Expect(wave->format.wFormatTag == 1, "only PCM waves to load");
        Expect(wave->dataSize > 0, "a loaded wave to hold samples");
        // Looks at samples itself, so a wave mapped from its file would not pass here.
        Expect(wave->samples.size() == wave->dataSize, "the whole data chunk in memory");
        return;
    }
    Expect(messages.shown.size() == 1, "exactly one notice for a failed load");
    Expect(messages.explained.size() == 1, "exactly one explanation after it");
    const Notice& box = messages.shown[0];
    Expect(box.caption.empty() && box.icon == NoticeIcon::Information, "the notice box");
    Expect(
        std::find(kReaderNotices.begin(), kReaderNotices.end(), box.text) != kReaderNotices.end(),
        "one of the reader's own messages");
}

// Read as standard input is: a "data" chunk of unknown length taken to the end.
void CheckReadToTheEnd(const std::uint8_t* data, std::size_t size, const WaveData* whole) {
    ScopedScriptedNotices messages;
    // The empty function means no stop check, and mapData stays false, so the sound is read into
    // samples.
    WaveLoad toTheEnd = LoadWaveBytes(data, size, "fuzz.wav", WaveReading{true, {}});
    CheckOutcome(toTheEnd.wave.get(), messages);
    Expect(!toTheEnd.stopped, "no stop without a stop check");
    // When the plain load failed there is nothing to compare. Reading to the end may still succeed
    // then, for example with a declared length of 0xFFFFFFFF.
    if (!whole) return;
    Expect(toTheEnd.wave != nullptr, "a wave the reader loads also loads to the end");
    Expect(toTheEnd.wave->samples == whole->samples, "the same samples read to the end");
}

}  // namespace

void FeedWaveReader(const std::uint8_t* data, std::size_t size) {
    // Declared outside the block because both outlive the recorder of the first load, which ends
    // before the next load sets up its own.
    std::unique_ptr<WaveData> fromMemory;
    std::string memoryNotice;
    {
        ScopedScriptedNotices messages;
        fromMemory = LoadWaveFromMemory(data, size, "fuzz.wav");
        CheckOutcome(fromMemory.get(), messages);
        // Copied now, as messages is gone after this block; CheckOutcome has already made sure
        // that one notice exists.
        if (!fromMemory) memoryNotice = messages.shown[0].text;
    }
    CheckReadToTheEnd(data, size, fromMemory.get());
    // The file path must reach the same outcome as the bytes in memory.
    const std::string path = WritePrivateFile("input.wav", data, size).string();
    ScopedScriptedNotices messages;
    std::unique_ptr<WaveData> fromFile = LoadWave(path);
    CheckOutcome(fromFile.get(), messages);
    // The negations compare only whether both loads gave a wave, not the pointers.
    Expect(!fromFile == !fromMemory, "the same outcome from a file and from memory");
    if (!fromFile) {
        Expect(messages.shown[0].text == memoryNotice,
               "the same notice from a file and from memory");
        return;
    }
    Expect(fromFile->fileName == path, "the path as the wave's name");
    Expect(fromFile->samples == fromMemory->samples, "the same samples from a file and memory");
    // Comparing raw bytes works because the fields fill the 16 bytes of the struct without
    // padding.
    Expect(std::memcmp(&fromFile->format, &fromMemory->format, sizeof(PcmWaveFormat)) == 0,
           "the same format from a file and memory");
    FreeWave(fromFile);
    Expect(fromFile == nullptr, "nothing held after FreeWave");
}

}  // namespace tunelark::fuzz
