// A picture of the windows and the contact model, held as a QImage that remembers whether it came as
// 24-bit (drawn by copying) or 32-bit (drawn with per-pixel alpha).
#pragma once

#include "platform/win/WinTypes.h"

#include <QImage>

class QPainter;
class QRect;

class BitmapCore {
public:
    BitmapCore() = default;

    // Decodes an encoded image (PNG, JPEG, BMP, GIF ...). False, and the picture empty, on failure.
    bool LoadFromImageBytes(const BYTE* bytes, size_t size);
    // A copy of a decoded image at its size; 32-bit when the image has an alpha channel, else 24-bit.
    bool CreateFromImage(const QImage& image);
    // The compiled-in picture numbered `id` (the resource ":/png/<id>.png"). `module` is accepted for
    // the callers' shape; every picture of the program is in the one resource set.
    bool LoadPngResource(HANDLE module, UINT id);
    // Scales to fit inside width x height keeping the aspect ratio, centred on a transparent (32-bit)
    // or black (24-bit) picture of exactly that size.
    bool Resize(int width, int height);
    void Destroy();

    // The whole picture into the target rectangle.
    void Draw(QPainter& painter, const QRect& target) const;
    // The part `source` of the picture into the target rectangle.
    void DrawPart(QPainter& painter, const QRect& target, const QRect& source) const;

    bool IsEmpty() const { return m_image.isNull(); }
    int GetWidth() const { return m_image.width(); }
    int GetHeight() const { return m_image.height(); }
    // 24 or 32; 0 when empty.
    int GetBitCount() const { return m_image.isNull() ? 0 : m_nBitCount; }
    const QImage& GetImage() const { return m_image; }

private:
    QImage m_image; // Format_ARGB32_Premultiplied for 32-bit pictures, Format_RGB32 for 24-bit
    int m_nBitCount = 0;
};
