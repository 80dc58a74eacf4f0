// The MIDI file names of a batch and the progress line of its console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch_console.h"
#include "cli/batch_names.h"

namespace tunelark::cli {
namespace {

// Pins down how a batch names its MIDI files and what its console writes. Names are worked out for
// the whole list of inputs at once, because a number added to one must not collide with another
// input's own name. The console tests write into a temporary stream and read it back through
// Drained, so the exact bytes can be compared, with and without a terminal.
TEST(BatchNames, EachInputGetsItsOwnNameInCommandLineOrder) {
    struct Case {
        std::vector<std::string> inputs;
        std::vector<std::string> names;
    };
    // In the third row x/a.wav would become a-2.mid, but the third input owns that name, so it
    // moves on to a-3.mid.
    const std::vector<Case> cases = {
        {{"a.wav", "dir/b.flac", "/x/y/c.tar.ogg"}, {"a.mid", "b.mid", "c.tar.mid"}},
        {{"a.wav", "one/a.wav", "two/a.flac"}, {"a.mid", "a-2.mid", "a-3.mid"}},
        // A renamed file never takes the name another input has by right.
        {{"a.wav", "x/a.wav", "a-2.wav"}, {"a.mid", "a-3.mid", "a-2.mid"}},
        {{"A.wav", "a.wav"}, {"A.mid", "a.mid"}},
        {{"noextension", "dir/", "song.wav"}, {"noextension.mid", "sound.mid", "song.mid"}},
    };
    for (const Case& c : cases) {
        const std::vector<OutputName> got = OutputNames(c.inputs);
        ASSERT_EQ(got.size(), c.names.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].fileName, c.names[i]) << c.inputs[i];
            EXPECT_EQ(got[i].renamed, got[i].fileName != got[i].baseName + ".mid");
        }
    }
}

// The flush and the rewind must come before reading: a stream open for both needs them when it
// turns from writing to reading.
std::string Drained(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    // ch is an int so that EOF stays distinct from a byte of 255.
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(ch));
    return text;
}

TEST(BatchConsole, ProgressCountsFilesAndTheirWayThroughBothPasses) {
    std::FILE* out = std::tmpfile();
    BatchConsole console(out, false, 4);
    EXPECT_EQ(console.ProgressText(), "0 %: 0 of 4 files done");
    console.SetFileProgress(0, 0.5);
    console.SetFileProgress(1, 0);
    // (0.5 + 0) / 4 is 12.5 %, shown as 12. An ended file counts in full even when it failed,
    // hence 50 % below.
    EXPECT_EQ(console.ProgressText(), "12 %: 0 of 4 files done, 2 converting");
    console.FileEnded(0, true);
    console.FileEnded(1, false);
    EXPECT_EQ(console.ProgressText(), "50 %: 2 of 4 files done (1 failed)");
    console.PrintLine("x.wav: a notice");
    // Without a terminal only whole lines are written.
    EXPECT_EQ(Drained(out), "x.wav: a notice\n");
    std::fclose(out);
}

TEST(BatchConsole, OnATerminalTheProgressLineStaysBelowTheNotices) {
    std::FILE* out = std::tmpfile();
    BatchConsole console(out, true, 2);
    console.SetFileProgress(0, 0);
    console.PrintLine("a.wav: first");
    console.FileEnded(0, true);
    console.EndProgress();
    console.PrintLine("summary");
    // The progress line has no newline, so "\r\033[K" can wipe it. A notice takes its place and
    // the progress is drawn again underneath; after EndProgress the summary is not followed by
    // another.
    EXPECT_EQ(Drained(out),
              "\r\033[K0 %: 0 of 2 files done, 1 converting"
              "\r\033[Ka.wav: first\n"
              "\r\033[K0 %: 0 of 2 files done, 1 converting"
              "\r\033[K50 %: 1 of 2 files done"
              "\r\033[Ksummary\n");
    std::fclose(out);
}

}  // namespace
}  // namespace tunelark::cli
