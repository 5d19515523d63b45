// The mouse capture on the X11 platform: a capture taken while no button is held (a hovered button's,
// a list's) routes this program's mouse to its window but leaves the pointer to other programs; one
// taken while a button is held keeps the pointer for the press.
#include "platform/ui/Window.h"
#include "testing/WaitLimit.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

#include <X11/Xlib.h>

#include <string>

namespace capture_on_x11_tests {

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

// Runs only as the child of the test below, on the X11 platform of the test's own display.
TEST(MouseCaptureOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    win::ui::Window holder;
    holder.resize(200, 200);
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

} // namespace capture_on_x11_tests
