#include "platform/ui/ToolTip.h"
#include "vcall/ui/PinnedWindow.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;

namespace {

// A ribbon-like window: its items cover `items`; a menu may be open.
class TestPinned : public PinnedWindow {
public:
    explicit TestPinned(bool pinned) : PinnedWindow(u"VELMO_UI_RIBBON", pinned) {}
    bool Open(RECT rect)
    {
        if (!Create(u"VELMO_UI_TEST_PINNED", rect, WS_POPUP, nullptr, nullptr))
            return false;
        ShowNoActivate();
        QCoreApplication::processEvents();
        return true;
    }
    void CloseMenu() override
    {
        ++menuCloses;
        menuOpen = false;
    }
    bool HitTest(POINT p) override { return RectContains(items, p); }
    bool IsMenuOpen() override { return menuOpen; }
    bool TimerArmed() { return KillTimer(kHideTimer) && SetTimer(kHideTimer, kHideCheckMs); }
    void Tick() { GetWnd()->SendMessage(WM_TIMER, kHideTimer, 0); }
    RECT items{0, 0, 0, 0};
    bool menuOpen = false;
    int menuCloses = 0;
};

} // namespace

class ToolkitPinned : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk.Open(RECT{0, 200, 1000, 800}));
        uitest::Move(desk, QPoint(600, 400)); // the pointer rests at (600, 600) on the screen
    }
    skintest::GuiLoopScope loop;
    uitest::TestWindow desk;
};

TEST_F(ToolkitPinned, ItHidesWhenThePointerIsAwayAndComesBackOnlyAfterThepointerMoved)
{
    TestPinned w(false);
    ASSERT_TRUE(w.Open(RECT{100, 0, 500, 40}));
    w.items = RECT{100, 0, 500, 40};
    w.Reveal();
    EXPECT_TRUE(w.IsShown());
    EXPECT_TRUE(w.TimerArmed()) << "the hide check runs";
    w.Tick();
    EXPECT_FALSE(w.IsShown()) << "pointer away: hidden";
    EXPECT_EQ(w.menuCloses, 1);
    EXPECT_FALSE(w.TimerArmed()) << "and the check stops";
    EXPECT_EQ(w.GetLastCursor().x, 600);

    w.Reveal();
    EXPECT_FALSE(w.IsShown()) << "the pointer has not moved since it hid";
    uitest::Move(desk, QPoint(601, 400));
    w.Reveal();
    EXPECT_TRUE(w.IsShown()) << "after a one-pixel move";

    w.menuOpen = true;
    w.Tick();
    EXPECT_TRUE(w.IsShown()) << "a menu open keeps it however far the pointer is";
    w.menuOpen = false;
    w.items = RECT{500, 500, 700, 700}; // the pointer over the items
    w.Tick();
    EXPECT_TRUE(w.IsShown());
    EXPECT_TRUE(w.TimerArmed()) << "the check keeps running";
}

TEST_F(ToolkitPinned, PinningStopsTheHideCheckAndUnpinningRestartsIt)
{
    TestPinned w(false);
    ASSERT_TRUE(w.Open(RECT{100, 0, 500, 40}));
    const QPoint pin(400 - 33 + 12, 15);
    auto button = std::dynamic_pointer_cast<PinButton>(w.GetRoot()->FindChild(kPinButtonId));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->GetPlacement().left, 400 - 33);
    EXPECT_EQ(button->GetPlacement().bottom, 27);
    win::ui::ToolTipCtrl* tip = w.GetToolTip()->Control();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetToolText(PinnedWindow::kPinTip), u"Pin this toolbar");
    EXPECT_TRUE(uitest::Near(w.GetWnd()->grab().toImage().pixel(pin), FrameColour(11238, 0)));

    w.Reveal();
    uitest::Click(w, pin);
    EXPECT_TRUE(w.IsPinned());
    EXPECT_FALSE(w.TimerArmed()) << "pinned: no hide check";
    EXPECT_EQ(tip->GetToolText(PinnedWindow::kPinTip), u"Unpin this toolbar");
    EXPECT_TRUE(uitest::Near(w.GetWnd()->grab().toImage().pixel(pin), FrameColour(11237, 1))) << "pinned, hover";
    w.Hide();
    EXPECT_TRUE(w.IsShown()) << "a pinned window stays";

    uitest::Click(w, pin);
    EXPECT_FALSE(w.IsPinned());
    EXPECT_TRUE(w.TimerArmed()) << "unpinned: the check again";
    EXPECT_EQ(tip->GetToolText(PinnedWindow::kPinTip), u"Pin this toolbar");
    uitest::Move(desk, QPoint(700, 500));
    w.Tick();
    EXPECT_FALSE(w.IsShown());
}

TEST_F(ToolkitPinned, AWindowPinnedAtStartShowsThePinnedPictureAndNeverHides)
{
    TestPinned w(true);
    ASSERT_TRUE(w.Open(RECT{100, 0, 500, 40}));
    EXPECT_TRUE(w.IsPinned());
    EXPECT_TRUE(uitest::Near(w.GetWnd()->grab().toImage().pixel(400 - 33 + 12, 15), FrameColour(11237, 0)));
    EXPECT_TRUE(uitest::Near(w.GetWnd()->grab().toImage().pixel(10, 10), uitest::Rgb(0))) << "a black ground";
    EXPECT_EQ(w.GetToolTip()->Control()->GetToolText(PinnedWindow::kPinTip), u"Unpin this toolbar");
    w.Hide();
    w.Tick();
    EXPECT_TRUE(w.IsShown());
    w.GetWnd()->SendMessage(WM_CALLUI_TOOLTIP, PinnedWindow::kPinTip, 0);
    EXPECT_FALSE(w.GetToolTip()->Control()->HasTool(PinnedWindow::kPinTip));
    w.GetWnd()->SendMessage(WM_CALLUI_TOOLTIP, 3, 1);
    EXPECT_FALSE(w.GetToolTip()->Control()->HasTool(3)) << "only the pin's tip";
}

// The ribbon lies at the top of the call's body, where the render area (a later sibling) reaches too:
// when it shows, it is the window the pointer finds there.
TEST_F(ToolkitPinned, ARevealedChildLiesOverTheSiblingThatCoversIt)
{
    TestPinned w(false);
    ASSERT_TRUE(w.Create(u"VELMO_UI_TEST_PINNED", RECT{0, 0, 400, 29}, WS_CHILD, desk.GetHwnd(), nullptr));
    QWidget render(desk.GetWnd());
    render.setGeometry(0, 0, 1000, 600);
    render.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(desk.GetWnd()->childAt(10, 10), &render);
    uitest::Move(desk, QPoint(10, 10));
    w.Reveal();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.IsShown());
    EXPECT_EQ(desk.GetWnd()->childAt(10, 10), w.GetWnd()) << "the ribbon is not hidden under the render area";
}
