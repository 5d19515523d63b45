#include "devices/ColorFormat.h"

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
