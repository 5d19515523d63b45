// The desktop-wide Esc watch on a real X server (Xvfb): the window that has the keyboard still gets
// every Esc while the watch hears it too, other keys are not heard, and a stopped watch hears nothing.
// Off X11 (the offscreen platform of the ordinary run, as on Wayland) it hears Esc in the program's own
// windows.
#include "platform/ui/EscapeWatch.h"

#include "testing/RunTool.h"
#include "testing/WaitLimit.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace escape_watch_tests {

namespace {

// The window that has the keyboard: it keeps the keys it receives.
class KeyTaker : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

} // namespace

TEST(EscapeWatch, OffX11HearsEachEscThatReachesTheProgramsWindowsWhichStillGetIt)
{
    if (QGuiApplication::platformName() == "xcb")
        GTEST_SKIP() << "the ordinary run is offscreen";
    KeyTaker taker;
    taker.show();
    taker.activateWindow();
    taker.setFocus();
    int heard = 0;
    win::ui::EscapeWatch watch([&] { ++heard; });
    ASSERT_TRUE(watch.Start());
    EXPECT_TRUE(watch.IsRunning());
    QTest::keyClick(taker.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(taker.windowHandle(), Qt::Key_A);
    QTest::keyClick(taker.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(heard, 2) << "one call a press, other keys unheard";
    EXPECT_EQ(taker.keys, (std::vector<int>{Qt::Key_Escape, Qt::Key_A, Qt::Key_Escape}));
    watch.Stop();
    QTest::keyClick(taker.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(heard, 2);

    // A callback that stops its own watch ends it cleanly.
    std::unique_ptr<win::ui::EscapeWatch> stopping;
    stopping = std::make_unique<win::ui::EscapeWatch>([&] {
        ++heard;
        stopping->Stop();
    });
    ASSERT_TRUE(stopping->Start());
    QTest::keyClick(taker.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(taker.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(heard, 3);
}

// Runs only as the child of the test below, on the X11 platform of its Xvfb.
TEST(EscapeWatchOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    KeyTaker taker;
    taker.setGeometry(100, 100, 200, 100);
    taker.show();
    taker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&taker, testsupport::kWaitLimitMs));
    const auto taken = [&](size_t count) {
        return QTest::qWaitFor([&] { return taker.keys.size() >= count; }, testsupport::kWaitLimitMs);
    };

    int heard = 0;
    win::ui::EscapeWatch watch([&] { ++heard; });
    ASSERT_TRUE(watch.Start());
    EXPECT_TRUE(watch.Start()) << "a second start keeps the running watch";
    ASSERT_TRUE(watch.IsRunning());

    // A key other than Esc is not heard; the taker gets it.
    ASSERT_EQ(testsupport::RunTool({"xdotool", "key", "a"}).status, 0);
    ASSERT_TRUE(taken(1));
    QTest::qWait(0);
    EXPECT_EQ(heard, 0);

    // Esc is heard and still reaches the window that has the keyboard: nothing grabs it.
    ASSERT_EQ(testsupport::RunTool({"xdotool", "key", "Escape"}).status, 0);
    ASSERT_TRUE(taken(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 1; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(taker.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape}));

    // Stopped, it hears nothing more; started again, it hears the next Esc.
    watch.Stop();
    EXPECT_FALSE(watch.IsRunning());
    ASSERT_EQ(testsupport::RunTool({"xdotool", "key", "Escape"}).status, 0);
    ASSERT_TRUE(taken(3));
    QTest::qWait(0);
    EXPECT_EQ(heard, 1);
    ASSERT_TRUE(watch.Start());
    ASSERT_EQ(testsupport::RunTool({"xdotool", "key", "Escape"}).status, 0);
    ASSERT_TRUE(taken(4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 2; }, testsupport::kWaitLimitMs));

    watch.Stop();

    // A watch whose callback stops it ends cleanly.
    int stops = 0;
    std::unique_ptr<win::ui::EscapeWatch> stopping;
    stopping = std::make_unique<win::ui::EscapeWatch>([&] {
        ++stops;
        stopping->Stop();
    });
    ASSERT_TRUE(stopping->Start());
    ASSERT_EQ(testsupport::RunTool({"xdotool", "key", "Escape"}).status, 0);
    ASSERT_TRUE(taken(5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 1; }, testsupport::kWaitLimitMs));
    EXPECT_FALSE(stopping->IsRunning());
}

TEST(EscapeWatchOnX11, HearsEscWithoutTakingIt)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("800x600x24", &error)) << error;
    const testsupport::ToolRun child = testsupport::RunTestOnX11("EscapeWatchOnX11.DISABLED_Child");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace escape_watch_tests
