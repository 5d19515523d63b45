// Watch together as the user reaches it: the main window of the assembled program opens its call
// window (module 3, the program's own call window row); the press on the toolbar's watch-together
// button makes the player, which loads the service's start page from nginx on loopback; a command
// that the other participant sends through the relay reaches the player through the main window's
// face of the call window and loads the movie page. The pages need the browser engine, whose
// application set-up differs from this binary's: the test runs in a child process of the binary.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GlobalParams.h"
#include "runtime/ThreadCtx.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"
#include "testing/RunTool.h"
#include "vcall/CallEvents.h"
#include "vcall/CustomMessages.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/YoutubeDlg.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>

namespace {

constexpr char kChildMark[] = "VELMO_WT_WIRING_CHILD";
constexpr DWORD kLimit = 30000;

// The child shows web pages: the engine shares its contexts, which must be asked for before the
// application is made.
const bool kSharedContexts =
    std::getenv(kChildMark) ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true) : false;

std::string N(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }

class WatchTogetherWiringTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    WatchTogetherWiringTest() : MainWindowTest("vwtwire", u"alice@velmo.test") {}
    void SetUp() override
    {
        // The call window's keep-awake finds no bus.
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        for (const char* page : {"start.html", "player.html"})
            std::ofstream(nginx.Dir() + "/www/" + page) << "<html><body>" << page << "</body></html>";
        StartMainWindow();
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_WatchTogether.m_bEnabled = 1;
        params->m_WatchTogether.m_sStartLink = Url("start.html");
        params->m_WatchTogether.m_sPlayerLink = Url("player.html");
        ASSERT_TRUE(MakeMainWindow());
        host.xmppConnected = true;
    }
    void TearDown() override
    {
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        EndMainWindow();
    }
    std::u16string Url(const std::string& path) const
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path;
        return std::u16string(url.begin(), url.end());
    }
    static std::string Location(CYouTubeDlg* player)
    {
        return player && player->GetPage() ? N(player->GetPage()->GetLocationURL()) : std::string();
    }

    testsupport::EnvGuard env;
    http_peers::Nginx nginx;
};

} // namespace

TEST(WatchTogetherWiring, TheToolbarButtonMakesThePlayerAndARelayedCommandReachesIt)
{
#if defined(__SANITIZE_THREAD__)
    // The player's pages load in Qt WebEngine, whose Chromium is not instrumented for the thread
    // checker; the player's worker is checked under it by the player's own tests.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    apptest::RunBrowserEngineChild(env, "WatchTogetherWiringTest.DISABLED_InTheProgramsCallWindow");
}

TEST_F(WatchTogetherWiringTest, DISABLED_InTheProgramsCallWindow)
{
    ASSERT_TRUE(kSharedContexts);
    ASSERT_EQ(dlg.CreateVideoCallDlg(nullptr, nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    ASSERT_EQ(mgr, &dlg.CallMgr());
    EXPECT_EQ(call->GetPlayer(), nullptr) << "no player before watch together is shown";

    // Signed in, the call is accepted: the toolbar's button is there to press.
    mgr->ResetForSignIn();
    CObjPtr<CVCUser> own = mgr->GetSelfUser();
    ASSERT_TRUE(own);
    CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
    accepted->m_pUser = own;
    mgr->Notify(accepted.Get());
    VelmoUI::ControllerNormal* toolbar = call->GetToolbar();
    ASSERT_TRUE(toolbar && toolbar->GetWnd());
    ASSERT_TRUE(qt.RunUntil([&] { return toolbar->IsItemEnabled(u"WATCH_TOGETHER_BTN"); }, kLimit))
        << "accepted " << call->IsCallAccepted() << " ended " << call->IsEndPosted() << " ribbon " << (call->GetRibbon() != nullptr);
    const RECT button = toolbar->GetRoot()->FindChild(u"WATCH_TOGETHER_BTN")->GetRect();
    skintest::Click(toolbar->GetWnd(), QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetPlayer() != nullptr; }, kLimit));
    CYouTubeDlg* player = call->GetPlayer();
    EXPECT_EQ(call->GetPlayerWnd(), player);
    ASSERT_TRUE(qt.RunUntil([&] { return player->IsPageLoaded(); }, kLimit));
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
    EXPECT_NE(Location(player).find("/start.html?conferenceID=&userID=alice&lang="), std::string::npos)
        << Location(player);

    // Bob, the other client of the call, pauses a movie: his command comes through the relay session.
    own->SetRemoteId(1);
    CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.test/pc");
    bob->SetRemoteId(7);
    bob->m_bClientUp = 1;
    mgr->GetAVSUsers().SetAt(7, bob);
    mgr->OnCustomMessage(CM_WatchTogetherCommand(7, u"pause|abc||12|true", CM_WatchTogetherCommand::kCommand).Serialize(),
                         7);
    EXPECT_EQ(player->GetPageState(), kPlayerMovieLoading);
    ASSERT_TRUE(qt.RunUntil([&] { return player->GetPageState() == kPlayerMovieReady; }, kLimit))
        << Location(player);
    EXPECT_NE(Location(player).find("/player.html?conferenceID=&userID=alice&lang="), std::string::npos)
        << Location(player);
    EXPECT_NE(Location(player).find("&movieId=abc&movieUrl=&firsttime=1&&"), std::string::npos) << Location(player);
    EXPECT_EQ(player->GetMovieId(), u"abc");
}
