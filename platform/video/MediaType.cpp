#include "platform/video/MediaType.h"

#include "platform/win/LeBytes.h"

#include <cstdlib>

namespace {
void WriteRect(win::LeWriter& w, const RECT& r)
{
    w.I32(r.left);
    w.I32(r.top);
    w.I32(r.right);
    w.I32(r.bottom);
}
void ReadRect(win::LeReader& r, RECT& out)
{
    r.I32(out.left);
    r.I32(out.top);
    r.I32(out.right);
    r.I32(out.bottom);
}
bool IsPlanar420(const GUID& s)
{
    return s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_YV12 || s == MEDIASUBTYPE_NV12;
}
bool IsRgb(const GUID& s)
{
    return s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_RGB565;
}
} // namespace

void WriteVideoInfoHeader(const VIDEOINFOHEADER& v, BYTE out[kVideoInfoHeaderSize])
{
    win::LeWriter w(out, kVideoInfoHeaderSize);
    WriteRect(w, v.rcSource);
    WriteRect(w, v.rcTarget);
    w.U32(v.dwBitRate);
    w.U32(v.dwBitErrorRate);
    w.U64(static_cast<uint64_t>(v.AvgTimePerFrame));
    WriteBitmapInfoHeader(v.bmiHeader, out + (kVideoInfoHeaderSize - kBitmapInfoHeaderSize));
}

VIDEOINFOHEADER ReadVideoInfoHeader(const BYTE in[kVideoInfoHeaderSize])
{
    win::LeReader r(in, kVideoInfoHeaderSize);
    VIDEOINFOHEADER v;
    ReadRect(r, v.rcSource);
    ReadRect(r, v.rcTarget);
    r.U32(v.dwBitRate);
    r.U32(v.dwBitErrorRate);
    uint64_t t = 0;
    r.U64(t);
    v.AvgTimePerFrame = static_cast<REFERENCE_TIME>(t);
    v.bmiHeader = ReadBitmapInfoHeader(in + (kVideoInfoHeaderSize - kBitmapInfoHeaderSize));
    return v;
}

std::optional<VIDEOINFOHEADER> CMediaType::VideoInfo() const
{
    if (formattype != FORMAT_VideoInfo || format.size() < kVideoInfoHeaderSize)
        return std::nullopt;
    return ReadVideoInfoHeader(format.data());
}

void CMediaType::SetVideoInfo(const VIDEOINFOHEADER& v)
{
    formattype = FORMAT_VideoInfo;
    format.assign(kVideoInfoHeaderSize, 0);
    WriteVideoInfoHeader(v, format.data());
}

WORD SubtypeBitCount(const GUID& s)
{
    if (IsPlanar420(s))
        return 12;
    if (s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY || s == MEDIASUBTYPE_RGB565)
        return 16;
    if (s == MEDIASUBTYPE_RGB24)
        return 24;
    if (s == MEDIASUBTYPE_RGB32)
        return 32;
    return 0;
}

DWORD SubtypeImageSize(const GUID& s, LONG width, LONG height)
{
    const WORD bits = SubtypeBitCount(s);
    if (bits == 0 || width <= 0 || height == 0)
        return 0;
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(std::llabs(height));
    uint64_t size = 0;
    if (IsPlanar420(s))
        size = w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
    else if (IsRgb(s))
        size = ((w * bits + 31) / 32) * 4 * h;
    else
        size = ((w + 1) / 2) * 4 * h;
    return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    VIDEOINFOHEADER v;
    v.AvgTimePerFrame = avgTimePerFrame;
    v.bmiHeader.biWidth = width;
    v.bmiHeader.biHeight = height;
    const WORD bits = SubtypeBitCount(subtype);
    v.bmiHeader.biBitCount = bits ? bits : 24;
    v.bmiHeader.biCompression = IsRgb(subtype) ? BI_RGB : subtype.Data1;
    v.bmiHeader.biSizeImage = SubtypeImageSize(subtype, width, height);
    if (v.bmiHeader.biSizeImage == 0 && width > 0 && height != 0) // compressed: room for a raw picture
        v.bmiHeader.biSizeImage = SubtypeImageSize(MEDIASUBTYPE_RGB24, width, height);
    mt.bFixedSizeSamples = bits != 0;
    mt.bTemporalCompression = FALSE;
    mt.lSampleSize = bits ? v.bmiHeader.biSizeImage : 0;
    mt.SetVideoInfo(v);
    return mt;
}

bool IsSaneBitmapHeader(const BITMAPINFOHEADER& h)
{
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biBitCount == 0)
        return false;
    if (h.biCompression == BI_RGB || h.biCompression == MakeFourCC('Y', 'U', 'Y', '2') ||
        h.biCompression == MakeFourCC('U', 'Y', 'V', 'Y') || h.biCompression == MakeFourCC('I', '4', '2', '0') ||
        h.biCompression == MakeFourCC('I', 'Y', 'U', 'V') || h.biCompression == MakeFourCC('Y', 'V', '1', '2') ||
        h.biCompression == MakeFourCC('N', 'V', '1', '2')) {
        const uint64_t rows = static_cast<uint64_t>(std::llabs(h.biHeight));
        const uint64_t need = h.biCompression == BI_RGB
                                  ? ((static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4 * rows
                                  : (static_cast<uint64_t>(h.biWidth) * h.biBitCount + 7) / 8 * rows;
        // A header may leave the image size 0 for uncompressed pictures; the computed size then applies.
        if (h.biSizeImage == 0)
            return need <= 0xFFFFFFFFu;
        return h.biSizeImage >= need;
    }
    return h.biSizeImage > 0;
}

namespace {
struct NamedGuid {
    const GUID* guid;
    const char* name;
    const char* shortName;
};
constexpr NamedGuid kNames[] = {
    {&MEDIATYPE_Video, "MEDIATYPE_Video", nullptr},
    {&FORMAT_VideoInfo, "FORMAT_VideoInfo", nullptr},
    {&MEDIASUBTYPE_YV12, "MEDIASUBTYPE_YV12", "YV12"},
    {&MEDIASUBTYPE_YUY2, "MEDIASUBTYPE_YUY2", "YUY2"},
    {&MEDIASUBTYPE_I420, "MEDIASUBTYPE_I420", "I420"},
    {&MEDIASUBTYPE_IYUV, "MEDIASUBTYPE_IYUV", "IYUV"},
    {&MEDIASUBTYPE_NV12, "MEDIASUBTYPE_NV12", "NV12"},
    {&MEDIASUBTYPE_UYVY, "MEDIASUBTYPE_UYVY", "UYVY"},
    {&MEDIASUBTYPE_MJPG, "MEDIASUBTYPE_MJPG", "MJPG"},
    {&MEDIASUBTYPE_RGB565, "MEDIASUBTYPE_RGB565", "RGB565"},
    {&MEDIASUBTYPE_RGB24, "MEDIASUBTYPE_RGB24", "RGB24"},
    {&MEDIASUBTYPE_RGB32, "MEDIASUBTYPE_RGB32", "RGB32"},
};
} // namespace

std::string MediaGuidName(const GUID& g)
{
    for (const auto& n : kNames)
        if (*n.guid == g)
            return n.name;
    return win::GuidToStringA(g);
}

std::string SubtypeName(const GUID& subtype)
{
    for (const auto& n : kNames)
        if (*n.guid == subtype && n.shortName)
            return n.shortName;
    return "UNKNOWN";
}
