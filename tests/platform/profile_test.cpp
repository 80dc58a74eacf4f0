/*
 * Checks where the profile is looked for and how single values are read from it and written to it.
 * The first test works with environment variables alone; the others share a fixture that points
 * TUNELARK_PROFILE at a file in a scratch folder. They put exact bytes there, call
 * ReadProfileString or WriteProfileString, and mostly compare the value or the whole file, so that
 * a stray change to a neighbouring line fails as well.
 */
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

// The sources are taken away one at a time, strongest first, so each check shows which one answers
// next. HOME stays set throughout, so a path outside it proves that a stronger source won.
TEST(ProfilePath, NamedFileThenXdgConfigThenHome) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv named("TUNELARK_PROFILE", "/elsewhere/my.ini");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(ProfilePath(), "/elsewhere/my.ini");
    }
    // Holds to the end of the test: a named file would win over both fallbacks checked below.
    ScopedEnv named("TUNELARK_PROFILE", std::nullopt);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(ProfilePath(), "/cfg/tunelark/tunelark.ini");
    }
    // Under the XDG Base Directory rules an empty XDG_CONFIG_HOME counts as unset and a relative
    // one is ignored, so both must end at .config under HOME.
    for (const char* unusable : {"", "relative/cfg"}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(ProfilePath(), "/home/someone/.config/tunelark/tunelark.ini") << unusable;
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(ProfilePath(), "/home/someone/.config/tunelark/tunelark.ini");
}

class ProfileFile : public ::testing::Test {
  protected:
    // The order of these members matters: each initializer uses the one before it. Destruction
    // runs the other way, so the variable's guard goes before the folder it points into.
    ScratchFolder folder;
    std::filesystem::path file = folder / "tunelark.ini";
    ScopedEnv named{"TUNELARK_PROFILE", file.string()};
};

TEST_F(ProfileFile, MissingFileOrKeyGivesTheFallback) {
    // Nothing has created the file yet, so this covers a profile that does not exist; the next
    // read covers one that lacks the key.
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer", "none"), "none");
    WriteFileBytes(file, "[Tunelark]\nOther=1\n[Next]\nSequencer=wrong section\n");
    // The key does occur, but under [Next]: the search has to end where the section does.
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer", "none"), "none");
    EXPECT_EQ(ReadProfileString("Missing", "Other"), "");
}

TEST_F(ProfileFile, LookupIgnoresLetterCaseAndBlanks) {
    // Section and key differ in letter case from the lookups, and blanks stand before the key and
    // on both sides of the value. The value must come back trimmed, with its own case kept.
    WriteFileBytes(file, "; comment\n[TUNELARK]\n  sequencer =  C:\\Windows\\Mplayer.exe  \n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "C:\\Windows\\Mplayer.exe");
    EXPECT_EQ(ReadProfileString("tunelark", "SEQUENCER"), "C:\\Windows\\Mplayer.exe");
}

TEST_F(ProfileFile, WriteCreatesTheFolderAndKeepsBackslashes) {
    // Neither "a" nor "b" exists, so the write has to create both levels before the file.
    std::filesystem::path deep = folder / "a" / "b" / "tunelark.ini";
    ScopedEnv there("TUNELARK_PROFILE", deep.string());
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "C:\\Windows\\Mplayer.exe"));
    EXPECT_EQ(ReadFileBytes(deep), "[Tunelark]\nSequencer=C:\\Windows\\Mplayer.exe\n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "C:\\Windows\\Mplayer.exe");
}

TEST_F(ProfileFile, WriteChangesOnlyItsLine) {
    // Section and key are found without regard to case, yet the file's own spelling, [TuneLark]
    // and SEQUENCER, must survive. The same key under [Other] shows that only the named section is
    // searched.
    WriteFileBytes(file,
                   "; my settings\n[windows]\nBeep=no\n\n[TuneLark]\nSEQUENCER=old\n# note\n"
                   "Keep=This Case\n[Other]\nSequencer=untouched\n");
    ASSERT_TRUE(WriteProfileString("tunelark", "Sequencer", "timidity -Os"));
    EXPECT_EQ(ReadFileBytes(file),
              "; my settings\n[windows]\nBeep=no\n\n[TuneLark]\nSEQUENCER=timidity -Os\n# note\n"
              "Keep=This Case\n[Other]\nSequencer=untouched\n");
}

TEST_F(ProfileFile, WriteAddsMissingKeysAndSections) {
    // The last line has no line break, which the second write must supply before it adds a blank
    // line and a new section. Volume belongs right after Beep, the last key of its section, and
    // not after the comment and blank line that follow.
    WriteFileBytes(file, "[windows]\nBeep=no\n; trailing comment\n\n[Other]\nx=1");
    ASSERT_TRUE(WriteProfileString("Windows", "Volume", "full"));
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "timidity"));
    EXPECT_EQ(ReadFileBytes(file),
              "[windows]\nBeep=no\nVolume=full\n; trailing comment\n\n[Other]\nx=1\n\n"
              "[Tunelark]\nSequencer=timidity\n");
}

TEST_F(ProfileFile, WindowsLineEndingsStay) {
    // An added line has to take the file's own "\r\n", and the carriage return must not end up in
    // the value read back.
    WriteFileBytes(file, "[Tunelark]\r\nSequencer=old\r\n");
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "new"));
    ASSERT_TRUE(WriteProfileString("Tunelark", "Other", "x"));
    EXPECT_EQ(ReadFileBytes(file), "[Tunelark]\r\nSequencer=new\r\nOther=x\r\n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "new");
}

// Profiles edited by hand: a write changes the bytes of its value, or adds its
// key or section, and keeps every other byte as it was.
TEST_F(ProfileFile, HandEditedProfilesKeepEveryByteTheWriteDoesNotSet) {
    const std::string bom = "\xEF\xBB\xBF";
    // 306 bytes with its line break, so that a reader with a short line buffer would split or cut
    // it.
    const std::string longLine = "Note=" + std::string(300, 'x') + "\n";
    struct Case {
        const char* what;
        std::string before;
        std::string key;  // set to "new" in section "Tunelark"
        std::string after;
    };
    // The expected bytes are spelled out in full for each case. The zero-byte case passes its
    // length, 4 + 4 + 11 + 14 = 33, because a string built from the bare literal would end at the
    // zero. The case with blanks shows that only the value between them is replaced: the tab and
    // spaces on either side stay.
    const Case cases[] = {
        {"a byte-order mark before the section", bom + "[Tunelark]\nSequencer=old\n", "Sequencer",
         bom + "[Tunelark]\nSequencer=new\n"},
        {"a byte-order mark and no section yet", bom + "[Other]\nx=1\n", "Sequencer",
         bom + "[Other]\nx=1\n\n[Tunelark]\nSequencer=new\n"},
        {"only a byte-order mark", bom, "Sequencer", bom + "[Tunelark]\nSequencer=new\n"},
        {"Latin-1 text around the value",
         "; caf\xE9\n[Tunelark]\nPlayer=\xE9t\xE9\nSequencer=old\n", "Sequencer",
         "; caf\xE9\n[Tunelark]\nPlayer=\xE9t\xE9\nSequencer=new\n"},
        {"a value that is no UTF-8 stays when another key is set",
         "[Tunelark]\nSequencer=\xFF\xFEplay\n", "Other",
         "[Tunelark]\nSequencer=\xFF\xFEplay\nOther=new\n"},
        {"no line break at the end", "[Tunelark]\nSequencer=old", "Sequencer",
         "[Tunelark]\nSequencer=new"},
        {"a key added after a last line without a break", "[Tunelark]\nOther=1", "Sequencer",
         "[Tunelark]\nOther=1\nSequencer=new\n"},
        {"blanks around the key and the value", "[Tunelark]\n  Sequencer =\t old  \t\n",
         "Sequencer", "[Tunelark]\n  Sequencer =\t new  \t\n"},
        {"an empty value with a Windows line break", "[Tunelark]\r\nSequencer=\r\nx=1\r\n",
         "Sequencer", "[Tunelark]\r\nSequencer=new\r\nx=1\r\n"},
        {"a key added among Windows line breaks", "[Tunelark]\r\nOther=1\r\n[Next]\r\n",
         "Sequencer", "[Tunelark]\r\nOther=1\r\nSequencer=new\r\n[Next]\r\n"},
        {"long lines and a long value",
         "[Tunelark]\n" + longLine + "Sequencer=" + std::string(200, 'v') + "\n" + longLine,
         "Sequencer", "[Tunelark]\n" + longLine + "Sequencer=new\n" + longLine},
        {"a value of 79 bytes", "[Tunelark]\nSequencer=" + std::string(79, 'p') + "\n", "Sequencer",
         "[Tunelark]\nSequencer=new\n"},
        {"a zero byte elsewhere", std::string("[A]\nz=\0\n[Tunelark]\nSequencer=old\n", 33),
         "Sequencer", std::string("[A]\nz=\0\n[Tunelark]\nSequencer=new\n", 33)},
        {"the second section of the name is not touched",
         "[Tunelark]\nSequencer=old\n[TUNELARK]\nSequencer=other\n", "Sequencer",
         "[Tunelark]\nSequencer=new\n[TUNELARK]\nSequencer=other\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own bytes, so none depends on what an earlier write left.
        WriteFileBytes(file, c.before);
        ASSERT_TRUE(WriteProfileString("Tunelark", c.key, "new"));
        EXPECT_EQ(ReadFileBytes(file), c.after);
        EXPECT_EQ(ReadProfileString("Tunelark", c.key), "new");
    }
}

TEST_F(ProfileFile, ReadsTakeTheBytesAsTheyAreAndAByteOrderMarkIsNoPartOfTheFirstLine) {
    // Bytes that are no valid UTF-8 must come back unchanged, including the last one, which must
    // not be trimmed as a blank. The section is found only if the mark before its bracket is
    // skipped.
    WriteFileBytes(file, "\xEF\xBB\xBF[Tunelark]\nSequencer=\xFF\xFEplay \xE9\n");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "\xFF\xFEplay \xE9");
}

TEST_F(ProfileFile, WritingTheValueItHoldsLeavesTheFileAlone) {
    WriteFileBytes(file, "[Tunelark]\nSequencer=same\n");
    // The inode number tells whether the file was replaced: a new file renamed over it would have
    // another number even with the same bytes.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", "same"));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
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
    // The mask drops the file type and leaves the permission bits. A replacement is a new file, so
    // it has to be given the old one's mode.
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    // The folder's whole listing is compared, so a leftover temporary file of whatever name would
    // show.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tunelark.ini"});
}

TEST_F(ProfileFile, WriteGoesThroughASymbolicLink) {
    std::filesystem::path real = folder / "real.ini";
    WriteFileBytes(real, "[Tunelark]\nSequencer=old\n");
    std::filesystem::path link = folder / "link.ini";
    std::filesystem::create_symlink(real, link);
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the target old. Hence both are checked: the link is still a link, and the target holds the
    // new value.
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
    // An equals sign in a key would be read back as the end of the key, and a closing bracket in a
    // section name as the end of the header.
    EXPECT_FALSE(WriteProfileString("Tunelark", "Se=q", "x"));
    EXPECT_FALSE(WriteProfileString("Tune]lark", "Sequencer", "x"));
    EXPECT_EQ(ReadFileBytes(file), earlier);

    std::filesystem::path dir = folder / "a folder";
    std::filesystem::create_directory(dir);
    // With a folder where the file should be, a write must fail and a read must give the fallback,
    // and the folder must still be there afterwards.
    ScopedEnv atFolder("TUNELARK_PROFILE", dir.string());
    EXPECT_FALSE(WriteProfileString("Tunelark", "Sequencer", "x"));
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer", "fallback"), "fallback");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

}  // namespace
}  // namespace tunelark
