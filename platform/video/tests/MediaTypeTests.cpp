#include "platform/video/MediaType.h"
#include "platform/video/TestPattern.h"
#include "testing/ClientMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

TEST(MediaTypeGuids, FourCCSubtypesMatchTheirWellKnownText)
{
    EXPECT_EQ(win::GuidToStringA(MEDIASUBTYPE_YUY2), "{32595559-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(win::GuidToStringA(MEDIASUBTYPE_MJPG), "{47504A4D-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(win::GuidToStringA(MEDIATYPE_Video), "{73646976-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(VFW_E_INVALID_MEDIA_TYPE, static_cast<HRESULT>(0x80040248u));
}

TEST(VideoInfoHeader, EightyEightBytesInFieldOrder)
{
    VIDEOINFOHEADER v;
    v.rcSource = {1, 2, 3, 4};
    v.rcTarget = {5, 6, 7, 8};
    v.dwBitRate = 0x11223344;
    v.dwBitErrorRate = 9;
    v.AvgTimePerFrame = 333333;
    v.bmiHeader.biWidth = 640;
    v.bmiHeader.biHeight = -480;
    v.bmiHeader.biBitCount = 24;
    BYTE raw[kVideoInfoHeaderSize] = {};
    WriteVideoInfoHeader(v, raw);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[16], 5);
    EXPECT_EQ(raw[32], 0x44);
    EXPECT_EQ(raw[35], 0x11);
    EXPECT_EQ(raw[40], 333333 & 0xFF);
    EXPECT_EQ(raw[48], 40); // biSize opens the bitmap header
    EXPECT_EQ(raw[52], 640 & 0xFF);
    EXPECT_EQ(raw[59], 0xFF); // negative height, little-endian
    const VIDEOINFOHEADER back = ReadVideoInfoHeader(raw);
    EXPECT_EQ(back.rcSource, v.rcSource);
    EXPECT_EQ(back.rcTarget, v.rcTarget);
    EXPECT_EQ(back.AvgTimePerFrame, 333333);
    EXPECT_EQ(back.bmiHeader.biHeight, -480);
}

TEST(MediaType, VideoTypeCarriesItsSizeAndRefusesShortFormatBlocks)
{
    CMediaType mt = MakeVideoType(MEDIASUBTYPE_I420, 640, 480, 333333);
    auto vih = mt.VideoInfo();
    ASSERT_TRUE(vih);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 640u * 480 * 3 / 2);
    EXPECT_EQ(vih->bmiHeader.biCompression, MakeFourCC('I', '4', '2', '0'));
    EXPECT_EQ(mt.lSampleSize, 640u * 480 * 3 / 2);
    mt.format.resize(87);
    EXPECT_FALSE(mt.VideoInfo());
}

TEST(MediaType, ImageSizes)
{
    struct Case {
        GUID subtype;
        LONG w, h;
        DWORD size;
    } cases[] = {
        {MEDIASUBTYPE_YUY2, 640, 480, 614400}, {MEDIASUBTYPE_I420, 176, 144, 38016},
        {MEDIASUBTYPE_RGB24, 641, 2, 1924 * 2}, {MEDIASUBTYPE_RGB24, 640, -480, 921600},
        {MEDIASUBTYPE_RGB32, 2, 2, 16},          {MEDIASUBTYPE_MJPG, 640, 480, 0},
        {MEDIASUBTYPE_YUY2, 0, 480, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubtypeImageSize(c.subtype, c.w, c.h), c.size) << win::GuidToStringA(c.subtype) << c.w;
}

TEST(BitmapHeaderCheck, RefusesHeadersThatWouldUndersizeABuffer)
{
    auto make = [](LONG w, LONG h, WORD bits, DWORD comp, DWORD size) {
        BITMAPINFOHEADER b;
        b.biWidth = w;
        b.biHeight = h;
        b.biBitCount = bits;
        b.biCompression = comp;
        b.biSizeImage = size;
        return b;
    };
    const DWORD yuy2 = MakeFourCC('Y', 'U', 'Y', '2');
    const DWORD mjpg = MakeFourCC('M', 'J', 'P', 'G');
    struct Case {
        BITMAPINFOHEADER h;
        bool sane;
    } cases[] = {
        {make(640, 480, 16, yuy2, 614400), true},   {make(640, 480, 16, yuy2, 614399), false},
        {make(-640, 480, 16, yuy2, 614400), false}, {make(640, 0, 16, yuy2, 614400), false},
        {make(640, -480, 24, BI_RGB, 0), true},     {make(640, 480, 24, BI_RGB, 1000), false},
        {make(640, 480, 0, BI_RGB, 921600), false}, {make(640, 480, 24, mjpg, 0), false},
        {make(640, 480, 24, mjpg, 50000), true}, {make(640, 480, 16, yuy2, 0), true},
    };
    int i = 0;
    for (const auto& c : cases)
        EXPECT_EQ(IsSaneBitmapHeader(c.h), c.sane) << "case " << i++;
}

TEST(TestPatternSource, CounterSurvivesEveryFormatAndBarsMove)
{
    for (const GUID& st : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420}) {
        video::CTestPattern p(st, 320, 240);
        for (uint32_t n : {0u, 1u, 30u, 0xDEADBEEFu}) {
            const auto frame = p.Render(n);
            ASSERT_EQ(frame.size(), p.FrameSize());
            EXPECT_EQ(p.ReadCounter(frame.data(), frame.size()), n);
        }
        const auto a = p.Render(1);
        const auto b = p.Render(2);
        EXPECT_NE(std::memcmp(a.data(), b.data(), a.size()), 0);
        // A frame of another format does not read as a counter.
        std::vector<BYTE> grey(p.FrameSize(), 128);
        EXPECT_FALSE(p.ReadCounter(grey.data(), grey.size()));
        EXPECT_FALSE(p.ReadCounter(a.data(), a.size() - 1));
    }
    EXPECT_TRUE(video::CTestPattern(MEDIASUBTYPE_RGB24, 320, 240).Render(0).empty());
    EXPECT_TRUE(video::CTestPattern(MEDIASUBTYPE_YUY2, 321, 240).Render(0).empty());
}

namespace {

// An I420 frame of the pattern as a viewer would show it: turned into RGB, shrunk by averaging boxes
// of `shrink` x `shrink` pixels (the blur of scaling) and drawn at (left, top) of a dark screen.
testsupport::RgbPicture OnScreen(const std::vector<BYTE>& frame, int width,
                                 int height, int shrink, int left, int top)
{
    testsupport::RgbPicture screen{left + width / shrink + 10, top + height / shrink + 10, {}};
    screen.pixels.assign(static_cast<size_t>(screen.width) * screen.height, 0x202020);
    const BYTE* yp = frame.data();
    const BYTE* up = yp + static_cast<size_t>(width) * height;
    const BYTE* vp = up + static_cast<size_t>(width / 2) * (height / 2);
    auto rgbAt = [&](int x, int y, int channel) {
        const double l = 1.164 * (yp[y * width + x] - 16);
        const double u = up[(y / 2) * (width / 2) + x / 2] - 128, v = vp[(y / 2) * (width / 2) + x / 2] - 128;
        const double c[3] = {l + 1.596 * v, l - 0.392 * u - 0.813 * v, l + 2.017 * u};
        return std::clamp(c[channel], 0.0, 255.0);
    };
    for (int y = 0; y + shrink <= height; y += shrink)
        for (int x = 0; x + shrink <= width; x += shrink) {
            uint32_t rgb = 0;
            for (int channel = 0; channel < 3; ++channel) {
                double sum = 0;
                for (int dy = 0; dy < shrink; ++dy)
                    for (int dx = 0; dx < shrink; ++dx)
                        sum += rgbAt(x + dx, y + dy, channel);
                rgb = rgb << 8 | static_cast<uint32_t>(sum / (shrink * shrink));
            }
            screen.pixels[static_cast<size_t>(top + y / shrink) * screen.width + left + x / shrink] = rgb;
        }
    return screen;
}

} // namespace

// The camera's mark reads back from the picture as drawn on a screen, at full size and shrunk (with
// the blur that brings), wherever it is drawn; a picture without a mark, or not the camera's, reads as
// none, and the frame counter still reads beside the mark.
TEST(TestPatternSource, TheMarkReadsBackFromAScaledPictureAndNothingElseReadsAsOne)
{
    const int width = 320, height = 240;
    for (const int mark : {1, 2, 0xA5, 255}) {
        for (const int shrink : {1, 3}) {
            SCOPED_TRACE("mark " + std::to_string(mark) + ", shrunk " + std::to_string(shrink));
            const video::CTestPattern pattern(MEDIASUBTYPE_I420, width, height, static_cast<BYTE>(mark));
            const std::vector<BYTE> frame = pattern.Render(77);
            EXPECT_EQ(pattern.ReadCounter(frame.data(), frame.size()), 77u);
            const auto screen = OnScreen(frame, width, height, shrink, 40, 25);
            EXPECT_EQ(testsupport::ReadClientMark(screen, {40, 25, width / shrink, height / shrink}), mark);
            // The same picture read where it is not: the screen's dark background or half the picture.
            EXPECT_FALSE(testsupport::ReadClientMark(screen, {0, 0, width / shrink, height / shrink}));
            EXPECT_FALSE(testsupport::ReadClientMark(screen, {40, 25 + height / shrink / 2, width / shrink,
                                                              height / shrink / 2}));
        }
    }
    // Without a mark the picture is the pattern of before, and reads no mark.
    const video::CTestPattern plain(MEDIASUBTYPE_I420, width, height);
    const std::vector<BYTE> frame = plain.Render(77);
    EXPECT_EQ(video::CTestPattern(MEDIASUBTYPE_I420, width, height, 0).Render(77), frame);
    EXPECT_FALSE(testsupport::ReadClientMark(OnScreen(frame, width, height, 1, 0, 0), {0, 0, width, height}));
    // A rectangle outside the picture reads nothing.
    EXPECT_FALSE(testsupport::ReadClientMark(OnScreen(frame, width, height, 1, 0, 0), {5, 5, width + 20, height}));
}
