#include "guiutils/PixelCopy.h"

#include "platform/ui/gdi/GdiPlus.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <cstdlib>
#include <cstring>
#include <string>

int FindImageEncoderClsid(const WCHAR* mimeType, CLSID* clsid)
{
    if (!mimeType)
        return -1;
    const std::vector<Gdiplus::ImageCodecInfo> encoders = Gdiplus::GetImageEncoders();
    for (size_t i = 0; i < encoders.size(); ++i)
        if (encoders[i].MimeType == mimeType) {
            if (clsid)
                *clsid = encoders[i].Clsid;
            return static_cast<int>(i);
        }
    return -1;
}

void CopyRgbToRgba(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int width, int height)
{
    libyuv::RGB24ToARGB(src, srcStride, dst, dstStride, width, height);
}

void SwapRgbChannels(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int width, int height)
{
    libyuv::ABGRToARGB(src, srcStride, dst, dstStride, width, height);
}

void CopyRows(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int, int rows)
{
    const size_t n = static_cast<size_t>(std::min(std::abs(srcStride), std::abs(dstStride)));
    for (int i = 0; i < rows; ++i, src += srcStride, dst += dstStride)
        std::memcpy(dst, src, n);
}

void CopyI420Frame(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int width, int height)
{
    const int hw = width / 2, hh = height / 2, hs = srcStride / 2, hd = dstStride / 2;
    const BYTE* srcU = src + static_cast<ptrdiff_t>(srcStride) * height;
    const BYTE* srcV = srcU + static_cast<ptrdiff_t>(hs) * hh;
    BYTE* dstU = dst + static_cast<ptrdiff_t>(dstStride) * height;
    BYTE* dstV = dstU + static_cast<ptrdiff_t>(hd) * hh;
    libyuv::CopyPlane(src, srcStride, dst, dstStride, width, height);
    libyuv::CopyPlane(srcU, hs, dstU, hd, hw, hh);
    libyuv::CopyPlane(srcV, hs, dstV, hd, hw, hh);
}
