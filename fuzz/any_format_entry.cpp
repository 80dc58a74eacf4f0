#include <string>

#include "cli/any_format_reader.h"
#include "fuzz/entries.h"
#include "fuzz/private_folder.h"
#include "platform/scripted_boxes.h"

namespace tunelark::fuzz {

void FeedAnyFormat(const std::uint8_t* data, std::size_t size) {
    const std::string path = WritePrivateFile("input.sound", data, size).string();
    ScopedScriptedBoxes boxes;
    std::unique_ptr<WaveData> wave = cli::ReadAnyFormat(path);
    Expect(boxes.beeps == 0, "no beep from the reader");
    if (!wave) {
        Expect(boxes.shown.size() == 1, "exactly one notice for a sound file that cannot be read");
        Expect(boxes.shown[0].caption.empty() && boxes.shown[0].icon == BoxIcon::Information,
               "the notice box");
        return;
    }
    Expect(boxes.shown.empty(), "no notice after a read that succeeded");
    const PcmWaveFormat& f = wave->format;
    Expect(f.wFormatTag == 1 && f.nChannels == 1 && f.wBitsPerSample == 8 && f.nBlockAlign == 1,
           "an 8-bit mono PCM wave");
    Expect(f.nSamplesPerSec > 0 && f.nAvgBytesPerSec == f.nSamplesPerSec, "its own rate");
    Expect(wave->samples.size() == wave->dataSize, "every sample in memory");
}

}  // namespace tunelark::fuzz
