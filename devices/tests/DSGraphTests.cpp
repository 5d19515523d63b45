#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/DSGraph.h"

#include <gtest/gtest.h>

namespace {
BITMAPINFOHEADER BitmapHeader(LONG w, LONG h, DWORD compression = MakeFourCC('Y', 'U', 'Y', '2'), WORD bits = 16)
{
    return MakeVideoHeader(compression, w, h, bits);
}

VideoCapability Cap(LONG w, LONG h, REFERENCE_TIME minInterval = 333333, const GUID& st = MEDIASUBTYPE_YUY2)
{
    return {MakeVideoType(st, w, h, 666666), minInterval};
}
} // namespace

TEST(VideoFormatIndex, TableSizesOnly)
{
    struct Case {
        LONG w, h;
        int index;
    } cases[] = {{80, 64, 0},    {640, 480, 4},  {1920, 1080, 8}, {640, 280, 13}, {640, 240, -1},
                 {240, 320, 17}, {1024, 768, 20}, {0, 0, -1},     {480, 640, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(GetVideoFormatIndex(c.w, c.h), c.index) << c.w << "x" << c.h;
}

TEST(VideoArea, SameAreaOtherAspectCountsAsLarger)
{
    EXPECT_EQ(CompareVideoArea(BitmapHeader(640, 480), BitmapHeader(640, 480)), 0);
    EXPECT_EQ(CompareVideoArea(BitmapHeader(320, 240), BitmapHeader(640, 480)), -1);
    EXPECT_EQ(CompareVideoArea(BitmapHeader(640, 480), BitmapHeader(320, 240)), 1);
    EXPECT_EQ(CompareVideoArea(BitmapHeader(480, 640), BitmapHeader(640, 480)), 1);
    EXPECT_EQ(CompareVideoArea(BitmapHeader(640, 480), BITMAPINFOHEADER{}), 1);
}

TEST(FormatLabel, FourCCOrRgb)
{
    EXPECT_EQ(FormatLabel(BitmapHeader(640, 480)), u"YUY2  16 bits 640 X 480");
    EXPECT_EQ(FormatLabel(BitmapHeader(320, 240, BI_RGB, 24)), u"RGB 24 bits 320 X 240");
}

TEST(MatchingCapability, NeverLargerThanWantedNorOffTableNorOtherFormat)
{
    struct Case {
        const char* name;
        std::vector<VideoCapability> caps;
        BITMAPINFOHEADER wanted;
        HRESULT result;
        LONG width, height;
    } cases[] = {
        {"exact wins over the rest", {Cap(320, 240), Cap(640, 480), Cap(1280, 720)}, BitmapHeader(640, 480), 0, 640, 480},
        {"largest smaller one", {Cap(176, 144), Cap(320, 240), Cap(1280, 720)}, BitmapHeader(640, 480), 1, 320, 240},
        {"off-table size skipped", {Cap(320, 240), Cap(600, 450)}, BitmapHeader(640, 480), 1, 320, 240},
        {"only larger ones", {Cap(1280, 720), Cap(1920, 1080)}, BitmapHeader(640, 480), E_FAIL, 0, 0},
        {"other compression", {Cap(640, 480, 333333, MEDIASUBTYPE_I420)}, BitmapHeader(640, 480), E_FAIL, 0, 0},
        {"no capabilities", {}, BitmapHeader(640, 480), E_FAIL, 0, 0},
        {"same area other aspect is larger", {Cap(240, 320), Cap(176, 144)}, BitmapHeader(320, 240), 1, 176, 144},
    };
    for (const auto& c : cases) {
        CMediaType out;
        EXPECT_EQ(SelectMatchingCapability(c.caps, c.wanted, out), c.result) << c.name;
        if (c.result == E_FAIL)
            continue;
        const auto vih = out.VideoInfo();
        ASSERT_TRUE(vih) << c.name;
        EXPECT_EQ(vih->bmiHeader.biWidth, c.width) << c.name;
        EXPECT_EQ(vih->bmiHeader.biHeight, c.height) << c.name;
        EXPECT_EQ(vih->AvgTimePerFrame, 333333) << c.name << ": the camera's shortest frame time";
    }
}

TEST(DescribeMediaType, LinesForTheLogAndNothingForAnEmptyType)
{
    EXPECT_EQ(DescribeMediaType(CMediaType{}), u"");
    const std::u16string text = DescribeMediaType(MakeVideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333));
    EXPECT_EQ(text, std::u16string(58, u'-') +
                        u"\nMedia Type Description:\n"
                        u"Major type:\t\tMEDIATYPE_Video\n"
                        u"Subtype:\t\tMEDIASUBTYPE_YUY2\n"
                        u"FormatType:\t\tFORMAT_VideoInfo\n"
                        u"Subtype description:\tYUY2\n"
                        u"Format size:\t\t88\n"
                        u"Format info:\t\tw:640 h:480 bc:16 ci:0 pl:1 bs:40 xp:0 yp:0\n");
}
