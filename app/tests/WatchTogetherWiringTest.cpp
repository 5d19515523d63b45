// Watch together as the user reaches it: the main window of the assembled program opens its call
// window (module 3, the program's own call window row); the press on the toolbar's watch-together
// button makes the player, which loads the service's start page from nginx on loopback; a command
// that the other participant sends through the relay reaches the player through the main window's
// face of the call window and loads the movie page; the picker the toolbar's button opens hands a
// chosen video to the call window and signs in to Facebook through the program's sign-in window for
// its page. Commands relayed by the other participant are checked before they fetch a thumbnail,
// and the social-network token goes only to the player page's own host. The pages need the browser
// engine, whose application set-up differs from this binary's: the test runs in a child process of
// the binary.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GlobalParams.h"
#include "runtime/ThreadCtx.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"
#include "testing/FnTask.h"
#include "testing/RunTool.h"
#include "vcall/CallEvents.h"
#include "vcall/CustomMessages.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/WatchTogetherSelectionDlg.h"
#include "vcalldlg/YoutubeDlg.h"
#include "vcalldlg/web/tests/PlayerPageScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace watch_together_wiring_test {

namespace {

constexpr char kChildMark[] = "VELMO_WT_WIRING_CHILD";
constexpr DWORD kLimit = 30000;

// The child shows web pages: the engine shares its contexts, which must be asked for before the
// application is made.
const bool kSharedContexts =
    std::getenv(kChildMark) ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true) : false;

std::string N(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class WatchTogetherWiringTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    WatchTogetherWiringTest() : MainWindowTest("vwtwire", u"alice@velmo.test") {}
    void SetUp() override
    {
        // The call window's keep-awake finds no bus.
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        // Every video's thumbnail is the one picture.
        nginx.serverExtra = "default_type text/html; location /vi/ { try_files /thumb.jpg =404; }";
        ASSERT_TRUE(nginx.Start());
        ASSERT_TRUE(QImage(32, 24, QImage::Format_RGB32).save(QString::fromStdString(nginx.Dir() + "/www/thumb.jpg"), "JPG"));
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
        CYouTubeThumbnails::SetThumbnailHostForTesting(CYouTubeThumbnails::kThumbnailHost);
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
    // Bob, the other client of the call, as the relay session knows him.
    static CObjPtr<CVCUser> ConnectBob(CVideoCallMgr* mgr)
    {
        mgr->GetSelfUser()->SetRemoteId(1);
        CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.test/pc");
        bob->SetRemoteId(7);
        bob->m_bClientUp = 1;
        mgr->GetAVSUsers().SetAt(7, bob);
        return bob;
    }
    // A watch-together command from Bob, through the relay session.
    static void Relay(CVideoCallMgr* mgr, const std::u16string& command)
    {
        mgr->OnCustomMessage(CM_WatchTogetherCommand(7, command, CM_WatchTogetherCommand::kCommand).Serialize(), 7);
    }
    // The thumbnail requests that reached nginx, one "<id> <status>" each.
    std::vector<std::string> ThumbnailRequests() const
    {
        std::vector<std::string> out;
        std::istringstream log(nginx.AccessLog());
        for (std::string line; std::getline(log, line);)
            if (const size_t at = line.find(" /vi/"); at != std::string::npos)
                out.push_back(line.substr(at + 5, line.find('/', at + 5) - at - 5) + line.substr(line.rfind(' ')));
        return out;
    }
    // Asks a page function until its answer (as text) satisfies `done`, asking again after each
    // answer; the answer last seen.
    std::string AskUntil(CEventBrowser* page, const char16_t* function,
                         const std::function<bool(const std::string&)>& done)
    {
        struct Asked {
            std::string last;
            bool asking = false, answered = false;
        };
        // Shared with a question still out when the wait gives up.
        auto asked = std::make_shared<Asked>();
        const bool ok = qt.RunUntil(
            [&] {
                if (!asked->asking && asked->answered && done(asked->last))
                    return true;
                if (!asked->asking) {
                    asked->asking = true;
                    page->ExecuteJSFunction(function, nullptr, 0, [asked](bool, const std::u16string& v) {
                        asked->last = N(v);
                        asked->asking = false;
                        asked->answered = true;
                    });
                }
                return false;
            },
            kLimit);
        EXPECT_TRUE(ok) << N(function) << ": " << asked->last;
        return asked->last;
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
    CObjPtr<CVCUser> bob = ConnectBob(mgr);
    Relay(mgr, u"pause|abc||12|true");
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

TEST(WatchTogetherWiring, RelayedCommandsAreCheckedBeforeTheyFetchAndTheTokenStaysWithThePlayerHost)
{
#if defined(__SANITIZE_THREAD__)
    // The player's pages load in Qt WebEngine, whose Chromium is not instrumented for the thread
    // checker.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    // The player page comes over TLS from nginx, whose certificate only the tests' own authority signs.
    apptest::RunBrowserEngineChild(env, "WatchTogetherWiringTest.DISABLED_RelayedCommandsInTheProgramsCallWindow",
                                   "--ignore-certificate-errors");
}

// The child of the test above. The player page is served over TLS on 127.0.0.1 and, as another
// host, on 127.0.0.2; the start page and the thumbnails come from the plain nginx.
TEST_F(WatchTogetherWiringTest, DISABLED_RelayedCommandsInTheProgramsCallWindow)
{
    ASSERT_TRUE(kSharedContexts);
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    http_peers::Nginx secure;
    secure.serverExtra = "default_type text/html;";
    secure.secondAddress = "127.0.0.2";
    ASSERT_TRUE(secure.Start(&pki));
    // The player page records the player functions called with their arguments; go() leaves it.
    std::ofstream(secure.Dir() + "/www/player.html")
        << "<html><head>" << player_test::kPageScript
        << "<script>function state() { return document.readyState; }\n"
           "function go(url) { location.assign(url); return url; }</script></head><body>player</body></html>";
    const std::string securePort = std::to_string(secure.port);
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_WatchTogether.m_sPlayerLink = W("https://127.0.0.1:" + securePort + "/player.html");
    params->m_Facebook.m_sAccessToken = u"fb-secret";
    CYouTubeThumbnails::SetThumbnailHostForTesting("127.0.0.1:" + std::to_string(nginx.port));

    CVCallDlg* call = OpenAcceptedCall();
    ASSERT_TRUE(call);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    PressWatchTogether(call);
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetPlayer() != nullptr; }, kLimit));
    CYouTubeDlg* player = call->GetPlayer();
    ASSERT_TRUE(qt.RunUntil([&] { return player->IsPageLoaded(); }, kLimit));
    CObjPtr<CVCUser> bob = ConnectBob(mgr);

    // Commands that fail their checks fetch nothing; the well-formed pause after them loads the movie
    // page and fetches its video's thumbnail, the first request to reach the thumbnail host.
    for (const char16_t* bad : {u"pause|bad1||1e308|true", u"play|bad2||-2|true", u"pause|bad3|||true",
                                u"|bad4||1|true", u"pause|bad5||nan|true", u"end|bad6||0x10|false"})
        Relay(mgr, bad);
    EXPECT_EQ(player->GetPageState(), kPlayerStartPage);
    Relay(mgr, u"pause|abc||12|true");
    ASSERT_TRUE(qt.RunUntil([&] { return player->GetPageState() == kPlayerMovieReady; }, kLimit)) << Location(player);
    ASSERT_TRUE(qt.RunUntil([&] { return !ThumbnailRequests().empty(); }, kLimit));
    EXPECT_EQ(ThumbnailRequests(), (std::vector<std::string>{"abc 200"}));

    // The player page of the sign-in reply's host gets the token, in its address and in its calls.
    EXPECT_NE(Location(player).find("&accessToken=fb-secret&"), std::string::npos) << Location(player);
    CEventBrowser* page = player->GetPage();
    const auto paused = [](const std::string& calls) { return calls.find("pause[") != std::string::npos; };
    const std::string there = AskUntil(page, u"recorded", paused);
    EXPECT_NE(there.find(R"(pause["abc",12,false,"",false,"fb-secret"])"), std::string::npos) << there;

    // 300 more videos: the store keeps 256 pictures, and once it is full nothing new is fetched. The
    // worker runs its tasks in order: a task of the test's own pushed after them runs once they are
    // done.
    for (int i = 0; i < 300; ++i)
        Relay(mgr, W("pause|v" + std::to_string(i) + "||5|false"));
    std::atomic<bool> drained{false};
    ComPtr<SYSUtils::ITaskProcessor::ITask> mark = testsupport::Task([&] { drained = true; });
    player->Thumbnails().GetWorker()->Push(mark.Get());
    ASSERT_TRUE(qt.RunUntil([&] { return drained.load(); }, kLimit));
    const size_t kept = CYouTubeThumbnailMap::kMaxEntries;
    // nginx logs a request once its answer went out: a bounded wait for the last lines.
    qt.RunUntil([&] { return ThumbnailRequests().size() >= kept; }, kLimit);
    EXPECT_EQ(ThumbnailRequests().size(), kept);
    EXPECT_EQ(player->Thumbnails().GetMap()->GetCount(), kept);

    // The page goes on to another https host: the next command's call there carries no token.
    const std::string elsewhere = "https://127.0.0.2:" + securePort + "/player.html?away=1";
    const CJsArg away = W(elsewhere);
    page->ExecuteJSFunction(u"go", &away, 1);
    ASSERT_TRUE(qt.RunUntil([&] { return Location(player) == elsewhere; }, kLimit)) << Location(player);
    AskUntil(page, u"state", [](const std::string& state) { return state == "complete"; });
    EXPECT_EQ(player->GetPageState(), kPlayerMovieReady);
    Relay(mgr, u"pause|abc||20|true");
    const std::string calls = AskUntil(page, u"recorded", paused);
    EXPECT_NE(calls.find(R"(pause["abc",20,false,"",false,""])"), std::string::npos) << calls;
}

} // namespace watch_together_wiring_test
