/*
 * Checks that note records written through the path in TUNELARK_NOTE_FEATURES come back from the
 * text file unchanged, and that no writer is made when the variable is unset or its path can't be
 * opened. The variable is shared by the whole process, so each test sets or clears it before
 * calling FromEnvironment and clears it at the end.
 */
#include "engine/refined/note_features_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace tunelark {
namespace {

// What the trees learn from must be the very values the judge compares, so
// every number reads back exactly.
TEST(NoteFeaturesFile, WritesALineANoteThatReadsBackExactly) {
    testing::ScratchFolder folder;
    const std::string path = (folder / "piece.features").string();
    setenv("TUNELARK_NOTE_FEATURES", path.c_str(), 1);
    NoteJudgeRecord record;
    record.start = 1.0 / 3.0;
    record.end = 2.718281828459045;
    record.key = 61;
    record.velocity = 93;
    record.alone = true;
    // A different value in each slot (-200, -199.9, ...) makes a swapped or missing column show.
    for (std::size_t i = 0; i < record.features.size(); ++i)
        record.features[i] = 0.1 * i - 200.0;
    {
        // The writer goes out of scope with this block, before the file is read back.
        const auto file = NoteFeaturesFile::FromEnvironment();
        ASSERT_NE(file, nullptr);
        const NoteJudgeRecorder recorder = file->Recorder();
        recorder(record);
        record.alone = false;
        recorder(record);
    }
    unsetenv("TUNELARK_NOTE_FEATURES");

    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line[0], '#');
    for (const int alone : {1, 0}) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream fields(line);
        double start, end;
        int key, velocity, isAlone;
        fields >> start >> end >> key >> velocity >> isAlone;
        // Compared with no tolerance: 1/3 printed to too few digits would fail here.
        EXPECT_EQ(start, record.start);
        EXPECT_EQ(end, record.end);
        EXPECT_EQ(key, 61);
        EXPECT_EQ(velocity, 93);
        EXPECT_EQ(isAlone, alone);
        for (const double expected : record.features) {
            double f;
            ASSERT_TRUE(fields >> f);
            EXPECT_EQ(f, expected);
        }
        // A further read must fail, so nothing follows the last feature.
        EXPECT_FALSE(fields >> start);
    }
    EXPECT_FALSE(std::getline(in, line));
}

TEST(NoteFeaturesFile, NoneWhenNotAskedForOrTheFileCannotBeMade) {
    unsetenv("TUNELARK_NOTE_FEATURES");
    EXPECT_EQ(NoteFeaturesFile::FromEnvironment(), nullptr);
    testing::ScratchFolder folder;
    // The parent folder is never created, so opening the file fails.
    const std::string path = (folder / "no-such-folder" / "piece.features").string();
    setenv("TUNELARK_NOTE_FEATURES", path.c_str(), 1);
    EXPECT_EQ(NoteFeaturesFile::FromEnvironment(), nullptr);
    unsetenv("TUNELARK_NOTE_FEATURES");
}

}  // namespace
}  // namespace tunelark
