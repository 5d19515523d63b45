// The mouse capture on the X11 platform: a capture taken while no button is held (a hovered button's,
// a list's) routes this program's mouse to its window but leaves the pointer to other programs; one
// taken while a button is held keeps the pointer for the press.
#include "platform/ui/Window.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

#include <X11/Xlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Another program on the display: its own connection, which tries to take the pointer as any program
// does when the pointer is pressed over one of its windows.
class OtherProgram {
public:
    OtherProgram() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherProgram()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool Open() const { return m_display != nullptr; }
    // Whether the pointer could be grabbed now (the grab is let go at once).
    bool CanTakeThePointer()
    {
        const int result = XGrabPointer(m_display, DefaultRootWindow(m_display), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        if (result == GrabSuccess)
            XUngrabPointer(m_display, CurrentTime);
        XSync(m_display, False);
        return result == GrabSuccess;
    }

private:
    Display* m_display;
};

// A window that keeps the places of the moves it hears.
class Holder : public win::ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_MOUSEMOVE)
            moves.emplace_back(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<int, int>> moves;
};

int MovePointer(int x, int y)
{
    return testsupport::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, {}, {},
                                testsupport::kWaitLimitMs)
        .status;
}

// Runs only as the child of the test below, on the X11 platform of the test's own display.
TEST(MouseCaptureOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Holder holder;
    holder.resize(200, 200);
    holder.move(0, 0);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder, testsupport::kWaitLimitMs));
    OtherProgram other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.CanTakeThePointer()) << "the pointer is free before the capture";

    // The pointer over the window, no button held: the window keeps its capture within this program,
    // and a press the pointer makes at once over another program's window still reaches that one.
    holder.SetCapture();
    QCoreApplication::processEvents();
    EXPECT_EQ(win::ui::Window::GetCapture(), &holder);
    EXPECT_TRUE(other.CanTakeThePointer()) << "a capture without a held button keeps the pointer from other programs";
    // The pointer comes over the window and goes to where no window of this program is: the hover
    // hears the pointer's new place as a move, outside the window.
    ASSERT_EQ(MovePointer(100, 100), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder.moves.empty(); }, testsupport::kWaitLimitMs));
    ASSERT_EQ(MovePointer(600, 500), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holder.moves.empty() && holder.moves.back().first > 200; },
                                testsupport::kWaitLimitMs))
        << "the capturing window did not hear the pointer go";
    win::ui::Window::ReleaseCapture();
    EXPECT_EQ(win::ui::Window::GetCapture(), nullptr);
    EXPECT_TRUE(other.CanTakeThePointer());
}

TEST(MouseCaptureOnX11, ACaptureWithoutAHeldButtonLeavesThePointerToOtherPrograms)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("800x600x24", &error)) << error;
    const testsupport::ToolRun child = testsupport::RunTestOnX11("MouseCaptureOnX11.DISABLED_Child");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace
