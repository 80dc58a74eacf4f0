/*
 * Checks how the sequencer command is read from the profile and committed back to it. Each test
 * points TUNELARK_PROFILE at a file in its own scratch folder, writes the file's text directly or
 * through the profile calls, then compares both the returned path and what the file holds.
 */
#include "ui/sequencer_path.h"

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"

namespace tunelark {
namespace {

using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::WriteFileBytes;

class SequencerPath : public ::testing::Test {
  protected:
    ScratchFolder folder;
    std::filesystem::path profile = folder / "tunelark.ini";
    // Members initialise in declaration order: the folder gives the profile path, which this
    // variable then needs.
    ScopedEnv named{"TUNELARK_PROFILE", profile.string()};
};

TEST_F(SequencerPath, MissingOrEmptyEntryGetsTheDefaultStored) {
    for (const char* before : {"", "[Tunelark]\nSequencer=\n"}) {
        WriteFileBytes(profile, before);
        // A non-empty start value shows that the read replaces the caller's string.
        std::string path = "stale";
        ReadSequencerPath(path);
        EXPECT_EQ(path, "timidity");
        EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "timidity");
    }
    EXPECT_EQ(DefaultSequencerPath(), "timidity");
}

TEST_F(SequencerPath, StoredPathIsReadUpTo79Characters) {
    // Lower-case names here show that section and key match regardless of case.
    WriteFileBytes(profile, "[tunelark]\nsequencer=C:\\Windows\\Mplayer.exe\n");
    std::string path;
    ReadSequencerPath(path);
    EXPECT_EQ(path, "C:\\Windows\\Mplayer.exe");

    // All 100 characters are stored, but the read returns the first 79.
    std::string longPath(100, 'p');
    ASSERT_TRUE(WriteProfileString("Tunelark", "Sequencer", longPath));
    ReadSequencerPath(path);
    EXPECT_EQ(path, std::string(79, 'p'));
}

TEST_F(SequencerPath, CommitWritesOnlyAChangedPath) {
    std::string path;
    ReadSequencerPath(path);
    // An edit by hand between the read and the commit shows whether the commit wrote.
    WriteFileBytes(profile, "[Tunelark]\nSequencer=edited by hand\n");
    // The read gave "timidity", so this commit sees no change and leaves the hand edit alone.
    CommitSequencerPath(path, "timidity");
    EXPECT_EQ(ReadFileBytes(profile), "[Tunelark]\nSequencer=edited by hand\n");

    CommitSequencerPath(path, "Timidity -Os");
    EXPECT_EQ(path, "Timidity -Os");
    EXPECT_EQ(ReadProfileString("Tunelark", "Sequencer"), "Timidity -Os");
}

}  // namespace
}  // namespace tunelark
