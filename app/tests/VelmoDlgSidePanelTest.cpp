// The main window's side panel, banner width and watch-together search on the offscreen platform: the
// search window placed beside a recording call window, the chosen video relayed to it, the search
// commands and their replay, the banner's 168 pixels. The side panel needs a desktop of 1024 pixels,
// wider than the offscreen screen of this binary: those tests run in a child process whose offscreen
// desktop is 1023 or 1024 pixels wide, with Qt WebEngine loading fixture pages from a local nginx.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/MainWindowTest.h"
#include "app/tests/RecordingModuleWindows.h"
#include "guidlgs/EventBrowser.h"
#include "guiutils/web/BannerDlg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/web/WebView.h"
#include "services/MetricEvents.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/RenderWnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmo_dlg_side_panel_test {

namespace {

// The child process shows web pages: the engine shares its contexts, which must be asked for before
// the application is made.
const bool kSharedContexts = std::getenv("VELMO_SIDE_PANEL_DESKTOP")
                                 ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true)
                                 : false;

// A window that records the messages it gets from the private range, with their payload text.
class RecordingWnd : public win::ui::Window {
public:
    struct Got {
        UINT message;
        WPARAM wParam;
        std::u16string text;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == CVelmoDlg::WM_WATCH_TOGETHER_VIDEO) {
            const auto video = win::CurrentPayloadAs<CWatchTogetherVideo>();
            got.push_back({message, wParam, video ? video->movieId + u"|" + video->movieName : u"<none>"});
        } else if (message >= WM_USER && message < 0x8000) {
            const auto text = win::CurrentPayloadAs<std::u16string>();
            got.push_back({message, wParam, text ? *text : u"<none>"});
        }
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<Got> got;
};

// The call window as the search reads it: its window, its full-window state, its panel and player
// windows; it records the watch-together commands it is given.
struct RecordingCallWindow : apptest::UpCallWindow<RecordingWnd> {
    bool IsFullWindow() override { return fullWindow; }
    bool HasPanelWindow() override { return panel; }
    bool HasLivePlayerWindow() override { return player; }
    void ApplyWatchTogetherCommand(const std::u16string& command, CVCUser* participant) override
    {
        applied.push_back(command);
        appliedFor = participant;
    }
    bool fullWindow = false, panel = false, player = false;
    std::vector<std::u16string> applied;
    CVCUser* appliedFor = nullptr;
};

// The search window: a top-level window of a fixed size that remembers the parent it was made for.
struct RecordingSearch : CModuleWatchTogetherSearch {
    static constexpr int kWidth = 200, kHeight = 250;
    explicit RecordingSearch(win::ui::Window* p) : parent(p) {}
    ~RecordingSearch() override { delete window.data(); }
    win::ui::Window* Window() override { return window.data(); }
    bool Create() override
    {
        window = new win::ui::Window;
        window->resize(kWidth, kHeight);
        return true;
    }
    win::ui::Window* parent;
    QPointer<win::ui::Window> window;
};

// What the main window asked of the module table: the side panel pages and the search windows.
struct PageRequest {
    std::u16string address;
    bool scriptPage;
    win::ui::Window* parent;
};

class SidePanelTest : public apptest::MainWindowTest {
protected:
    SidePanelTest() : MainWindowTest("vsidepanel", u"alice@velmo.com") {}
    void SetUp() override
    {
        StartMainWindow();
        CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 1;
        ModuleFactories& f = CurrentModuleFactories();
        f.makeWatchTogetherSearch = [this](win::ui::Window* parent) {
            auto search = std::make_unique<RecordingSearch>(parent);
            searches.push_back(search.get());
            return search;
        };
        f.makeSidePanelPage = [this](win::ui::Window*, win::ui::Window* parent, const std::u16string& address,
                                     bool scriptPage) -> std::unique_ptr<win::ui::Window> {
            pages.push_back({address, scriptPage, parent});
            return std::make_unique<win::ui::Window>(parent);
        };
        ASSERT_TRUE(MakeMainWindow());
        auto window = std::make_unique<RecordingCallWindow>();
        call = window.get();
        dlg.Modules().callWindow = std::move(window);
    }
    void TearDown() override
    {
        dlg.Modules().watchTogetherSearch.reset();
        EndMainWindow();
        CGlobalParams::ReleaseInstance();
    }
    static QRect Work() { return QApplication::primaryScreen()->availableGeometry(); }
    static QRect Rect(const QWidget& w) { return QRect(w.pos(), w.size()); }
    QWidget* SearchWindow()
    {
        return dlg.Modules().watchTogetherSearch ? dlg.Modules().watchTogetherSearch->Window() : nullptr;
    }
    std::map<int, std::u16string> Kept() const { return {dlg.PendingCommands().begin(), dlg.PendingCommands().end()}; }

    RecordingCallWindow* call = nullptr;
    std::vector<RecordingSearch*> searches;
    std::vector<PageRequest> pages;
};

} // namespace

// The search window goes right of the call window, else left of it, else against the work area's
// right; it is moved up to end at the work area's bottom; in the call's full-window state it goes to
// (700, 0). A minimised call window is restored first. The window is made for the call window.
TEST_F(SidePanelTest, TheSearchWindowIsPlacedBesideTheCallWindowInsideTheWorkArea)
{
    const QRect work = Work();
    const int w = RecordingSearch::kWidth, h = RecordingSearch::kHeight;
    struct Case {
        const char* name;
        QRect callRect;
        bool fullWindow, minimized;
        QPoint expected;
    } cases[] = {
        {"right of it", QRect(work.left() + 10, work.top() + 20, 300, 200), false, false,
         QPoint(work.left() + 310, work.top() + 20)},
        {"left of it", QRect(work.right() - 300, work.top() + 20, 250, 200), false, false,
         QPoint(work.right() - 300 - w, work.top() + 20)},
        {"no room either side", QRect(work.left() + 50, work.top() + 20, work.width() - 100, 200), false, false,
         QPoint(work.left() + work.width() - w, work.top() + 20)},
        {"moved up to the bottom", QRect(work.left() + 10, work.bottom() - 100, 300, 90), false, true,
         QPoint(work.left() + 310, work.top() + work.height() - h)},
        {"full window", QRect(work.left() + 10, work.top() + 20, 300, 200), true, false, QPoint(700, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call->fullWindow = c.fullWindow;
        call->window.setGeometry(c.callRect);
        call->window.show();
        if (c.minimized)
            call->window.showMinimized();
        ASSERT_TRUE(dlg.ShowWatchTogetherSearch(true));
        ASSERT_NE(SearchWindow(), nullptr);
        EXPECT_EQ(SearchWindow()->pos(), c.expected);
        EXPECT_EQ(SearchWindow()->size(), QSize(w, h));
        EXPECT_TRUE(SearchWindow()->isVisible());
        EXPECT_FALSE(call->window.isMinimized());
        EXPECT_EQ(searches.back()->parent, &call->window);
        EXPECT_FALSE(dlg.ShowWatchTogetherSearch(false));
        EXPECT_EQ(dlg.Modules().watchTogetherSearch, nullptr);
    }
}

// A second request while the search is open brings the call window back and leaves the search where
// it is, unless the call shows full-window or its panel; without the session's watch-together nothing
// opens.
TEST_F(SidePanelTest, AnOpenSearchOnlyRestoresTheCallWindowAndNeedsTheSessionsWatchTogether)
{
    const QRect work = Work();
    call->window.setGeometry(work.left() + 10, work.top() + 20, 300, 200);
    call->window.show();
    ASSERT_TRUE(dlg.ShowWatchTogetherSearch(true));
    SearchWindow()->move(work.left() + 5, work.top() + 5);
    call->window.showMinimized();
    EXPECT_FALSE(dlg.ShowWatchTogetherSearch(true));
    EXPECT_FALSE(call->window.isMinimized());
    EXPECT_EQ(SearchWindow()->pos(), QPoint(work.left() + 5, work.top() + 5));
    EXPECT_EQ(searches.size(), 1u);

    call->panel = true;
    EXPECT_TRUE(dlg.ShowWatchTogetherSearch(true)) << "placed again while the panel is up";
    EXPECT_EQ(SearchWindow()->pos(), QPoint(work.left() + 310, work.top() + 20));
    EXPECT_EQ(searches.size(), 1u) << "the same window";

    // The window went with its parent: a new one is made. The call window's end takes it along.
    delete searches.back()->window.data();
    EXPECT_TRUE(dlg.ShowWatchTogetherSearch(true));
    EXPECT_EQ(searches.size(), 2u);
    QPointer<win::ui::Window> second = searches.back()->window;
    dlg.OnCallWindowClosed();
    EXPECT_EQ(dlg.Modules().watchTogetherSearch, nullptr);
    EXPECT_TRUE(second.isNull());

    CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 0;
    EXPECT_FALSE(dlg.ShowWatchTogetherSearch(true));
    EXPECT_EQ(searches.size(), 2u);
    CGlobalParams::ReleaseInstance();
    EXPECT_FALSE(dlg.ShowWatchTogetherSearch(true));
}

// 0x441 opens (1) or closes (0) the search; 0x10C8 opens it only during a call or while the player
// shows; 0x442's video record reaches the call window as a copy with wParam 1.
TEST_F(SidePanelTest, TheMessagesOpenTheSearchAndRelayTheChosenVideo)
{
    call->window.setGeometry(Work().left() + 10, Work().top() + 20, 300, 200);
    call->window.show();
    dlg.SendMessage(WM_WATCH_TOGETHER_PANEL_USED, 1, 0);
    ASSERT_NE(SearchWindow(), nullptr);
    EXPECT_TRUE(SearchWindow()->isVisible());
    dlg.SendMessage(WM_WATCH_TOGETHER_PANEL_USED, 0, 23);
    EXPECT_EQ(SearchWindow(), nullptr);

    // No call and no player: nothing; the player's view counts as a call, as does the call manager.
    dlg.SendMessage(kMainDlgMsgOpenWatchTogether, 0, 0);
    EXPECT_EQ(SearchWindow(), nullptr);
    call->player = true;
    dlg.SendMessage(kMainDlgMsgOpenWatchTogether, 0, 0);
    EXPECT_NE(SearchWindow(), nullptr);
    dlg.ShowWatchTogetherSearch(false);
    call->player = false;
    dlg.CallMgr().m_bNoCall = 0;
    dlg.SendMessage(kMainDlgMsgOpenWatchTogether, 0, 0);
    EXPECT_NE(SearchWindow(), nullptr);
    dlg.CallMgr().m_bNoCall = 1;

    ASSERT_TRUE(win::PostMessagePayload(dlg.GetSafeHwnd(), CVelmoDlg::WM_WATCH_TOGETHER_VIDEO, 0,
                                        std::make_shared<CWatchTogetherVideo>(
                                            CWatchTogetherVideo{u"video42", u"", u"Video 42", u"0"})));
    // Without a record nothing goes on.
    dlg.PostMessage(CVelmoDlg::WM_WATCH_TOGETHER_VIDEO, 0, 0);
    ASSERT_TRUE(qt.RunUntil([&] { return !call->window.got.empty(); }, testsupport::kWaitLimitMs));
    QApplication::processEvents();
    ASSERT_EQ(call->window.got.size(), 1u);
    EXPECT_EQ(call->window.got[0].message, CVelmoDlg::WM_WATCH_TOGETHER_VIDEO);
    EXPECT_EQ(call->window.got[0].wParam, WPARAM(1));
    EXPECT_EQ(call->window.got[0].text, u"video42|Video 42");
}

// The panel metric carries its source in "GUI" and the call's conference id.
TEST(WatchTogetherPanelMetric, CarriesTheSourceAndTheConferenceId)
{
    const std::string text = CVelmoDlg::MakeWTPanelMetric(24, u"conf-7")->Serialize("");
    EXPECT_NE(text.find(R"("ConfID": "conf-7","GUI": "24")"), std::string::npos) << text;
    EXPECT_NE(text.find("Win PC"), std::string::npos) << text;
}

// Only a search that was shown records the panel metric, and only with a source: 0x441's toolbar
// source 23 and the contact list's 24, each with the call's conference id; the analytics service is a
// recorder on this machine.
TEST_F(SidePanelTest, OnlyAShownSearchWithASourceRecordsThePanelMetric)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder recorder;
    ASSERT_TRUE(recorder.StartReporting());
    call->window.setGeometry(Work().left() + 10, Work().top() + 20, 300, 200);
    call->window.show();
    dlg.CallMgr().m_ConfId = u"conf-9";
    dlg.SendMessage(WM_WATCH_TOGETHER_PANEL_USED, 1, 0);
    EXPECT_NE(SearchWindow(), nullptr) << "shown without a metric";
    dlg.SendMessage(WM_WATCH_TOGETHER_PANEL_USED, 1, 23);
    EXPECT_NE(SearchWindow(), nullptr) << "open already: not shown again";
    dlg.SendMessage(WM_WATCH_TOGETHER_PANEL_USED, 0, 23);
    dlg.SendMessage(WM_WATCH_TOGETHER_PANEL_USED, 1, 23);
    dlg.ShowWatchTogetherSearch(false);
    dlg.CallMgr().m_bNoCall = 0;
    dlg.SendMessage(kMainDlgMsgOpenWatchTogether, 0, 0);
    dlg.CallMgr().m_bNoCall = 1;
    recorder.StopReporting();
    const std::string path = "/VelmoAnalyticsWeb/ActivityMetrics/CreateEventJson/1024";
    EXPECT_EQ(testsupport::ReadTextFile(recorder.posts),
              "[\"127.0.0.1\", \"" + path + "\", \"\", {\"ConfID\": \"conf-9\", \"GUI\": \"23\"}]\n"
              "[\"127.0.0.1\", \"" + path + "\", \"\", {\"ConfID\": \"conf-9\", \"GUI\": \"24\"}]\n");
}

// STARTWATCHTOGETHERSEARCH waits for the sign-in under key 76 and its replay opens the search during a
// call; WATCHTOGETHERBANNER is never kept and reaches the call window only during a call.
TEST_F(SidePanelTest, TheSearchCommandsWaitForTheSignInAndNeedACall)
{
    call->window.setGeometry(Work().left() + 10, Work().top() + 20, 300, 200);
    dlg.m_bSignedIn = FALSE;
    dlg.OnCommandStartWatchTogetherSearch();
    dlg.OnCommandWatchTogetherBanner(u"play 10");
    EXPECT_EQ(Kept(), (std::map<int, std::u16string>{{76, u"1"}}));
    EXPECT_EQ(SearchWindow(), nullptr);
    EXPECT_TRUE(call->applied.empty());

    dlg.m_bSignedIn = TRUE;
    call->player = true;
    dlg.OnRunPendingCommands(0, 0);
    EXPECT_TRUE(Kept().empty());
    EXPECT_NE(SearchWindow(), nullptr);
    dlg.ShowWatchTogetherSearch(false);

    dlg.OnCommandStartWatchTogetherSearch();
    EXPECT_NE(SearchWindow(), nullptr);
    dlg.OnCommandWatchTogetherBanner(u"play 10");
    EXPECT_EQ(call->applied, std::vector<std::u16string>{u"play 10"});
    EXPECT_EQ(call->appliedFor, dlg.CallMgr().GetSelfUser().Get());
    EXPECT_TRUE(Kept().empty());

    dlg.ShowWatchTogetherSearch(false);
    call->player = false;
    dlg.OnCommandStartWatchTogetherSearch();
    dlg.OnCommandWatchTogetherBanner(u"pause");
    EXPECT_EQ(SearchWindow(), nullptr);
    EXPECT_EQ(call->applied.size(), 1u);
}

// After a sign-out the banner widens the window once by 168 pixels, inside the work area; its closing
// gives the width back, keeping the left edge.
TEST_F(SidePanelTest, TheBannerWidensTheWindowOnceAndItsClosingGivesTheWidthBack)
{
    const QRect work = Work();
    dlg.m_bSignedIn = TRUE;
    dlg.setGeometry(work.left() + 20, work.top(), 400, work.height());
    dlg.show();
    ASSERT_TRUE(dlg.m_bBannerWidthPending);
    dlg.WidenForBanner();
    EXPECT_EQ(Rect(dlg), QRect(work.left() + 20, work.top(), 568, work.height()));
    EXPECT_TRUE(dlg.ContactPane()->m_bBannerShown);
    dlg.WidenForBanner();
    EXPECT_EQ(dlg.width(), 568) << "once until the next sign-out";

    dlg.ContactPane()->UnInitWB();
    EXPECT_EQ(Rect(dlg), QRect(work.left() + 20, work.top(), 400, work.height()));
    dlg.ContactPane()->UnInitWB();
    EXPECT_EQ(dlg.width(), 400) << "a closed banner gives nothing back";

    // Near the right edge the window moves left to stay inside.
    dlg.m_bBannerWidthPending = TRUE;
    dlg.setGeometry(work.right() - 450, work.top(), 400, work.height());
    dlg.WidenForBanner();
    EXPECT_EQ(Rect(dlg), QRect(work.left() + work.width() - 568, work.top(), 568, work.height()));
}

// ---- The side panel on desktops of 1023 and 1024 pixels, in a child process

namespace {

int ChildDesktopWidth()
{
    const char* width = std::getenv("VELMO_SIDE_PANEL_DESKTOP");
    return width ? std::atoi(width) : 0;
}

void RunDesktopChild(int width)
{
#if defined(__SANITIZE_THREAD__)
    // The child loads real pages in Qt WebEngine, whose Chromium and its libraries (libevent, libudev)
    // are not instrumented and are reported by the thread checker; the panel's own steps run under it
    // in the tests above.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    apptest::UserFolders folders{"vsidepanel-child"};
    const std::string config = (folders.root / "screens.json").string();
    std::ofstream(config) << R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": )" << width
                          << R"(, "height": 768}]})";
    testsupport::EnvGuard env;
    env.Set("VELMO_TEST_QPA", "offscreen:configfile=" + config);
    env.Set("VELMO_SIDE_PANEL_DESKTOP", std::to_string(width));
    apptest::RunBrowserEngineChild(env, "SidePanelTest.DISABLED_OnTheChildsDesktop");
}

} // namespace

TEST(SidePanelDesktop, A1023PixelDesktopOpensNoSidePanel) { RunDesktopChild(1023); }
TEST(SidePanelDesktop, A1024PixelDesktopOpensItBesideTheContactList) { RunDesktopChild(1024); }

TEST_F(SidePanelTest, DISABLED_OnTheChildsDesktop)
{
    const int desktop = ChildDesktopWidth();
    ASSERT_EQ(QApplication::primaryScreen()->geometry().width(), desktop);
    dlg.m_bSignedIn = TRUE;
    dlg.LayoutPanes();
    dlg.show();
    const auto place = [&](int x, int width) {
        dlg.setGeometry(x, 30, width, 720);
        QApplication::processEvents();
        ASSERT_EQ(Rect(dlg), QRect(x, 30, width, 720));
    };
    if (desktop < CVelmoDlg::kSidePanelMinDesktop) {
        place(600, 350);
        dlg.OnCommandSideCarOpen(u"http://127.0.0.1/side.html", true);
        EXPECT_FALSE(dlg.ContactPane()->m_bSidePanelOpen);
        EXPECT_TRUE(pages.empty());
        EXPECT_EQ(Rect(dlg), QRect(600, 30, 350, 720));
        dlg.OnCommandSideCarClose();
        EXPECT_EQ(Rect(dlg), QRect(600, 30, 350, 720));
        return;
    }

    // Narrower than 839 plus the two borders: widened to the left, or centred when the left edge
    // would leave the desktop; a wide enough window keeps its size. Closing gives back what the
    // opening added; closing again changes nothing.
    struct Case {
        const char* name;
        int x, width;
        QRect open;
    } cases[] = {
        {"widened to the left", 600, 350, QRect(91, 30, 859, 720)},
        {"centred", 300, 350, QRect((1024 - 350 - 509) / 2, 30, 859, 720)},
        {"wide enough", 60, 900, QRect(60, 30, 900, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.x, c.width);
        pages.clear();
        dlg.OnCommandSideCarOpen(u"http://127.0.0.1/side.html", false);
        EXPECT_TRUE(dlg.ContactPane()->m_bSidePanelOpen);
        EXPECT_EQ(Rect(dlg), c.open);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].address, u"http://127.0.0.1/side.html");
        EXPECT_FALSE(pages[0].scriptPage);
        EXPECT_EQ(pages[0].parent, dlg.ContactPane());
        EXPECT_EQ(dlg.GetBannerUrl(50).find(u"side.html") != std::u16string::npos, true);
        QApplication::processEvents();
        QWidget* page = dlg.ContactPane()->SidePanelPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->geometry(), QRect(dlg.ContactPane()->width() - 509, 0, 509, dlg.ContactPane()->height()));
        // A second page takes the open panel's place; the window stays as it is.
        dlg.OnCommandSideCarOpen(u"http://127.0.0.1/other.html", true);
        EXPECT_EQ(Rect(dlg), c.open);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_TRUE(pages[1].scriptPage);
        page = dlg.ContactPane()->SidePanelPage();
        ASSERT_NE(page, nullptr);

        dlg.OnCommandSideCarClose();
        const QRect closed(c.open.right() + 1 - c.width, 30, c.width, 720);
        EXPECT_EQ(Rect(dlg), closed);
        EXPECT_FALSE(dlg.ContactPane()->m_bSidePanelOpen);
        EXPECT_EQ(page->size(), QSize(0, 0));
        dlg.OnCommandSideCarClose();
        EXPECT_EQ(Rect(dlg), closed);
    }

    // The program's pages on a fixture of a local nginx: the page with the script bridge and the
    // plain browser each load the address beside the contact list.
    http_peers::Nginx nginx;
    nginx.serverExtra = "default_type text/html;";
    ASSERT_TRUE(nginx.Start());
    std::ofstream(nginx.Dir() + "/www/side.html") << "<html><body>side panel</body></html>";
    const std::u16string address =
        u"http://127.0.0.1:" + std::u16string(QString::number(nginx.port).toStdU16String()) + u"/side.html";
    CurrentModuleFactories().makeSidePanelPage = saved.makeSidePanelPage;
    place(600, 350);
    dlg.OnCommandSideCarOpen(address, true);
    auto* script = dynamic_cast<CEventBrowser*>(dlg.ContactPane()->SidePanelPage());
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetPageKind(), PAGE_KIND_SIDE_CAR);
    ASSERT_TRUE(qt.RunUntil([&] { return script->GetLocationURL() == address; }, testsupport::kWaitLimitMs));
    EXPECT_FALSE(script->IsFailed());
    dlg.OnCommandSideCarClose();

    dlg.OnCommandSideCarOpen(address, false);
    auto* plain = dynamic_cast<CWebBrowser2*>(dlg.ContactPane()->SidePanelPage());
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(dlg.ContactPane()->m_bSidePanelOpen);
    ASSERT_TRUE(qt.RunUntil([&] { return plain->View()->Url() == address; }, testsupport::kWaitLimitMs));
    dlg.OnCommandSideCarClose();
}

} // namespace velmo_dlg_side_panel_test
