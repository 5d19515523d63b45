#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/ColorFormat.h"

#include <gtest/gtest.h>

TEST(ColorFormatCode, FourCCAndRgbDepths)
{
    struct Case {
        DWORD compression;
        WORD bits;
        int code;
    } cases[] = {
        {MakeFourCC('Y', 'V', '1', '2'), 12, 0}, {MakeFourCC('N', 'V', '1', '2'), 12, 1},
        {MakeFourCC('Y', 'U', 'Y', '2'), 16, 2}, {MakeFourCC('U', 'Y', 'V', 'Y'), 16, 3},
        {MakeFourCC('I', '4', '2', '0'), 12, 5}, {MakeFourCC('I', 'Y', 'U', 'V'), 12, 5},
        {BI_RGB, 32, 11},                        {BI_RGB, 24, 12},
        {BI_RGB, 16, 16},                        {BI_RGB, 12, 17},
        {BI_RGB, 8, -1},                         {MakeFourCC('M', 'J', 'P', 'G'), 24, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetColorFormat(MakeVideoHeader(c.compression, 640, 480, c.bits)), c.code)
            << std::hex << c.compression << " " << std::dec << c.bits;
}

TEST(CropRectangle, CentredKeepsTargetAspectAndMovesInwardToEvenCoordinates)
{
    struct Case {
        const char* name;
        CropRect source, target, crop;
    } cases[] = {
        {"same aspect: no crop", {0, 0, 640, 480}, {0, 0, 320, 240}, {0, 0, 640, 480}},
        {"wider target", {0, 0, 640, 480}, {0, 0, 640, 360}, {0, 60, 640, 420}},
        {"narrower target", {0, 0, 640, 360}, {0, 0, 640, 480}, {80, 0, 560, 360}},
        {"odd left and right move inward", {0, 0, 642, 480}, {0, 0, 480, 480}, {82, 0, 560, 480}},
        {"odd top moves down", {0, 0, 640, 482}, {0, 0, 640, 360}, {0, 62, 640, 421}},
        {"empty target leaves the source", {0, 0, 640, 480}, {0, 0, 0, 0}, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        const CropRect r = GetCropRect(c.source, c.target);
        EXPECT_EQ(r, c.crop) << c.name << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

#include "avsctrl/CodecsLib/I420Output.h"
#include "platform/video/TestPattern.h"
#include "devices/tests/GraphTestSupport.h"
#include "testing/RunTool.h"

using graph_tests::MaxDifference;

TEST(ConvertPicture, Yuy2MatchesFfmpegAsI420AndBottomUpRgb24)
{
    const int w = 320, h = 240;
    video::CTestPattern pattern(MEDIASUBTYPE_YUY2, w, h);
    const auto frame = pattern.Render(7);
    const BITMAPINFOHEADER in = MakeVideoHeader(MakeFourCC('Y', 'U', 'Y', '2'), w, h, 16);
    const std::string input(frame.begin(), frame.end());
    struct Case {
        BITMAPINFOHEADER out;
        const char* pixFmt;
        const char* filter;
    } cases[] = {
        {MakeVideoHeader(MakeFourCC('I', '4', '2', '0'), w, h, 12), "yuv420p", "null"},
        {MakeVideoHeader(BI_RGB, w, h, 24), "bgr24", "vflip"},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> got(I420OutputBytes(c.out, w, h));
        ASSERT_TRUE(ConvertPicture(in, frame.data(), frame.size(), {0, 0, w, h}, c.out, got.data())) << c.pixFmt;
        const auto ff = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                                              "320x240", "-i", "-", "-vf", c.filter, "-f", "rawvideo", "-pix_fmt",
                                              c.pixFmt, "-"},
                                             input);
        ASSERT_EQ(ff.status, 0) << ff.err;
        EXPECT_LE(MaxDifference(got, ff.out), 2) << c.pixFmt;
    }
}

TEST(ConvertPicture, RefusesALengthThatDoesNotMatchTheFormat)
{
    video::CTestPattern pattern(MEDIASUBTYPE_YUY2, 64, 48);
    const auto frame = pattern.Render(0);
    const BITMAPINFOHEADER in = MakeVideoHeader(MakeFourCC('Y', 'U', 'Y', '2'), 64, 48, 16);
    const BITMAPINFOHEADER out = MakeVideoHeader(MakeFourCC('I', '4', '2', '0'), 32, 24, 12);
    std::vector<BYTE> dst(I420OutputBytes(out, 32, 24), 0xAB);
    EXPECT_FALSE(ConvertPicture(in, frame.data(), frame.size() - 2, {0, 0, 64, 48}, out, dst.data()));
    EXPECT_EQ(dst[0], 0xAB);
    EXPECT_FALSE(ConvertPicture(in, frame.data(), frame.size(), {0, 0, 66, 48}, out, dst.data()));
    EXPECT_TRUE(ConvertPicture(in, frame.data(), frame.size(), GetCropRect({0, 0, 64, 48}, {0, 0, 32, 18}),
                               MakeVideoHeader(MakeFourCC('I', '4', '2', '0'), 32, 18, 12), dst.data()));
}
