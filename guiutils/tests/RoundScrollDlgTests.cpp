#include "guiutils/GdiWrappers.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ScrollDialog.h"
#include "guiutils/VelmoRoundBaseDlg.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/QtLoop.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QBitmap>
#include <QTimer>

#include <vector>

namespace round_scroll_dlg_tests {

namespace {

class RoundDlg : public CVelmoRoundBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    RoundDlg() : CVelmoRoundBaseDlg(0, nullptr) {}
    void OnDraw(HDC dc) override
    {
        const RECT c = GetClientRect();
        GdiTBrush green(RGB(0, 200, 0));
        FillRect(dc, &c, green);
    }
    void InitControls() override { calls.push_back("InitControls"); }
    void ArrangeControls() override { calls.push_back("ArrangeControls"); }
    void UpdateTexts() override { calls.push_back("UpdateTexts"); }
    void InitData() override { calls.push_back("InitData"); }
    void OnCloseButton() override { ++closes; }
    LRESULT OnSysCommand(WPARAM cmd, LPARAM)
    {
        commands.push_back(cmd);
        return 0;
    }
    std::vector<std::string> calls;
    std::vector<WPARAM> commands;
    int closes = 0;
};

BEGIN_MESSAGE_MAP(RoundDlg, CVelmoRoundBaseDlg)
ON_MESSAGE(WM_SYSCOMMAND, &RoundDlg::OnSysCommand)
END_MESSAGE_MAP()

class RoundDlgTest : public ::testing::Test {
protected:
    RoundDlgTest() { win::ui::SetProcessGuiLoop(&loop); }
    ~RoundDlgTest() override { win::ui::SetProcessGuiLoop(nullptr); }
    void Open(DWORD style = WS_THICKFRAME)
    {
        dlg.ModifyStyle(0, style);
        ASSERT_TRUE(dlg.CreateModeless());
        // Client 400 x 300.
        dlg.setGeometry(50, 50, 400 + 14, 300 + 53);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        skintest::Move(&dlg, QPoint(200, 200));
    }
    // Posted messages (the sizing commands) arrive through the GUI loop.
    win::ui::QtLoop loop;
    RoundDlg dlg;
};

} // namespace

using skintest::FrameColour;
using skintest::Near;

TEST_F(RoundDlgTest, GeometryRegionAndTheSevenPaintSteps)
{
    Open();
    EXPECT_EQ(dlg.calls, (std::vector<std::string>{"InitControls", "ArrangeControls", "UpdateTexts", "InitData", "ArrangeControls"}));
    const RECT client = dlg.GetClientRect();
    EXPECT_EQ(client, (RECT{0, 0, 400, 300}));
    EXPECT_EQ(dlg.GetRegionRect(), (RECT{0, 0, 415, 354}));
    const QRegion mask = dlg.mask();
    EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 414, 353));
    // Rounded: the very corners are outside the window, their neighbours inside.
    for (const QPoint corner : {QPoint(0, 0), QPoint(413, 0), QPoint(0, 352), QPoint(413, 352)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(5, 5), QPoint(207, 0), QPoint(0, 176), QPoint(408, 347)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();

    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(200, 150), QColor(0, 200, 0))) << "the body";
    EXPECT_TRUE(Near(shot.pixel(200, 350), QColor(0x1A, 0x1A, 0x1A))) << "outside the light frame";
    EXPECT_TRUE(Near(shot.pixel(200, 349), QColor(0xDE, 0xDE, 0xDE))) << "the 5-pixel light frame";
    EXPECT_TRUE(Near(shot.pixel(200, 8), FrameColour(17045, 0), 2)) << "the header picture";
    // The close strip at (width - 34, 17) in its normal frame.
    EXPECT_TRUE(Near(shot.pixel(414 - 34 + 10, 27), FrameColour(17021, 0)));
    EXPECT_LT(shot.size().width(), 1000) << "the header is cut to the window";
}

TEST_F(RoundDlgTest, ALongTitleTakesTheSmallerFont)
{
    Open();
    dlg.SetWindowText(u"Short");
    dlg.grab();
    EXPECT_EQ(dlg.GetTitleFontHeight(), 17);
    dlg.SetWindowText(u"A title far too long to stand on one line in the header of this rounded window here");
    dlg.Invalidate();
    dlg.grab();
    EXPECT_EQ(dlg.GetTitleFontHeight(), 14);
}

TEST_F(RoundDlgTest, CloseButtonHoverPressAndReleaseAndTheSizingZones)
{
    Open();
    struct Hit {
        int x, y, code;
    };
    // Window points into client ones: (-7, -46).
    const Hit hits[] = {{414 - 34 + 5, 20, 20}, {200, 100, 1}, {2, 100, 18}, {200, 20, 18}, {500, 500, 0}};
    for (const Hit& h : hits)
        EXPECT_EQ(dlg.HitTestClose(POINT{h.x - 7, h.y - 46}), h.code) << h.x << "," << h.y;

    skintest::Move(&dlg, QPoint(414 - 34 + 10, 27));
    EXPECT_EQ(dlg.GetCloseStrip().GetState(), 1);
    EXPECT_TRUE(Near(dlg.grab().toImage().pixel(414 - 34 + 10, 27), FrameColour(17021, 1)));
    skintest::Press(&dlg, QPoint(414 - 34 + 10, 27));
    EXPECT_EQ(dlg.GetCloseStrip().GetState(), 2);
    skintest::Release(&dlg, QPoint(414 - 34 + 10, 27));
    EXPECT_EQ(dlg.closes, 1);
    dlg.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(dlg.closes, 2);

    // Presses on the frame: a move above the client area, sizing by zone elsewhere.
    struct Zone {
        int x, y;
        WPARAM command;
    };
    const Zone zones[] = {{200, 20, SC_MOVE + HTCAPTION}, {3, 200, SC_SIZE + 1}, {410, 200, SC_SIZE + 2},
                          {200, 349, SC_SIZE + 6},        {3, 349, SC_SIZE + 7}, {410, 349, SC_SIZE + 8}};
    for (const Zone& z : zones) {
        dlg.commands.clear();
        skintest::Move(&dlg, QPoint(z.x, z.y));
        skintest::Press(&dlg, QPoint(z.x, z.y));
        skintest::Release(&dlg, QPoint(z.x, z.y));
        loop.RunUntil([&] { return !dlg.commands.empty(); }, testsupport::kWaitLimitMs);
        EXPECT_EQ(dlg.commands, std::vector<WPARAM>{z.command}) << z.x << "," << z.y;
    }
}

TEST_F(RoundDlgTest, ALanguageChangeArrangesAndRetextsTheWindow)
{
    Open();
    dlg.calls.clear();
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(dlg.calls, (std::vector<std::string>{"ArrangeControls", "UpdateTexts"}));
}

namespace {

// A dialog on the add-friends base with its Close button shown or not.
class AddFriendsDlg : public CAddFriendsBaseDlg {
public:
    explicit AddFriendsDlg(bool showClose) : CAddFriendsBaseDlg(0, nullptr) { m_bShowCloseBtn = showClose; }
    void OnDraw(HDC dc) override
    {
        const RECT c = GetClientRect();
        GdiTBrush green(RGB(0, 200, 0));
        FillRect(dc, &c, green);
    }
};

} // namespace

TEST(AddFriendsBaseDlg, TheCloseButtonIsHiddenOrKeepsToTheBottomRightCorner)
{
    skintest::GuiLoopScope scope;
    {
        AddFriendsDlg hidden(false);
        ASSERT_TRUE(hidden.CreateModeless());
        hidden.resize(400 + 14, 300 + 53);
        hidden.show();
        auto* button = dynamic_cast<CBtnEx*>(hidden.GetDlgItem(CAddFriendsBaseDlg::IDC_ADDF_CLOSE));
        ASSERT_EQ(button, &hidden.GetCloseBtn()) << "made even when hidden";
        EXPECT_FALSE(button->isVisible());
        EXPECT_EQ(button->pos(), QPoint(100, 100)) << "never moved";
        EXPECT_FALSE(hidden.GetStyle() & WS_CAPTION);
    }
    AddFriendsDlg shown(true);
    ASSERT_TRUE(shown.CreateModeless());
    shown.resize(400 + 14, 300 + 53);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    CBtnEx& button = shown.GetCloseBtn();
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(button.GetWindowText(), u"Close");
    EXPECT_EQ(button.size(), QSize(90, 34)) << "one cell of strip 17046";
    for (const QSize client : {QSize(400, 300), QSize(350, 420)}) {
        shown.resize(client.width() + 14, client.height() + 53);
        EXPECT_EQ(button.pos() - QPoint(CVelmoRoundBaseDlg::kFrame, CVelmoRoundBaseDlg::kHeader),
                  QPoint(client.width() - 96, client.height() - 39))
            << client.width();
    }
    const QImage shot = shown.grab().toImage();
    // The button's frame 0 drawn from the strip; its background fill shows where the strip's corner
    // pixels are transparent.
    const QPoint corner = button.pos();
    EXPECT_TRUE(Near(shot.pixel(corner + QPoint(45, 5)), FrameColour(17046, 0), 2));
    EXPECT_TRUE(Near(shot.pixel(corner), QColor(30, 30, 30)));
}

// The Close button and the caption's close button end the dialog alike (IDCANCEL by default).
TEST(AddFriendsBaseDlg, BothCloseButtonsGiveTheSameResult)
{
    skintest::GuiLoopScope scope;
    std::vector<int> results;
    for (const bool caption : {false, true}) {
        AddFriendsDlg dlg(true);
        dlg.setGeometry(50, 50, 400 + 14, 300 + 53);
        QTimer::singleShot(0, &dlg, [&] {
            if (caption) {
                const QPoint close(414 - 34 + 10, 27);
                skintest::Move(&dlg, close);
                skintest::Press(&dlg, close);
                skintest::Release(&dlg, close);
            } else {
                CBtnEx& b = dlg.GetCloseBtn();
                skintest::Move(&b, QPoint(20, 10));
                skintest::Press(&b, QPoint(20, 10));
                skintest::Release(&b, QPoint(20, 10));
            }
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-5); });
        guard.start(20000);
        results.push_back(dlg.DoModal());
    }
    EXPECT_EQ(results, (std::vector<int>{win::ui::IDCANCEL, win::ui::IDCANCEL}));
}

namespace {

// A child that paints itself blue, to see where scrolling put it.
class BlueChild : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    explicit BlueChild(QWidget* parent) : win::ui::Window(parent) {}
    LRESULT OnEraseBkgnd(HDC dc)
    {
        const RECT c = GetClientRect();
        GdiTBrush blue(RGB(0, 0, 255));
        FillRect(dc, &c, blue);
        return TRUE;
    }
};
BEGIN_MESSAGE_MAP(BlueChild, win::ui::Window)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

} // namespace

TEST(ScrollDialogTest, OverflowsMaximaAndPositionsFollowTheArea)
{
    struct Case {
        const char* name;
        int areaW, areaH;
        int horzMax, vertMax;
    };
    // The window is 200 x 100; a horizontal bar takes 2 + 17 pixels of height, a vertical one as
    // much width.
    const Case cases[] = {
        {"fits", 200, 100, 0, 0},
        {"80 wider, fits above the bar", 280, 81, 10, 0},
        {"80 wider and as tall", 280, 100, 12, 4},
        {"taller only", 200, 140, 2, 10},
    };
    for (const Case& c : cases) {
        CScrollDialog dlg;
        dlg.SetVirtualSize(c.areaW, c.areaH);
        EXPECT_FALSE(dlg.IsInitialised());
        EXPECT_EQ(dlg.GetHorzMax(), 0) << "before initialisation only the size is kept";
        dlg.setGeometry(10, 10, 200, 100);
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.SetVirtualSize(c.areaW, c.areaH);
        EXPECT_EQ(dlg.GetHorzMax(), c.horzMax) << c.name;
        EXPECT_EQ(dlg.GetVertMax(), c.vertMax) << c.name;
        int lo = -1, hi = -1;
        dlg.GetScrollRange(SB_VERT, &lo, &hi);
        EXPECT_EQ(hi, c.vertMax) << c.name;
    }
}

TEST(ScrollDialogTest, ScrollCodesMoveTheContentWithinTheRange)
{
    CScrollDialog dlg;
    dlg.setGeometry(10, 10, 200, 100);
    BlueChild child(&dlg);
    child.setGeometry(10, 40, 20, 20);
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.SetVirtualSize(200, 140); // vertical maximum 10, page 10
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    struct Step {
        WORD code;
        int track;
        int pos;
    };
    const Step steps[] = {{SB_LINEDOWN, 0, 1},  {SB_LINEDOWN, 0, 2}, {SB_LINEUP, 0, 1},     {SB_PAGEDOWN, 0, 10},
                          {SB_LINEDOWN, 0, 10}, {SB_TOP, 0, 0},      {SB_THUMBTRACK, 7, 7}, {SB_THUMBPOSITION, 3, 7},
                          {SB_BOTTOM, 0, 10},   {SB_PAGEUP, 0, 0},   {SB_LINEUP, 0, 0}};
    for (const Step& s : steps) {
        dlg.SendMessage(WM_VSCROLL, MAKEWPARAM(s.code, static_cast<WORD>(s.track)), 0);
        EXPECT_EQ(dlg.GetVertPos(), s.pos) << s.code;
        EXPECT_EQ(dlg.GetScrollPos(SB_VERT), s.pos);
        EXPECT_EQ(child.pos(), QPoint(10, 40 - 4 * s.pos)) << s.code;
    }
    dlg.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    dlg.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    skintest::Deliver();
    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(15, 35), QColor(0, 0, 255))) << "the content moved up 8 pixels";
    // A new size scrolls back to the start.
    dlg.resize(220, 100);
    EXPECT_EQ(dlg.GetVertPos(), 0);
    EXPECT_EQ(child.pos(), QPoint(10, 40));
    // Horizontal: lines of 1 unit, pages of 8, 8 pixels a unit; nothing to scroll here.
    dlg.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    EXPECT_EQ(dlg.GetHorzPos(), 0);
    dlg.SetVirtualSize(400, 140);
    dlg.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(dlg.GetHorzPos(), 1);
    EXPECT_EQ(child.pos(), QPoint(2, 40));
}

TEST(ScrollDialogTest, EnterAndEscapeDoNotCloseIt)
{
    CScrollDialog dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(dlg.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(dlg.windowHandle(), Qt::Key_Return);
    skintest::Deliver();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsDestroyed());
}

} // namespace round_scroll_dlg_tests
