// Key presses reach the loop's filter before the window, as the desktop's queued key messages reach
// the application's pre-translation: a real offscreen window and keys synthesized at its top-level
// window.
#include "platform/ui/KeyState.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <vector>

namespace key_input_tests {

using namespace win::ui;

namespace {

class KeyLogWnd : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN && wParam >= 'A' && wParam <= 'Z')
            keys.push_back(wParam);
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> keys;
    std::vector<WPARAM> commands;
};

// The command map of a window that takes one menu command.
class CommandWnd : public KeyLogWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnOpen() { ++opened; }
    int opened = 0;
};

BEGIN_MESSAGE_MAP(CommandWnd, KeyLogWnd)
ON_COMMAND(116, &CommandWnd::OnOpen)
END_MESSAGE_MAP()

struct Offered {
    HWND hwnd;
    UINT message;
    WPARAM key;
    LPARAM lParam;
    bool ctrl, shift, alt;
};

TEST(KeyInput, TheFilterSeesEachKeyPressFirstAndMayEatIt)
{
    QtLoop loop;
    CommandWnd wnd;
    wnd.resize(120, 80);
    wnd.show();
    ASSERT_NE(wnd.windowHandle(), nullptr);
    std::vector<Offered> offered;
    loop.SetMessageFilter([&](MSG& msg) {
        if (msg.wParam < 'A' || msg.wParam > 'Z')
            return false; // the modifier keys themselves
        offered.push_back({msg.hwnd, msg.message, msg.wParam, msg.lParam, (GetKeyState(VK_CONTROL) & 0x8000) != 0,
                           (GetKeyState(VK_SHIFT) & 0x8000) != 0, (GetKeyState(VK_MENU) & 0x8000) != 0});
        // Ctrl+Shift+F and Alt+O are the window's accelerators; the accelerator's command goes first.
        if (msg.wParam == 'F' || msg.wParam == 'O') {
            Window::FromHandle(msg.hwnd)->SendMessage(WM_COMMAND, MAKEWPARAM(116, kAcceleratorCode), 0);
            return true;
        }
        return false;
    });
    QTest::keyClick(wnd.windowHandle(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(wnd.windowHandle(), Qt::Key_O, Qt::AltModifier);
    QTest::keyClick(wnd.windowHandle(), Qt::Key_G);
    loop.SetMessageFilter(nullptr);
    QTest::keyClick(wnd.windowHandle(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);

    ASSERT_EQ(offered.size(), 3u);
    const HWND hwnd = wnd.GetSafeHwnd();
    EXPECT_EQ(offered[0].hwnd, hwnd);
    EXPECT_EQ(offered[0].message, WM_KEYDOWN);
    EXPECT_EQ(offered[0].key, WPARAM('F'));
    EXPECT_TRUE(offered[0].ctrl && offered[0].shift && !offered[0].alt);
    EXPECT_EQ(offered[1].message, WM_SYSKEYDOWN) << "Alt without Ctrl";
    EXPECT_EQ(offered[1].key, WPARAM('O'));
    EXPECT_EQ(offered[1].lParam & 0x20000000, 0x20000000);
    EXPECT_TRUE(offered[1].alt && !offered[1].ctrl);
    EXPECT_EQ(offered[2].message, WM_KEYDOWN);
    EXPECT_FALSE(offered[2].ctrl || offered[2].shift || offered[2].alt);
    // The eaten keys never reached the window; the others did, also once the filter was gone.
    EXPECT_EQ(wnd.keys, (std::vector<WPARAM>{'G', 'F'}));
    EXPECT_EQ(wnd.opened, 2) << "an accelerator's command is routed as a menu command";
}

} // namespace

} // namespace key_input_tests
