// The desktop viewer on a render manager that notes what it is asked: the scroll model of its body,
// the keys and close requests it ignores, the mode commands and menu, full screen and the overlays.
#include "guidlgs/DesktopViewDlg.h"
#include "guidlgs/ScrollDesktopDlg.h"
#include "guidlgs/tests/RecordingRenderMgr.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/Screen.h"
#include "render/RenderEngine.h"
#include "render/VCRenderIfaces.h"
#include "vcall/ui/RenderWnd.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace desktop_view_dlg_tests {

using namespace win::ui;
using guidlgs_tests::RecordingRenderMgr;
using Mode = RecordingRenderMgr::Mode;

namespace {

class DesktopViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        m_viewer = std::make_unique<CDesktopViewDlg>(ComPtr<RenderEngine::IRenderMgr>(&m_mgr));
        m_viewer->SetSharerName(u"Alice");
        ASSERT_TRUE(m_viewer->Create(nullptr));
        Pump();
        ASSERT_NE(Body(), nullptr);
        m_mgr.modes.clear();
    }
    void TearDown() override
    {
        SetMenuTracker(nullptr);
        m_viewer.reset();
        Pump();
        SetProcessGuiLoop(nullptr);
    }
    void Pump()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            while (m_loop.PumpPending()) {
            }
        }
    }
    CScrollDesktopDlg* Body() const { return m_viewer->GetScrollChild(); }
    LRESULT ToBody(UINT message, WPARAM wParam, LPARAM lParam) { return Body()->SendMessage(message, wParam, lParam); }
    SCROLLINFO Bar(int bar) const
    {
        SCROLLINFO info;
        info.fMask = SIF_ALL;
        GetScrollInfo(Body()->GetSafeHwnd(), bar, &info);
        return info;
    }
    RECT BodyClient() const { return Body()->GetClientRect(); }
    // Where a bar shows an offset: a bar's position stops one page before its end.
    int ThumbAt(int bar, int offset) const
    {
        const SCROLLINFO info = Bar(bar);
        return std::min(offset, info.nMax - int(info.nPage) + 1);
    }

    HeadlessLoop m_loop;
    RecordingRenderMgr m_mgr;
    std::unique_ptr<CDesktopViewDlg> m_viewer;
};

} // namespace

TEST_F(DesktopViewTest, OpensMaximizedAtActualSizeWithTheEngineRunningInTheBody)
{
    EXPECT_TRUE(m_viewer->isVisible());
    EXPECT_TRUE(m_viewer->IsWindow());
    EXPECT_EQ(m_viewer->GetMode(), DVM_ACTUAL_SIZE);
    EXPECT_FALSE(Body()->IsFitting());
    EXPECT_EQ(m_viewer->GetWindowText(), u"Alice's Desktop");
    // The Direct3D view registers on the first try; it is resumed at once.
    EXPECT_EQ(m_mgr.Count("SetRender"), 1);
    EXPECT_GE(m_mgr.Count("Pause 0"), 1);
    EXPECT_TRUE(Body()->HasEngine());
    // The body fills the window below the 26-pixel caption band; the render child fills the body.
    RECT body;
    m_viewer->GetBodyRect(&body);
    EXPECT_EQ(Body()->geometry(), QRect(body.left, body.top, RectWidth(body), RectHeight(body)));
    const RECT client = BodyClient();
    EXPECT_EQ(Body()->GetRenderChild()->geometry().size(), QSize(client.right, client.bottom));
    EXPECT_EQ(Body()->GetRenderChild()->GetDlgCtrlID(), CScrollDesktopDlg::kRenderChildId);
}

TEST_F(DesktopViewTest, WithoutAnyEngineTheViewerStillOpens)
{
    RecordingRenderMgr refusing;
    refusing.acceptEngines = false;
    CDesktopViewDlg viewer{ComPtr<RenderEngine::IRenderMgr>(&refusing)};
    ASSERT_TRUE(viewer.Create(nullptr));
    Pump();
    // Both views were offered; neither runs and nothing is resumed.
    EXPECT_EQ(refusing.Count("SetRender"), 2);
    EXPECT_FALSE(viewer.GetScrollChild()->HasEngine());
    EXPECT_TRUE(viewer.isVisible());
    viewer.OnFitToSize();
    EXPECT_EQ(viewer.GetMode(), DVM_FIT_TO_SIZE);
}

TEST_F(DesktopViewTest, ANewFrameSizeResetsBothBarsAndOffsetsAndKeepsTheFit)
{
    struct Case {
        bool fit;
        int width, height;
    } cases[] = {{false, 3000, 2000}, {false, 200, 100}, {true, 3000, 2000}, {true, 1280, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fit) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        c.fit ? m_viewer->OnFitToSize() : m_viewer->OnActualSize();
        // Scrolled somewhere first, at a size that can scroll.
        ToBody(WM_RENDER_DV_FRAME_SIZE, 5000, 5000);
        ToBody(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 300), 0);
        ToBody(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 400), 0);
        m_mgr.modes.clear();

        ToBody(WM_RENDER_DV_FRAME_SIZE, WPARAM(c.width), LPARAM(c.height));
        EXPECT_EQ(Body()->IsFitting(), c.fit);
        EXPECT_EQ(Body()->GetFrameSize(), (SIZE{c.width, c.height}));
        EXPECT_EQ(Body()->GetOffset().x, 0);
        EXPECT_EQ(Body()->GetOffset().y, 0);
        ASSERT_FALSE(m_mgr.modes.empty());
        EXPECT_EQ(m_mgr.modes.back(), (Mode{c.fit, 0, 0}));
        const RECT client = BodyClient();
        const SCROLLINFO v = Bar(SB_VERT), h = Bar(SB_HORZ);
        EXPECT_EQ(v.nPos, 0);
        EXPECT_EQ(h.nPos, 0);
        EXPECT_EQ(v.nPage, UINT(client.bottom));
        EXPECT_EQ(h.nPage, UINT(client.right));
        // Fitted, the range is one page: nothing scrolls; at actual size it is the frame.
        EXPECT_EQ(v.nMax, c.fit ? client.bottom - 1 : std::max(c.height, client.bottom - 1));
        EXPECT_EQ(h.nMax, c.fit ? client.right - 1 : std::max(c.width, client.right - 1));
    }
}

TEST_F(DesktopViewTest, AFrameNarrowerThanTheViewCannotScrollSideways)
{
    const RECT client = BodyClient();
    ToBody(WM_RENDER_DV_FRAME_SIZE, WPARAM(client.right / 2), 3000);
    const SCROLLINFO h = Bar(SB_HORZ);
    EXPECT_EQ(h.nMax, client.right - 1);
    EXPECT_EQ(h.nPage, UINT(client.right));
    const SCROLLINFO v = Bar(SB_VERT);
    EXPECT_EQ(v.nMax, 3000);
}

TEST_F(DesktopViewTest, ScrollRequestsStepTheOffsetsWithinTheFrame)
{
    constexpr int W = 3000, H = 2000;
    struct Case {
        const char* name;
        UINT message;
        WORD code;
        int thumb;
        POINT expected; // the offsets after the request, from (100, 100)
        bool told;      // the engine hears of it
    } cases[] = {
        {"line down", WM_VSCROLL, SB_LINEDOWN, 0, {100, 120}, true},
        {"line up", WM_VSCROLL, SB_LINEUP, 0, {100, 80}, true},
        {"line right", WM_HSCROLL, SB_LINERIGHT, 0, {101, 100}, true},
        {"line left", WM_HSCROLL, SB_LINELEFT, 0, {99, 100}, true},
        {"page down", WM_VSCROLL, SB_PAGEDOWN, 0, {100, 100}, false},
        {"page right", WM_HSCROLL, SB_PAGERIGHT, 0, {100, 100}, false},
        {"thumb release", WM_VSCROLL, SB_THUMBPOSITION, 700, {100, 100}, false},
        {"end of scroll", WM_HSCROLL, SB_ENDSCROLL, 0, {100, 100}, false},
        {"thumb track", WM_VSCROLL, SB_THUMBTRACK, 700, {100, 700}, true},
        {"thumb beyond the frame", WM_HSCROLL, SB_THUMBTRACK, 9000, {W, 100}, true},
        {"top", WM_VSCROLL, SB_TOP, 0, {100, 0}, true},
        {"bottom", WM_VSCROLL, SB_BOTTOM, 0, {100, H}, true},
        {"right end", WM_HSCROLL, SB_RIGHT, 0, {W, 100}, true},
    };
    m_viewer->OnActualSize();
    ToBody(WM_RENDER_DV_FRAME_SIZE, W, H);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToBody(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100), 0);
        ToBody(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100), 0);
        m_mgr.modes.clear();
        ToBody(c.message, MAKEWPARAM(c.code, WORD(c.thumb)), 0);
        EXPECT_EQ(Body()->GetOffset().x, c.expected.x);
        EXPECT_EQ(Body()->GetOffset().y, c.expected.y);
        EXPECT_EQ(Bar(SB_HORZ).nPos, ThumbAt(SB_HORZ, c.expected.x));
        EXPECT_EQ(Bar(SB_VERT).nPos, ThumbAt(SB_VERT, c.expected.y));
        if (c.told) {
            ASSERT_EQ(m_mgr.modes.size(), 1u);
            EXPECT_EQ(m_mgr.modes[0], (Mode{false, c.expected.x, c.expected.y}));
        } else {
            EXPECT_TRUE(m_mgr.modes.empty());
        }
    }
    // At the top, a line up moves nothing and tells nothing.
    ToBody(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    m_mgr.modes.clear();
    ToBody(WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);
    EXPECT_EQ(Body()->GetOffset().y, 0);
    EXPECT_TRUE(m_mgr.modes.empty());
}

TEST_F(DesktopViewTest, TheEnginesOwnModeSwitchScrollsOnlyToTheClampedLimits)
{
    constexpr int W = 1920, H = 1080;
    m_viewer->OnFitToSize();
    ToBody(WM_RENDER_DV_FRAME_SIZE, W, H);
    ASSERT_EQ(m_viewer->GetMode(), DVM_FIT_TO_SIZE);

    // A double click beyond the frame: actual size at (W, H), the strip reads "Actual size".
    ToBody(WM_RENDER_DV_VIEW_MODE, 0, MAKELPARAM(5000, 5000));
    EXPECT_FALSE(Body()->IsFitting());
    EXPECT_EQ(Body()->GetOffset().x, W);
    EXPECT_EQ(Body()->GetOffset().y, H);
    EXPECT_EQ(Bar(SB_HORZ).nPos, ThumbAt(SB_HORZ, W));
    EXPECT_EQ(Bar(SB_VERT).nPos, ThumbAt(SB_VERT, H));
    EXPECT_EQ(m_viewer->GetMode(), DVM_ACTUAL_SIZE);
    EXPECT_EQ(CDesktopViewDlg::ModeText(m_viewer->GetMode()), u"Actual size");

    // A point inside the frame is taken as it is (x low word, y high word).
    ToBody(WM_RENDER_DV_VIEW_MODE, 0, MAKELPARAM(30, 40));
    EXPECT_EQ(Body()->GetOffset().x, 30);
    EXPECT_EQ(Body()->GetOffset().y, 40);

    // Back to fitting: the bars cannot scroll and the strip says so.
    ToBody(WM_RENDER_DV_VIEW_MODE, 1, 0);
    EXPECT_TRUE(Body()->IsFitting());
    EXPECT_EQ(m_viewer->GetMode(), DVM_FIT_TO_SIZE);
    EXPECT_EQ(Bar(SB_VERT).nMax, BodyClient().bottom - 1);
}

TEST_F(DesktopViewTest, NoKeyAndNoCloseRequestClosesTheViewer)
{
    int menus = 0;
    SetMenuTracker([&](const Menu&, POINT) -> UINT_PTR {
        ++menus;
        return 0;
    });
    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"Escape", [&] { QTest::keyClick(m_viewer.get(), Qt::Key_Escape); }},
        {"Enter", [&] { QTest::keyClick(m_viewer.get(), Qt::Key_Return); }},
        {"Space", [&] { QTest::keyClick(m_viewer.get(), Qt::Key_Space); }},
        {"Enter on the mode button", [&] { QTest::keyClick(&m_viewer->GetModeButton(), Qt::Key_Return); }},
        {"Space on the mode button", [&] { QTest::keyClick(&m_viewer->GetModeButton(), Qt::Key_Space); }},
        {"Escape on the picture", [&] { QTest::keyClick(Body()->GetRenderChild(), Qt::Key_Escape); }},
        {"IDCANCEL", [&] { m_viewer->SendMessage(WM_COMMAND, win::ui::IDCANCEL, 0); }},
        {"IDOK", [&] { m_viewer->SendMessage(WM_COMMAND, win::ui::IDOK, 0); }},
        {"WM_CLOSE", [&] { m_viewer->SendMessage(WM_CLOSE, 0, 0); }},
        {"the close caption button", [&] { m_viewer->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"the window system's close", [&] { m_viewer->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        Pump();
        EXPECT_TRUE(m_viewer->IsWindow());
        EXPECT_TRUE(m_viewer->isVisible());
        EXPECT_EQ(m_viewer->GetMode(), DVM_ACTUAL_SIZE);
    }
    EXPECT_EQ(menus, 0);
}

TEST_F(DesktopViewTest, FullScreenHidesTheButtonShowsTheExitHintFirstAndEndsInFitToSize)
{
    m_viewer->OnActualSize();
    m_mgr.overlays.clear();
    m_viewer->OnFullScreen();
    Pump();
    EXPECT_TRUE(m_viewer->IsFullScreen());
    EXPECT_EQ(m_viewer->GetMode(), DVM_FULL_SCREEN);
    EXPECT_FALSE(m_viewer->GetModeButton().isVisible());
    EXPECT_TRUE(m_viewer->GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(Body()->IsFitting());
    EXPECT_EQ(m_viewer->geometry(), QGuiApplication::primaryScreen()->geometry());
    // The body is the whole window.
    EXPECT_EQ(Body()->geometry(), QRect(QPoint(0, 0), m_viewer->size()));
    ASSERT_FALSE(m_mgr.overlays.empty());
    EXPECT_EQ(m_mgr.overlays[0].type, RenderEngine::IUIObj::uiSharingExitMsg);
    EXPECT_FALSE(m_mgr.overlays[0].first);
    EXPECT_FLOAT_EQ(m_mgr.overlays[0].time, 3.0f);

    // Enter and Space do nothing in full screen either; Escape leaves it.
    QTest::keyClick(m_viewer.get(), Qt::Key_Return);
    QTest::keyClick(m_viewer.get(), Qt::Key_Space);
    EXPECT_TRUE(m_viewer->IsFullScreen());
    m_mgr.modes.clear();
    QTest::keyClick(Body()->GetRenderChild(), Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(m_viewer->IsFullScreen());
    EXPECT_EQ(m_viewer->GetMode(), DVM_FIT_TO_SIZE);
    EXPECT_TRUE(m_viewer->GetModeButton().isVisible());
    EXPECT_FALSE(m_viewer->GetExStyle() & WS_EX_TOPMOST);
    ASSERT_FALSE(m_mgr.modes.empty());
    EXPECT_EQ(m_mgr.modes.back(), (Mode{true, 0, 0}));
    // Maximized on the work area again.
    const RECT work = GetWorkArea();
    EXPECT_TRUE(m_viewer->isMaximized());
    EXPECT_TRUE(m_viewer->geometry().contains(QRect(work.left, work.top, RectWidth(work), RectHeight(work))));
    // Escape outside full screen changes nothing.
    QTest::keyClick(m_viewer.get(), Qt::Key_Escape);
    EXPECT_EQ(m_viewer->GetMode(), DVM_FIT_TO_SIZE);
}

TEST_F(DesktopViewTest, TheModeMenuOffersTheThreeModesAndItsChoiceSwitches)
{
    struct Case {
        UINT pick;
        DesktopViewMode mode;
    } cases[] = {{CDesktopViewDlg::ID_FIT_TO_SIZE, DVM_FIT_TO_SIZE},
                 {CDesktopViewDlg::ID_ACTUAL_SIZE, DVM_ACTUAL_SIZE},
                 {CDesktopViewDlg::ID_FULL_SCREEN, DVM_FULL_SCREEN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        std::vector<std::pair<UINT_PTR, std::u16string>> items;
        POINT at{};
        UINT flags = 0;
        SetMenuTracker([&](const Menu& menu, POINT screen) -> UINT_PTR {
            for (const MenuItem& item : menu.items)
                items.emplace_back(item.id, item.text);
            at = screen;
            flags = CurrentMenuTrack().flags;
            return c.pick;
        });
        m_viewer->SendMessage(WM_COMMAND, CDesktopViewDlg::kModeButtonId, 0);
        Pump();
        const std::vector<std::pair<UINT_PTR, std::u16string>> expected = {
            {CDesktopViewDlg::ID_ACTUAL_SIZE, u"Actual size"},
            {CDesktopViewDlg::ID_FIT_TO_SIZE, u"Fit to size"},
            {CDesktopViewDlg::ID_FULL_SCREEN, u"Full screen"}};
        EXPECT_EQ(items, expected);
        EXPECT_TRUE(flags & TPM_RIGHTALIGN);
        EXPECT_EQ(m_viewer->GetMode(), c.mode);
        if (c.mode == DVM_FULL_SCREEN)
            QTest::keyClick(m_viewer.get(), Qt::Key_Escape);
        else
        {
            const POINT corner = m_viewer->ClientToScreen(POINT{
                m_viewer->GetModeButtonRight(), m_viewer->GetModeButton().GetRect().bottom - m_viewer->NonClientInsets().top()});
            EXPECT_EQ(at.x, corner.x);
            EXPECT_EQ(at.y, corner.y);
        }
    }
}

TEST_F(DesktopViewTest, TheCaptionStripShowsTheModeIconRightOfTheWidestText)
{
    // The button stands right of the widest mode text, never left of x 197.
    const int widest = m_viewer->GetWidestModeText();
    EXPECT_GT(widest, 0);
    EXPECT_EQ(m_viewer->GetModeButton().GetRect().left - m_viewer->NonClientInsets().left(),
              std::max(widest + CDesktopViewDlg::kButtonGap, CDesktopViewDlg::kMinButtonX));
    const RECT strip = m_viewer->GetModeStripRect();
    EXPECT_EQ(strip.left, 60);
    EXPECT_EQ(strip.top, 4);
    EXPECT_EQ(strip.bottom, 27);
    EXPECT_EQ(strip.right, m_viewer->GetModeButtonRight() + 6);

    for (DesktopViewMode mode : {DVM_FIT_TO_SIZE, DVM_ACTUAL_SIZE}) {
        SCOPED_TRACE(mode);
        mode == DVM_FIT_TO_SIZE ? m_viewer->OnFitToSize() : m_viewer->OnActualSize();
        Pump();
        const QImage shot = m_viewer->grab().toImage();
        // The strip's fill between the icon and the text, and the icon cell of the mode.
        EXPECT_TRUE(skintest::Near(shot.pixel(90, 15), skintest::Rgb(0x313131), 3));
        EXPECT_TRUE(skintest::Near(shot.pixel(72, 16), skintest::FrameColour(CDesktopViewDlg::kModeIcons, mode), 3));
    }
}

TEST_F(DesktopViewTest, AnOverlayCarriesItsParticipantToTheRenderManagerOnce)
{
    CObjPtr<CVCUser> sharer(new CVCUser(u"alice"));
    const ULONG before = sharer->RefCountObj();
    ASSERT_TRUE(win::PostMessagePayload(m_viewer->GetSafeHwnd(), WM_DSKVIEW_SHOW_UI, RenderEngine::IUIObj::uiStartingSharing,
                                   std::make_shared<CObjPtr<CVCUser>>(sharer)));
    Pump();
    ASSERT_EQ(m_mgr.overlays.size(), 1u);
    EXPECT_EQ(m_mgr.overlays[0].first.Get(), sharer.Get());
    EXPECT_FALSE(m_mgr.overlays[0].second);
    EXPECT_EQ(m_mgr.overlays[0].type, RenderEngine::IUIObj::uiStartingSharing);
    EXPECT_FLOAT_EQ(m_mgr.overlays[0].time, 3.0f);
    m_mgr.overlays.clear();
    EXPECT_EQ(sharer->RefCountObj(), before);

    // Posted to a viewer that goes before it is delivered: the reference is given back.
    const HWND gone = m_viewer->GetSafeHwnd();
    win::PostMessagePayload(gone, WM_DSKVIEW_SHOW_UI, RenderEngine::IUIObj::uiStartingSharing,
                       std::make_shared<CObjPtr<CVCUser>>(sharer));
    m_viewer->Destroy();
    Pump();
    EXPECT_FALSE(m_viewer->IsWindow());
    EXPECT_TRUE(m_mgr.overlays.empty());
    EXPECT_EQ(sharer->RefCountObj(), before);
}

TEST_F(DesktopViewTest, MinimizingPausesThePictureAndRestoringResumesIt)
{
    m_mgr.calls.clear();
    m_viewer->showMinimized();
    Pump();
    EXPECT_EQ(m_mgr.Count("Pause 1"), 1);
    m_mgr.calls.clear();
    m_viewer->showMaximized();
    Pump();
    EXPECT_GE(m_mgr.Count("Pause 0"), 1);
    EXPECT_EQ(m_mgr.Count("Pause 1"), 0);
}

TEST_F(DesktopViewTest, ClosingTakesTheEngineOffItsWindow)
{
    m_mgr.calls.clear();
    m_viewer->Destroy();
    Pump();
    EXPECT_FALSE(m_viewer->IsWindow());
    EXPECT_EQ(m_viewer->GetScrollChild(), nullptr);
    EXPECT_EQ(m_mgr.Count("RemoveWindowRender"), 1);
}

} // namespace desktop_view_dlg_tests
