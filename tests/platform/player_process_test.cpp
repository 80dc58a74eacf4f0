/*
 * Checks how a player's command line is split into words and how the process started from it is
 * followed to its end. The process tests start real commands, poll until they have ended and then
 * read how they ended.
 */
#include "platform/player_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tunelark {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, SplitsAsAShellWouldWithoutExpandingAnything) {
    struct Case {
        const char* line;
        // Nothing stands for a line that cannot be split, such as an open quote or a final lone
        // backslash; an empty line is valid and gives no words.
        std::optional<Words> words;
    } cases[] = {
        {"timidity tmp.mid", Words{"timidity", "tmp.mid"}},
        {"  timidity \t -Os   tmp.mid ", Words{"timidity", "-Os", "tmp.mid"}},
        {"", Words{}},
        {"\"/opt/my player/play\" -x tmp.mid", Words{"/opt/my player/play", "-x", "tmp.mid"}},
        {"'/opt/my player/play' tmp.mid", Words{"/opt/my player/play", "tmp.mid"}},
        {"/opt/my\\ player/play tmp.mid", Words{"/opt/my player/play", "tmp.mid"}},
        {"a\"b c\"d", Words{"ab cd"}},
        {"play \"\" tmp.mid", Words{"play", "", "tmp.mid"}},
        {"\"say \\\"hi\\\" \\\\ \\n\"", Words{"say \"hi\" \\ \\n"}},
        {"'it''s' $HOME *.mid", Words{"its", "$HOME", "*.mid"}},
        {"play \"open", std::nullopt},
        {"play 'open", std::nullopt},
        {"play \\", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

// Waits until the player has ended, for at most a few seconds.
bool Ends(PlayerProcess& player) {
    // At most 500 waits of 10 ms, about five seconds; the state is asked once more afterwards, so
    // an ending during the last wait still counts.
    for (int i = 0; i < 500 && player.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !player.Running();
}

TEST(PlayerProcess, TellsHowThePlayerEnded) {
    struct Case {
        const char* command;
        // A player ended by a signal has exit status 0, so the status alone does not tell success:
        // "kill -9" gives 0 and 9, yet counts as failed.
        int exitStatus, signal;
        bool failed;
    } cases[] = {
        {"sh -c 'exit 0'", 0, 0, false},
        {"sh -c 'exit 3'", 3, 0, true},
        {"sh -c 'kill -9 $$'", 0, 9, true},
    };
    for (const Case& c : cases) {
        PlayerProcess player;
        ASSERT_TRUE(player.Start(c.command)) << c.command;
        ASSERT_TRUE(Ends(player)) << c.command;
        EXPECT_EQ(player.LastEnding().exitStatus, c.exitStatus) << c.command;
        EXPECT_EQ(player.LastEnding().signal, c.signal) << c.command;
        EXPECT_EQ(player.LastEnding().Failed(), c.failed) << c.command;
        EXPECT_LT(player.LastEnding().ran, std::chrono::seconds(5));
    }
}

TEST(PlayerProcess, RefusesWhatCannotBeStarted) {
    PlayerProcess player;
    for (const char* command : {"", "   ", "no-such-player-anywhere tmp.mid", "sh -c 'open"})
        EXPECT_FALSE(player.Start(command)) << command;
    // One player at a time.
    ASSERT_TRUE(player.Start("sleep 1"));
    // The refusal must leave the first player alone, which then ends by itself.
    EXPECT_FALSE(player.Start("sleep 1"));
    EXPECT_TRUE(Ends(player));
}

}  // namespace
}  // namespace tunelark
