// A picture of the windows and the contact model: a DIB section kept selected into its own memory
// device context, so that it can be copied, stretched or alpha-blended onto any device context at
// once. The bit depth it remembers decides how it draws: a 32-bit picture always blends by its own
// (premultiplied) alpha, a 24-bit one is copied, or stretched with halftone smoothing.
#pragma once

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/win/ComStream.h"
#include "platform/win/WinTypes.h"

#include <QImage>

#include <memory>

class QPainter;
class QRect;
namespace Gdiplus {
class Graphics;
}

class BitmapCore {
public:
    // A read-only COM stream over memory (model/BitmapMemStream.h).
    class CMemStream;

    BitmapCore() = default;
    ~BitmapCore();
    BitmapCore(const BitmapCore&) = delete;
    BitmapCore& operator=(const BitmapCore&) = delete;
    // The picture (its DC) moves; the source is left empty.
    BitmapCore(BitmapCore&& other) noexcept;
    BitmapCore& operator=(BitmapCore&& other) noexcept;

    // A new picture of width x height at `bits` (16, 24 or 32), pixels 0. Expects an empty picture.
    // Raises the system error (SYSUtilsException with its HRESULT) when the DC or the DIB cannot be made.
    void Create(int width, int height, int bits);
    // Answers whether there was a picture to destroy.
    BOOL Destroy();

    // Decoders: false, and the picture empty, when nothing decodes.
    bool LoadFromImageBytes(const BYTE* bytes, size_t size);
    bool LoadFromStream(IStream* stream);
    // The skin's picture numbered `id` (model/SkinSource.h: the installed source, else the resource
    // ":/png/<id>.png"). `module` is accepted for the callers' shape; the program has one skin.
    bool LoadPngResource(HANDLE module, UINT id);
    // A copy of a decoded picture: 32-bit when it has alpha, 24-bit when indexed, else its own depth.
    bool CreateFromImage(const QImage& image);
    bool CreateFromImage(const Gdiplus::Bitmap* image);

    // Scales the picture to width x height keeping its aspect ratio so that it covers the whole new
    // area, centred, the overflow cut. Raises like Create (an empty picture has no depth to keep).
    bool Resize(int width, int height);
    // `other` becomes a copy (empty when this one is).
    void CopyTo(BitmapCore& other) const;

    // The one draw path: 32-bit pictures blend (also at their own size), equal sizes copy, other
    // sizes stretch with halftone smoothing (the target's stretch mode put back). 0 when empty.
    BOOL DrawPart(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                  int srcHeight) const;
    BOOL Draw(HDC target, int x, int y, int width, int height) const;
    BOOL DrawInRect(HDC target, const RECT& rect) const;
    BOOL DrawAt(HDC target, int x, int y) const;
    // The same rules on a painter.
    void Draw(QPainter& painter, const QRect& target) const;
    void DrawPart(QPainter& painter, const QRect& target, const QRect& source) const;

    // A new GDI+ bitmap of the picture in `out` (16: RGB555, 24: RGB, 32: premultiplied ARGB); null
    // for an empty picture. Answers the GDI+ status.
    Gdiplus::Status ToGdiplusBitmap(std::unique_ptr<Gdiplus::Bitmap>& out) const;
    // The whole picture through a GDI+ copy into (x, y, width, height) of the graphics. Ok, drawing
    // nothing, for an empty picture.
    Gdiplus::Status DrawToGraphics(Gdiplus::Graphics& graphics, int x, int y, int width, int height) const;
    // The cell (srcX, 0, srcWidth, srcHeight) of a horizontal strip into (x, y, width, height).
    Gdiplus::Status DrawPartToGraphics(Gdiplus::Graphics& graphics, int x, int y, int width, int height, int srcX,
                                       int srcWidth, int srcHeight) const;

    bool IsEmpty() const { return m_hDC == nullptr; }
    HDC GetDC() const { return m_hDC; }
    HBITMAP GetHBitmap() const;
    int GetWidth() const;
    int GetHeight() const;
    SIZE GetSize() const { return SIZE{GetWidth(), GetHeight()}; }
    // 16, 24 or 32; 0 when empty.
    int GetBitCount() const;
    // The pixels (a null image when empty).
    const QImage& GetImage() const;

private:
    HDC m_hDC = nullptr;
    HGDIOBJ m_hPrevBmp = nullptr;
};

// Decodes a stream into `out` (a previous bitmap there is deleted); true when `out` holds a bitmap.
bool GdiplusBitmapFromStream(IStream* stream, std::unique_ptr<Gdiplus::Bitmap>& out);
