// The participants' command texts: how they are read and checked, and what a player without a page
// does with them (results, log lines, the queue of commands waiting for the movie page).
#include "vcalldlg/web/tests/PlayerFixture.h"

#include "vcalldlg/PlayerCommand.h"

#include <gtest/gtest.h>

using namespace player_test;

TEST(PlayerCommand, FieldsAreReadAndCheckedBeforeAnythingRuns)
{
    struct Case {
        const char16_t* text;
        bool fields;     // the text reaches its fourth field
        bool wellFormed; // the command may run
        double seconds;
        const char16_t* videoId;
        const char16_t* notify;
    } cases[] = {
        {u"pause|abc||12.5|true", true, true, 12.5, u"abc", u"true"},
        {u"play|dQw4w9WgXcQ|http://y/x|0|false", true, true, 0.0, u"dQw4w9WgXcQ", u"false"},
        {u"play|abc||-1|true", true, true, -1.0, u"abc", u"true"},
        {u"pause|abc||86400", true, true, 86400.0, u"abc", u""},
        {u"pause|a-b_C9||7|true|extra|fields", true, true, 7.0, u"a-b_C9", u"true"},
        // Fewer than four fields: no position at all.
        {u"pause|abc|", false, false, 0, u"", u""},
        {u"pause", false, false, 0, u"", u""},
        {u"", false, false, 0, u"", u""},
        // Empty type, id or position.
        {u"|abc||1|true", true, false, 0, u"abc", u"true"},
        {u"pause|||1|true", true, false, 0, u"", u"true"},
        {u"pause|abc|||true", true, false, 0, u"abc", u"true"},
        // Positions that are no plain decimal of a day.
        {u"pause|abc||1e308|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc||86400.5|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc||-2|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc||nan|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc||inf|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc|| 12|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc||1.2.3|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc||.|true", true, false, 0, u"abc", u"true"},
        {u"pause|abc||0x10|true", true, false, 0, u"abc", u"true"},
        // Ids that would leave their path segment, key or script argument.
        {u"pause|a/b||1|true", true, false, 0, u"a/b", u"true"},
        {u"pause|a'b||1|true", true, false, 0, u"a'b", u"true"},
        {u"pause|../x||1|true", true, false, 0, u"../x", u"true"},
        {u"pause|a b||1|true", true, false, 0, u"a b", u"true"},
        {u"pause|\u00e9t\u00e9||1|true", true, false, 0, u"\u00e9t\u00e9", u"true"},
    };
    for (const Case& c : cases) {
        const std::optional<CPlayerCommand> command = ParsePlayerCommand(c.text);
        SCOPED_TRACE(N(c.text));
        ASSERT_EQ(command.has_value(), c.fields);
        if (!command)
            continue;
        EXPECT_EQ(command->wellFormed, c.wellFormed);
        EXPECT_EQ(command->videoId, c.videoId);
        EXPECT_EQ(command->notify, c.notify);
        if (c.wellFormed) {
            EXPECT_DOUBLE_EQ(command->seconds, c.seconds);
        }
    }
    EXPECT_TRUE(IsPlayerVideoId(std::u16string(64, u'a')));
    EXPECT_FALSE(IsPlayerVideoId(std::u16string(65, u'a')));
    EXPECT_FALSE(IsPlayerVideoId(u""));
}

// A player whose page could not be made: every command is still read and answered, nothing loads.
using PagelessPlayerTest = PlayerTest;

TEST_F(PagelessPlayerTest, CommandsAnswerTheirResultsAndMalformedOnesAreLoggedAsSuch)
{
    CYouTubeDlg player;
    struct Case {
        const char16_t* text;
        int result;
        bool malformed;
    } cases[] = {
        {u"pause|abc||12.5|true", CYouTubeDlg::kCmdPaused, false},
        {u"pause|abc||12.5|false", CYouTubeDlg::kCmdNothing, false},
        {u"play|abc||3|true", CYouTubeDlg::kCmdPlaying, false},
        {u"play|abc||3", CYouTubeDlg::kCmdNothing, false},
        {u"end|abc||0|true", CYouTubeDlg::kCmdNothing, false},
        {u"seek|abc||0|true", CYouTubeDlg::kCmdNothing, false},
        {u"pause|abc||1e308|true", CYouTubeDlg::kCmdNothing, true},
        {u"pause|a/b||1|true", CYouTubeDlg::kCmdNothing, true},
        {u"pause|abc", CYouTubeDlg::kCmdNothing, true},
        {u"|abc||1|true", CYouTubeDlg::kCmdNothing, true},
    };
    size_t malformed = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(player.ParseCmd(c.text), c.result) << N(c.text);
        malformed += c.malformed;
    }
    // Only the well-formed pauses wait for the movie page; "end" closes the view for call control.
    EXPECT_EQ(player.GetQueuedCount(), 2u);
    EXPECT_EQ(player.GetPageState(), kPlayerNoPage);
    EXPECT_EQ(announced.seen, (std::vector<std::pair<int, std::u16string>>{{6, u""}}));

    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"CYouTubeDlg::ParseCmd() - parsing command error, command has an invalid format!"),
              malformed);
    const auto* line = FindLine(
        records, u"CYouTubeDlg::ParseCmd() - command type [pause], movie id [abc], movie url [],seeking point [12.5]");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, DWORD(LOG_INFO));
    const auto* error = FindLine(records, u"CYouTubeDlg::ParseCmd() - parsing command error, command has an invalid format!");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->level, DWORD(LOG_ERROR));
}

TEST_F(PagelessPlayerTest, AParticipantCannotGrowTheQueueOfWaitingPauses)
{
    CYouTubeDlg player;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(player.ParseCmd(u"pause|abc||" + W(std::to_string(i)) + u"|true"), CYouTubeDlg::kCmdPaused);
    EXPECT_EQ(player.GetQueuedCount(), CYouTubeDlg::kMaxQueuedCommands);
}

TEST_F(PagelessPlayerTest, ResetAnnouncesNothingAndRemoteResultsNameTheSender)
{
    CYouTubeDlg player;
    player.ResetToStartPage(TRUE);
    player.ResetToStartPage(FALSE);
    EXPECT_TRUE(announced.seen.empty());

    player.OnRemoteCommand(u"pause|abc||1|true", bob.Get());
    player.OnRemoteCommand(u"play|abc||1|true", bob.Get());
    player.OnRemoteCommand(u"play|abc||1|false", bob.Get());
    player.OnRemoteCommand(u"pause|a/b||1|true", bob.Get());
    const std::u16string name = bob->GetDisplayName();
    EXPECT_EQ(announced.seen, (std::vector<std::pair<int, std::u16string>>{{0, name}, {1, name}}));
    // Without a page nothing plays, and nothing is sent to the participants.
    EXPECT_TRUE(CommandsSent().empty());
}

TEST_F(PagelessPlayerTest, ACallWindowWithoutWatchTogetherMakesNoPlayer)
{
    CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 0;
    OpenCallWindow();
    call->SendMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
    EXPECT_EQ(call->GetPlayer(), nullptr);
    EXPECT_EQ(call->GetPlayerWnd(), nullptr);
    // Commands and status requests for a player that is not there go nowhere.
    call->RelayWatchTogetherCommand(u"pause|abc||1|true", bob.Get());
    call->RelayWatchTogetherStatusRequest(bob.Get());
    EXPECT_TRUE(announced.seen.empty());
    EXPECT_TRUE(CommandsSent().empty());
}
