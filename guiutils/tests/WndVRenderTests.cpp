#include "guiutils/WndVRender.h"
#include "platform/ui/WindowClass.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace wnd_v_render_tests {

using skintest::Near;

namespace {

BITMAPINFOHEADER Format(LONG w, LONG h, WORD bits)
{
    BITMAPINFOHEADER f;
    f.biWidth = w;
    f.biHeight = h;
    f.biPlanes = 1;
    f.biBitCount = bits;
    f.biCompression = BI_RGB;
    return f;
}

// A bottom-up 24-bit frame of the format: the upper half of the picture `top`, the lower half `bottom`
// (colours as QColor; stored B, G, R).
std::vector<BYTE> TwoBandFrame(const BITMAPINFOHEADER& f, QColor top, QColor bottom)
{
    const DWORD row = CWndVRender::FrameBytes(f) / static_cast<DWORD>(f.biHeight);
    std::vector<BYTE> frame(CWndVRender::FrameBytes(f), 0);
    for (LONG y = 0; y < f.biHeight; ++y) {
        // Stored row y is picture row height - 1 - y.
        const QColor c = (f.biHeight - 1 - y) < f.biHeight / 2 ? top : bottom;
        for (LONG x = 0; x < f.biWidth; ++x) {
            BYTE* p = frame.data() + size_t(y) * row + size_t(x) * 3;
            p[0] = static_cast<BYTE>(c.blue());
            p[1] = static_cast<BYTE>(c.green());
            p[2] = static_cast<BYTE>(c.red());
        }
    }
    return frame;
}

struct VRenderFixture {
    skintest::GuiLoopScope loop;
    win::ui::Window parent;
    CWndVRender wnd;
    VRenderFixture()
    {
        parent.resize(240, 200);
        EXPECT_TRUE(wnd.Create(&parent));
        parent.show();
    }
    QImage Grab() { return wnd.grab().toImage(); }
};

} // namespace

TEST(WndVRender, FrameSizesFollowTheDibRowRule)
{
    struct Case {
        BITMAPINFOHEADER format;
        DWORD bytes;
    } cases[] = {
        {CWndVRender::DefaultFormat(), 76032},
        {Format(177, 10, 24), 532 * 10},   // 531 bytes a row, rounded up to 532
        {Format(177, -10, 24), 532 * 10},  // top-down: |height|
        {Format(177, 10, 0), 532 * 10},    // no bit count: 24 bits
        {Format(3, 2, 32), 12 * 2},
        {Format(5, 1, 16), 12},
        {Format(0, 10, 24), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWndVRender::FrameBytes(c.format), c.bytes) << c.format.biWidth << "x" << c.format.biHeight;
    const BITMAPINFOHEADER d = CWndVRender::DefaultFormat();
    EXPECT_EQ(d.biSize, 40u);
    EXPECT_EQ(d.biWidth, 176);
    EXPECT_EQ(d.biHeight, 144);
    EXPECT_EQ(d.biBitCount, 24);
    EXPECT_EQ(d.biSizeImage, 76032u);
}

TEST(WndVRender, WithoutWindowNothingIsTaken)
{
    CWndVRender wnd;
    const BYTE byte = 0;
    EXPECT_FALSE(wnd.SetFormat(CWndVRender::DefaultFormat()));
    EXPECT_FALSE(wnd.PutFrame(&byte, 1));
    wnd.Clear();
}

TEST(WndVRender, CreatedAsTitledBlackChildOfTheDefaultFormat)
{
    VRenderFixture f;
    EXPECT_EQ(f.wnd.GetWindowText(), u"Video Render");
    EXPECT_EQ(f.wnd.GetDlgCtrlID(), 0);
    EXPECT_TRUE(f.wnd.GetStyle() & WS_CHILD);
    EXPECT_EQ(f.wnd.width(), 200);
    EXPECT_EQ(f.wnd.GetFormat().biWidth, 176);
    const auto cls = win::ui::FindWindowClass(CWndVRender::kClassName);
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->style, win::ui::kClassStyleDoubleClicks);
    const QImage p = f.Grab();
    EXPECT_TRUE(Near(p.pixel(5, 5), Qt::black));
    EXPECT_TRUE(Near(p.pixel(195, 195), Qt::black));

    CWndVRender popup;
    ASSERT_TRUE(popup.Create(nullptr));
    EXPECT_TRUE(popup.GetStyle() & WS_POPUP);
    EXPECT_TRUE(popup.isWindow());
}

TEST(WndVRender, FramesOfTheFormatShowUprightAndOthersAreIgnored)
{
    VRenderFixture f;
    const BITMAPINFOHEADER fmt = Format(176, 144, 24);
    ASSERT_TRUE(f.wnd.SetFormat(fmt));
    const std::vector<BYTE> frame = TwoBandFrame(fmt, Qt::red, Qt::green);
    EXPECT_FALSE(f.wnd.PutFrame(frame.data(), 0));
    EXPECT_TRUE(f.wnd.PutFrame(frame.data(), static_cast<DWORD>(frame.size())));
    QImage p = f.Grab();
    EXPECT_TRUE(Near(p.pixel(100, 20), Qt::red)) << "the first stored row is the bottom";
    EXPECT_TRUE(Near(p.pixel(100, 180), Qt::green));

    // One byte short: dropped, still true, the picture stays.
    const std::vector<BYTE> blue = TwoBandFrame(fmt, Qt::blue, Qt::blue);
    EXPECT_TRUE(f.wnd.PutFrame(blue.data(), static_cast<DWORD>(blue.size() - 1)));
    p = f.Grab();
    EXPECT_TRUE(Near(p.pixel(100, 20), Qt::red));

    // A 177-pixel-wide format takes rows of 532 bytes, not 531.
    const BITMAPINFOHEADER odd = Format(177, 10, 24);
    ASSERT_TRUE(f.wnd.SetFormat(odd));
    const std::vector<BYTE> oddFrame = TwoBandFrame(odd, Qt::blue, Qt::blue);
    ASSERT_EQ(oddFrame.size(), 5320u);
    EXPECT_TRUE(f.wnd.PutFrame(oddFrame.data(), 531 * 10));
    EXPECT_TRUE(Near(f.Grab().pixel(100, 100), Qt::black)) << "531-byte rows are dropped";
    EXPECT_TRUE(f.wnd.PutFrame(oddFrame.data(), 5320));
    EXPECT_TRUE(Near(f.Grab().pixel(100, 100), Qt::blue));
}

TEST(WndVRender, SameFormatKeepsThePictureAndAChangeClearsIt)
{
    VRenderFixture f;
    const BITMAPINFOHEADER fmt = Format(64, 48, 24);
    ASSERT_TRUE(f.wnd.SetFormat(fmt));
    const std::vector<BYTE> frame = TwoBandFrame(fmt, Qt::white, Qt::white);
    ASSERT_TRUE(f.wnd.PutFrame(frame.data(), static_cast<DWORD>(frame.size())));
    BITMAPINFOHEADER same = fmt;
    same.biSizeImage = 12345; // other fields do not count
    EXPECT_TRUE(f.wnd.SetFormat(same));
    EXPECT_TRUE(Near(f.Grab().pixel(100, 100), Qt::white));
    EXPECT_TRUE(f.wnd.SetFormat(Format(64, 48, 32)));
    EXPECT_TRUE(Near(f.Grab().pixel(100, 100), Qt::black));

    ASSERT_TRUE(f.wnd.SetFormat(fmt));
    ASSERT_TRUE(f.wnd.PutFrame(frame.data(), static_cast<DWORD>(frame.size())));
    f.wnd.Clear();
    EXPECT_TRUE(Near(f.Grab().pixel(100, 100), Qt::black));
    EXPECT_FALSE(f.wnd.SetFormat(Format(0, 48, 24))) << "no bitmap of that size";
    EXPECT_FALSE(f.wnd.PutFrame(frame.data(), static_cast<DWORD>(frame.size())));
}

TEST(WndVRender, AResizeStretchesTheLastFrameAtOnce)
{
    VRenderFixture f;
    const BITMAPINFOHEADER fmt = Format(176, 144, 24);
    ASSERT_TRUE(f.wnd.SetFormat(fmt));
    const std::vector<BYTE> frame = TwoBandFrame(fmt, Qt::red, Qt::blue);
    ASSERT_TRUE(f.wnd.PutFrame(frame.data(), static_cast<DWORD>(frame.size())));
    f.parent.resize(400, 400);
    f.wnd.resize(352, 288);
    const QImage p = f.Grab();
    ASSERT_EQ(p.width(), 352);
    EXPECT_TRUE(Near(p.pixel(340, 10), Qt::red));
    EXPECT_TRUE(Near(p.pixel(340, 280), Qt::blue));
    EXPECT_TRUE(Near(p.pixel(5, 140), Qt::red, 8)) << "the band edge lands at the middle";
    EXPECT_TRUE(Near(p.pixel(5, 148), Qt::blue, 8));
}

TEST(WndVRender, FramesFromAnotherThreadWhileResizing)
{
    VRenderFixture f;
    const BITMAPINFOHEADER fmt = Format(176, 144, 24);
    ASSERT_TRUE(f.wnd.SetFormat(fmt));
    const std::vector<BYTE> grey = TwoBandFrame(fmt, Qt::gray, Qt::gray);
    const std::vector<BYTE> last = TwoBandFrame(fmt, Qt::green, Qt::green);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(f.wnd.PutFrame(grey.data(), static_cast<DWORD>(grey.size())));
        EXPECT_TRUE(f.wnd.PutFrame(last.data(), static_cast<DWORD>(last.size())));
        done = true;
    });
    for (int i = 0; !done.load() || i < 20; ++i) {
        f.wnd.resize(150 + i % 100, 120 + i % 80);
        QCoreApplication::processEvents();
    }
    producer.join();
    // The posted repaint of the last frame.
    QCoreApplication::processEvents();
    const QImage p = f.Grab();
    EXPECT_TRUE(Near(p.pixel(p.width() / 2, p.height() / 2), Qt::green));
}

} // namespace wnd_v_render_tests
