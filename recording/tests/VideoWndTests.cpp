// The recorder's preview window under the offscreen platform, read back from its grabbed picture: the
// pictures it takes and ignores, the icon of each state mark, the text panel, black after clearing,
// and pictures handed over from another thread.
#include "recording/VideoWnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The colour the build's picture generator gives a plain picture.
QRgb PictureColour(int number) { return qRgb(40, (number * 37) % 200 + 40, (number * 91) % 200 + 40); }

// A bottom-up 24-bit picture: its top half red, its bottom half blue.
std::vector<BYTE> Picture24()
{
    std::vector<BYTE> p(CVideoWnd::kFrameBytes24);
    for (int y = 0; y < CVideoWnd::kHeight; ++y) { // y counts from the bottom
        const bool top = y >= CVideoWnd::kHeight / 2;
        for (int x = 0; x < CVideoWnd::kWidth; ++x) {
            BYTE* px = &p[(size_t(y) * CVideoWnd::kWidth + size_t(x)) * 3]; // blue, green, red
            px[0] = top ? 0 : 255;
            px[1] = 0;
            px[2] = top ? 255 : 0;
        }
    }
    return p;
}

// A bottom-up 32-bit picture of one colour, its fourth bytes 0 as a camera leaves them.
std::vector<BYTE> Picture32(BYTE r, BYTE g, BYTE b)
{
    std::vector<BYTE> p(CVideoWnd::kFrameBytes32);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = b;
        p[i + 1] = g;
        p[i + 2] = r;
        p[i + 3] = 0;
    }
    return p;
}

class VideoWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // Qt spreads copies of pictures this large over a thread pool of its own, whose locking
        // ThreadSanitizer cannot see in the uninstrumented library.
        GTEST_SKIP() << "Qt's image thread pool under ThreadSanitizer";
#endif
        ASSERT_TRUE(wnd.Create(nullptr, WS_POPUP, RECT{0, 0, CVideoWnd::kWidth, CVideoWnd::kHeight}));
    }
    QImage Shot() { return wnd.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Rows of the text rectangle holding white pixels.
    std::vector<int> WhiteRows(const QImage& shot)
    {
        std::vector<int> rows;
        for (int y = 222; y < 280; ++y)
            for (int x = 8; x < 342; ++x)
                if (shot.pixel(x, y) == qRgb(255, 255, 255)) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    CVideoWnd wnd;
};

} // namespace

TEST_F(VideoWndTest, TakesWholePicturesAndIgnoresOthers)
{
    EXPECT_EQ(Shot().pixel(100, 100), qRgb(0, 0, 0)) << "black before the first picture";
    const auto picture = Picture24();
    ASSERT_TRUE(wnd.ShowFrame(picture.data(), DWORD(picture.size())));
    QImage shot = Shot();
    EXPECT_EQ(shot.pixel(100, 20), qRgb(255, 0, 0)) << "the first row of a bottom-up picture is the bottom";
    EXPECT_EQ(shot.pixel(100, 270), qRgb(0, 0, 255));

    // One byte short: ignored, the last picture stays.
    const auto red = Picture32(0, 200, 0);
    EXPECT_TRUE(wnd.ShowFrame(red.data(), DWORD(red.size() - 1)));
    EXPECT_EQ(Shot().pixel(100, 20), qRgb(255, 0, 0));
    // A 32-bit picture is shown, padding byte and all, until a 24-bit one comes.
    ASSERT_TRUE(wnd.ShowFrame(red.data(), DWORD(red.size())));
    EXPECT_EQ(Shot().pixel(100, 20), qRgb(0, 200, 0));
    wnd.Invalidate();
    EXPECT_EQ(Shot().pixel(100, 270), qRgb(0, 200, 0)) << "a paint shows the 32-bit canvas";
    ASSERT_TRUE(wnd.ShowFrame(picture.data(), DWORD(picture.size())));
    EXPECT_EQ(Shot().pixel(100, 270), qRgb(0, 0, 255));

    wnd.Clear();
    wnd.Invalidate();
    EXPECT_EQ(Shot().pixel(100, 270), qRgb(0, 0, 0)) << "black after clearing";

    wnd.DestroyWindow();
    EXPECT_FALSE(wnd.ShowFrame(picture.data(), DWORD(picture.size())));
}

TEST_F(VideoWndTest, EachStateMarkDrawsItsIcon)
{
    const struct {
        int mark;
        int picture; // 0: no icon
    } cases[] = {{CVideoWnd::kMarkCamera, 5111}, {CVideoWnd::kMarkStopped, 5109}, {CVideoWnd::kMarkRecording, 5108},
                 {CVideoWnd::kMarkPlaying, 5110}, {0, 0},                         {CVideoWnd::kMarkNone, 0}};
    for (const auto& c : cases) {
        wnd.SetStateMark(c.mark);
        const QImage shot = Shot();
        EXPECT_EQ(shot.pixel(16, 16), c.picture ? PictureColour(c.picture) : qRgb(0, 0, 0)) << c.mark;
        EXPECT_EQ(shot.pixel(40, 16), qRgb(0, 0, 0)) << "31 pixels wide from 1";
    }
}

TEST_F(VideoWndTest, PanelTextOnOneLineOrWrappedWithinTheRectangle)
{
    wnd.SetText(u"Click 'Play' to start", false);
    EXPECT_TRUE(wnd.GetText().empty()) << "without force a text is not started";
    EXPECT_NE(Shot().pixel(10, 240), PictureColour(5135));

    wnd.SetText(u"Click 'Play' to start", true);
    QImage shot = Shot();
    EXPECT_EQ(shot.pixel(5, 224), PictureColour(5135)) << "the panel at (3, 222)";
    std::vector<int> rows = WhiteRows(shot);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.back() - rows.front(), 18) << "one line";
    EXPECT_NEAR((rows.front() + rows.back()) / 2.0, 251, 4) << "centred in the rectangle";

    wnd.SetText(u"A much longer text that the panel cannot hold on one line, so it wraps at words and "
                u"ends with an ellipsis where the rectangle ends, however long it goes on and on and on",
                false);
    shot = Shot();
    rows = WhiteRows(shot);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back() - rows.front(), 18) << "more than one line";
    EXPECT_GE(rows.front(), 227);
    EXPECT_LT(rows.back(), 275);

    wnd.SetText(u"", false);
    EXPECT_TRUE(wnd.GetText().empty()) << "a shown text can be cleared without force";
}

TEST_F(VideoWndTest, PictureFromAnotherThreadIsDrawnByTheWindowsThread)
{
    const auto picture = Picture32(0, 0, 200);
    bool taken = false;
    std::thread camera([&] { taken = wnd.ShowFrame(picture.data(), DWORD(picture.size())); });
    camera.join();
    ASSERT_TRUE(taken);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Shot().pixel(200, 200), qRgb(0, 0, 200));
}
