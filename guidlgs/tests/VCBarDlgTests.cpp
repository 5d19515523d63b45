// The screen-edge bar base: what it asks the desktop for each edge, how it keeps its thickness beside
// another panel, when it docks again, and that its window's end always removes it. First over a
// scripted desktop, then on a real X server with a window manager that honours struts (Xvfb and
// openbox), where the strut is read back with xprop.
#include "guidlgs/VCBarDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/AppBar.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XProperty.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

namespace vc_bar_dlg_tests {

using namespace win::ui;

namespace {

constexpr UINT kTemplate = 6604;

// The desktop: it keeps what each bar asked, answers ABM_NEW as told, and keeps `rightPanel` pixels
// at the right edge for a panel of its own (a taskbar there).
class ScriptedDesk : public IAppBarDesk {
public:
    ScriptedDesk() { SetAppBarDesk(this); }
    ~ScriptedDesk() override { SetAppBarDesk(nullptr); }
    struct Asked {
        DWORD message;
        UINT edge;
        RECT rc;
        UINT callback;
    };
    UINT_PTR Message(DWORD message, APPBARDATA& data) override
    {
        if (message == ABM_QUERYPOS && data.uEdge == ABE_RIGHT)
            data.rc.right = std::min<LONG>(data.rc.right, screen.cx - rightPanel);
        asked.push_back({message, data.uEdge, data.rc, data.uCallbackMessage});
        if (message == ABM_NEW)
            return accept;
        if (message == ABM_GETSTATE)
            return state;
        return TRUE;
    }
    SIZE ScreenSize() override { return screen; }
    std::vector<DWORD> Messages() const
    {
        std::vector<DWORD> out;
        for (const Asked& a : asked)
            out.push_back(a.message);
        return out;
    }
    const Asked* Last(DWORD message) const
    {
        for (auto it = asked.rbegin(); it != asked.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }

    std::vector<Asked> asked;
    SIZE screen{1600, 1000};
    int rightPanel = 0;
    UINT_PTR accept = TRUE;
    UINT_PTR state = 0;
};

class Bar : public CVCBarDlg {
public:
    explicit Bar(int edge = 2, int thickness = kDefaultThickness) : CVCBarDlg(kTemplate, nullptr)
    {
        m_nEdge = edge;
        m_nThickness = thickness;
    }
};

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

class BarBase : public ::testing::Test {
protected:
    skintest::GuiLoopScope loop;
    ScriptedDesk desk;
};

} // namespace

TEST_F(BarBase, EachEdgeAsksForItsStripAndEveryOtherValueMeansRight)
{
    const struct {
        int edge;
        UINT code;
        RECT strip;
    } cases[] = {
        {0, ABE_LEFT, {0, 0, 200, 1000}},       {1, ABE_TOP, {0, 0, 1600, 200}},
        {2, ABE_RIGHT, {1400, 0, 1600, 1000}},  {3, ABE_BOTTOM, {0, 800, 1600, 1000}},
        {7, ABE_RIGHT, {1400, 0, 1600, 1000}},  {-1, ABE_RIGHT, {1400, 0, 1600, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        desk.asked.clear();
        Bar bar(c.edge);
        ASSERT_TRUE(bar.CreateModeless());
        ASSERT_TRUE(bar.RegisterAppBar());
        bar.SetAppBarPos();
        ASSERT_TRUE(desk.Last(ABM_NEW));
        EXPECT_EQ(desk.Last(ABM_NEW)->edge, c.code);
        EXPECT_EQ(desk.Last(ABM_NEW)->callback, WM_APPBAR_NOTIFY);
        ASSERT_TRUE(desk.Last(ABM_SETPOS));
        EXPECT_TRUE(SameRect(desk.Last(ABM_SETPOS)->rc, c.strip)) << Show(desk.Last(ABM_SETPOS)->rc);
        EXPECT_TRUE(SameRect(bar.GetWindowRect(), c.strip)) << Show(bar.GetWindowRect());
        EXPECT_TRUE(bar.IsVisible());
    }
}

TEST_F(BarBase, BesideAPanelOnItsEdgeTheBarKeepsItsThickness)
{
    desk.rightPanel = 60;
    Bar bar(2, 174);
    ASSERT_TRUE(bar.CreateModeless());
    ASSERT_TRUE(bar.RegisterAppBar());
    bar.SetAppBarPos();
    const RECT expected{1600 - 60 - 174, 0, 1540, 1000};
    ASSERT_TRUE(desk.Last(ABM_SETPOS));
    EXPECT_TRUE(SameRect(desk.Last(ABM_SETPOS)->rc, expected)) << Show(desk.Last(ABM_SETPOS)->rc);
    EXPECT_TRUE(SameRect(bar.GetWindowRect(), expected)) << Show(bar.GetWindowRect());
}

TEST_F(BarBase, AScreenChangeDocksAShownBarAgainAndLeavesAHiddenOne)
{
    Bar bar;
    ASSERT_TRUE(bar.CreateModeless());
    ASSERT_TRUE(bar.RegisterAppBar());
    desk.screen = SIZE{1280, 800};
    bar.SendMessage(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_FALSE(desk.Last(ABM_SETPOS)) << "hidden: not docked";
    EXPECT_FALSE(bar.IsVisible());

    bar.SetAppBarPos();
    desk.screen = SIZE{1920, 1080};
    bar.SendMessage(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_TRUE(SameRect(desk.Last(ABM_SETPOS)->rc, RECT{1720, 0, 1920, 1080})) << Show(desk.Last(ABM_SETPOS)->rc);

    // The desktop's own notices: a changed position docks again; a state change puts it on top.
    desk.rightPanel = 100;
    bar.SendMessage(WM_APPBAR_NOTIFY, ABN_POSCHANGED, 0);
    EXPECT_TRUE(SameRect(desk.Last(ABM_SETPOS)->rc, RECT{1620, 0, 1820, 1080})) << Show(desk.Last(ABM_SETPOS)->rc);
    desk.state = ABS_ALWAYSONTOP;
    bar.SendMessage(WM_APPBAR_NOTIFY, ABN_STATECHANGE, 0);
    EXPECT_TRUE(bar.GetExStyle() & WS_EX_TOPMOST);
    const size_t before = desk.asked.size();
    bar.SendMessage(WM_APPBAR_NOTIFY, ABN_FULLSCREENAPP, 0);
    EXPECT_EQ(desk.Messages().back(), ABM_GETSTATE);
    EXPECT_EQ(desk.asked.size(), before + 1) << "a full-screen program changes nothing";
}

TEST_F(BarBase, TheWindowsEndRemovesTheBarRegisteredOrNot)
{
    for (const UINT_PTR accept : {UINT_PTR(TRUE), UINT_PTR(FALSE)}) {
        SCOPED_TRACE(accept);
        desk.asked.clear();
        desk.accept = accept;
        Bar bar;
        ASSERT_TRUE(bar.CreateModeless());
        EXPECT_EQ(bar.RegisterAppBar(), accept == TRUE);
        EXPECT_EQ(bar.IsRegistered(), accept == TRUE);
        bar.DestroyWindow();
        EXPECT_EQ(desk.Messages().back(), ABM_REMOVE);
        EXPECT_FALSE(bar.IsRegistered());
    }
}

TEST_F(BarBase, TheCaptionDoesNotDragTheBar)
{
    Bar bar;
    ASSERT_TRUE(bar.CreateModeless());
    ASSERT_TRUE(bar.RegisterAppBar());
    bar.SetAppBarPos();
    const RECT before = bar.GetWindowRect();
    EXPECT_EQ(bar.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0), 0);
    EXPECT_TRUE(SameRect(bar.GetWindowRect(), before));
}

// ---- On X11 ----------------------------------------------------------------------------------------------

namespace {

using testsupport::XpropCardinals;

std::string Hex(WId id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
    return text;
}

} // namespace

// Runs only as the child of the test below, on the X11 platform of its Xvfb with openbox.
TEST(BarOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QtLoop qt;
    SetProcessGuiLoop(&qt);
    {
        // A right edge of 200 pixels, also for an edge number the desktop does not know.
        for (const int edge : {2, 7}) {
            SCOPED_TRACE(edge);
            Bar bar(edge);
            ASSERT_TRUE(bar.CreateModeless());
            ASSERT_TRUE(bar.RegisterAppBar());
            bar.SetAppBarPos();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, testsupport::kWaitLimitMs));
            const std::string id = std::to_string(bar.winId());
            EXPECT_EQ(XpropCardinals(id, "_NET_WM_STRUT_PARTIAL"),
                      (std::vector<long>{0, 200, 0, 0, 0, 0, 0, 999, 0, 0, 0, 0}));
            EXPECT_NE(testsupport::RunTool({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}).out.find("DOCK"),
                      std::string::npos);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::vector<long> area = XpropCardinals("root", "_NET_WORKAREA");
                    return area.size() >= 4 && area[2] == 1400;
                },
                testsupport::kWaitLimitMs))
                << "the window manager keeps the strip free";
            bar.DestroyWindow();
            EXPECT_TRUE(XpropCardinals(id, "_NET_WM_STRUT_PARTIAL").empty()) << "removed with the window";
        }

        // Another dock with a strut of its own at the right edge: the bar docks left of it, 200 wide.
        QWidget other;
        other.setGeometry(1540, 0, 60, 1000);
        other.winId();
        const std::string otherId = std::to_string(other.winId());
        testsupport::RunTool({"xprop", "-id", otherId, "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"});
        testsupport::RunTool({"xprop", "-id", otherId, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                              "_NET_WM_STRUT_PARTIAL", "0,60,0,0,0,0,0,999,0,0,0,0"});
        other.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return testsupport::RunTool({"xprop", "-root", "_NET_CLIENT_LIST"}).out.find(Hex(other.winId())) !=
                       std::string::npos;
            },
            testsupport::kWaitLimitMs))
            << "openbox manages the other dock";
        Bar bar;
        ASSERT_TRUE(bar.CreateModeless());
        ASSERT_TRUE(bar.RegisterAppBar());
        bar.SetAppBarPos();
        const RECT at = bar.GetWindowRect();
        EXPECT_EQ(at.left, 1340);
        EXPECT_EQ(at.right, 1540);
        EXPECT_EQ(XpropCardinals(std::to_string(bar.winId()), "_NET_WM_STRUT_PARTIAL"),
                  (std::vector<long>{0, 260, 0, 0, 0, 0, 0, 999, 0, 0, 0, 0}));

        // A second bar docks inside the first; the first, hearing that the room changed, keeps its place.
        Bar inner;
        ASSERT_TRUE(inner.CreateModeless());
        ASSERT_TRUE(inner.RegisterAppBar());
        inner.SetAppBarPos();
        EXPECT_EQ(inner.GetWindowRect().right, 1340);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QGuiApplication::primaryScreen()->availableGeometry().width() == 1600 - 460; },
            testsupport::kWaitLimitMs))
            << "the toolkit has the new work area";
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(bar.GetWindowRect().left, 1340) << "the outer bar stays";
        EXPECT_EQ(inner.GetWindowRect().right, 1340) << "the inner bar stays beside it";

        // The outer bar goes: the inner one moves out to the other dock, in the strip the outer held.
        bar.DestroyWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return inner.GetWindowRect().right == 1540; }, testsupport::kWaitLimitMs))
            << "the inner bar stayed at " << inner.GetWindowRect().left << "-" << inner.GetWindowRect().right;
        EXPECT_EQ(inner.GetWindowRect().left, 1340);
        EXPECT_EQ(XpropCardinals(std::to_string(inner.winId()), "_NET_WM_STRUT_PARTIAL"),
                  (std::vector<long>{0, 260, 0, 0, 0, 0, 0, 999, 0, 0, 0, 0}));
        // The other program's dock goes too (the work area stays, as the bar's own strut spans it):
        // the bar moves out to the screen's edge.
        other.hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return inner.GetWindowRect().right == 1600; }, testsupport::kWaitLimitMs))
            << "the bar stayed at " << inner.GetWindowRect().left << "-" << inner.GetWindowRect().right;
        EXPECT_EQ(XpropCardinals(std::to_string(inner.winId()), "_NET_WM_STRUT_PARTIAL"),
                  (std::vector<long>{0, 200, 0, 0, 0, 0, 0, 999, 0, 0, 0, 0}));
        inner.DestroyWindow();
    }
    SetProcessGuiLoop(nullptr);
}

// Runs only as the child of the test below it, on an Xvfb without a window manager: nothing lists
// the program's windows as clients, so the second bar learns of the first from the program itself.
TEST(BarOnX11, DISABLED_ChildWithoutWindowManager)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QtLoop qt;
    SetProcessGuiLoop(&qt);
    {
        Bar outer;
        ASSERT_TRUE(outer.CreateModeless());
        ASSERT_TRUE(outer.RegisterAppBar());
        outer.SetAppBarPos();
        Bar inner;
        ASSERT_TRUE(inner.CreateModeless());
        ASSERT_TRUE(inner.RegisterAppBar());
        inner.SetAppBarPos();
        EXPECT_EQ(outer.GetWindowRect().right, 1600);
        EXPECT_EQ(inner.GetWindowRect().right, 1400) << "the second bar docks beside the first, not over it";
        inner.DestroyWindow();
        outer.DestroyWindow();
    }
    SetProcessGuiLoop(nullptr);
}

TEST(BarOnX11, TwoBarsDockedAtOnceStandSideBySideBeforeAnyWindowManagerListsThem)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1600x1000x24", &error)) << error;
    const testsupport::ToolRun child = testsupport::RunTestOnX11("BarOnX11.DISABLED_ChildWithoutWindowManager");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(BarOnX11, TheBarIsADockWithAStrutAtItsEdgeBesideOtherDocks)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1600x1000x24", &error)) << error;
    testsupport::TempFolder home("velmo-bar");
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"openbox", "--sm-disable"}, home.Path(), home.Path() + "/openbox.log", &error)) << error;
    testsupport::XClientWindow root;
    ASSERT_TRUE(root.Open(xvfb.Display()) && root.WaitForWindowManager(testsupport::kWaitLimitMs));
    const testsupport::ToolRun child = testsupport::RunTestOnX11("BarOnX11.DISABLED_Child");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace vc_bar_dlg_tests
