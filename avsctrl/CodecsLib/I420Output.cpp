#include "avsctrl/CodecsLib/I420Output.h"

#include "avsctrl/CodecsLib/VideoCodec.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

#include <utility>

bool IsI420OutputFormat(const BITMAPINFOHEADER& out)
{
    const DWORD c = out.biCompression;
    if (c == BI_RGB)
        return out.biBitCount == 0 || out.biBitCount == 24 || out.biBitCount == 32;
    return c == kFourCC_I420 || c == kFourCC_YV12 || c == kFourCC_YUY2 || c == kFourCC_UYVY;
}

DWORD I420OutputBytes(const BITMAPINFOHEADER& out, int w, int h)
{
    if (!IsI420OutputFormat(out) || w <= 0 || h <= 0)
        return 0;
    const DWORD cw = DWORD(w + 1) / 2, ch = DWORD(h + 1) / 2;
    switch (out.biCompression) {
    case kFourCC_I420:
    case kFourCC_YV12:
        return DWORD(w) * DWORD(h) + 2 * cw * ch;
    case kFourCC_YUY2:
    case kFourCC_UYVY:
        return RgbRowBytes(w, 16) * DWORD(h);
    default:
        return RgbRowBytes(w, out.biBitCount ? out.biBitCount : 24) * DWORD(h);
    }
}

bool WriteI420Picture(const BYTE* y, int sy, const BYTE* u, int su, const BYTE* v, int sv, int w, int h,
                      const BITMAPINFOHEADER& out, BYTE* dst)
{
    if (!IsI420OutputFormat(out) || w <= 0 || h <= 0)
        return false;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (out.biCompression) {
    case kFourCC_I420:
    case kFourCC_YV12: {
        BYTE* du = dst + size_t(w) * h;
        BYTE* dv = du + size_t(cw) * ch;
        if (out.biCompression == kFourCC_YV12)
            std::swap(du, dv);
        libyuv::CopyPlane(y, sy, dst, w, w, h);
        libyuv::CopyPlane(u, su, du, cw, cw, ch);
        libyuv::CopyPlane(v, sv, dv, cw, cw, ch);
        return true;
    }
    case kFourCC_YUY2:
        return libyuv::I420ToYUY2(y, sy, u, su, v, sv, dst, int(RgbRowBytes(w, 16)), w, h) == 0;
    case kFourCC_UYVY:
        return libyuv::I420ToUYVY(y, sy, u, su, v, sv, dst, int(RgbRowBytes(w, 16)), w, h) == 0;
    default: {
        // Bottom-up: the top picture row goes to the buffer's last row.
        const WORD bits = out.biBitCount ? out.biBitCount : 24;
        const int row = static_cast<int>(RgbRowBytes(w, bits));
        BYTE* last = dst + size_t(row) * (h - 1);
        return (bits == 32 ? libyuv::I420ToARGB(y, sy, u, su, v, sv, last, -row, w, h)
                           : libyuv::I420ToRGB24(y, sy, u, su, v, sv, last, -row, w, h)) == 0;
    }
    }
}
