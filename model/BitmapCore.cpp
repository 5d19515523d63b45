#include "model/BitmapCore.h"

#include "model/SkinSource.h"

#include "model/BitmapMemStream.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "runtime/SysUtilsException.h"

#include <QPainter>
#include <QRect>
#include <QString>

#include <cstring>
#include <limits>
#include <utility>

namespace {

[[noreturn]] void RaiseLastErrorOrFail()
{
    const DWORD err = GetLastError();
    SYSUtils::RaiseHResult(err ? HRESULT_FROM_WIN32(err) : E_FAIL);
}

QPainter::CompositionMode ModeFor(int bits)
{
    return bits == 32 ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source;
}

} // namespace

BitmapCore::~BitmapCore() { Destroy(); }

BitmapCore::BitmapCore(BitmapCore&& other) noexcept
    : m_hDC(std::exchange(other.m_hDC, nullptr)), m_hPrevBmp(std::exchange(other.m_hPrevBmp, nullptr))
{
}

BitmapCore& BitmapCore::operator=(BitmapCore&& other) noexcept
{
    if (this != &other) {
        Destroy();
        m_hDC = std::exchange(other.m_hDC, nullptr);
        m_hPrevBmp = std::exchange(other.m_hPrevBmp, nullptr);
    }
    return *this;
}

void BitmapCore::Create(int width, int height, int bits)
{
    SetLastError(0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        RaiseLastErrorOrFail();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFO); // the whole info, one colour entry included (44)
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bits);
    bi.bmiHeader.biCompression = BI_RGB;
    const int64_t stride = ((static_cast<int64_t>(width) * bits + 7) / 8 + 3) & ~int64_t(3);
    bi.bmiHeader.biSizeImage = static_cast<DWORD>(std::abs(static_cast<int64_t>(height)) * stride);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!bmp) {
        DeleteDC(dc);
        RaiseLastErrorOrFail();
    }
    HGDIOBJ prev = SelectObject(dc, bmp);
    if (!prev) {
        DeleteObject(bmp);
        DeleteDC(dc);
        RaiseLastErrorOrFail();
    }
    m_hDC = dc;
    m_hPrevBmp = prev;
}

BOOL BitmapCore::Destroy()
{
    if (!m_hDC)
        return FALSE;
    HGDIOBJ dib = SelectObject(m_hDC, m_hPrevBmp);
    DeleteObject(dib);
    const BOOL ok = DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_hPrevBmp = nullptr;
    return ok;
}

HBITMAP BitmapCore::GetHBitmap() const
{
    return m_hDC ? static_cast<HBITMAP>(GetCurrentObject(m_hDC, OBJ_BITMAP)) : nullptr;
}

int BitmapCore::GetWidth() const { return m_hDC ? GetImage().width() : 0; }
int BitmapCore::GetHeight() const { return m_hDC ? GetImage().height() : 0; }
int BitmapCore::GetBitCount() const { return m_hDC ? win::gdi::BitmapBits(GetHBitmap()) : 0; }

const QImage& BitmapCore::GetImage() const
{
    static const QImage empty;
    const QImage* img = m_hDC ? win::gdi::BitmapImage(GetHBitmap()) : nullptr;
    return img ? *img : empty;
}

bool GdiplusBitmapFromStream(IStream* stream, std::unique_ptr<Gdiplus::Bitmap>& out)
{
    out.reset();
    if (!stream)
        return false;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(stream, FALSE);
    if (bitmap->GetLastStatus() == Gdiplus::Ok)
        out = std::move(bitmap);
    return out != nullptr;
}

bool BitmapCore::LoadFromStream(IStream* stream)
{
    Destroy();
    std::unique_ptr<Gdiplus::Bitmap> image;
    if (!GdiplusBitmapFromStream(stream, image))
        return false;
    try {
        CreateFromImage(image.get());
    } catch (const SYSUtils::SYSUtilsException&) {
        Destroy();
    }
    return true;
}

bool BitmapCore::LoadFromImageBytes(const BYTE* bytes, size_t size)
{
    Destroy();
    if (!bytes || size == 0)
        return false;
    ComPtr<IStream> stream;
    if (FAILED(CMemStream::Create(bytes, size, nullptr, stream)))
        return false;
    return LoadFromStream(stream.Get()) && !IsEmpty();
}

bool BitmapCore::LoadPngResource(HANDLE /*module*/, UINT id)
{
    Destroy();
    return CreateFromImage(LoadSkinPicture(id, SkinKind::Png)) && !IsEmpty();
}

bool BitmapCore::CreateFromImage(const Gdiplus::Bitmap* image)
{
    Destroy();
    if (!image)
        return false;
    const Gdiplus::PixelFormat format = image->GetPixelFormat();
    const int bits = (format & (Gdiplus::PixelFormatAlpha | Gdiplus::PixelFormatPAlpha)) ? 32
                     : (format & Gdiplus::PixelFormatIndexed)                            ? 24
                                                                 : static_cast<int>(Gdiplus::GetPixelFormatSize(format));
    if (image->GetWidth() == 0 || image->GetHeight() == 0)
        return false;
    Create(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()), bits == 32 || bits == 16 ? bits : 24);
    if (QPainter* p = win::gdi::PreparePainter(m_hDC)) {
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->drawImage(0, 0, image->Image());
    }
    return true;
}

bool BitmapCore::CreateFromImage(const QImage& image)
{
    Destroy();
    if (image.isNull())
        return false;
    const Gdiplus::Bitmap bitmap(image);
    try {
        return CreateFromImage(&bitmap);
    } catch (const SYSUtils::SYSUtilsException&) {
        Destroy();
        return false;
    }
}

bool BitmapCore::Resize(int width, int height)
{
    if (GetWidth() == width && GetHeight() == height && !IsEmpty())
        return true;
    const int w = GetWidth(), h = GetHeight(), bits = GetBitCount();
    HDC oldDc = m_hDC;
    HGDIOBJ oldPrev = m_hPrevBmp;
    m_hDC = nullptr;
    m_hPrevBmp = nullptr;
    struct OldPicture {
        HDC dc;
        HGDIOBJ prev;
        ~OldPicture()
        {
            if (dc) {
                DeleteObject(SelectObject(dc, prev));
                DeleteDC(dc);
            }
        }
    } old{oldDc, oldPrev};
    Create(width, height, bits);
    if (!oldDc)
        return true;
    // Cover the new area with the aspect ratio kept, centred; the overflow is cut.
    int dw, dh;
    if (static_cast<int64_t>(width) * h < static_cast<int64_t>(height) * w) {
        dw = static_cast<int>(static_cast<int64_t>(height) * w / h);
        dh = height;
    } else {
        dw = width;
        dh = static_cast<int>(static_cast<int64_t>(width) * h / w);
    }
    const int x = (width - dw) / 2, y = (height - dh) / 2;
    // Drawn as the old picture draws itself.
    BitmapCore source;
    source.m_hDC = oldDc;
    source.m_hPrevBmp = oldPrev;
    source.Draw(m_hDC, x, y, dw, dh);
    source.m_hDC = nullptr;
    source.m_hPrevBmp = nullptr;
    return true;
}

void BitmapCore::CopyTo(BitmapCore& other) const
{
    if (&other == this)
        return;
    other.Destroy();
    if (IsEmpty())
        return;
    other.Create(GetWidth(), GetHeight(), GetBitCount());
    BitBlt(other.m_hDC, 0, 0, GetWidth(), GetHeight(), m_hDC, 0, 0, SRCCOPY);
}

BOOL BitmapCore::DrawPart(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                          int srcHeight) const
{
    if (IsEmpty())
        return 0;
    if (GetBitCount() == 32) {
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        return AlphaBlend(target, x, y, width, height, m_hDC, srcX, srcY, srcWidth, srcHeight, blend);
    }
    if (width == srcWidth && height == srcHeight)
        return BitBlt(target, x, y, width, height, m_hDC, srcX, srcY, SRCCOPY);
    const int mode = SetStretchBltMode(target, HALFTONE);
    const BOOL ok = StretchBlt(target, x, y, width, height, m_hDC, srcX, srcY, srcWidth, srcHeight, SRCCOPY);
    SetStretchBltMode(target, mode);
    return ok;
}

BOOL BitmapCore::Draw(HDC target, int x, int y, int width, int height) const
{
    return DrawPart(target, x, y, width, height, 0, 0, GetWidth(), GetHeight());
}

BOOL BitmapCore::DrawInRect(HDC target, const RECT& r) const
{
    return Draw(target, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

BOOL BitmapCore::DrawAt(HDC target, int x, int y) const { return Draw(target, x, y, GetWidth(), GetHeight()); }

void BitmapCore::Draw(QPainter& painter, const QRect& target) const
{
    DrawPart(painter, target, QRect(0, 0, GetWidth(), GetHeight()));
}

void BitmapCore::DrawPart(QPainter& painter, const QRect& target, const QRect& source) const
{
    if (IsEmpty())
        return;
    const QPainter::CompositionMode mode = painter.compositionMode();
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(ModeFor(GetBitCount()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != source.size());
    painter.drawImage(target, GetImage(), source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.setCompositionMode(mode);
}

Gdiplus::Status BitmapCore::ToGdiplusBitmap(std::unique_ptr<Gdiplus::Bitmap>& out) const
{
    out.reset();
    if (IsEmpty())
        return Gdiplus::Ok;
    const int bits = GetBitCount();
    const Gdiplus::PixelFormat format = bits == 16   ? Gdiplus::PixelFormat16bppRGB555
                                        : bits == 24 ? Gdiplus::PixelFormat24bppRGB
                                        : bits == 32 ? Gdiplus::PixelFormat32bppPARGB
                                                     : Gdiplus::PixelFormatUndefined;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(GetWidth(), GetHeight(), format);
    if (bitmap->GetLastStatus() != Gdiplus::Ok)
        return bitmap->GetLastStatus();
    Gdiplus::BitmapData data;
    const Gdiplus::Rect all{0, 0, GetWidth(), GetHeight()};
    Gdiplus::Status st = bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, format, &data);
    if (st != Gdiplus::Ok)
        return st;
    // The pixels are kept top-down, so row i is row i of the new bitmap.
    const QImage& img = GetImage();
    const size_t row = std::min<size_t>(static_cast<size_t>(img.bytesPerLine()), static_cast<size_t>(data.Stride));
    for (int i = 0; i < img.height(); ++i)
        std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(i) * data.Stride, img.constScanLine(i), row);
    st = bitmap->UnlockBits(&data);
    if (st == Gdiplus::Ok)
        out = std::move(bitmap);
    return st;
}

Gdiplus::Status BitmapCore::DrawToGraphics(Gdiplus::Graphics& graphics, int x, int y, int width, int height) const
{
    return DrawPartToGraphics(graphics, x, y, width, height, 0, GetWidth(), GetHeight());
}

Gdiplus::Status BitmapCore::DrawPartToGraphics(Gdiplus::Graphics& graphics, int x, int y, int width, int height,
                                               int srcX, int srcWidth, int srcHeight) const
{
    std::unique_ptr<Gdiplus::Bitmap> copy;
    const Gdiplus::Status status = ToGdiplusBitmap(copy);
    if (status != Gdiplus::Ok || !copy)
        return status;
    return graphics.DrawImage(copy.get(), Gdiplus::Rect(x, y, width, height), srcX, 0, srcWidth, srcHeight,
                              Gdiplus::UnitPixel);
}
