// DCs of a window taken outside (and inside) its paint, on real windows of the offscreen platform.
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <functional>

namespace window_dc_tests {

using namespace win::ui;

namespace {

constexpr int kWaitLimitMs = 20000;
constexpr QRgb kFrame = 0xFF0000FF;  // blue
constexpr QRgb kClient = 0xFFFFFFFF; // white
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;

void Fill(HDC dc, const RECT& r, COLORREF color)
{
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// A 60 x 40 window with a blue frame (5 pixels, caption 10) and a white client area; counts its paints.
class FramedWnd : public Window {
    DECLARE_MESSAGE_MAP()
public:
    FramedWnd()
    {
        resize(60, 40);
        SetNonClientInsets(QMargins(5, 10, 5, 5));
    }
    LRESULT OnNcPaint(WPARAM w, LPARAM)
    {
        Fill(reinterpret_cast<HDC>(w), RECT{0, 0, width(), height()}, RGB(0, 0, 255));
        return 0;
    }
    BOOL OnEraseBkgnd(HDC dc)
    {
        ++erases;
        Fill(dc, GetClientRect(), RGB(255, 255, 255));
        if (duringErase)
            duringErase();
        return TRUE;
    }
    int erases = 0;
    std::function<void()> duringErase;
};

BEGIN_MESSAGE_MAP(FramedWnd, Window)
ON_MESSAGE(WM_NCPAINT, &FramedWnd::OnNcPaint)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

// What the screen shows of a top-level window.
QImage Screen(Window& w)
{
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Runs the GUI loop until `done` holds, at most the wait limit.
bool RunUntil(const std::function<bool()>& done)
{
    QTimer tick; // wakes the loop while nothing else happens
    tick.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kWaitLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A shown window whose first paint has reached the screen.
void ShowPainted(FramedWnd& w)
{
    w.show();
    ASSERT_TRUE(RunUntil([&] { return w.erases > 0 && Screen(w).pixel(30, 25) == kClient; }));
}

} // namespace

TEST(WindowDc, DrawingOutsideAPaintShowsWithTheNextUpdateAndStaysUntilInvalidated)
{
    struct Case {
        const char* name;
        bool whole;       // GetWindowDC
        RECT fill;        // in the DC's coordinates
        QPoint inside;    // a window pixel the fill covers
        QPoint outside;   // one it must not reach
        QRgb outsideWas;
    } cases[] = {
        {"client DC at the client origin", false, RECT{0, 0, 10, 10}, QPoint(5, 10), QPoint(4, 10), kFrame},
        {"client DC kept to the client area", false, RECT{-5, -5, 100, 100}, QPoint(54, 34), QPoint(55, 34), kFrame},
        {"window DC over the frame", true, RECT{0, 0, 60, 10}, QPoint(30, 0), QPoint(30, 10), kClient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramedWnd w;
        ShowPainted(w);
        const int paints = w.erases;

        HDC dc = c.whole ? GetWindowDC(w.GetSafeHwnd()) : GetDC(w.GetSafeHwnd());
        ASSERT_NE(dc, nullptr);
        Fill(dc, c.fill, RGB(255, 0, 0));
        const QPoint origin = c.whole ? QPoint() : QPoint(5, 10);
        EXPECT_EQ(GetPixel(dc, c.inside.x() - origin.x(), c.inside.y() - origin.y()), RGB(255, 0, 0))
            << "the DC reads its own picture";
        EXPECT_EQ(ReleaseDC(w.GetSafeHwnd(), dc), 1);
        EXPECT_EQ(ReleaseDC(w.GetSafeHwnd(), dc), 0) << "given back once";
        EXPECT_NE(Screen(w).pixel(c.inside), kRed) << "not before the update";

        ASSERT_TRUE(RunUntil([&] { return Screen(w).pixel(c.inside) == kRed; }));
        EXPECT_EQ(Screen(w).pixel(c.outside), c.outsideWas);
        EXPECT_EQ(w.erases, paints) << "the update shows the picture without painting over it";

        // A repaint the window did not ask for (a grab, an expose) keeps the drawing ...
        EXPECT_EQ(w.grab().toImage().pixel(c.inside), kRed);
        // ... until the window is invalidated.
        w.Invalidate();
        ASSERT_TRUE(RunUntil([&] { return Screen(w).pixel(c.inside) != kRed; }));
        EXPECT_GT(w.erases, paints);
        EXPECT_EQ(Screen(w).pixel(c.inside), c.whole ? kFrame : kClient);
    }
}

TEST(WindowDc, ADcTakenInsideAPaintDrawsAsPartOfIt)
{
    FramedWnd w;
    bool released = false;
    w.duringErase = [&] {
        HDC client = GetDC(w.GetSafeHwnd());
        Fill(client, RECT{0, 0, 4, 4}, RGB(0, 255, 0));
        released = ReleaseDC(w.GetSafeHwnd(), client) == 1;
        CWindowDC whole(&w);
        Fill(whole, RECT{0, 0, 2, 2}, RGB(255, 0, 0));
    };
    const QImage shot = w.grab().toImage();
    EXPECT_TRUE(released);
    EXPECT_EQ(shot.pixel(5, 10), kGreen) << "client origin inside the frame";
    EXPECT_EQ(shot.pixel(9, 14), kClient);
    EXPECT_EQ(shot.pixel(4, 10), kFrame);
    EXPECT_EQ(shot.pixel(1, 1), kRed) << "the window DC's origin at the window's corner";
    EXPECT_EQ(w.erases, 1);
}

TEST(WindowDc, InvalidatingPartOfTheAreaRepaintsOnlyThatPart)
{
    FramedWnd w;
    ShowPainted(w);
    {
        CClientDC dc(&w);
        Fill(dc, RECT{0, 0, 20, 20}, RGB(255, 0, 0));
    }
    ASSERT_TRUE(RunUntil([&] { return Screen(w).pixel(5, 10) == kRed; }));
    const int paints = w.erases;
    const RECT part{0, 0, 10, 10};
    EXPECT_TRUE(InvalidateRect(w.GetSafeHwnd(), &part, TRUE));
    ASSERT_TRUE(RunUntil([&] { return Screen(w).pixel(5, 10) == kClient; }));
    EXPECT_GT(w.erases, paints);
    EXPECT_EQ(Screen(w).pixel(5 + 15, 10 + 15), kRed) << "the rest of the drawing stays";
    EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x7), nullptr, TRUE));
}

TEST(WindowDc, AWindowDcCanBeCopiedFrom)
{
    FramedWnd w;
    ShowPainted(w);
    HDC window = GetWindowDC(w.GetSafeHwnd());
    HDC mem = CreateCompatibleDC(window);
    HBITMAP bmp = CreateCompatibleBitmap(window, 60, 40);
    HGDIOBJ old = SelectObject(mem, bmp);
    ASSERT_TRUE(BitBlt(mem, 0, 0, 60, 40, window, 0, 0, SRCCOPY));
    const QImage& copy = *win::gdi::BitmapImage(bmp);
    EXPECT_EQ(copy.pixel(2, 2) | 0xFF000000, kFrame);
    EXPECT_EQ(copy.pixel(30, 25) | 0xFF000000, kClient);
    // Within the picture itself: the frame's top-left corner copied into the client area.
    ASSERT_TRUE(BitBlt(window, 20, 20, 4, 4, window, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(window, 21, 21), RGB(0, 0, 255));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    EXPECT_EQ(ReleaseDC(w.GetSafeHwnd(), window), 1);
}

TEST(WindowDc, TheScreenDcMeasuresAndDrawsNowhere)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    SIZE ext{};
    EXPECT_TRUE(GetTextExtentPoint32W(screen, u"Text", 4, &ext));
    EXPECT_GT(ext.cx, 0);
    RECT r{0, 0, 10, 10};
    HBRUSH b = CreateSolidBrush(0);
    EXPECT_EQ(FillRect(screen, &r, b), 0);
    DeleteObject(b);
    HBITMAP compatible = CreateCompatibleBitmap(screen, 4, 4);
    EXPECT_EQ(win::gdi::BitmapBits(compatible), 32);
    DeleteObject(compatible);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x7)), nullptr) << "no such window";

    // DCs still out when their window goes are deleted with it.
    auto* w = new FramedWnd;
    EXPECT_NE(GetDC(w->GetSafeHwnd()), nullptr);
    delete w;
}

} // namespace window_dc_tests
