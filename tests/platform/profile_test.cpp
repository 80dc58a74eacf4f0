#include "platform/profile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/scratch_folder.h"

namespace tunelark {
namespace {

using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::WriteFileBytes;

TEST(ProfilePath, NamedFileThenXdgConfigThenHome) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv named("TUNELARK_PROFILE", "/elsewhere/my.ini");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(ProfilePath(), "/elsewhere/my.ini");
    }
    ScopedEnv named("TUNELARK_PROFILE", std::nullopt);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(ProfilePath(), "/cfg/tunelark/tunelark.ini");
    }
    for (const char* unusable : {"", "relative/cfg"}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(ProfilePath(), "/home/someone/.config/tunelark/tunelark.ini") << unusable;
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(ProfilePath(), "/home/someone/.config/tunelark/tunelark.ini");
}

class ProfileFile : public ::testing::Test {
  protected:
    ScratchFolder folder;
    std::filesystem::path file = folder / "tunelark.ini";
    ScopedEnv named{"TUNELARK_PROFILE", file.string()};
};

TEST_F(ProfileFile, MissingFileOrKeyGivesTheFallback) {
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer", "none"), "none");
    WriteFileBytes(file, "[Tunelark]\nOther=1\n[Next]\nSequencer=wrong section\n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer", "none"), "none");
    EXPECT_EQ(ReadProfileString("Missing", "Other"), "");
}

TEST_F(ProfileFile, LookupIgnoresLetterCaseAndBlanks) {
    WriteFileBytes(file, "; comment\n[TUNELARK]\n  sequencer =  C:\\Windows\\Mplayer.exe  \n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "C:\\Windows\\Mplayer.exe");
    EXPECT_EQ(ReadProfileString("tunelark", "SEQUENCER"), "C:\\Windows\\Mplayer.exe");
}

TEST_F(ProfileFile, WriteCreatesTheFolderAndKeepsBackslashes) {
    std::filesystem::path deep = folder / "a" / "b" / "tunelark.ini";
    ScopedEnv there("TUNELARK_PROFILE", deep.string());
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "C:\\Windows\\Mplayer.exe"));
    EXPECT_EQ(ReadFileBytes(deep), "[Tunelark]\nSequencer=C:\\Windows\\Mplayer.exe\n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "C:\\Windows\\Mplayer.exe");
}

TEST_F(ProfileFile, WriteChangesOnlyItsLine) {
    WriteFileBytes(file,
                   "; my settings\n[windows]\nBeep=no\n\n[TuneLark]\nSEQUENCER=old\n# note\n"
                   "Keep=This Case\n[Other]\nSequencer=untouched\n");
    ASSERT_TRUE(WriteProfileString("tunelark", "Sequencer", "timidity -Os"));
    EXPECT_EQ(ReadFileBytes(file),
              "; my settings\n[windows]\nBeep=no\n\n[TuneLark]\nSEQUENCER=timidity -Os\n# note\n"
              "Keep=This Case\n[Other]\nSequencer=untouched\n");
}

TEST_F(ProfileFile, WriteAddsMissingKeysAndSections) {
    WriteFileBytes(file, "[windows]\nBeep=no\n; trailing comment\n\n[Other]\nx=1");
    ASSERT_TRUE(WriteProfileString("Windows", "Volume", "full"));
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "timidity"));
    EXPECT_EQ(ReadFileBytes(file),
              "[windows]\nBeep=no\nVolume=full\n; trailing comment\n\n[Other]\nx=1\n\n"
              "[Tunelark]\nSequencer=timidity\n");
}

TEST_F(ProfileFile, WindowsLineEndingsStay) {
    WriteFileBytes(file, "[Tunelark]\r\nSequencer=old\r\n");
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "new"));
    ASSERT_TRUE(WriteProfileString("Tunelark", "Other", "x"));
    EXPECT_EQ(ReadFileBytes(file), "[Tunelark]\r\nSequencer=new\r\nOther=x\r\n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "new");
}

TEST_F(ProfileFile, WriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    WriteFileBytes(file, "[Tunelark]\nSequencer=old\n");
    ::chmod(file.c_str(), 0640);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "new"));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A new file renamed into place: readers never see it half-written.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tunelark.ini"});
}

TEST_F(ProfileFile, WriteGoesThroughASymbolicLink) {
    std::filesystem::path real = folder / "real.ini";
    WriteFileBytes(real, "[Tunelark]\nSequencer=old\n");
    std::filesystem::path link = folder / "link.ini";
    std::filesystem::create_symlink(real, link);
    ScopedEnv viaLink("TUNELARK_PROFILE", link.string());
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), "[Tunelark]\nSequencer=new\n");
}

TEST_F(ProfileFile, RefusedWritesLeaveTheFileAsItWas) {
    const std::string earlier = "[Tunelark]\nSequencer=old\n";
    WriteFileBytes(file, earlier);
    // A line break would smuggle a line of its own into the file.
    EXPECT_FALSE(WriteProfileString("Tunelark", "Sequencer", "x\n[Evil]\ny=1"));
    EXPECT_FALSE(WriteProfileString("Tunelark", "Se=q", "x"));
    EXPECT_FALSE(WriteProfileString("Tune]lark", "Sequencer", "x"));
    EXPECT_EQ(ReadFileBytes(file), earlier);

    std::filesystem::path dir = folder / "a folder";
    std::filesystem::create_directory(dir);
    ScopedEnv atFolder("TUNELARK_PROFILE", dir.string());
    EXPECT_FALSE(WriteProfileString("Tunelark", "Sequencer", "x"));
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer", "fallback"), "fallback");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

}  // namespace
}  // namespace tunelark
