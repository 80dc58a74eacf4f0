/*
 * Checks that settings survive the trip to a setup file and back, and what is shown when a step
 * fails. The file is 104 bytes of little-endian 16-bit values: the from, to and program arrays of
 * 16 channels each, then filterPercent, sustainWindows, timeBase and tempo. The tests learn of
 * failures through notices: the path when the file cannot be opened, Read Error or Write Error
 * when it fails after that. The scratch folder, the path and the notice record belong to the
 * fixture, which is built anew for each test.
 */
#include "engine/setup_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"
#include "support/unprivileged_child.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

using testing::ReadFileBytes;
using testing::RunUnprivileged;
using testing::ScratchFolder;
using testing::WriteFileBytes;

// The start settings as a setup file holds them.
std::string StartBytes() {
    std::string bytes;
    // Adds one array of 16 values: channel 0 from the two bytes given, the other 15 as FF FF,
    // which is -1 or off. That makes 2 + 30 = 32 bytes.
    auto field = [&bytes](std::string first) {
        bytes += first;
        bytes += std::string(30, '\xFF');
    };
    // The length is passed because the literal holds a zero byte, where a string built without it
    // would end.
    field(std::string("\x24\x00", 2));
    field(std::string("\x50\x00", 2));
    field(std::string("\x00\x00", 2));
    // Low byte first: 20, 3, 0x01E0 = 480 and 0x00F0 = 240. With the three arrays this makes 3 *
    // 32 + 8 = 104 bytes.
    bytes += std::string("\x14\x00\x03\x00\xE0\x01\xF0\x00", 8);
    return bytes;
}

AnalysisSettings StartSettings() {
    AnalysisSettings s;
    SetDefaultChannelMap(s);
    return s;
}

class SetupFile : public ::testing::Test {
  protected:
    ScratchFolder folder;
    // Built from folder, so it must stay declared after it. The path names no file until a test
    // writes one.
    std::string file = (folder / "song.set").string();
    ScopedScriptedNotices notices;
};

TEST_F(SetupFile, StartSettingsSaveAsTheir104Bytes) {
    SaveSetupFile(StartSettings(), file);
    EXPECT_TRUE(notices.shown.empty());
    EXPECT_EQ(ReadFileBytes(file), StartBytes());
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.set"});
}

TEST_F(SetupFile, LoadTakesEveryFieldAndNormalises) {
    std::string bytes = StartBytes();
    // Channel c has its from at byte 2c, its to at 32 + 2c and its program at 64 + 2c. Channel 0
    // needs only its low bytes changed, since the high ones are 0 already; channel 1 held FF FF,
    // so both its bytes are set.
    bytes[0] = 80;  // channel 0 from 80 to 36: ordered on load
    bytes[32] = 36;
    bytes[2] = 10, bytes[3] = 0;                              // channel 1 from 10
    bytes[34] = 20, bytes[35] = 0;                            // to 20
    bytes[66] = 5, bytes[67] = 0;                             // program 5
    std::string tail("\x63\x00\xFE\xFF\x00\x00\x18\xFC", 8);  // 99, -2, 0, -1000
    bytes.replace(96, 8, tail);
    WriteFileBytes(file, bytes + "ignored trailing bytes");

    AnalysisSettings s = StartSettings();
    LoadSetupFile(s, file);
    EXPECT_TRUE(notices.shown.empty());
    EXPECT_EQ(s.channelFrom[0], 36);
    EXPECT_EQ(s.channelTo[0], 80);
    EXPECT_EQ(s.channelFrom[1], 10);
    EXPECT_EQ(s.channelTo[1], 20);
    EXPECT_EQ(s.channelProgram[1], 5);
    EXPECT_EQ(s.noteMin, 10);
    EXPECT_EQ(s.noteMax, 80);
    // The four single fields are taken as they are.
    EXPECT_EQ(s.filterPercent, 99);
    EXPECT_EQ(s.sustainWindows, -2);
    EXPECT_EQ(s.timeBase, 0);
    EXPECT_EQ(s.tempo, -1000);

    // The file still ends in the trailing text, so a size of 104 afterwards shows that saving
    // drops it.
    SaveSetupFile(s, file);
    AnalysisSettings again;
    LoadSetupFile(again, file);
    EXPECT_EQ(ReadFileBytes(file).size(), 104u);
    EXPECT_EQ(again.tempo, -1000);
    EXPECT_EQ(again.channelProgram[1], 5);
}

TEST_F(SetupFile, ShortFileKeepsWhatWasReadAndSaysReadError) {
    // A file of other settings: channel 0 takes 1..2 with program 3, the single
    // fields hold 0x1111.
    std::string other(104, '\0');
    for (int i = 0; i < 96; i += 2)
        other[i] = (i < 32 ? 1 : i < 64 ? 2 : 3);
    for (int i = 96; i < 104; ++i)
        other[i] = 0x11;

    struct Case {
        std::size_t length;
        int to0;  // channelTo[0] afterwards
        int filterPercent;
    };
    // Bytes read before the file ends stay in the settings, even half a value. At length 97 the
    // low byte of 20 (0x0014) is replaced, giving 0x0011 = 17; at 33 the high byte of 80 is 0
    // anyway, so channelTo[0] becomes 2.
    const Case cases[] = {
        {0, 80, 20},                       // nothing read
        {33, 0x0002 | (80 & 0xFF00), 20},  // low byte of channelTo[0] only
        {96, 2, 20},                       // the whole map, none of the single fields
        {97, 2, 0x11},                     // and the low byte of filterPercent
    };
    for (const Case& c : cases) {
        WriteFileBytes(file, other.substr(0, c.length));
        AnalysisSettings s = StartSettings();
        // The record would otherwise add up over the lengths, and the single text and beep
        // expected below would not match.
        notices.Clear();
        LoadSetupFile(s, file);
        EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Read Error"}) << c.length;
        EXPECT_EQ(notices.shown[0].caption, "FILE ERROR");
        EXPECT_EQ(notices.beeps, 1);
        EXPECT_EQ(s.channelTo[0], c.to0) << c.length;
        EXPECT_EQ(s.filterPercent, c.filterPercent) << c.length;
        EXPECT_EQ(s.sustainWindows, 3) << c.length;
        EXPECT_EQ(s.timeBase, 480) << c.length;
        EXPECT_EQ(s.tempo, 240) << c.length;
        // Not normalised: the derived range is that of the map before.
        EXPECT_EQ(s.noteMin, 36) << c.length;
        EXPECT_EQ(s.noteMax, 80) << c.length;
    }
}

TEST_F(SetupFile, MissingFileOrFolderShowsThePathAndChangesNothing) {
    std::filesystem::create_directory(folder / "a folder.set");
    // /dev/zero can be opened and would yield 104 zero bytes, so the path notice shows that it is
    // turned down before its content is taken as settings.
    for (std::string path : {(folder / "missing.set").string(), (folder / "a folder.set").string(),
                             std::string("/dev/zero")}) {
        AnalysisSettings s = StartSettings();
        notices.Clear();
        LoadSetupFile(s, path);
        EXPECT_EQ(notices.Texts(), std::vector<std::string>{path});
        EXPECT_EQ(notices.shown[0].caption, "FILE ERROR");
        EXPECT_EQ(s.channelFrom[0], 36) << path;
        EXPECT_EQ(s.tempo, 240) << path;
    }
    // Looking for a file to load must not create it.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.set"));
}

TEST_F(SetupFile, ReadOnlyFileLoads) {
    std::string bytes = StartBytes();
    bytes[102] = 100;  // tempo 100
    WriteFileBytes(file, bytes);
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.Path().c_str(), 0755);
    // Permission bits do not hold back root, so the load has to run unprivileged to prove
    // anything; mode 0755 on the folder lets that user reach the file.
    EXPECT_TRUE(RunUnprivileged([&] {
        ScopedScriptedNotices childNotices;
        AnalysisSettings s = StartSettings();
        LoadSetupFile(s, file);
        return childNotices.shown.empty() && s.tempo == 100;
    }));
}

TEST_F(SetupFile, SaveReplacesAnEarlierFileKeepingItsPermissions) {
    WriteFileBytes(file,
                   "an earlier setup file that is longer than the new one will be......"
                   "...............................................");
    ::chmod(file.c_str(), 0640);
    SaveSetupFile(StartSettings(), file);
    EXPECT_TRUE(notices.shown.empty());
    // Comparing the whole content also catches a tail left over from the longer earlier text.
    EXPECT_EQ(ReadFileBytes(file), StartBytes());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SetupFile, SaveThatCannotCreateShowsThePathAndKeepsTheEarlierFile) {
    const std::string earlier = "earlier";
    WriteFileBytes(file, earlier);
    ::chmod(folder.Path().c_str(), 0555);
    // Mode 0555 on the folder bars an unprivileged user from adding or replacing entries. The
    // checks after it make sure that the old content is intact and no stray file is left.
    EXPECT_TRUE(RunUnprivileged([&] {
        ScopedScriptedNotices childNotices;
        SaveSetupFile(StartSettings(), file);
        return childNotices.Texts() == std::vector<std::string>{file};
    }));
    EXPECT_EQ(ReadFileBytes(file), earlier);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.set"});

    // A missing parent folder, and then a path that is itself a folder, fail for root too, so
    // these saves run directly and report to the fixture's notices.
    std::string elsewhere = (folder / "no such folder" / "x.set").string();
    SaveSetupFile(StartSettings(), elsewhere);
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{elsewhere});
    std::string onFolder = folder.Path().string();
    notices.Clear();
    SaveSetupFile(StartSettings(), onFolder);
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{onFolder});
    EXPECT_TRUE(std::filesystem::is_directory(onFolder));
}

TEST_F(SetupFile, FailedWriteSaysWriteError) {
    // A link to a device that takes no byte: the write fails after the file
    // was opened.
    std::filesystem::path link = folder / "full.set";
    std::filesystem::create_symlink("/dev/full", link);
    SaveSetupFile(StartSettings(), link.string());
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Write Error"});
    EXPECT_EQ(notices.beeps, 1);
    // The save must go through the link, not put a regular file in its place, and must leave
    // nothing else in the folder.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"full.set"});
}

}  // namespace
}  // namespace tunelark
