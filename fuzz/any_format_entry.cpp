/*
 * Feeds the fuzzer's bytes, as a file, to the reader of any sound format and checks its two
 * permitted outcomes: nothing after one notice, or an 8-bit mono PCM wave held in memory. The
 * notice recorder is set up before the read, so whatever the reader shows is there to be counted.
 */
#include <algorithm>
#include <string>

#include "engine/sound_files/any_format_reader.h"
#include "fuzz/entries.h"
#include "fuzz/private_folder.h"
#include "tests/support/scripted_notices.h"

namespace tunelark::fuzz {

void FeedAnyFormat(const std::uint8_t* data, std::size_t size) {
    const std::string path = WritePrivateFile("input.sound", data, size).string();
    ScopedScriptedNotices notices;
    std::unique_ptr<WaveData> wave = cli::ReadAnyFormat(path);
    Expect(notices.beeps == 0, "no beep from the reader");
    if (!wave) {
        // Must come before the next check, which indexes the first notice; a failed Expect aborts.
        Expect(notices.shown.size() == 1,
               "exactly one notice for a sound file that cannot be read");
        Expect(notices.shown[0].caption.empty() && notices.shown[0].icon == NoticeIcon::Information,
               "the notice box");
        return;
    }
    Expect(notices.shown.empty(), "no notice after a read that succeeded");
    Expect(notices.explained.size() <= 1, "at most one line about a file shorter than it says");
    // Memory is reserved as frames come: no more than the file's bytes can
    // hold, or twice what came.
    Expect(wave->samples.capacity() <=
               std::max<std::size_t>(size * 8192 + (1 << 20), 2 * wave->samples.size()),
           "no memory reserved from a declared length alone");
    const PcmWaveFormat& f = wave->format;
    Expect(f.wFormatTag == 1 && f.nChannels == 1 && f.wBitsPerSample == 8 && f.nBlockAlign == 1,
           "an 8-bit mono PCM wave");
    // One byte per frame makes the byte rate equal to the sample rate.
    Expect(f.nSamplesPerSec > 0 && f.nAvgBytesPerSec == f.nSamplesPerSec, "its own rate");
    Expect(wave->samples.size() == wave->dataSize, "every sample in memory");
}

}  // namespace tunelark::fuzz
