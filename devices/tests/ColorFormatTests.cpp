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
