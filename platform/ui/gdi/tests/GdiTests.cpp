#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/tests/MemoryPicture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Fonts and screens need a GUI application; the offscreen platform gives a fixed one.
class GdiEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "gdi_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QGuiApplication> app;
};
const auto* env = ::testing::AddGlobalTestEnvironment(new GdiEnv);

using gdi_test::MemoryPicture;

void Fill(HDC dc, RECT r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

} // namespace

// Threads of this process.
size_t ThreadCount()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

TEST(Gdi, HalftoneStretchAveragesAreasOnTheCallingThreadAndMakesOnlyWhatShows)
{
    // Large enough that Qt's own smooth scaling would split it across its worker pool.
    MemoryPicture src(600, 400, 24);
    Fill(src.dc, {0, 0, 305, 400}, RGB(255, 0, 0));
    Fill(src.dc, {305, 0, 600, 400}, RGB(0, 0, 255));
    MemoryPicture dst(200, 150, 24);
    const size_t threads = ThreadCount();
    SetStretchBltMode(dst.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 200, 150, src.dc, 0, 0, 600, 400, SRCCOPY));
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(dst.At(0, 0), qRgb(255, 0, 0)) << "a plain area keeps its exact colour";
    EXPECT_EQ(dst.At(100, 149), qRgb(255, 0, 0));
    EXPECT_EQ(dst.At(102, 0), qRgb(0, 0, 255));
    const QRgb edge = dst.At(101, 75); // two red source columns and one blue
    EXPECT_NEAR(qRed(edge), 170, 1);
    EXPECT_NEAR(qBlue(edge), 85, 1);

    // 32-bit pictures stretch through AlphaBlend the same way.
    MemoryPicture alpha(400, 400, 32);
    win::gdi::BitmapImage(alpha.bmp)->fill(qRgba(0, 255, 0, 255));
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 10, 10, alpha.dc, 0, 0, 400, 400, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    EXPECT_EQ(dst.At(9, 9), qRgb(0, 255, 0));
    EXPECT_EQ(ThreadCount(), threads);

    // Far wider than the device: only the part that shows is made, at its place in the whole.
    MemoryPicture pair(2, 1, 24);
    Fill(pair.dc, {0, 0, 1, 1}, RGB(255, 0, 0));
    Fill(pair.dc, {1, 0, 2, 1}, RGB(0, 0, 255));
    ASSERT_TRUE(StretchBlt(dst.dc, -150, 0, 400, 40, pair.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(dst.At(49, 39), qRgb(255, 0, 0));
    EXPECT_EQ(dst.At(50, 0), qRgb(0, 0, 255));
    EXPECT_EQ(dst.At(199, 39), qRgb(0, 0, 255));
}

TEST(Gdi, BlitsCopyStretchAndBlend)
{
    MemoryPicture dst(20, 10, 24);
    Fill(dst.dc, {0, 0, 20, 10}, RGB(0, 0, 255));
    MemoryPicture opaque(2, 2, 24);
    Fill(opaque.dc, {0, 0, 2, 2}, RGB(0, 255, 0));
    MemoryPicture alpha(2, 2, 32);
    // Half-transparent red, premultiplied.
    win::gdi::BitmapImage(alpha.bmp)->fill(qRgba(128, 0, 0, 128));

    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, opaque.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(dst.At(2, 1), qRgb(0, 0, 255));

    const int before = SetStretchBltMode(dst.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(dst.dc, 4, 0, 4, 4, opaque.dc, 0, 0, 2, 2, SRCCOPY));
    SetStretchBltMode(dst.dc, before);
    EXPECT_EQ(dst.At(7, 3), qRgb(0, 255, 0));
    EXPECT_EQ(dst.At(8, 3), qRgb(0, 0, 255));

    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 10, 0, 2, 2, alpha.dc, 0, 0, 2, 2, bf));
    const QRgb mixed = dst.At(10, 0);
    EXPECT_NEAR(qRed(mixed), 128, 2);
    EXPECT_NEAR(qBlue(mixed), 127, 2);

    // The window origin moves where logical coordinates land.
    SetWindowOrgEx(dst.dc, 5, 5, nullptr);
    Fill(dst.dc, {5, 5, 6, 6}, RGB(255, 255, 255));
    SetWindowOrgEx(dst.dc, 0, 0, nullptr);
    EXPECT_EQ(dst.At(0, 0), qRgb(255, 255, 255));
}

// The render thread and the GUI thread make and free DCs at the same time: every thread gets the same
// stock objects, which no DC's selection makes deletable or keeps from it.
TEST(Gdi, StockObjectsAreSharedByTheDcsOfEveryThread)
{
    constexpr int kThreads = 4;
    std::vector<HGDIOBJ> pens(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&pens, t] {
            for (int i = 0; i < 200; ++i) {
                HDC dc = CreateCompatibleDC(nullptr);
                SelectObject(dc, GetStockObject(NULL_PEN));
                SelectObject(dc, GetStockObject(BLACK_BRUSH));
                DeleteDC(dc);
            }
            pens[t] = GetStockObject(NULL_PEN);
        });
    for (std::thread& t : threads)
        t.join();
    for (HGDIOBJ pen : pens)
        EXPECT_EQ(pen, GetStockObject(NULL_PEN));
    MemoryPicture m(4, 4, 32);
    SelectObject(m.dc, GetStockObject(NULL_PEN));
    EXPECT_FALSE(DeleteObject(GetStockObject(NULL_PEN))) << "a stock object is never deleted";
    SelectObject(m.dc, GetStockObject(WHITE_PEN));
    EXPECT_FALSE(DeleteObject(GetStockObject(NULL_PEN)));
}

TEST(Gdi, SaveRestoreClipAndObjects)
{
    MemoryPicture m(10, 10, 32);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    const int level = SaveDC(m.dc);
    HGDIOBJ prev = SelectObject(m.dc, pen);
    EXPECT_NE(prev, nullptr);
    EXPECT_FALSE(DeleteObject(pen)) << "a selected pen stays";
    SetTextColor(m.dc, RGB(9, 9, 9));
    IntersectClipRect(m.dc, 2, 2, 4, 4);
    RECT box;
    EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{2, 2, 4, 4}));
    ExcludeClipRect(m.dc, 2, 2, 3, 3);
    EXPECT_EQ(GetClipBox(m.dc, &box), COMPLEXREGION);
    ASSERT_TRUE(RestoreDC(m.dc, level));
    EXPECT_EQ(GetTextColor(m.dc), 0u);
    EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 0, 10, 10}));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(RestoreDC(m.dc, -1));
}

TEST(Gdi, DrawTextFormats)
{
    MemoryPicture m(200, 60, 24);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    const std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(m.dc, font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(m.dc, &tm));
    EXPECT_GT(tm.tmHeight, 12);

    RECT calc{0, 0, 0, 0};
    const int h = DrawTextW(m.dc, u"A&&B", -1, &calc, DT_CALCRECT);
    SIZE amp;
    GetTextExtentPoint32W(m.dc, u"A&B", 3, &amp);
    EXPECT_EQ(calc.right, amp.cx) << "&& is one ampersand";
    EXPECT_EQ(h, tm.tmHeight);
    RECT noPrefix{0, 0, 0, 0};
    DrawTextW(m.dc, u"A&&B", -1, &noPrefix, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_GT(noPrefix.right, calc.right);

    // Word breaking makes lines of the rect's width; two line breaks make three lines.
    RECT wrap{0, 0, 60, 0};
    EXPECT_EQ(DrawTextW(m.dc, u"one two three four five", -1, &wrap, DT_CALCRECT | DT_WORDBREAK) % tm.tmHeight, 0);
    EXPECT_GT(wrap.bottom, tm.tmHeight);
    EXPECT_LE(wrap.right, 60);
    RECT lines{0, 0, 100, 0};
    EXPECT_EQ(DrawTextW(m.dc, u"a\r\nb\n\nc", -1, &lines, DT_CALCRECT), 4 * tm.tmHeight);

    // Centred single line: the ink sits around the middle; an ellipsis keeps the text inside.
    Fill(m.dc, {0, 0, 200, 60}, RGB(255, 255, 255));
    SetBkMode(m.dc, TRANSPARENT);
    RECT r{0, 0, 200, 60};
    DrawTextW(m.dc, u"MMMM", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    int minX = 200, maxX = -1, minY = 60, maxY = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(m.At(x, y)) < 128) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, 100, 3);
    EXPECT_NEAR((minY + maxY) / 2.0, 30, 4);

    Fill(m.dc, {0, 0, 200, 60}, RGB(255, 255, 255));
    RECT narrow{0, 0, 40, 20};
    DrawTextW(m.dc, u"WWWWWWWWWWWW", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    for (int y = 0; y < 60; ++y)
        for (int x = 40; x < 200; ++x)
            ASSERT_EQ(m.At(x, y), qRgb(255, 255, 255)) << "clipped to the rect";
    SelectObject(m.dc, old);
    DeleteObject(font);
}

TEST(Gdi, GradientRoundRectAndPaths)
{
    MemoryPicture m(10, 10, 24);
    TRIVERTEX v[2];
    v[0].x = 0, v[0].y = 0, v[0].Red = 0xFF00;
    v[1].x = 10, v[1].y = 10, v[1].Blue = 0xFF00;
    GRADIENT_RECT gr{0, 1};
    ASSERT_TRUE(GradientFill(m.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
    EXPECT_GT(qRed(m.At(5, 0)), 230);
    EXPECT_GT(qBlue(m.At(5, 9)), 230);
    EXPECT_EQ(m.At(0, 4), m.At(9, 4)) << "vertical: rows are even";

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(m.dc, pen);
    HGDIOBJ oldBrush = SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
    Rectangle(m.dc, 0, 0, 10, 10);
    EXPECT_EQ(m.At(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(m.At(9, 9), qRgb(0, 0, 0));
    EXPECT_EQ(m.At(5, 5), qRgb(255, 255, 255));
    MoveToEx(m.dc, 1, 5, nullptr);
    LineTo(m.dc, 5, 5);
    EXPECT_EQ(m.At(4, 5), qRgb(0, 0, 0));
    EXPECT_EQ(m.At(5, 5), qRgb(255, 255, 255)) << "the end point is left out";

    BeginPath(m.dc);
    RECT box{0, 0, 10, 10};
    DrawTextW(m.dc, u"X", -1, &box, DT_SINGLELINE | DT_NOPREFIX);
    EndPath(m.dc);
    EXPECT_GT(GetPathPointCount(m.dc), 0);
    EXPECT_TRUE(StrokeAndFillPath(m.dc));
    EXPECT_EQ(GetPathPointCount(m.dc), 0);
    SelectObject(m.dc, oldPen);
    SelectObject(m.dc, oldBrush);
    DeleteObject(pen);
}

// The screen's metrics come from the toolkit on the GUI thread; a thread handed metrics answers from
// them instead, a nested scope wins while it lives, and the thread's own answer comes back after.
TEST(Gdi, HandedScreenMetricsAnswerOnTheirThreadOnly)
{
    const win::gdi::ScreenMetrics own = win::gdi::ReadScreenMetrics();
    const int ownWidth = GetSystemMetrics(SM_CXSCREEN);
    EXPECT_EQ(ownWidth, own.screen.right - own.screen.left);
    ASSERT_GT(ownWidth, 0);
    win::gdi::ScreenMetrics outer, inner;
    outer.screen = RECT{0, 0, 1920, 1080};
    outer.desktop = RECT{-100, 0, 1920, 1200};
    inner.screen = RECT{0, 0, 640, 480};
    std::vector<int> seen;
    std::thread([&] {
        win::gdi::ScreenMetricsScope handed(outer);
        seen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_XVIRTUALSCREEN),
                GetSystemMetrics(SM_CXVIRTUALSCREEN)};
        {
            win::gdi::ScreenMetricsScope nested(inner);
            seen.push_back(GetSystemMetrics(SM_CXSCREEN));
        }
        seen.push_back(GetSystemMetrics(SM_CXSCREEN));
    }).join();
    EXPECT_EQ(seen, (std::vector<int>{1920, 1080, -100, 2020, 640, 1920}));
    EXPECT_EQ(win::gdi::ScreenMetricsScope::Current(), nullptr) << "the GUI thread was handed nothing";
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), ownWidth);
}
