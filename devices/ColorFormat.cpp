#include "devices/ColorFormat.h"

#include "avsctrl/CodecsLib/I420Output.h"
#include "platform/video/MediaType.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

#include <cstdlib>
#include <vector>

int GetColorFormat(const BITMAPINFOHEADER& h)
{
    switch (h.biCompression) {
    case MakeFourCC('Y', 'V', '1', '2'):
        return CF_YV12;
    case MakeFourCC('N', 'V', '1', '2'):
        return CF_NV12;
    case MakeFourCC('Y', 'U', 'Y', '2'):
        return CF_YUY2;
    case MakeFourCC('U', 'Y', 'V', 'Y'):
        return CF_UYVY;
    case MakeFourCC('I', '4', '2', '0'):
    case MakeFourCC('I', 'Y', 'U', 'V'):
        return CF_I420;
    case BI_RGB:
        switch (h.biBitCount) {
        case 32:
            return CF_RGB32;
        case 24:
            return CF_RGB24;
        case 16:
            return CF_RGB16;
        case 12:
            return CF_RGB12;
        default:
            return CF_NONE;
        }
    default:
        return CF_NONE;
    }
}

CropRect GetCropRect(const CropRect& s, const CropRect& d)
{
    const int wd = d.right - d.left;
    const int hd = d.bottom - d.top;
    const int ws = s.right - s.left;
    const int hs = s.bottom - s.top;
    // A degenerate rectangle has no aspect: nothing to crop (the division would be by zero).
    if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0)
        return s;
    // Single precision on purpose: 640 / (640 / 360.f) must come out as exactly 360.
    const float a = static_cast<float>(wd) / static_cast<float>(hd);
    const float sa = static_cast<float>(ws) / static_cast<float>(hs);
    int left, top, right, bottom;
    if (a > sa) {
        const int h = static_cast<int>(static_cast<float>(ws) / a);
        left = s.left;
        right = s.left + ws;
        top = s.top + (hs - h) / 2;
        bottom = top + h;
    } else {
        const int w = static_cast<int>(static_cast<float>(hs) * a);
        top = s.top;
        bottom = s.bottom;
        left = s.left + (ws - w) / 2;
        right = left + w;
    }
    if (left & 1)
        ++left;
    if (right & 1)
        --right;
    if (top & 1)
        ++top;
    if (bottom == 0)
        bottom = -1;
    return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
            static_cast<int16_t>(bottom)};
}

namespace {
// libyuv's code for a source format; RGB rows are read bottom-up by a negative height.
uint32_t SourceFourCC(const BITMAPINFOHEADER& h)
{
    if (h.biCompression != BI_RGB)
        return h.biCompression == MakeFourCC('I', 'Y', 'U', 'V') ? MakeFourCC('I', '4', '2', '0') : h.biCompression;
    switch (h.biBitCount) {
    case 24:
        return libyuv::FOURCC_24BG;
    case 32:
        return libyuv::FOURCC_ARGB;
    default:
        return 0;
    }
}
} // namespace

bool ConvertPicture(const BITMAPINFOHEADER& in, const BYTE* src, size_t srcLength, const CropRect& crop,
                    const BITMAPINFOHEADER& out, BYTE* dst)
{
    if (!IsSaneBitmapHeader(in) || !src || !dst || !IsI420OutputFormat(out))
        return false;
    const int format = GetColorFormat(in);
    const uint32_t fourcc = SourceFourCC(in);
    if (format == CF_NONE || fourcc == 0)
        return false;
    const int w = in.biWidth;
    const int h = std::abs(in.biHeight);
    if (srcLength != SubtypeImageSize(in.biCompression == BI_RGB
                                          ? (in.biBitCount == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32)
                                          : FourCCSubtype(in.biCompression),
                                      w, h))
        return false;
    const int cw = crop.right - crop.left;
    const int ch = crop.bottom - crop.top;
    if (crop.left < 0 || crop.top < 0 || cw <= 0 || ch <= 0 || crop.right > w || crop.bottom > h)
        return false;
    const int ow = out.biWidth;
    const int oh = std::abs(out.biHeight);
    if (ow <= 0 || oh <= 0)
        return false;
    // Bottom-up RGB sources: a negative height makes libyuv read rows upwards.
    const int srcHeight = in.biCompression == BI_RGB && in.biHeight > 0 ? -h : h;
    const int cs = (cw + 1) / 2;
    const size_t ySize = static_cast<size_t>(cw) * ch, cSize = static_cast<size_t>(cs) * ((ch + 1) / 2);
    // Straight into the output when it is packed I420 of the cropped size: nothing to scale or repack.
    if (cw == ow && ch == oh && out.biCompression == MakeFourCC('I', '4', '2', '0'))
        return libyuv::ConvertToI420(src, srcLength, dst, cw, dst + ySize, cs, dst + ySize + cSize, cs, crop.left,
                                     crop.top, w, srcHeight, cw, ch, libyuv::kRotate0, fourcc) == 0;
    // Per-thread scratch pictures: a camera stream converts frame after frame at one size.
    thread_local std::vector<BYTE> cropped, scaled;
    const BYTE *cy, *cu, *cv;
    int ys = cw, us = cs;
    if (fourcc == MakeFourCC('I', '4', '2', '0') && !(crop.left & 1) && !(crop.top & 1) && !(w & 1) && !(h & 1)) {
        // An I420 source is read in place: the crop is an offset into its planes.
        ys = w;
        us = w / 2;
        cy = src + static_cast<size_t>(crop.top) * w + crop.left;
        cu = src + static_cast<size_t>(w) * h + static_cast<size_t>(crop.top / 2) * us + crop.left / 2;
        cv = cu + static_cast<size_t>(us) * (h / 2);
    } else {
        cropped.resize(ySize + 2 * cSize);
        BYTE* y = cropped.data();
        BYTE* u = y + ySize;
        BYTE* v = u + cSize;
        if (libyuv::ConvertToI420(src, srcLength, y, cw, u, cs, v, cs, crop.left, crop.top, w, srcHeight, cw, ch,
                                  libyuv::kRotate0, fourcc) != 0)
            return false;
        cy = y;
        cu = u;
        cv = v;
    }
    if (cw == ow && ch == oh)
        return WriteI420Picture(cy, ys, cu, us, cv, us, ow, oh, out, dst);
    const int os = (ow + 1) / 2;
    scaled.resize(static_cast<size_t>(ow) * oh + 2 * static_cast<size_t>(os) * ((oh + 1) / 2));
    BYTE* sy = scaled.data();
    BYTE* su = sy + static_cast<size_t>(ow) * oh;
    BYTE* sv = su + static_cast<size_t>(os) * ((oh + 1) / 2);
    if (libyuv::I420Scale(cy, ys, cu, us, cv, us, cw, ch, sy, ow, su, os, sv, os, ow, oh, libyuv::kFilterBox) != 0)
        return false;
    return WriteI420Picture(sy, ow, su, os, sv, os, ow, oh, out, dst);
}
