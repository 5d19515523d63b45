// The player in a call window over the service's pages from nginx on loopback, on the browser engine:
// commands from a participant and their queue, the page's events shared with the participants, the
// script calls the page gets, the usage metrics (read back through Python's JSON parser) and the end
// of the window. Chromium starts slowly: each test covers a group of behaviours.
#include "vcalldlg/web/tests/PlayerFixture.h"

#include "testing/WebEngineEnv.h"

#include <gtest/gtest.h>

#include <QUrl>

using namespace player_test;

namespace {

const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::WebEngineEnv("vcalldlg_web_tests"));

using vcalldlg_test::Count;

} // namespace

TEST_F(PlayerPageTest, APauseOnTheStartPageLoadsTheMovieAtItsPositionAndPausesOnceLoaded)
{
    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(call->GetPlayerWnd(), player);
    EXPECT_EQ(player->GetDlgCtrlID(), CVCallDlg::kPlayerWndId);
    EXPECT_EQ(player->geometry(), QRect(12, 118, 346, 283));
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
    EXPECT_NE(Location(player).find("/start.html?conferenceID=&userID=alice&lang=en"), std::string::npos)
        << Location(player);
    // A second show keeps the one player.
    call->SendMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
    EXPECT_EQ(call->GetPlayer(), player);

    player->OnRemoteCommand(u"pause|abc||12.5|true", bob.Get());
    EXPECT_EQ(player->GetPageState(), kPlayerMovieLoading);
    EXPECT_EQ(player->GetQueuedCount(), 1u);
    ASSERT_TRUE(WaitReady(player));
    const std::string movie = Location(player);
    EXPECT_NE(movie.find("/player.html?conferenceID=&userID=alice&lang=en&movieId=abc&movieUrl=&firsttime=1&&movieName="
                         "&postOG=&accessToken=&isMuted="),
              std::string::npos)
        << movie;
    EXPECT_NE(movie.find("&movieTime=12"), std::string::npos) << movie;
    // Once the page is ready, the queued pause runs there; the tile shows.
    ASSERT_TRUE(WaitRecorded(player, R"(pause["abc",12.5,false,"",false,""])"));
    EXPECT_EQ(player->GetQueuedCount(), 0u);
    EXPECT_FALSE(call->tiles.empty());
    EXPECT_EQ(announced.seen.front(), (std::pair<int, std::u16string>{0, bob->GetDisplayName()}));

    // A pause in the ready page runs at once and answers 0.
    EXPECT_EQ(player->ParseCmd(u"pause|abc||30|true"), CYouTubeDlg::kCmdPaused);
    ASSERT_TRUE(WaitRecorded(player, R"(pause["abc",30,false,"",false,""])"));

    // The thumbnail host has no picture of it: each command asks again, and nothing is shown.
    EXPECT_EQ(player->GetLastThumbnail(), nullptr);
}

TEST_F(PlayerPageTest, PlayFromTheStartReportsTheEndAndPlaysAtZeroAndPageEventsAreShared)
{
    std::filesystem::create_directories(nginx.Dir() + "/www/vi/abc");
    {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(qRgb(10, 200, 10));
        ASSERT_TRUE(image.save(QString::fromStdString(nginx.Dir() + "/www/vi/abc/0.jpg"), "JPG"));
    }
    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    player->NavigateToMovie(u"abc", u"http://videos.example/abc", u"A \"quoted\" movie", u"true", TRUE, TRUE, -1.0);
    ASSERT_TRUE(WaitReady(player));
    const std::string sent = QUrl(QString::fromStdString(Location(player))).toEncoded().toStdString();
    EXPECT_NE(sent.find("&firsttime=0&&movieName=A%20%22quoted%22%20movie&postOG=true&accessToken=&"), std::string::npos)
        << sent;
    EXPECT_EQ(Location(player).find("movieTime"), std::string::npos);

    // The page gets the movie's name and flag with a play of its own.
    player->NavigateToMovie(u"abc", u"", u"A \"quoted\" movie", u"true", TRUE, TRUE, 2.0);
    ASSERT_TRUE(WaitRecorded(player, R"(play["abc",2,false,"A \"quoted\" movie",true,""])"));

    // 65 s later a participant restarts it: the movie's end is reported (with its own flag), then it
    // plays from 0 with the command's empty name.
    Advance(65000);
    EXPECT_EQ(player->ParseCmd(u"play|abc||-1|true"), CYouTubeDlg::kCmdPlaying);
    ASSERT_TRUE(WaitRecorded(player, R"(play["abc",0,true,"",false,""])"));
    const std::vector<std::string> ended = Metrics("1026");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(JsonAttributes(ended[0]), "ID=1026\nConfID=\nPartsCount=1\nURL=abc\nDuration=65\nTimelinePublish=1\n");

    // The page's own play, shared: sent to everybody and announced as "You". After the restart the call
    // window places the player's tile again, which tells the page it is maximized and drops the page's
    // events for a second as that call's echo: the placement comes and its second passes first.
    const std::string maximized = "onMaximize[true]";
    ASSERT_TRUE(WaitRecorded(player, maximized));
    Advance(CYouTubeDlg::kMaximizeEchoMs);
    ASSERT_FALSE(player->IsEchoSuppressed());
    Call(player, u"clickIt", {u"player_event", u"play|abc||3|true"});
    ASSERT_TRUE(WaitFor([&] { return !CommandsSent().empty(); })) << Recorded(player);
    EXPECT_EQ(CommandsSent(), (std::vector<std::string>{"0 play|abc||3|true"}));
    EXPECT_EQ(announced.seen.back(), (std::pair<int, std::u16string>{1, u"You"}));
    // The first play of the page has the tile placed once more; its second passes too.
    ASSERT_TRUE(WaitRecorded(player, maximized + ";" + maximized));
    Advance(CYouTubeDlg::kMaximizeEchoMs);

    // For a second after the program told the page it was maximized, a shared event is the echo of
    // that and is dropped; an event while a status target is set goes to that participant alone.
    player->SetMaximized(true);
    EXPECT_TRUE(player->IsEchoSuppressed());
    ASSERT_TRUE(WaitRecorded(player, maximized + ";" + maximized + ";" + maximized));
    Call(player, u"clickIt", {u"player_event", u"pause|abc||4|true"});
    player->m_nStatusTarget = 2;
    Call(player, u"clickIt", {u"player_event", u"status|abc||4|false"});
    ASSERT_TRUE(WaitFor([&] { return CommandsSent().size() == 2; }));
    EXPECT_EQ(CommandsSent()[1], "2 status|abc||4|false");
    EXPECT_EQ(player->m_nStatusTarget, -1);
    Advance(CYouTubeDlg::kMaximizeEchoMs);
    EXPECT_FALSE(player->IsEchoSuppressed());
    Call(player, u"clickIt", {u"player_event", u"pause|abc||5|true"});
    ASSERT_TRUE(WaitFor([&] { return CommandsSent().size() == 3; }));
    EXPECT_EQ(CommandsSent()[2], "0 pause|abc||5|true");
    EXPECT_EQ(announced.seen.back(), (std::pair<int, std::u16string>{0, u"You"}));

    // The volume rule: the first report above 10 sets the page to 10; later ones are only kept.
    Call(player, u"clickIt", {u"volume_event", u"55"});
    ASSERT_TRUE(WaitFor([&] { return player->m_fVolume == 55.0f; }));
    Call(player, u"clickIt", {u"volume_event", u"80"});
    ASSERT_TRUE(WaitFor([&] { return player->m_fVolume == 80.0f; }));
    player->m_fVolume = -1.0f;
    Call(player, u"clickIt", {u"volume_event", u"7"});
    ASSERT_TRUE(WaitFor([&] { return player->m_fVolume == 7.0f; }));
    ASSERT_TRUE(WaitRecorded(player, "setVolume[10]"));
    EXPECT_EQ(Count(Recorded(player), "setVolume"), 1u) << Recorded(player);

    // The thumbnail of "abc": one download for all the commands on it.
    ASSERT_TRUE(WaitFor([&] { return player->GetLastThumbnail() != nullptr; }));
    EXPECT_EQ(player->GetLastThumbnail()->GetWidth(), 32);
    EXPECT_EQ(Count(AccessLogWith("GET /vi/abc/0.jpg"), "GET /vi/abc/0.jpg"), 1u) << nginx.AccessLog();
}

TEST_F(PlayerPageTest, PlayerStatesReportTheChosenVideoOncePerFailureAndTheEndedOne)
{
    CYouTubeDlg* player = OpenPlayer();
    ASSERT_TRUE(player);
    player->NavigateToMovie(u"abc", u"", u"first", u"false", TRUE, TRUE, -1.0);
    ASSERT_TRUE(WaitReady(player));
    Advance(5000);
    // The next movie replaces it: its start is the previous movie's.
    player->NavigateToMovie(u"def", u"", u"second", u"false", TRUE, TRUE, 0.0);
    ASSERT_TRUE(WaitRecorded(player, R"(play["def",0,false,"second",false,""])"));
    Advance(7000);

    const auto state = [&](const char16_t* s, const char16_t* code, const char16_t* id) {
        const size_t before = usage.metrics.size();
        Call(player, u"setAttr", {u"player_rtm_state", u"state", s});
        Call(player, u"setAttr", {u"player_rtm_state", u"code", code});
        Call(player, u"setAttr", {u"player_rtm_state", u"movieId", id});
        Call(player, u"clickIt", {u"player_rtm_state"});
        return before;
    };
    state(u"error", u"150", u"de\"f");
    ASSERT_TRUE(WaitFor([&] { return Metrics("1025").size() == 1 && Metrics("1026").size() == 1; }));
    EXPECT_EQ(JsonAttributes(Metrics("1025")[0]),
              "ID=1025\nConfID=\nCallerStatus=Init\nWatchVidType=YouTube\nPartsCount=1\nURL=de\"f\nErrCode=150\n");
    // The previous movie ended 12 s after it started.
    EXPECT_EQ(JsonAttributes(Metrics("1026")[0]), "ID=1026\nConfID=\nPartsCount=1\nURL=abc\nDuration=12\nTimelinePublish=0\n");

    // A second failure of the same movie sends nothing; a start sends the choice again.
    state(u"error", u"2", u"def");
    state(u"start", u"", u"def");
    ASSERT_TRUE(WaitFor([&] { return Metrics("1025").size() == 2; }));
    EXPECT_EQ(JsonAttributes(Metrics("1025")[1]),
              "ID=1025\nConfID=\nCallerStatus=Init\nWatchVidType=YouTube\nPartsCount=1\nURL=def\nErrCode=0\n");
    EXPECT_EQ(Metrics("1026").size(), 1u) << "each movie's end is reported once";

    // The page's end: the end page, its announcement and the report of the movie watched.
    Advance(3000);
    Call(player, u"clickIt", {u"player_event", u"end|def||0|false"});
    ASSERT_TRUE(WaitFor([&] { return player->IsPageLoaded(); }));
    EXPECT_NE(Location(player).find("/end.html?"), std::string::npos) << Location(player);
    EXPECT_EQ(player->GetPageState(), kPlayerEndPage);
    EXPECT_TRUE(player->GetMovieId().empty());
    EXPECT_EQ(announced.seen.back(), (std::pair<int, std::u16string>{2, u""}));
    ASSERT_EQ(Metrics("1026").size(), 2u);
    EXPECT_NE(Metrics("1026")[1].find("\"URL\": \"def\""), std::string::npos);

    // Reset: the start page again, the view announced as closed.
    player->ResetToStartPage(TRUE);
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
    ASSERT_TRUE(WaitFor([&] { return player->IsPageLoaded(); }));
    EXPECT_NE(Location(player).find("/start.html?"), std::string::npos) << Location(player);
    EXPECT_EQ(announced.seen.back(), (std::pair<int, std::u16string>{6, u""}));

    // A silent ad in the player: the ad page with the language, announced; the program's end of the ad
    // is reported once, as "Stop".
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_InCallAd.m_sVideoAdUrl = Url("start.html?ad=1");
    params->m_InCallAd.m_sAdCampaignId = u"camp-9";
    player->StartAd(FALSE, FALSE);
    EXPECT_TRUE(player->IsAdPlaying());
    EXPECT_EQ(player->GetPageState(), kPlayerSilentAd);
    EXPECT_EQ(player->GetPage()->GetPageKind(), PAGE_KIND_WATCH_TOGETHER_PLAYER);
    EXPECT_EQ(announced.seen.back(), (std::pair<int, std::u16string>{5, u""}));
    ASSERT_TRUE(WaitFor([&] { return player->IsPageLoaded(); }));
    EXPECT_NE(Location(player).find("/start.html?ad=1&lang=en"), std::string::npos) << Location(player);
    player->ReportPlaybackEnd(FALSE, FALSE);
    player->ReportPlaybackEnd(FALSE, FALSE);
    ASSERT_EQ(Metrics("1028").size(), 1u);
    EXPECT_EQ(JsonAttributes(Metrics("1028")[0]), "ID=1028\nConfID=\nAdID=camp-9\nAdEndReason=Stop\nDuration=0\n");

    // The call window's end takes the player with it: the worker is stopped first.
    CloseCallWindow();
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"CYouTubeDlg::OnDestroy() - destroying worker thread\n"), 1u);
}
