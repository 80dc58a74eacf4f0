#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/wave_reader.h"
#include "fuzz/entries.h"
#include "fuzz/private_folder.h"
#include "platform/scripted_boxes.h"

namespace tunelark::fuzz {
namespace {

constexpr std::array<const char*, 7> kReaderNotices = {
    "Can't allocate memory", "Error opening file",       "Error descending file",
    "Error reading file",    "Error int file structure", "Memory allocation error",
    "Memory locking error"};

// A load either gives a whole PCM wave and shows nothing, or gives nothing
// after exactly one of the reader's notices.
void CheckOutcome(const WaveData* wave, const ScriptedBoxes& boxes) {
    Expect(boxes.beeps == 0, "no beep from the reader");
    if (wave) {
        Expect(boxes.shown.empty(), "no notice after a load that succeeded");
        Expect(wave->format.wFormatTag == 1, "only PCM waves to load");
        Expect(wave->dataSize > 0, "a loaded wave to hold samples");
        Expect(wave->samples.size() == wave->dataSize, "the whole data chunk in memory");
        return;
    }
    Expect(boxes.shown.size() == 1, "exactly one notice for a failed load");
    const Box& box = boxes.shown[0];
    Expect(box.caption.empty() && box.icon == BoxIcon::Information, "the notice box");
    Expect(
        std::find(kReaderNotices.begin(), kReaderNotices.end(), box.text) != kReaderNotices.end(),
        "one of the reader's own messages");
}

}  // namespace

void FeedWaveReader(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<WaveData> fromMemory;
    std::string memoryNotice;
    {
        ScopedScriptedBoxes boxes;
        fromMemory = LoadWaveFromMemory(data, size, "fuzz.wav");
        CheckOutcome(fromMemory.get(), boxes);
        if (!fromMemory) memoryNotice = boxes.shown[0].text;
    }
    // The file path must reach the same outcome as the bytes in memory.
    const std::string path = WritePrivateFile("input.wav", data, size).string();
    ScopedScriptedBoxes boxes;
    std::unique_ptr<WaveData> fromFile = LoadWave(path);
    CheckOutcome(fromFile.get(), boxes);
    Expect(!fromFile == !fromMemory, "the same outcome from a file and from memory");
    if (!fromFile) {
        Expect(boxes.shown[0].text == memoryNotice, "the same notice from a file and from memory");
        return;
    }
    Expect(fromFile->fileName == path, "the path as the wave's name");
    Expect(fromFile->samples == fromMemory->samples, "the same samples from a file and memory");
    Expect(std::memcmp(&fromFile->format, &fromMemory->format, sizeof(PcmWaveFormat)) == 0,
           "the same format from a file and memory");
    FreeWave(fromFile);
    Expect(fromFile == nullptr, "nothing held after FreeWave");
}

}  // namespace tunelark::fuzz
