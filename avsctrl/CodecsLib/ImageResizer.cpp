#include "avsctrl/CodecsLib/ImageResizer.h"

#include "avsctrl/CodecsLib/VideoCodec.h"

#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#include <cstdlib>

namespace {

bool SizeOk(LONG w, LONG h) { return w > 0 && h != 0 && w <= CImageResizer::kMaxSide && std::abs(h) <= CImageResizer::kMaxSide; }

bool Inside(const CImageResizer::Rect& r, LONG w, LONG h)
{
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.width <= w - r.x && r.height <= std::abs(h) - r.y;
}

// The first byte of the rectangle's top row and the distance to the next row down, for a picture that is
// bottom-up unless its height is negative.
BYTE* RectStart(BYTE* bits, const BITMAPINFOHEADER& h, const CImageResizer::Rect& r, int& step)
{
    const int row = static_cast<int>(RgbRowBytes(h.biWidth, h.biBitCount));
    const int bytesPerPixel = h.biBitCount / 8;
    if (h.biHeight < 0) {
        step = row;
        return bits + size_t(row) * r.y + size_t(bytesPerPixel) * r.x;
    }
    step = -row;
    return bits + size_t(row) * (h.biHeight - 1 - r.y) + size_t(bytesPerPixel) * r.x;
}

} // namespace

bool CImageResizer::Init(const BITMAPINFOHEADER* source, const BITMAPINFOHEADER* destination)
{
    Close();
    if (!source || !destination || source->biCompression != BI_RGB || destination->biCompression != BI_RGB ||
        source->biBitCount != destination->biBitCount || (source->biBitCount != 24 && source->biBitCount != 32) ||
        !SizeOk(source->biWidth, source->biHeight) || !SizeOk(destination->biWidth, destination->biHeight))
        return false;
    m_srcHeader = *source;
    m_dstHeader = *destination;
    m_srcHeader.biSizeImage = RgbRowBytes(source->biWidth, source->biBitCount) * DWORD(std::abs(source->biHeight));
    m_dstHeader.biSizeImage =
        RgbRowBytes(destination->biWidth, destination->biBitCount) * DWORD(std::abs(destination->biHeight));
    m_bits.assign(m_dstHeader.biSizeImage, 0);
    m_src = {0, 0, int(source->biWidth), std::abs(int(source->biHeight))};
    m_dst = {0, 0, int(destination->biWidth), std::abs(int(destination->biHeight))};
    return true;
}

const BYTE* CImageResizer::Draw(const BYTE* bits)
{
    if (m_bits.empty() || !bits || !Inside(m_src, m_srcHeader.biWidth, m_srcHeader.biHeight) ||
        !Inside(m_dst, m_dstHeader.biWidth, m_dstHeader.biHeight))
        return nullptr;
    int srcStep = 0, dstStep = 0;
    const BYTE* from = RectStart(const_cast<BYTE*>(bits), m_srcHeader, m_src, srcStep);
    BYTE* to = RectStart(m_bits.data(), m_dstHeader, m_dst, dstStep);
    const int r = m_srcHeader.biBitCount == 32
                      ? libyuv::ARGBScale(from, srcStep, m_src.width, m_src.height, to, dstStep, m_dst.width,
                                          m_dst.height, libyuv::kFilterBilinear)
                      : libyuv::RGBScale(from, srcStep, m_src.width, m_src.height, to, dstStep, m_dst.width,
                                         m_dst.height, libyuv::kFilterBilinear);
    return r == 0 ? m_bits.data() : nullptr;
}

void CImageResizer::Close()
{
    m_bits.clear();
    m_bits.shrink_to_fit();
    m_srcHeader = BITMAPINFOHEADER();
    m_dstHeader = BITMAPINFOHEADER();
    m_src = m_dst = Rect();
}
