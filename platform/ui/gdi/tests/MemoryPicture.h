// A memory DC over a new top-down DIB section of w x h pixels at `bits` bits: the surface a test
// paints on and reads back.
#pragma once

#include "platform/ui/gdi/Gdi.h"

#include <QImage>

namespace gdi_test {

struct MemoryPicture {
    MemoryPicture(int w, int h, WORD bits = 32)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        bi.bmiHeader.biBitCount = bits;
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
        old = SelectObject(dc, bmp);
    }
    ~MemoryPicture()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    MemoryPicture(const MemoryPicture&) = delete;
    MemoryPicture& operator=(const MemoryPicture&) = delete;

    const QImage& Image() const { return *win::gdi::BitmapImage(bmp); }
    // The pixel at (x, y), opaque.
    QRgb At(int x, int y) const { return Image().pixel(x, y) | 0xFF000000; }

    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
};

} // namespace gdi_test
