#include "model/GlobalParams.h"
#include "platform/ui/FrameSlot.h"
#include "runtime/SysUtils.h"
#include "vcall/CallHosts.h"
#include "vcall/ui/ControllerFullScreen.h"
#include "vcall/ui/PushToTalk.h"
#include "vcall/ui/tests/RectSupport.h"
#include "vcall/ui/tests/RenderWndSupport.h"

#include <QApplication>
#include <QKeyEvent>

#include <functional>

#include <gtest/gtest.h>

using namespace VelmoUI;
using namespace rwtest;
using Calls = std::vector<std::string>;

static RECT Geometry(const QWidget* w)
{
    const QRect g = w->geometry();
    return RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

// A banner pane that only notes where it is put.
struct NotedBanner : IBanner {
    bool Create(win::ui::Window*, const RECT& r) override
    {
        rect = r;
        return true;
    }
    void Destroy() override {}
    void Move(const RECT& r) override { rect = r; }
    void SetBanner(int k) override { kind = k; }
    void Show() override {}
    void Hide() override {}
    RECT rect{};
    int kind = -1;
};

class RenderWindow : public ::testing::Test, protected uitest::CallManagers {
protected:
    void SetUp() override
    {
        owner.show();
        host.callWindow = owner.GetSafeHwnd();
        host.mainWindow = mainWnd.GetSafeHwnd();
        watchEnabled = CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled;
    }
    void TearDown() override
    {
        windows.clear();
        CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = watchEnabled;
        SetBannerMaker(nullptr);
        devices->RemoveAll();
    }
    TestRenderWnd& Embedded()
    {
        auto w = std::make_unique<TestRenderWnd>();
        w->mgr = &mgr;
        EXPECT_TRUE(w->Create(&owner, RECT{0, 0, 320, 240}));
        w->show();
        QCoreApplication::processEvents();
        windows.push_back(std::move(w));
        return *windows.back();
    }
    TestRenderWnd& FullScreen(bool banner = false, bool watchTogether = false, int width = 1000, int height = 700)
    {
        CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = watchTogether ? 1 : 0;
        auto w = std::make_unique<TestRenderWnd>(banner, alerts, recording, devices, watch);
        w->mgr = &mgr;
        EXPECT_TRUE(w->Create(nullptr, RECT{0, 0, width, height}));
        w->show();
        QCoreApplication::processEvents();
        windows.push_back(std::move(w));
        return *windows.back();
    }
    std::vector<uitest::OwnerWnd::Msg> Posted()
    {
        QCoreApplication::processEvents();
        return std::exchange(owner.got, {});
    }
    static void Key(QWidget& w, Qt::Key key, Qt::KeyboardModifiers mods = {}, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(&w, &e);
    }

    skintest::GuiLoopScope loop;
    uitest::OwnerWnd mainWnd;
    ScriptedRenderMgr mgr;
    TestCallHost host;
    HostScope scope{&host};
    std::vector<std::unique_ptr<TestRenderWnd>> windows;
    int32_t watchEnabled = 0;
};

TEST_F(RenderWindow, EmbeddedWindowRelaysToolbarAndEngineMessagesToTheCallWindowAndNothingWithoutIt)
{
    TestRenderWnd& wnd = Embedded();
    Posted();
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        UINT relayed;
        WPARAM relayedW;
        LPARAM relayedL;
    };
    const Case cases[] = {
        {WM_CALLUI_ITEM_EVENT, 7, 9, WM_CALLUI_ITEM_EVENT, 7, 9},
        {WM_CALLUI_CAMERA_SETTINGS, 5, 5, WM_CALLUI_CAMERA_SETTINGS, 0, 0},
        {WM_CALLUI_MIC_AUTO_ADJUST, 5, 5, WM_CALLUI_MIC_AUTO_ADJUST, 0, 0},
        {WM_CALLUI_PUSH_TO_TALK, 1, 0, WM_CALLUI_PUSH_TO_TALK, 1, 0},
        {WM_CALLUI_PUSH_TO_TALK, 1, 1, WM_CALLUI_PUSH_TO_TALK, 1, 1},
        {WM_CALLUI_PUSH_TO_TALK, 0, 2, WM_CALLUI_PUSH_TO_TALK, 0, 2},
        {RenderEngine::WM_RENDER_LAYOUT_DRAWN, 3, 4, WM_RENDER_USERCHANGED, 3, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, c.lParam), 0);
        const auto got = Posted();
        ASSERT_EQ(got.size(), 1u) << c.message;
        EXPECT_EQ(got[0].message, c.relayed);
        EXPECT_EQ(got[0].wParam, c.relayedW);
        EXPECT_EQ(got[0].lParam, c.relayedL);
    }

    VelmoUI::SetCallDlgHost(nullptr);
    for (const Case& c : cases) {
        if (c.message == RenderEngine::WM_RENDER_LAYOUT_DRAWN)
            EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, c.lParam), 0);
        else
            EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, c.lParam), -1) << c.message;
        EXPECT_TRUE(Posted().empty());
    }
    VelmoUI::SetCallDlgHost(&host);
}

TEST_F(RenderWindow, PushToTalkAndWatchTogetherMessagesReachTheManagerAndTheMainWindow)
{
    TestRenderWnd& wnd = FullScreen();
    Posted();
    wnd.SendMessage(WM_CALLUI_PUSH_TO_TALK, 1, 0);
    EXPECT_TRUE(watch->IsPushToTalkPressed());
    wnd.SendMessage(WM_CALLUI_PUSH_TO_TALK, 1, 1);
    EXPECT_TRUE(watch->IsPushToTalkLocked());
    wnd.SendMessage(WM_CALLUI_PUSH_TO_TALK, 0, 0);
    EXPECT_FALSE(watch->IsPushToTalkPressed());
    EXPECT_TRUE(watch->IsPushToTalkLocked()) << "the lock changes only with lParam 1";
    EXPECT_EQ(Posted().size(), 3u);

    wnd.SendMessage(WM_CALLUI_WATCH_TOGETHER, 1, kWatchFromToolbar);
    EXPECT_TRUE(watch->IsSearchWndShown());
    QCoreApplication::processEvents();
    const auto used = mainWnd.Of(WM_WATCH_TOGETHER_PANEL_USED);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].wParam, 1u);
    EXPECT_EQ(used[0].lParam, 0);

    // The engines' shown participant is the embedded window's business only.
    wnd.SendMessage(RenderEngine::WM_RENDER_LAYOUT_DRAWN, 3, 4);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(RenderWindow, MouseInputReachesTheRenderManagerOncePerPointAndOnlyPairedReleases)
{
    TestRenderWnd& wnd = Embedded();
    mgr.Take();

    // Through the window system: a click and a wheel turn.
    skintest::Click(&wnd, QPoint(30, 40));
    EXPECT_EQ(mgr.Named("OnLButton"), (Calls{"OnLButtonDown 1 30,40", "OnLButtonUp 0 30,40"}));
    EXPECT_EQ(host.ribbonPresses, 1) << "the ribbon hears the press first";
    mgr.Take();

    struct Step {
        UINT message;
        WPARAM wParam;
        int x, y;
        Calls expected;
    };
    const Step steps[] = {
        {WM_MOUSEMOVE, 0, 10, 20, {"OnMouseMove 0 10,20"}},
        {WM_MOUSEMOVE, 0, 10, 20, {}}, // the same point again
        {WM_MOUSEMOVE, 0, 11, 20, {"OnMouseMove 0 11,20"}},
        {WM_LBUTTONUP, 0, 11, 20, {}}, // a drag from outside ends here
        {WM_RBUTTONUP, 0, 11, 20, {}},
        {WM_RBUTTONDOWN, 2, 5, 6, {"OnRButtonDown 2 5,6"}},
        {WM_RBUTTONUP, 0, 5, 6, {"OnRButtonUp 0 5,6"}},
        {WM_RBUTTONUP, 0, 5, 6, {}},
        {WM_LBUTTONDBLCLK, 1, 7, 8, {"OnLButtonDblClk 1 7,8"}},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0, 0, {"ShowNextUser 1"}},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 0), 0, 0, {"ShowNextUser 1"}},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0, 0, {"ShowPrevUser 1"}},
    };
    for (const Step& s : steps) {
        wnd.SendMessage(s.message, s.wParam, MAKELPARAM(static_cast<WORD>(s.x), static_cast<WORD>(s.y)));
        EXPECT_EQ(mgr.Take(), s.expected) << s.message << " at " << s.x << "," << s.y;
    }
    EXPECT_GE(host.ribbonMoves, 2) << "the call window is the parent: it hears every move";
}

TEST_F(RenderWindow, TheEngineCursorShowsAtOnceAndNoneMeansTheArrow)
{
    TestRenderWnd& wnd = Embedded();
    EXPECT_EQ(wnd.GetCursor(), win::ui::LoadSystemCursor(IDC_ARROW_ID));
    wnd.SendMessage(RenderEngine::WM_RENDER_CURSOR, reinterpret_cast<WPARAM>(win::ui::LoadSystemCursor(IDC_HAND_ID)), 0);
    EXPECT_EQ(wnd.cursor().shape(), Qt::PointingHandCursor);
    wnd.SendMessage(RenderEngine::WM_RENDER_CURSOR, 0, 0);
    EXPECT_EQ(wnd.GetCursor(), win::ui::LoadSystemCursor(IDC_ARROW_ID));
    EXPECT_EQ(wnd.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(RenderWindow, TileOperationsReachTheObserversAsMenuEventsForTheirParticipant)
{
    TestRenderWnd& wnd = Embedded();
    MenuEvents events;
    wnd.Attach(&events);
    CObjPtr<CVCUser> a(new CVCUser(u"a")), b(new CVCUser(u"b"));
    struct Step {
        std::function<void()> op;
        std::string expected;
    };
    const Step steps[] = {
        {[&] { wnd.SetTileMinimized(a, true); }, "11 a"}, {[&] { wnd.SetTileMinimized(a, false); }, "12 a"},
        {[&] { wnd.SetVideoPaused(b, true); }, "8 b"},    {[&] { wnd.SetVideoPaused(b, false); }, "9 b"},
        {[&] { wnd.ZoomTile(a); }, "13 a"},               {[&] { wnd.DropParticipant(b); }, "7 b"},
        {[&] { wnd.ShowDialer(); }, "18 b"}, // the participant recorded last
    };
    for (const Step& s : steps) {
        s.op();
        EXPECT_TRUE(events.got.empty()) << "the work happens outside the caller's stack";
        QCoreApplication::processEvents();
        EXPECT_EQ(events.got, (Calls{s.expected}));
        events.got.clear();
    }
    wnd.Detach(&events);
}

TEST_F(RenderWindow, PaintsBlackUntilAFrameIsPresentedAndAsksTheEngineToDrawAgain)
{
    TestRenderWnd& wnd = Embedded();
    QImage shot = wnd.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(160, 120)), QColor(Qt::black));
    EXPECT_FALSE(mgr.Named("Redraw").empty()) << "a paint asks the engine for a frame";

    QImage frame(320, 240, QImage::Format_RGB32);
    frame.fill(QColor(20, 200, 60));
    win::ui::PresentFrame(wnd.GetSafeHwnd(), frame);
    QCoreApplication::processEvents();
    shot = wnd.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(160, 120)), QColor(20, 200, 60));
}

// An engine that presents a picture of one colour into its window once the render manager has
// attached it (on the render thread), and at every frame it draws.
class PresentingEngine : public render_test::RecordingVCEngine {
public:
    bool Init(HWND window, CObjPtr<RenderEngine::CVideoCallState> state, bool flag) override
    {
        const bool ok = RecordingVCEngine::Init(window, state, flag);
        Present();
        return ok;
    }
    void Present() override
    {
        SIZE size{64, 64};
        win::ui::GetRenderClientSize(GetWindow(), size);
        QImage picture(size.cx, size.cy, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 90));
        win::ui::PresentFrame(GetWindow(), picture);
    }
};

TEST_F(RenderWindow, ShowsTheFrameAnEngineOfTheRealRenderManagerPresented)
{
    SysUtilsInitialize();
    {
        CRenderWnd wnd;
        ASSERT_TRUE(wnd.Create(&owner, RECT{0, 0, 160, 120}));
        wnd.show();
        QCoreApplication::processEvents();
        ComPtr<IRenderMgr> real = wnd.RenderMgr();
        ASSERT_TRUE(real);
        ComPtr<PresentingEngine> engine(new PresentingEngine);
        engine->CreateLayers();
        ASSERT_TRUE(real->SetRender(engine.Get(), wnd.GetSafeHwnd(), false));
        wnd.Invalidate(); // a paint asks the engine to draw
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QColor(wnd.grab().toImage().pixel(20, 20)) == QColor(200, 40, 90); }, 20000));
        const HWND hwnd = wnd.GetSafeHwnd();
        wnd.DestroyWindow();
        EXPECT_FALSE(real->GetRender(hwnd)) << "the window lets its engine go";
    }
    render_test::ReleaseTestThreadContext();
}

TEST_F(RenderWindow, FullScreenWindowMakesItsBarBelowTheAreaAndPlacesStripAndBanner)
{
    std::shared_ptr<NotedBanner> banner;
    SetBannerMaker([&] { return banner = std::make_shared<NotedBanner>(); });

    struct Case {
        bool banner, watchTogether;
        int stripBottom; // 0: no strip
    };
    for (const Case& c : {Case{true, true, 700 - 146}, Case{false, true, 700}, Case{true, false, 0}}) {
        banner.reset();
        TestRenderWnd& wnd = FullScreen(c.banner, c.watchTogether);
        ASSERT_TRUE(wnd.GetToolbar());
        EXPECT_GE(Geometry(wnd.GetToolbar()->GetWnd()).top, 700) << "below the visible area";
        EXPECT_FALSE(wnd.GetToolbar()->IsShown());
        EXPECT_EQ(CRenderWnd::KeyHookWindow(), wnd.GetSafeHwnd());
        if (c.banner) {
            ASSERT_TRUE(banner);
            EXPECT_EQ(banner->rect, (RECT{134, 554, 866, 648}));
            wnd.SetBannerKind(3);
            EXPECT_EQ(banner->kind, 3);
        } else {
            EXPECT_FALSE(banner);
        }
        if (c.stripBottom) {
            ASSERT_TRUE(wnd.GetPushToTalk());
            EXPECT_EQ(Geometry(wnd.GetPushToTalk()->GetWnd()), (RECT{0, c.stripBottom - 40, 855, c.stripBottom}));
            EXPECT_FALSE(wnd.GetPushToTalk()->IsShown());
        } else {
            EXPECT_FALSE(wnd.GetPushToTalk());
            // The strip's events change nothing without the strip.
            watch->SetActive(true);
            watch->SetButtonEnabled(true, true);
            watch->ShowFacebookPost(true, u"post");
            EXPECT_FALSE(wnd.GetPushToTalk());
        }
        windows.clear();
        EXPECT_EQ(CRenderWnd::KeyHookWindow(), nullptr) << "the hook goes with its window";
    }

    // A new size moves the banner with the bottom edge.
    TestRenderWnd& wnd = FullScreen(true, false);
    wnd.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(banner->rect, (RECT{34, 454, 766, 548}));
    EXPECT_FALSE(mgr.Named("OnSize 0 800x600").empty());
}

TEST_F(RenderWindow, KeyHookTakesFirstPressesOfItsKeysWithoutModifiers)
{
    TestRenderWnd& wnd = FullScreen();
    const std::string self = Hwnd(wnd.GetSafeHwnd());
    mgr.Take();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool repeat;
        Calls expected;
    };
    const Case cases[] = {
        {Qt::Key_Escape, {}, false, {"SetFullScreenMode " + self + " - 100"}},
        {Qt::Key_F11, {}, false, {"SetFullScreenMode " + self + " - 100"}},
        {Qt::Key_F11, Qt::ControlModifier, false, {}},
        {Qt::Key_Escape, Qt::ControlModifier, false, {}},
        {Qt::Key_Escape, Qt::ShiftModifier, false, {}},
        {Qt::Key_Left, {}, false, {"ShowPrevUser 0"}},
        {Qt::Key_Up, {}, false, {"ShowPrevUser 1"}},
        {Qt::Key_Right, {}, false, {"ShowNextUser 0"}},
        {Qt::Key_Down, {}, false, {"ShowNextUser 1"}},
        {Qt::Key_Down, {}, true, {}}, // the held key repeats
        {Qt::Key_Down, {}, true, {}},
        {Qt::Key_Left, Qt::AltModifier, false, {}},
        {Qt::Key_A, {}, false, {}},
    };
    for (const Case& c : cases) {
        Key(wnd, c.key, c.mods, c.repeat);
        EXPECT_EQ(mgr.Take(), c.expected) << c.key << " mods " << c.mods.toInt() << " repeat " << c.repeat;
    }
    windows.clear();
    mgr.Take();
    Key(owner, Qt::Key_Escape);
    EXPECT_TRUE(mgr.Take().empty()) << "no hook without its window";
}

TEST_F(RenderWindow, EndCallLeavesFullScreenFirstWhenTheBannerIsDueElseTheCallWindowEndsTheCall)
{
    TestRenderWnd& wnd = FullScreen();
    const std::string self = Hwnd(wnd.GetSafeHwnd());
    Posted();
    mgr.Take();
    wnd.SendMessage(WM_CALLUI_STANDARD_VIEW, 0, 0);
    EXPECT_EQ(mgr.Take(), (Calls{"SetFullScreenMode " + self + " - 100"}));

    host.endBannerDue = true;
    wnd.SendMessage(WM_CALLUI_END_CALL, 1, 0);
    EXPECT_EQ(mgr.Take(), (Calls{"SetFullScreenMode " + self + " - 101"}));
    EXPECT_TRUE(Posted().empty());
    EXPECT_FALSE(wnd.GetToolbar()->IsItemEnabled(u"END_CALL_BTN"));

    host.endBannerDue = false;
    wnd.SendMessage(WM_CALLUI_END_CALL, 1, 5);
    const auto got = Posted();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_CALLUI_END_CALL);
    EXPECT_EQ(got[0].wParam, 1u);
    EXPECT_EQ(got[0].lParam, 0);
}

TEST_F(RenderWindow, ReadyToolbarTakesTheNormalBarsEnabledStates)
{
    for (const char16_t* name : {kCameraDevice, kMicDevice, kSpkDevice})
        devices->AddDevice(name, std::make_shared<uitest::FakeDevice>());
    host.enabled = {u"MIC_BTN", u"SPK_DEVICES_BTN"};
    TestRenderWnd& wnd = FullScreen();
    EXPECT_EQ(wnd.SendMessage(WM_CALLUI_TOOLBAR_READY, 0, 0), 0);
    struct Case {
        const char16_t* id;
        bool enabled;
    };
    for (const Case& c : {Case{u"CAMERA_BTN", false}, Case{u"MIC_BTN", true}, Case{u"SPK_BTN", false},
                          Case{u"CAMERA_DEVICES_BTN", false}, Case{u"MIC_DEVICES_BTN", false},
                          Case{u"SPK_DEVICES_BTN", true}})
        EXPECT_EQ(wnd.GetToolbar()->IsItemEnabled(c.id), c.enabled) << Str(c.id);

    VelmoUI::SetCallDlgHost(nullptr);
    EXPECT_EQ(wnd.SendMessage(WM_CALLUI_TOOLBAR_READY, 0, 0), -1);
    VelmoUI::SetCallDlgHost(&host);
}
