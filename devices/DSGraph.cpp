#include "devices/DSGraph.h"

#include "platform/win/Text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
struct FormatSize {
    LONG width;
    LONG height;
};
constexpr FormatSize kFormatSizes[kVideoFormatCount] = {
    {80, 64},    {128, 96},   {176, 144},  {352, 288}, {640, 480}, {704, 576}, {1280, 720},
    {1440, 1080}, {1920, 1080}, {320, 240},  {800, 600}, {960, 720}, {1280, 960}, {640, 280},
    {424, 240},  {480, 320},  {768, 576},  {240, 320}, {192, 144}, {480, 360}, {1024, 768},
};

uint64_t Rows(const BITMAPINFOHEADER& h) { return static_cast<uint64_t>(std::llabs(h.biHeight)); }
uint64_t Cols(const BITMAPINFOHEADER& h) { return static_cast<uint64_t>(std::llabs(h.biWidth)); }
} // namespace

int GetVideoFormatIndex(LONG width, LONG height)
{
    for (int i = 0; i < kVideoFormatCount; ++i)
        if (kFormatSizes[i].width == width && kFormatSizes[i].height == height)
            return i;
    return VF_NONE;
}

int CompareVideoArea(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b)
{
    const uint64_t areaA = Cols(a) * Rows(a);
    const uint64_t areaB = Cols(b) * Rows(b);
    if (areaA == areaB && Rows(a) != 0 && Rows(b) != 0 &&
        static_cast<long double>(Cols(a)) / Rows(a) == static_cast<long double>(Cols(b)) / Rows(b))
        return 0;
    return areaA < areaB ? -1 : 1;
}

std::u16string FormatLabel(const BITMAPINFOHEADER& h)
{
    char text[96];
    if (h.biCompression == BI_RGB) {
        std::snprintf(text, sizeof text, "RGB %d bits %d X %d", h.biBitCount, h.biWidth, h.biHeight);
    } else {
        auto c = [&](int shift) {
            const char ch = static_cast<char>((h.biCompression >> shift) & 0xFF);
            return ch >= 0x20 && ch < 0x7F ? ch : '?';
        };
        std::snprintf(text, sizeof text, "%c%c%c%c  %d bits %d X %d", c(0), c(8), c(16), c(24), h.biBitCount,
                      h.biWidth, h.biHeight);
    }
    return win::ToU16(text);
}

HRESULT SelectMatchingCapability(const std::vector<VideoCapability>& caps, const BITMAPINFOHEADER& wanted,
                                 CMediaType& out)
{
    BITMAPINFOHEADER best{};
    best.biSize = 0;
    bool haveBest = false;
    for (const VideoCapability& cap : caps) {
        if (cap.type.majortype != MEDIATYPE_Video)
            continue;
        const auto vih = cap.type.VideoInfo();
        if (!vih)
            continue;
        const BITMAPINFOHEADER& h = vih->bmiHeader;
        if (GetVideoFormatIndex(h.biWidth, static_cast<LONG>(Rows(h))) == VF_NONE)
            continue;
        const int d = CompareVideoArea(h, wanted);
        const int e = CompareVideoArea(h, best);
        if (d > 0 || e < 0 || h.biCompression != wanted.biCompression || h.biBitCount != wanted.biBitCount)
            continue;
        if (e != 0) {
            VIDEOINFOHEADER chosen = *vih;
            chosen.AvgTimePerFrame = cap.MinFrameInterval;
            out = cap.type;
            out.SetVideoInfo(chosen);
            best = h;
            haveBest = true;
        }
        if (d == 0)
            break;
    }
    if (!haveBest)
        return E_FAIL;
    return CompareVideoArea(best, wanted) == 0 ? 0 : 1;
}

namespace {
template <class... A>
std::string Printf(const char* format, A... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}
} // namespace

std::u16string DescribeMediaType(const CMediaType& mt)
{
    if (mt.majortype == GUID_NULL && mt.subtype == GUID_NULL && mt.formattype == GUID_NULL && mt.format.empty())
        return {};
    std::string out(58, '-');
    out += "\nMedia Type Description:\n";
    out += "Major type:\t\t" + MediaGuidName(mt.majortype) + "\n";
    out += "Subtype:\t\t" + MediaGuidName(mt.subtype) + "\n";
    out += "FormatType:\t\t" + MediaGuidName(mt.formattype) + "\n";
    out += "Subtype description:\t" + SubtypeName(mt.subtype) + "\n";
    out += Printf("Format size:\t\t%d\n", static_cast<int>(mt.format.size()));
    if (const auto vih = mt.VideoInfo()) {
        const BITMAPINFOHEADER& h = vih->bmiHeader;
        out += Printf("Format info:\t\tw:%d h:%d bc:%d ci:%d pl:%d bs:%d xp:%d yp:%d\n", h.biWidth, h.biHeight,
                      static_cast<int>(h.biBitCount), static_cast<int>(h.biClrImportant), static_cast<int>(h.biPlanes),
                      static_cast<int>(h.biSize), h.biXPelsPerMeter, h.biYPelsPerMeter);
    }
    return win::ToU16(out);
}
