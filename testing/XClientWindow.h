// Test support: the top-level window of another program on an X server (in a window manager's frame
// or not), found by the program's process id, clicked and typed into with the server's own input
// (XTEST) and asked to close as a window manager asks (WM_DELETE_WINDOW).
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace testsupport {

class XClientWindow {
public:
    XClientWindow() = default;
    ~XClientWindow();
    XClientWindow(const XClientWindow&) = delete;
    XClientWindow& operator=(const XClientWindow&) = delete;

    // Connects to `display`; false when no server answers or it has no XTEST.
    bool Open(const std::string& display);
    // Finds the mapped top-level window of process `pid` (_NET_WM_PID) other than the window
    // `besides` has found (a second window of the same program), at least `minWidth` wide (not a
    // pop-up of the program) and with a title that starts with `titlePrefix`; false while there is none.
    bool Find(pid_t pid, const XClientWindow* besides = nullptr, int minWidth = 0, const std::string& titlePrefix = {});
    // Waits, on the server's window events, until Find succeeds; false after `limitMs`.
    bool WaitFor(pid_t pid, int limitMs, const XClientWindow* besides = nullptr, int minWidth = 0,
                 const std::string& titlePrefix = {});
    // The window's pixels in its rectangle (x, y, width, height), row by row as 0xRRGGBB; empty when
    // the window is gone or the rectangle is not within it and on the screen.
    std::vector<unsigned> Grab(int x, int y, int width, int height);
    // What the screen shows over the window's rectangle (x, y, width, height), windows on top of it
    // (a pop-up menu) included; as Grab.
    std::vector<unsigned> GrabScreen(int x, int y, int width, int height);
    // How many pixels of the window's rectangle (x, y, width, height) are within `tolerance` of
    // `rgb` (0xRRGGBB) in each channel.
    int CountNear(int x, int y, int width, int height, unsigned rgb, int tolerance);
    // Waits up to `ms` for any event of the server (a bounded pause between two looks at a picture
    // that sends none).
    void WaitEvents(int ms);
    // The window's place on the screen and its size.
    bool Geometry(int& x, int& y, int& width, int& height);
    // Moves the window to (x, y) of the screen and raises it, as a window manager places a window.
    void Move(int x, int y);
    // Moves the pointer to (x, y) of the window and clicks the left button there.
    void Click(int x, int y);
    // Moves the pointer to (x, y) of the window; false when the window is gone.
    bool Hover(int x, int y);
    // Types `text` on the keyboard into whatever has the focus: lower-case letters, digits and blanks
    // as their keys, "\n" as Return.
    void Type(const std::string& text);
    // Presses and lets go the key of X key name `name` ("Escape", "q"), with Control held when `ctrl`.
    void Key(const std::string& name, bool ctrl = false);
    // The window's title (_NET_WM_NAME, else WM_NAME).
    std::string Title();
    // Waits, on the root window's property changes, until a window manager runs on the server
    // (_NET_SUPPORTING_WM_CHECK); false after `limitMs`.
    bool WaitForWindowManager(int limitMs);
    // Whether the server's keyboard focus is in the window.
    bool HasFocus();
    // Waits, on the server's window events, until the window is no longer shown (hidden or
    // destroyed); false after `limitMs`.
    bool WaitHidden(int limitMs);
    // Sends WM_DELETE_WINDOW, as the window manager's close button does.
    void RequestClose();

private:
    // The window of process `pid` that is `window` or, `depth` levels down, within it.
    unsigned long FindIn(unsigned long window, pid_t pid, const XClientWindow* besides, int minWidth,
                         const std::string& titlePrefix, int depth);
    std::string TitleOf(unsigned long window);
    // Grab's pixels, from the screen (`screen`) or from the window itself.
    std::vector<unsigned> GrabFrom(bool screen, int x, int y, int width, int height);

    void* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_dead = false;
};

} // namespace testsupport
