// The sharing-area frame: its area, shape and picture, and the one notice end it reports to its owner,
// offscreen with virtual time; then on an X server of the test's own with two monitors, where the frame
// is looked up by monitor name, lets clicks through its inside and stays on top.
#include "guidlgs/SharingAreaWnd.h"
#include "guidlgs/tests/XStacking.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/Screen.h"
#include "platform/threads/Tick.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <sstream>

namespace sharing_area_wnd_tests {

using namespace win::ui;

namespace {

const std::u16string kNotice =
    u"Your screen is now being shared. \nTo stop sharing your screen, click on the \n'Stop sharing' link.";

// The call window as the frame sees it: it notes the notice ends it is told of.
class OwnerWindow : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SHARE_MONITOR)
            told.emplace_back(wParam, lParam);
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<WPARAM, LPARAM>> told;
};

class SharingAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        win::FreezeTickClock(true);
        m_offset = win::GetTickOffset();
    }
    void TearDown() override
    {
        m_frame.Destroy();
        Pump();
        win::SetTickOffset(m_offset);
        win::FreezeTickClock(false);
        SetProcessGuiLoop(nullptr);
    }
    void Pump()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            while (m_loop.PumpPending()) {
            }
        }
    }
    void Advance(int ms)
    {
        for (int done = 0; done < ms; done += 100) {
            win::SetTickOffset(win::GetTickOffset() + std::min(100, ms - done));
            Pump();
        }
    }
    void Open(bool notice, UINT reply = WM_SHARE_MONITOR, bool whole = false)
    {
        m_frame.SetText(kNotice);
        m_frame.Create(&m_owner);
        m_frame.ShowFor(0, u"Default monitor", reply, notice, whole);
        Pump();
        ASSERT_TRUE(m_frame.IsWindow());
    }

    HeadlessLoop m_loop;
    int64_t m_offset = 0;
    OwnerWindow m_owner;
    CSharingAreaWnd m_frame;
};

} // namespace

TEST_F(SharingAreaTest, TheDefaultMonitorsFrameLiesOnTheWorkAreaOrTheWholeScreen)
{
    struct Case {
        bool whole;
        RECT expected;
    } cases[] = {{false, GetWorkArea()},
                 {true, RECT{0, 0, QGuiApplication::primaryScreen()->geometry().width(),
                             QGuiApplication::primaryScreen()->geometry().height()}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whole);
        Open(false, 0, c.whole);
        EXPECT_EQ(m_frame.GetArea(), c.expected);
        EXPECT_EQ(m_frame.GetWindowRect(), c.expected);
        Window* w = m_frame.GetWindow();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->GetExStyle() & WS_EX_TOPMOST);
        EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    }
}

TEST_F(SharingAreaTest, OnlyTheBorderAndTheNoticeBoxAreWindow)
{
    Open(true);
    const RECT area = m_frame.GetArea();
    const int w = RectWidth(area), h = RectHeight(area);
    const RECT box = m_frame.GetNoticeBox();
    ASSERT_GT(RectWidth(box), 40);
    const QRegion shape = m_frame.GetWindow()->mask();
    struct Probe {
        QPoint at;
        bool inside;
    } probes[] = {
        {{0, 0}, true},          {{1, h / 2}, true},         {{2, h / 2}, false},   {{w - 2, 5}, true},
        {{w - 3, 5}, false},     {{w / 4, h - 1}, true},     {{w / 4, h - 3}, false}, {{w / 3, 2}, false},
        {{(box.left + box.right) / 2, box.top + 1}, true},   {{box.left - 1, (box.top + box.bottom) / 2}, false},
        {{box.left, box.top}, false}, // the rounded corner
    };
    for (const Probe& p : probes)
        EXPECT_EQ(shape.contains(p.at), p.inside) << p.at.x() << "," << p.at.y();

    // The close button sits in the box's top-right corner.
    CBtnEx* close = m_frame.GetCloseButton();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(close->GetDlgCtrlID(), int(CSharingAreaWnd::kCloseId));
    EXPECT_EQ(close->GetRect().right, box.right - 5);
    EXPECT_EQ(close->GetRect().top, box.top + 5);

    // The picture: a red border, the notice box black with a white outline and white text.
    const QImage shot = m_frame.GetWindow()->grab().toImage();
    EXPECT_TRUE(skintest::Near(shot.pixel(0, h / 2), QColor(255, 0, 0)));
    EXPECT_TRUE(skintest::Near(shot.pixel(1, h / 2), QColor(255, 0, 0)));
    EXPECT_TRUE(skintest::Near(shot.pixel((box.left + box.right) / 2, box.top), QColor(255, 255, 255), 60));
    EXPECT_TRUE(skintest::Near(shot.pixel(box.left + 8, box.top + 10), QColor(0, 0, 0)));
    EXPECT_TRUE(skintest::AnyNear(shot, QRect(box.left + 20, box.top + 20, RectWidth(box) - 40, RectHeight(box) - 40),
                                  QColor(255, 255, 255), 60));

    // Once the notice ends, only the border is left.
    close->SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(3, 3));
    close->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    Pump();
    EXPECT_FALSE(m_frame.IsNoticeShown());
    EXPECT_FALSE(close->isVisible());
    EXPECT_FALSE(m_frame.GetWindow()->mask().contains(QPoint((box.left + box.right) / 2, box.top + 1)));
    EXPECT_TRUE(m_frame.GetWindow()->mask().contains(QPoint(0, 0)));
}

TEST_F(SharingAreaTest, TheNoticeEndsOnceByTheTimerOrTheButtonAndTellsTheOwner)
{
    struct Case {
        const char* name;
        bool button;
    } cases[] = {{"timer", false}, {"close button", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_owner.told.clear();
        m_frame.SetText(kNotice);
        m_frame.Create(&m_owner);
        // A monitor that matches nothing keeps the earlier lookup's; the id still goes back.
        m_frame.ShowFor(7, u"no such monitor", WM_SHARE_MONITOR, true, false);
        Pump();
        Advance(4900);
        EXPECT_TRUE(m_frame.IsNoticeShown());
        EXPECT_TRUE(m_owner.told.empty());
        if (c.button) {
            CBtnEx* close = m_frame.GetCloseButton();
            close->SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(3, 3));
            close->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        } else {
            Advance(200);
        }
        Pump();
        EXPECT_FALSE(m_frame.IsNoticeShown());
        // Neither a later timer nor another press tells it again.
        Advance(11000);
        m_frame.GetWindow()->SendMessage(WM_COMMAND, CSharingAreaWnd::kCloseId, 0);
        Pump();
        ASSERT_EQ(m_owner.told.size(), 1u);
        EXPECT_EQ(m_owner.told[0], (std::pair<WPARAM, LPARAM>{7, 1}));
        EXPECT_TRUE(m_frame.IsWindow());
        m_frame.Destroy();
        Pump();
    }
}

// A Wayland client cannot place the frame: nothing shows, and the notice's end still starts the capture.
TEST_F(SharingAreaTest, InAWaylandSessionNothingShowsAndTheNoticesEndStillTellsTheOwner)
{
    testsupport::EnvGuard env;
    env.Set("WAYLAND_DISPLAY", "wayland-velmo-test");
    env.NoSessionBus();
    m_frame.SetText(kNotice);
    m_frame.Create(&m_owner);
    m_frame.ShowFor(2, u"PORTAL", WM_SHARE_MONITOR, true, false);
    Pump();
    ASSERT_TRUE(m_frame.IsWindow());
    EXPECT_FALSE(m_frame.IsVisible());
    m_frame.Show();
    EXPECT_FALSE(m_frame.IsVisible());
    Advance(4900);
    EXPECT_TRUE(m_owner.told.empty());
    Advance(200);
    Pump();
    ASSERT_EQ(m_owner.told.size(), 1u);
    EXPECT_EQ(m_owner.told[0], (std::pair<WPARAM, LPARAM>{2, 1}));
    EXPECT_FALSE(m_frame.IsVisible());
}

TEST_F(SharingAreaTest, AFrameWithoutNoticeShowsOnlyTheBorderAndNeverTells)
{
    Open(false);
    EXPECT_FALSE(m_frame.IsNoticeShown());
    EXPECT_FALSE(m_frame.GetCloseButton()->isVisible());
    EXPECT_FALSE(m_frame.GetWindow()->mask().contains(QPoint(RectWidth(m_frame.GetArea()) / 2,
                                                             RectHeight(m_frame.GetArea()) / 2)));
    Advance(6000);
    EXPECT_TRUE(m_owner.told.empty());
    // Made again with a notice: the old window goes, the new one counts from the start.
    Open(true);
    Advance(4000);
    EXPECT_TRUE(m_owner.told.empty());
    Advance(1100);
    EXPECT_EQ(m_owner.told.size(), 1u);
}

// ---- On an X server ----------------------------------------------------------------------------

namespace {

// An ordinary window that counts the presses it gets.
class Beneath : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

std::string Field(const std::string& text, const std::string& name)
{
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return {};
    std::istringstream rest(text.substr(at + name.size()));
    std::string value;
    rest >> value;
    return value;
}

} // namespace

// Runs only as the child of the test below, on the X11 platform.
TEST(SharingAreaOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QtLoop qt;
    SetProcessGuiLoop(&qt);
    {
        OwnerWindow owner;
        CSharingAreaWnd frame;
        frame.SetText(kNotice);
        frame.Create(&owner);
        // The second monitor, by the name desktop sharing lists it under, whole.
        frame.ShowFor(2, u"RIGHT", WM_SHARE_MONITOR, false, true);
        ASSERT_TRUE(frame.IsWindow());
        Window* w = frame.GetWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, testsupport::kWaitLimitMs));
        const std::string id = std::to_string(w->winId());
        const testsupport::ToolRun info = testsupport::RunTool({"xwininfo", "-id", id});
        EXPECT_EQ(Field(info.out, "Absolute upper-left X:"), "640") << info.out;
        EXPECT_EQ(Field(info.out, "Absolute upper-left Y:"), "0") << info.out;
        EXPECT_EQ(Field(info.out, "Width:"), "400") << info.out;
        EXPECT_EQ(Field(info.out, "Height:"), "300") << info.out;

        // A window raised over the frame is covered again by it; a click in the frame's middle then
        // reaches the window beneath.
        Beneath beneath;
        beneath.setGeometry(700, 50, 200, 200);
        beneath.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath, testsupport::kWaitLimitMs));
        beneath.raise();
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([&] { return guidlgs_tests::XStacksAbove(w->winId(), beneath.winId()); }, testsupport::kWaitLimitMs));
        testsupport::RunTool({"xdotool", "mousemove", "800", "150", "click", "1"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return beneath.presses > 0; }, testsupport::kWaitLimitMs));
        frame.Destroy();
    }
    SetProcessGuiLoop(nullptr);
}

TEST(SharingAreaOnX11, TheFrameLiesOnTheNamedMonitorLetsClicksThroughAndStaysOnTop)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1040x600x24", &error)) << error;
    ASSERT_TRUE(xvfb.SetMonitors({"LEFT 640x600+0+0", "RIGHT 400x300+640+0"}, &error)) << error;
    testsupport::EnvGuard env;
    env.Set("VELMO_TEST_QPA", "xcb");
    // The X11 platform's plug-ins keep a few blocks to the end of the process; they are not ours.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    const testsupport::ToolRun child = testsupport::RunTool(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=SharingAreaOnX11.DISABLED_Child"});
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace sharing_area_wnd_tests
