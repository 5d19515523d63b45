// Watch together as the user reaches it: the main window of the assembled program opens its call
// window (module 3, the program's own call window row); the press on the toolbar's watch-together
// button makes the player, which loads the service's start page from nginx on loopback; a command
// that the other participant sends through the relay reaches the player through the main window's
// face of the call window and loads the movie page; the picker the toolbar's button opens hands a
// chosen video to the call window and signs in to Facebook through the program's sign-in window for
// its page. The pages need the browser engine, whose application set-up differs from this binary's:
// the test runs in a child process of the binary.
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
#include "vcalldlg/WatchTogetherSelectionDlg.h"
#include "vcalldlg/YoutubeDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <cstdlib>
#include <fstream>

namespace watch_together_wiring_test {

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
        // The search page: a click on its hidden element chooses the video its attributes name.
        std::ofstream(nginx.Dir() + "/www/search.html")
            << "<html><head><script>function choose(id) { var el = document.getElementById('videochosen');"
               " el.setAttribute('movieId', id); el.setAttribute('movieName', 'Movie ' + id); el.click();"
               " return id; }\nfunction state() { return document.readyState; }\n"
               // A click on the sign-in element asks for the Facebook sign-in; the answers are kept.
               "var answers = [];\nfunction signIn() { document.getElementById('fblogin').click(); return 1; }\n"
               "function onFBLoginOk() { answers.push('ok' + JSON.stringify(Array.prototype.slice.call(arguments))); }\n"
               "function onFBLoginFail() { answers.push('fail' + JSON.stringify(Array.prototype.slice.call(arguments))); }\n"
               "function answered() { return answers.join(';'); }</script></head><body>search"
               "<input type='hidden' id='videochosen'><input type='hidden' id='fblogin'></body></html>";
        // The Facebook application's page: once loaded it hands back the user's token.
        std::ofstream(nginx.Dir() + "/www/fbapp.html")
            << "<html><body><input type='hidden' id='Result'><input type='hidden' id='Token'><script>"
               "window.addEventListener('load', function () { document.getElementById('Token').value = 'tok-123';"
               " var r = document.getElementById('Result'); r.value = '1'; r.click(); });</script></body></html>";
        StartMainWindow();
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_WatchTogether.m_bEnabled = 1;
        params->m_WatchTogether.m_sStartLink = Url("start.html");
        params->m_WatchTogether.m_sPlayerLink = Url("player.html");
        params->m_WatchTogether.m_sSearchLink = Url("search.html");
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
    // The program's call window (module 3) of a signed-in call that was accepted, its toolbar's
    // watch-together button there to press; null (with the failure noted) otherwise.
    CVCallDlg* OpenAcceptedCall()
    {
        EXPECT_EQ(dlg.CreateVideoCallDlg(nullptr, nullptr), 0);
        CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
        CVideoCallMgr* mgr = GetVideoCallMgr();
        EXPECT_EQ(mgr, &dlg.CallMgr());
        if (!call || !mgr)
            return nullptr;
        mgr->ResetForSignIn();
        CObjPtr<CVCUser> own = mgr->GetSelfUser();
        if (!own)
            return nullptr;
        CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
        accepted->m_pUser = own;
        mgr->Notify(accepted.Get());
        VelmoUI::ControllerNormal* toolbar = call->GetToolbar();
        const bool ready = toolbar && toolbar->GetWnd() &&
                           qt.RunUntil([&] { return toolbar->IsItemEnabled(u"WATCH_TOGETHER_BTN"); }, kLimit);
        EXPECT_TRUE(ready) << "accepted " << call->IsCallAccepted() << " ended " << call->IsEndPosted() << " ribbon "
                           << (call->GetRibbon() != nullptr);
        return ready ? call : nullptr;
    }
    // Presses the toolbar's watch-together button.
    static void PressWatchTogether(CVCallDlg* call)
    {
        VelmoUI::ControllerNormal* toolbar = call->GetToolbar();
        const RECT button = toolbar->GetRoot()->FindChild(u"WATCH_TOGETHER_BTN")->GetRect();
        skintest::Click(toolbar->GetWnd(), QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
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
    // Signed in, the call is accepted: the toolbar's button is there to press.
    CVCallDlg* call = OpenAcceptedCall();
    ASSERT_TRUE(call);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    CObjPtr<CVCUser> own = mgr->GetSelfUser();
    EXPECT_EQ(call->GetPlayer(), nullptr) << "no player before watch together is shown";
    PressWatchTogether(call);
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

TEST(WatchTogetherWiring, TheToolbarButtonOpensThePickerBesideTheCallWindowAndAChosenVideoAddsTheTile)
{
#if defined(__SANITIZE_THREAD__)
    // The picker's and the player's pages load in Qt WebEngine, whose Chromium is not instrumented for
    // the thread checker.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    apptest::RunBrowserEngineChild(env, "WatchTogetherWiringTest.DISABLED_ThePickerInTheProgramsCallWindow");
}

// The child of the test above (it needs the browser engine's application set-up).
TEST_F(WatchTogetherWiringTest, DISABLED_ThePickerInTheProgramsCallWindow)
{
    ASSERT_TRUE(kSharedContexts);
    CVCallDlg* call = OpenAcceptedCall();
    ASSERT_TRUE(call);
    VelmoUI::ControllerNormal* toolbar = call->GetToolbar();

    // The user presses watch together: the call window asks the main window for the search, which
    // makes the picker through its own row and shows it beside the call window.
    PressWatchTogether(call);
    CWatchTogetherSelectionDlg* picker = nullptr;
    // The test's main-window host notes what goes to the main window; the program's host posts it to
    // the main window's queue, and so it goes there here.
    size_t delivered = 0;
    const auto deliverPosts = [&] {
        for (; delivered < host.posted.size(); ++delivered)
            dlg.PostMessage(host.posted[delivered].message, host.posted[delivered].wParam, host.posted[delivered].lParam);
    };
    ASSERT_TRUE(qt.RunUntil(
        [&] {
            deliverPosts();
            CModuleWatchTogetherSearch* search = dlg.Modules().watchTogetherSearch.get();
            picker = search ? dynamic_cast<CWatchTogetherSelectionDlg*>(search->Window()) : nullptr;
            return picker && picker->isVisible();
        },
        kLimit))
        << "search " << (dlg.Modules().watchTogetherSearch != nullptr) << " picker " << (picker != nullptr)
        << " player " << (call->GetPlayer() != nullptr);
    EXPECT_EQ(picker->GetParentWindow(), call);
    // Beside the call window, on its right while the work area has the room, else on its left, else at
    // the work area's right edge.
    const RECT beside = call->GetWindowRect();
    const RECT placed = picker->GetWindowRect();
    const QRect work = picker->screen()->availableGeometry();
    const int workRight = work.x() + work.width(), width = placed.right - placed.left;
    const int expectedX = beside.right + width <= workRight ? beside.right
                          : beside.left - width >= work.x() ? beside.left - width
                                                            : workRight - width;
    EXPECT_EQ(placed.left, expectedX) << "call " << beside.left << "-" << beside.right << " work right " << workRight;
    EXPECT_EQ(picker->size(), QSize(CWatchTogetherSelectionDlg::kWidth, CWatchTogetherSelectionDlg::kHeight));
    CYouTubeDlg* player = call->GetPlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(picker->GetPage());
    ASSERT_TRUE(qt.RunUntil(
        [&] { return N(picker->GetPage()->GetLocationURL()).find("/search.html?") != std::string::npos; }, kLimit))
        << nginx.AccessLog();
    EXPECT_NE(nginx.AccessLog().find("/search.html?displaywarning="), std::string::npos) << nginx.AccessLog();

    // A video chosen in the page reaches the call window (1090 by way of the main window): the player
    // loads it and the call's view gets the "watchtogether" tile.
    // Once the page has loaded (its click watcher is there by then).
    std::u16string state;
    bool asking = false;
    ASSERT_TRUE(qt.RunUntil(
        [&] {
            if (!asking && state != u"complete") {
                asking = true;
                picker->GetPage()->ExecuteJSFunction(u"state", nullptr, 0, [&](bool, const std::u16string& v) {
                    state = v;
                    asking = false;
                });
            }
            return !asking && state == u"complete";
        },
        kLimit));
    bool ran = false;
    const CJsArg id = std::u16string(u"abc");
    ASSERT_EQ(picker->GetPage()->ExecuteJSFunction(u"choose", &id, 1, [&](bool, const std::u16string&) { ran = true; }),
              S_OK);
    ASSERT_TRUE(qt.RunUntil([&] { return ran && player->GetMovieId() == u"abc"; }, kLimit))
        << "ran " << ran << " movie " << N(player->GetMovieId());
    ASSERT_TRUE(qt.RunUntil([&] { return player->GetPageState() == kPlayerMovieReady; }, kLimit)) << Location(player);
    EXPECT_NE(Location(player).find("&movieId=abc&"), std::string::npos) << Location(player);
    ASSERT_TRUE(qt.RunUntil([&] { return call->HasPlayerTile(); }, kLimit));

    // The page asks for the Facebook sign-in: the program's sign-in window runs over the picker, its
    // page (the application's page the service named) hands back the token, and the picker gives the
    // page the token. The main window's Facebook session is up, so it is not asked to connect.
    FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
    fb.m_sAppId = u"4321";
    fb.m_sAppLink = Url("fbapp.html");
    fb.m_sAccessToken.clear();
    host.facebookChatConnected = true;
    const auto runOnPage = [&](const char16_t* function) {
        std::u16string value;
        bool done = false;
        picker->GetPage()->ExecuteJSFunction(function, nullptr, 0, [&](bool, const std::u16string& v) {
            value = v;
            done = true;
        });
        EXPECT_TRUE(qt.RunUntil([&] { return done; }, kLimit)) << N(function);
        return N(value);
    };
    EXPECT_EQ(runOnPage(u"signIn"), "1");
    std::string answers;
    ASSERT_TRUE(qt.RunUntil(
        [&] {
            answers = runOnPage(u"answered");
            return !answers.empty();
        },
        kLimit))
        << nginx.AccessLog();
    EXPECT_EQ(answers, R"(ok["tok-123"])");
    EXPECT_EQ(N(fb.m_sAccessToken), "tok-123");
    EXPECT_NE(nginx.AccessLog().find("/fbapp.html"), std::string::npos) << nginx.AccessLog();

    // Closing the picker ends the search in the call window.
    picker->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(qt.RunUntil(
        [&] {
            deliverPosts();
            return !toolbar->IsWatchTogetherChecked() && !dlg.Modules().watchTogetherSearch;
        },
        kLimit));
}

} // namespace watch_together_wiring_test
