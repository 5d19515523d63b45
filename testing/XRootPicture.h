// Test support: a known picture on the root window of an X server, for screen-capture tests. The
// picture stays while the object (and its connection) lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class XvfbServer;

struct XBox {
    int x, y, width, height;
    uint32_t rgb; // 0xRRGGBB
};

class XRootPicture {
public:
    // Paints the boxes, in order, as the root window's background on `display`; false when no
    // server answers.
    bool Paint(const std::string& display, const std::vector<XBox>& boxes);
    // Moves the pointer to (x, y) of the root window.
    void MovePointer(int x, int y);
    ~XRootPicture();

private:
    void* m_display = nullptr;
    bool m_dead = false;
};

// The two-monitor session of the capture tests: one 3840 x 1080 screen, monitors "L" (left, primary,
// red) and "R" (right, green, with a blue 400 x 300 box 400 pixels right of and 300 below its corner).
inline constexpr uint32_t kLeftColour = 0xFF0000, kRightColour = 0x00FF00, kBoxColour = 0x0000FF;
bool StartTwoMonitorSession(XvfbServer& xvfb, XRootPicture& picture, std::string* error);

} // namespace testsupport
