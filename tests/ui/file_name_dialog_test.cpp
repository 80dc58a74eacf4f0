/*
 * Runs ChooseFileName against a scripted file dialog. A test first queues a FileAnswer, then makes
 * the call, then reads in fileDialogs how the dialog was opened. The name argument works both
 * ways: it goes in as the proposal and comes back as the chosen path, or empty after Cancel, with
 * 1 or 0 returned to tell the two apart.
 */
#include "ui/file_name_dialog.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/tokenzr.h>

#include <string>
#include <vector>

#include "window_fixture.h"

namespace tunelark::testing {
namespace {

class FileNameDialogTest : public WindowTest {};

// One row of the table: what is passed to ChooseFileName, and the title and second filter label it
// must lead to. The name ends up in the test's name.
struct KindCase {
    const char* name;
    FileKind kind;
    bool forSave;
    const char* title;
    const char* secondFilter;
};

// googletest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class FileNameDialogKindTest : public FileNameDialogTest,
                               public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileNameDialogKindTest, OpensOverTheDisabledPanelWithTheKindsFilters) {
    const KindCase& c = GetParam();
    // The answer accepts the dialog with a folder and a file name. "picked.x" already has an
    // extension, so it must come back without another.
    answerer->fileAnswers = {FileAnswer{true, scratch.Path().string(), "picked.x"}};
    std::string name = "proposed.x";
    EXPECT_EQ(ChooseFileName(name, c.forSave, c.kind, panel), 1);
    EXPECT_EQ(name, (scratch / "picked.x").string());

    ASSERT_EQ(answerer->fileDialogs.size(), 1u);
    const FileDialogSeen& seen = answerer->fileDialogs[0];
    EXPECT_EQ(seen.title, c.title);
    // The wildcard is a list of label and pattern pairs split by bars: parts 0 and 2 are labels, 1
    // and 3 patterns. The last argument 0 turns off wxSplit's escape character.
    wxArrayString parts = wxSplit(seen.wildcard, '|', 0);
    ASSERT_EQ(parts.size(), 4u) << seen.wildcard;
    EXPECT_EQ(parts[0], "All files (*.*)");
    EXPECT_EQ(parts[2], c.secondFilter);
    // The index counts from 0, so 1 is the kind's own filter.
    EXPECT_EQ(seen.filterIndex, 1) << "the second filter is selected";
    // "proposed.x" names no folder, so the current directory is expected.
    EXPECT_EQ(seen.directory, wxGetCwd());
    // Only saving shows the proposed name; opening shows the kind's pattern in its place.
    EXPECT_EQ(seen.filename,
              c.forSave ? "proposed.x" : (c.kind == FileKind::Wave ? "*.WAV" : "*.SET"));
    EXPECT_EQ(seen.parent, wxGetTopLevelParent(panel))
        << "the dialog belongs to the panel's window";
    EXPECT_FALSE(seen.watchedEnabled) << "the panel is disabled while the dialog is open";
    // The dialog itself must neither ask about overwriting nor insist that the file exists.
    EXPECT_EQ(seen.style & (wxFD_OVERWRITE_PROMPT | wxFD_FILE_MUST_EXIST), 0);
    EXPECT_EQ((seen.style & wxFD_SAVE) != 0, c.forSave);
    EXPECT_TRUE(panel->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    FileName, FileNameDialogKindTest,
    ::testing::Values(
        KindCase{"OpenWave", FileKind::Wave, false, "Open Wave", "Wave files (*.WAV)"},
        KindCase{"SaveWave", FileKind::Wave, true, "Save Wave", "Wave files (*.WAV)"},
        KindCase{"OpenSetup", FileKind::Setup, false, "Open Setup", "Setup files (*.SET)"},
        KindCase{"SaveSetup", FileKind::Setup, true, "Save Setup", "Setup files (*.SET)"}),
    [](const ::testing::TestParamInfo<KindCase>& tested) {
        // googletest allows only letters, digits and underscores here, and each name must be
        // unique.
        return std::string(tested.param.name);
    });

// The proposal does not survive Cancel: "keep.WAV" comes back as an empty string.
TEST_F(FileNameDialogTest, CancelGivesZeroAnEmptyNameAndAnEnabledPanel) {
    answerer->fileAnswers = {FileAnswer{false, "", ""}};
    std::string name = "keep.WAV";
    EXPECT_EQ(ChooseFileName(name, true, FileKind::Wave, panel), 0);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(panel->IsEnabled());
    ASSERT_EQ(answerer->fileDialogs.size(), 1u);
    EXPECT_FALSE(answerer->fileDialogs[0].watchedEnabled);
}

// The proposal is split into folder and file name. The dialog is cancelled because only the way it
// opened matters here.
TEST_F(FileNameDialogTest, AProposedPathOpensInItsFolder) {
    answerer->fileAnswers = {FileAnswer{false, "", ""}};
    std::string name = (scratch / "last.SET").string();
    ChooseFileName(name, true, FileKind::Setup, panel);
    ASSERT_EQ(answerer->fileDialogs.size(), 1u);
    EXPECT_EQ(answerer->fileDialogs[0].directory, scratch.Path().string());
    EXPECT_EQ(answerer->fileDialogs[0].filename, "last.SET");
}

TEST_F(FileNameDialogTest, ANameTypedWithoutExtensionGetsTheKinds) {
    // Only "plain" exists on disk. That is why it opens unchanged while "missing" becomes
    // "missing.SET".
    WriteFileBytes(scratch / "plain", "x");
    struct Case {
        bool forSave;
        FileKind kind;
        const char* typed;
        const char* chosen;
    } cases[] = {
        {true, FileKind::Wave, "song", "song.WAV"},
        {true, FileKind::Setup, "song", "song.SET"},
        {true, FileKind::Wave, "song.wav", "song.wav"},
        {true, FileKind::Setup, "song.v2", "song.v2"},
        {false, FileKind::Setup, "missing", "missing.SET"},
        {false, FileKind::Wave, "plain", "plain"},  // an existing file opens as it is named
    };
    // An extension already typed is kept, even a foreign one: "song.v2" does not become
    // "song.v2.SET".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        answerer->fileAnswers = {FileAnswer{true, scratch.Path().string(), c.typed}};
        std::string name;
        EXPECT_EQ(ChooseFileName(name, c.forSave, c.kind, panel), 1);
        EXPECT_EQ(name, (scratch / c.chosen).string());
    }
}

TEST_F(FileNameDialogTest, PatternsMatchNamesInEitherCase) {
    // The names the file dialog lists are those its patterns match, as glob patterns.
    struct Case {
        FileKind kind;
        std::vector<const char*> listed, hidden;
    } cases[] = {
        {FileKind::Wave, {"a.WAV", "a.wav", "b.Wav"}, {"a.wave", "wav", "a.SET"}},
        {FileKind::Setup, {"a.SET", "a.set", "b.sEt"}, {"a.settings", "a.WAV"}},
    };
    // fnmatch with flags 0 tells upper from lower case, so the pattern itself must accept both for
    // each letter, or "b.sEt" would not be listed.
    for (const Case& c : cases) {
        answerer->fileAnswers = {FileAnswer{false, "", ""}};
        std::string name;
        ChooseFileName(name, false, c.kind, panel);
        // back() on an empty vector is undefined, so this check comes first. The list grows with
        // each call, and its last entry belongs to this case.
        ASSERT_FALSE(answerer->fileDialogs.empty());
        wxArrayString parts = wxSplit(answerer->fileDialogs.back().wildcard, '|', 0);
        ASSERT_EQ(parts.size(), 4u);
        std::string all = parts[1].utf8_string(), kind = parts[3].utf8_string();
        for (const char* file : c.listed) {
            EXPECT_EQ(fnmatch(kind.c_str(), file, 0), 0) << kind << " lists " << file;
            EXPECT_EQ(fnmatch(all.c_str(), file, 0), 0);
        }
        // "a.wave" shows that the pattern must end after the extension, and "wav" that it needs
        // the dot. The first filter must still list "wav", so its pattern cannot be the "*.*" of
        // its label.
        for (const char* file : c.hidden) {
            EXPECT_NE(fnmatch(kind.c_str(), file, 0), 0) << kind << " hides " << file;
            EXPECT_EQ(fnmatch(all.c_str(), file, 0), 0) << "all files list " << file;
        }
    }
}

// With a null panel there is no window to disable or enable again, and the choice must still come
// back.
TEST_F(FileNameDialogTest, WorksWithoutAPanel) {
    answerer->fileAnswers = {FileAnswer{true, scratch.Path().string(), "x.WAV"}};
    std::string name;
    EXPECT_EQ(ChooseFileName(name, false, FileKind::Wave, nullptr), 1);
    EXPECT_EQ(name, (scratch / "x.WAV").string());
}

}  // namespace
}  // namespace tunelark::testing
