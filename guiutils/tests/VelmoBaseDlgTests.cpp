#include "guiutils/GdiWrappers.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/VelmoBaseDlg.h"
#include "guiutils/tests/SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <vector>

namespace velmo_base_dlg_tests {

namespace {

// A skinned dialog whose body is red and that records the move requests of its caption.
class TestDlg : public CVelmoBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    TestDlg() : CVelmoBaseDlg(0, nullptr) {}
    void OnDraw(HDC dc) override
    {
        RECT body;
        GetBodyRect(&body);
        GdiTBrush red(RGB(255, 0, 0));
        FillRect(dc, &body, red);
    }
    LRESULT OnNcLButtonDown(WPARAM hit, LPARAM lp)
    {
        moves.push_back(static_cast<int>(hit));
        return DefWindowProc(WM_NCLBUTTONDOWN, hit, lp);
    }
    std::vector<int> moves;
};

BEGIN_MESSAGE_MAP(TestDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_NCLBUTTONDOWN, &TestDlg::OnNcLButtonDown)
END_MESSAGE_MAP()

class EventLog : public CObserver {
public:
    void OnNotify(CEvtBase* e) override
    {
        types.push_back(e->GetType());
        CObserver::OnNotify(e);
    }
    std::vector<WORD> types;
};

int g_helpCalls = 0;
int g_lastTopic = -1;
void CountHelp(int topic)
{
    ++g_helpCalls;
    g_lastTopic = topic;
}

class VelmoBaseDlgTest : public ::testing::Test {
protected:
    void Open(DWORD extraStyle = WS_MINIMIZEBOX | WS_MAXIMIZEBOX, DWORD removeStyle = 0)
    {
        dlg.ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX | removeStyle, extraStyle | WS_SYSMENU);
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.setGeometry(100, 100, 300, 200);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.SendMessage(WM_NCACTIVATE, TRUE, 0);
        skintest::Deliver();
        // Window coordinates are the widget's.
        skintest::Move(&dlg, QPoint(150, 150));
    }
    QImage Shot() { return dlg.grab().toImage(); }
    QPoint Win(int x, int y) { return QPoint(x, y); }
    TestDlg dlg;
};

} // namespace

using skintest::FrameColour;
using skintest::Near;

TEST_F(VelmoBaseDlgTest, CaptionFrameAndBodyAreDrawnWhereTheGeometrySaysSo)
{
    Open();
    const QImage shot = Shot();
    ASSERT_EQ(shot.size(), QSize(300, 200));

    // The active caption strip tiles the caption's rows.
    EXPECT_TRUE(Near(shot.pixel(150, 4), skintest::RowColour(2209, 4)));
    EXPECT_TRUE(Near(shot.pixel(150, 20), skintest::RowColour(2209, 20)));
    // Buttons right to left: close at x 272, maximize 249, minimize 226, help 203; 8 pixels down.
    const struct {
        int x;
        unsigned strip;
    } buttons[] = {{272, 2005}, {249, 2006}, {226, 2002}, {203, 2008}};
    for (const auto& b : buttons)
        EXPECT_TRUE(Near(shot.pixel(b.x + 10, 15), FrameColour(b.strip, 0))) << b.strip;
    EXPECT_TRUE(Near(shot.pixel(180 + 10, 15), skintest::RowColour(2209, 15))) << "no pin button";
    // The body is the derived window's, from y 31 on; the frame lines translucent over the grey.
    EXPECT_TRUE(Near(shot.pixel(150, 100), QColor(255, 0, 0)));
    EXPECT_TRUE(Near(shot.pixel(0, 100), QColor(87, 87, 87), 3)) << "0x50000000 over 0x7F7F7F";
    EXPECT_TRUE(Near(shot.pixel(1, 100), QColor(167, 167, 167), 3)) << "0x50FFFFFF over 0x7F7F7F";
    EXPECT_TRUE(Near(shot.pixel(3, 100), QColor(87, 87, 87), 3)) << "the dark line around the body";
    EXPECT_TRUE(Near(shot.pixel(4, 100), QColor(147, 147, 147), 3)) << "0x28FFFFFF";
    EXPECT_TRUE(Near(shot.pixel(150, 197), QColor(127, 127, 127), 3)) << "the body background below";

    dlg.SendMessage(WM_NCACTIVATE, FALSE, 0);
    skintest::Deliver();
    const QImage inactive = Shot();
    EXPECT_TRUE(Near(inactive.pixel(150, 4), skintest::RowColour(2212, 4)));
    EXPECT_TRUE(Near(inactive.pixel(150, 197), QColor(166, 166, 166), 3));
}

TEST_F(VelmoBaseDlgTest, CaptionHitTestsByWindowPoint)
{
    Open();
    struct Case {
        int x, y, hit;
    };
    const Case cases[] = {{10, 10, kCapIcon},    {280, 12, kCapClose}, {255, 12, kCapMaximize},
                          {230, 12, kCapMinimize}, {210, 12, kCapHelp},  {150, 12, kCapCaption},
                          {150, 30, kCapCaption}, {150, 100, kCapClient}, {2, 100, kCapFrame},
                          {150, 197, kCapFrame}};
    for (const Case& c : cases)
        EXPECT_EQ(dlg.HitTestCaption(POINT{c.x - 5, c.y - 5}), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(dlg.SendMessage(WM_CAPTION_HITTEST, 0, MAKELPARAM(5, 5)), kCapIcon);

    dlg.m_bPinShown = TRUE;
    EXPECT_EQ(dlg.HitTestCaption(POINT{185, 7}), kCapPin) << "pin left of help";
    dlg.m_bHelpShown = FALSE;
    dlg.m_bMinimizeAllowed = FALSE;
    dlg.m_bSysMenuAllowed = FALSE;
    EXPECT_EQ(dlg.HitTestCaption(POINT{205, 7}), kCapPin) << "pin in help's place without help";
    EXPECT_EQ(dlg.HitTestCaption(POINT{185, 7}), kCapCaption);
    EXPECT_EQ(dlg.HitTestCaption(POINT{225, 7}), kCapCaption) << "minimize not allowed";
    EXPECT_EQ(dlg.HitTestCaption(POINT{5, 5}), kCapCaption) << "no system menu";
}

TEST_F(VelmoBaseDlgTest, WithoutMinimizeAndMaximizeBoxesNeitherIsDrawnNorHit)
{
    Open(0);
    const QImage shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(259, 15), skintest::RowColour(2209, 15)));
    EXPECT_TRUE(Near(shot.pixel(236, 15), skintest::RowColour(2209, 15)));
    EXPECT_EQ(dlg.HitTestCaption(POINT{250, 7}), kCapCaption);
    EXPECT_TRUE(Near(shot.pixel(282, 15), FrameColour(2005, 0))) << "close stays";
}

TEST_F(VelmoBaseDlgTest, CaptionButtonsShowHoverAndPressedAndActOnlyOnReleaseOverThem)
{
    Open();
    skintest::Move(&dlg, QPoint(282, 15));
    EXPECT_TRUE(Near(Shot().pixel(282, 15), FrameColour(2005, 1))) << "hover";
    EXPECT_EQ(dlg.GetToolTip().ShownText(), u"Close");
    skintest::Press(&dlg, QPoint(282, 15));
    EXPECT_TRUE(Near(Shot().pixel(282, 15), FrameColour(2005, 2))) << "pressed";
    // Off the button and released in the body: nothing happens and the button is normal again.
    skintest::Move(&dlg, QPoint(150, 100));
    skintest::Release(&dlg, QPoint(150, 100));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsDestroyed());
    EXPECT_EQ(dlg.GetCaptionButton(CVelmoBaseDlg::kBtnClose).GetState(), 0);
    EXPECT_TRUE(Near(Shot().pixel(282, 15), FrameColour(2005, 0)));
    // Pressed and released on it: the window closes.
    skintest::Move(&dlg, QPoint(282, 15));
    skintest::Click(&dlg, QPoint(282, 15));
    EXPECT_TRUE(dlg.IsDestroyed());
}

TEST_F(VelmoBaseDlgTest, ACaptionPressAsksTheWindowSystemToMoveTheWindow)
{
    Open();
    skintest::Move(&dlg, QPoint(150, 15));
    skintest::Press(&dlg, QPoint(150, 15));
    skintest::Release(&dlg, QPoint(150, 15));
    EXPECT_EQ(dlg.moves, std::vector<int>{HTCAPTION});
    skintest::Move(&dlg, QPoint(150, 100));
    skintest::Click(&dlg, QPoint(150, 100));
    EXPECT_EQ(dlg.moves.size(), 1u) << "not from the body";
}

TEST_F(VelmoBaseDlgTest, HelpOpensTheTopicUnlessSuppressedOnce)
{
    Open();
    HelpTopicOpener previous = SetHelpTopicOpener(&CountHelp);
    g_helpCalls = 0;
    dlg.m_bHelpSuppressed = TRUE;
    skintest::Move(&dlg, QPoint(213, 15));
    skintest::Click(&dlg, QPoint(213, 15));
    EXPECT_EQ(g_helpCalls, 0);
    EXPECT_FALSE(dlg.m_bHelpSuppressed);
    skintest::Click(&dlg, QPoint(213, 15));
    EXPECT_EQ(g_helpCalls, 1);
    EXPECT_EQ(g_lastTopic, 25);
    dlg.SendMessage(WM_HELP, 0, 0);
    EXPECT_EQ(g_helpCalls, 2);
    SetHelpTopicOpener(previous);
}

TEST_F(VelmoBaseDlgTest, PinTogglesTopmostAndItsTipFollows)
{
    dlg.m_bPinShown = TRUE;
    Open();
    // Pin left of help: 203 - 23.
    skintest::Move(&dlg, QPoint(190, 15));
    EXPECT_EQ(dlg.GetToolTip().ShownText(), u"Pin");
    skintest::Click(&dlg, QPoint(190, 15));
    EXPECT_TRUE(dlg.GetExStyle() & WS_EX_TOPMOST);
    skintest::Deliver();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    skintest::Move(&dlg, QPoint(150, 100));
    skintest::Move(&dlg, QPoint(190, 15));
    EXPECT_EQ(dlg.GetToolTip().ShownText(), u"Unpin");
    skintest::Click(&dlg, QPoint(190, 15));
    EXPECT_FALSE(dlg.GetExStyle() & WS_EX_TOPMOST);
}

TEST_F(VelmoBaseDlgTest, ADoubleClickOnTheIconClosesUnlessCloseIsDisabled)
{
    dlg.m_bCloseEnabled = false;
    Open();
    skintest::Move(&dlg, QPoint(12, 12));
    win::ui::SetMenuTracker([](const win::ui::Menu&, POINT) -> UINT_PTR { return 0; });
    skintest::DoubleClick(&dlg, QPoint(12, 12));
    EXPECT_FALSE(dlg.IsDestroyed());
    EXPECT_FALSE(dlg.m_bClosing);
    dlg.m_bCloseEnabled = true;
    skintest::Move(&dlg, QPoint(13, 13));
    skintest::DoubleClick(&dlg, QPoint(13, 13));
    EXPECT_TRUE(dlg.IsDestroyed());
    EXPECT_TRUE(dlg.m_bClosing);
    win::ui::SetMenuTracker(nullptr);
}

TEST_F(VelmoBaseDlgTest, TheSystemMenuOffersWhatTheWindowStateAllows)
{
    Open(WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME);
    win::ui::HMENU menu = dlg.GetSystemMenuCopy();
    ASSERT_TRUE(win::ui::IsMenu(menu));
    auto greyed = [menu](UINT id) { return (win::ui::GetMenuState(menu, id, win::ui::MF_BYCOMMAND) & win::ui::MF_GRAYED) != 0; };
    struct Expect {
        UINT id;
        bool normal, maximized;
    };
    // Restore is offered exactly when it restores something.
    const Expect table[] = {{SC_RESTORE, true, false}, {SC_MOVE, false, true},  {SC_SIZE, false, true},
                            {SC_MINIMIZE, false, false}, {SC_MAXIMIZE, false, true}, {SC_CLOSE, false, false}};
    dlg.UpdateSystemMenu();
    for (const Expect& e : table)
        EXPECT_EQ(greyed(e.id), e.normal) << "normal " << std::hex << e.id;
    // The user picks Maximize from the menu opened on the icon.
    std::vector<UINT_PTR> offered;
    win::ui::SetMenuTracker([&](const win::ui::Menu& m, POINT) -> UINT_PTR {
        for (const auto& item : m.items)
            offered.push_back(item.id);
        return SC_MAXIMIZE;
    });
    skintest::Move(&dlg, QPoint(12, 12));
    skintest::Press(&dlg, QPoint(12, 12));
    skintest::Release(&dlg, QPoint(12, 12));
    win::ui::SetMenuTracker(nullptr);
    EXPECT_EQ(offered.size(), 7u);
    EXPECT_TRUE(dlg.isMaximized());
    dlg.UpdateSystemMenu();
    for (const Expect& e : table)
        EXPECT_EQ(greyed(e.id), e.maximized) << "maximized " << std::hex << e.id;
    dlg.m_bCloseEnabled = false;
    dlg.UpdateSystemMenu();
    EXPECT_TRUE(greyed(SC_CLOSE));
}

TEST(VelmoBaseDlgPlacement, AMaximizedWindowOverhangsTheWorkAreaOrKeepsTheRightInset)
{
    struct Case {
        RECT work;
        int inset;
        RECT placed;
    };
    const Case cases[] = {{{0, 0, 1920, 1040}, 0, {-3, -3, 1923, 1043}},
                          {{0, 0, 1920, 1040}, 200, {-3, -3, 1720, 1043}},
                          {{1920, 40, 3200, 1024}, 0, {1917, 37, 3203, 1027}}};
    for (const Case& c : cases)
        EXPECT_EQ(CVelmoBaseDlg::MaximizedPlacement(c.work, c.inset), c.placed);
    EXPECT_EQ(RectWidth(cases[0].placed), 1926);
    EXPECT_EQ(RectHeight(cases[0].placed), 1046);
}

TEST_F(VelmoBaseDlgTest, ObserversHearShowHideAndSizeKindsAndMaximizeFillsTheWorkArea)
{
    EventLog log;
    dlg.Attach(&log);
    Open();
    dlg.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    skintest::Deliver();
    // The overhang's size; where the window system lets a window start is its own (see the table).
    const QRect work = dlg.screen()->availableGeometry();
    EXPECT_EQ(dlg.size(), work.adjusted(-3, -3, 3, 3).size());
    dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    skintest::Deliver();
    dlg.hide();
    const auto has = [&](WORD type) { return std::find(log.types.begin(), log.types.end(), type) != log.types.end(); };
    EXPECT_TRUE(has(CEvtDlgEx_Show::kType));
    EXPECT_TRUE(has(CEvtDlgEx_Maximized::kType));
    EXPECT_TRUE(has(CEvtDlgEx_Restored::kType));
    EXPECT_EQ(log.types.back(), CEvtDlgEx_Hide::kType);
    EXPECT_EQ(CEvtDlgEx_Minimized::kType, 7001);
    EXPECT_EQ(CEvtDlgEx_Show::kType, 7005);
    dlg.Detach(&log);
}

TEST(VelmoBaseDlgLife, AModelessDialogDeletesItselfAfterItsLastMessage)
{
    QPointer<TestDlg> dlg = new TestDlg;
    dlg->SetAutoDelete(true);
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->show();
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);

    TestDlg kept;
    ASSERT_TRUE(kept.CreateModeless());
    kept.DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.IsDestroyed()) << "a dialog that does not own itself stays an object";
}

} // namespace velmo_base_dlg_tests
