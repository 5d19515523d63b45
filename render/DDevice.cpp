#include "render/DDevice.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/FrameSlot.h"
#include "vcall/VCUser.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace RenderEngine {

using namespace Gdiplus;

namespace {

// A graphics object for one call with the compositing, pixel offset and interpolation it asks for;
// every drawing here runs at high speed and without smoothing.
std::unique_ptr<Graphics> OpenGraphics(Bitmap* target, CompositingMode mode, PixelOffsetMode offset,
                                       InterpolationMode interpolation)
{
    auto g = std::make_unique<Graphics>(target);
    g->SetCompositingMode(mode);
    g->SetCompositingQuality(CompositingQualityHighSpeed);
    g->SetSmoothingMode(SmoothingModeNone);
    g->SetPixelOffsetMode(offset);
    g->SetInterpolationMode(interpolation);
    return g;
}

Rect ToRect(const RECT& r) { return Rect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

std::shared_ptr<Bitmap> NewBitmap(int32_t width, int32_t height)
{
    auto bitmap = std::make_shared<Bitmap>(width, height, Gdiplus::PixelFormat32bppPARGB);
    if (bitmap->GetLastStatus() != Ok)
        return nullptr;
    return bitmap;
}

} // namespace

RECT CoverCrop(int pw, int ph, int rotation, int W, int H)
{
    const bool sideways = rotation == 90 || rotation == 270;
    const int sw = sideways ? H : W, sh = sideways ? W : H; // the area before the turn
    int cw = pw, ch = ph;
    if (static_cast<int64_t>(pw) * sh > static_cast<int64_t>(ph) * sw)
        cw = std::max(1, static_cast<int>(std::lround(static_cast<double>(ph) * sw / sh)));
    else
        ch = std::max(1, static_cast<int>(std::lround(static_cast<double>(pw) * sh / sw)));
    const int left = (pw - cw) / 2, top = (ph - ch) / 2;
    return RECT{left, top, left + cw, top + ch};
}

// With libyuv; turned sideways, a left-right mirror of the result is an upside-down source, and the
// mirror of a half turn is the source upside down.
bool ScaleCover(const uint8_t* top, int stride, int cw, int ch, int rotation, bool mirrored, int W,
                                   int H, uint8_t* scaled, int scaledStride)
{
    const bool sideways = rotation == 90 || rotation == 270;
    const int sw = sideways ? H : W, sh = sideways ? W : H;
    const bool flip = mirrored && rotation != 0;
    if (libyuv::ARGBScale(top, stride, cw, flip ? -ch : ch, scaled, scaledStride, sw, sh, libyuv::kFilterBilinear) != 0)
        return false;
    // The fourth byte of a video pixel is not transparency (capture and decoders often leave it 0):
    // the picture is opaque.
    for (int y = 0; y < sh; ++y) {
        uint8_t* row = scaled + static_cast<ptrdiff_t>(y) * scaledStride;
        // Whole pixels at a time, so that the loop runs on vectors.
        for (int x = 0; x < sw; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            v |= 0xFF000000u; // little-endian B, G, R, A
            std::memcpy(row + 4 * x, &v, 4);
        }
    }
    return true;
}

bool TurnCover(const uint8_t* scaled, int scaledStride, int rotation, bool mirrored, int W, int H,
                                  uint8_t* out, int outStride)
{
    const bool sideways = rotation == 90 || rotation == 270;
    const int sw = sideways ? H : W, sh = sideways ? W : H;
    if (rotation == 90 || rotation == 270 || (rotation == 180 && !mirrored)) {
        const libyuv::RotationMode mode = rotation == 90    ? libyuv::kRotate90
                                          : rotation == 180 ? libyuv::kRotate180
                                                            : libyuv::kRotate270;
        return libyuv::ARGBRotate(scaled, scaledStride, out, outStride, sw, sh, mode) == 0;
    }
    if (mirrored && rotation == 0)
        return libyuv::ARGBMirror(scaled, scaledStride, out, outStride, W, H) == 0;
    return libyuv::ARGBCopy(scaled, scaledStride, out, outStride, W, H) == 0;
}

IDDevice::Surface::Surface(int32_t width, int32_t height) : m_bitmap(NewBitmap(width, height)) {}

SIZE IDDevice::Surface::GetSize() const
{
    if (!m_bitmap)
        return SIZE{0, 0};
    return SIZE{static_cast<LONG>(m_bitmap->GetWidth()), static_cast<LONG>(m_bitmap->GetHeight())};
}

void IDDevice::Surface::CopyFrom(Bitmap* source)
{
    if (!m_bitmap || !source || source->Image().isNull())
        return;
    QImage& target = m_bitmap->Image();
    const QImage converted = source->Image().convertToFormat(target.format());
    const int rows = std::min(converted.height(), target.height());
    const size_t bytes = static_cast<size_t>(std::min(converted.width(), target.width())) * (target.depth() / 8);
    for (int y = 0; y < rows; ++y)
        std::memcpy(target.scanLine(y), converted.constScanLine(y), bytes);
}

void IDDevice::Surface::CopyFrame(int32_t type, int32_t width, int32_t height, const uint8_t* data, size_t size)
{
    if (!m_bitmap || !data || width <= 0 || height <= 0 || (type != enVC_RGB24 && type != enVC_RGB32))
        return;
    // Rows of 24-bit frames are padded to four bytes.
    const size_t rowBytes = type == enVC_RGB24 ? RgbRowBytes(width, 24) : static_cast<size_t>(width) * 4;
    if (size / rowBytes < static_cast<size_t>(height) || rowBytes > INT32_MAX)
        return; // the frame does not hold the pixels its size promises
    QImage& target = m_bitmap->Image();
    const int rows = std::min(height, target.height());
    const int columns = std::min(width, target.width());
    // The frame is bottom-up: its first row in memory is the picture's last, so the bitmap is
    // written from its last row upwards.
    uint8_t* lastRow = target.scanLine(target.height() - 1);
    const int upwards = -static_cast<int>(target.bytesPerLine());
    if (type == enVC_RGB24) {
        // B, G, R bytes become B, G, R, 255.
        libyuv::RGB24ToARGB(data, static_cast<int>(rowBytes), lastRow, upwards, columns, rows);
        return;
    }
    for (int row = 0; row < rows; ++row) {
        const uint8_t* in = data + static_cast<size_t>(row) * rowBytes;
        uint8_t* out = lastRow + static_cast<ptrdiff_t>(row) * upwards;
        std::memcpy(out, in, static_cast<size_t>(columns) * 4);
    }
}

void IDDevice::Surface::DrawFrom(Image* image)
{
    if (!m_bitmap || !image)
        return;
    OpenGraphics(m_bitmap.get(), CompositingModeSourceOver, PixelOffsetModeHalf, InterpolationModeNearestNeighbor)
        ->DrawImage(image, 0, 0, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()));
}

void IDDevice::Surface::DrawImageRect(const RECT& destination, Image* image)
{
    if (!m_bitmap || !image)
        return;
    OpenGraphics(m_bitmap.get(), CompositingModeSourceOver, PixelOffsetModeHalf, InterpolationModeDefault)
        ->DrawImage(image, ToRect(destination));
}

CImplDDevice::~CImplDDevice() { Drop(); }

void* CImplDDevice::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == IDevice::kIID)
        return static_cast<IDevice*>(this);
    if (iid == IDDevice::kIID)
        return static_cast<IDDevice*>(this);
    return nullptr;
}

void CImplDDevice::Drop()
{
    // The drawing context goes before the bitmap it draws into.
    m_graphics.reset();
    m_backBuffer.reset();
}

bool CImplDDevice::Create(HWND window, int32_t width, int32_t height)
{
    Drop();
    try {
        auto backBuffer = std::make_shared<Surface>(width, height);
        m_window = window;
        if (!backBuffer->m_bitmap)
            return false;
        m_backBuffer = std::move(backBuffer);
        m_graphics = OpenGraphics(m_backBuffer->m_bitmap.get(), CompositingModeSourceCopy, PixelOffsetModeNone,
                                  InterpolationModeNearestNeighbor);
    } catch (const std::bad_alloc&) {
        Drop();
        return false;
    }
    return true;
}

void CImplDDevice::Clear(uint8_t, uint8_t red, uint8_t green, uint8_t blue)
{
    if (m_graphics)
        m_graphics->Clear(Color(255, red, green, blue));
}

void CImplDDevice::Present(RECT)
{
    if (!m_window || !m_backBuffer || !IsWindow(m_window))
        return;
    // The slot keeps a copy: the next frame drawn into the back buffer leaves it unchanged.
    win::ui::PresentFrame(m_window, m_backBuffer->m_bitmap->Image().copy());
}

void CImplDDevice::DrawSurface(const Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!m_backBuffer || !surface.m_bitmap)
        return;
    OpenGraphics(m_backBuffer->m_bitmap.get(), CompositingModeSourceOver, PixelOffsetModeNone,
                 InterpolationModeNearestNeighbor)
        ->DrawImage(surface.m_bitmap.get(), x, y, width, height);
}

void CImplDDevice::DrawImage(Image* image, int32_t x, int32_t y)
{
    if (!m_backBuffer || !image)
        return;
    OpenGraphics(m_backBuffer->m_bitmap.get(), CompositingModeSourceOver, PixelOffsetModeNone,
                 InterpolationModeDefault)
        ->DrawImage(image, x, y, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()));
}

void CImplDDevice::CreateSurface(int32_t width, int32_t height, Surface& surface)
{
    surface.m_bitmap = NewBitmap(width, height);
}

void CImplDDevice::CreateVideoSurface(int32_t type, int32_t width, int32_t height, Surface& surface)
{
    surface.m_bitmap.reset();
    if (type == enVC_RGB24 || type == enVC_RGB32)
        surface.m_bitmap = NewBitmap(width, height);
}

void CImplDDevice::UpdateVideoSurface(CVCUser* user, CObjPtr<CVideoFrame> frame, Surface& surface)
{
    if (!user || !frame || !user->IsVideoActive())
        return;
    const SIZE size = surface.GetSize();
    if (!surface.m_bitmap || size.cx != frame->m_nWidth || size.cy != frame->m_nHeight)
        CreateVideoSurface(frame->m_nType, frame->m_nWidth, frame->m_nHeight, surface);
    surface.CopyFrame(frame->m_nType, frame->m_nWidth, frame->m_nHeight, frame->m_pData, frame->m_dwSize);
}

bool CImplDDevice::UpdateCoverSurface(CVCUser* user, const CVideoFrame& frame, int32_t W, int32_t H,
                                      Surface& surface)
{
    if (!user || !user->IsVideoActive())
        return false;
    const int pw = frame.m_nWidth, ph = frame.m_nHeight;
    const bool rgb24 = frame.m_nType == enVC_RGB24;
    if (W <= 0 || H <= 0 || pw <= 0 || ph <= 0 || !frame.m_pData || (!rgb24 && frame.m_nType != enVC_RGB32))
        return false;
    // Rows of 24-bit frames are padded to four bytes; the frame must hold every row its size promises.
    const size_t rowBytes = rgb24 ? RgbRowBytes(pw, 24) : static_cast<size_t>(pw) * 4;
    if (rowBytes > INT32_MAX || frame.m_dwSize / rowBytes < static_cast<size_t>(ph))
        return false;
    const int rotation = frame.GetRotation();
    const bool mirrored = (frame.m_bFlags & 0x08) != 0;
    const RECT crop = CoverCrop(pw, ph, rotation, W, H);
    const int cw = crop.right - crop.left, ch = crop.bottom - crop.top;
    // The frame is bottom-up: the crop's top row lies furthest into the bytes, the next one a row
    // before it.
    const uint8_t* top = frame.m_pData + (static_cast<size_t>(ph) - 1 - static_cast<size_t>(crop.top)) * rowBytes;
    int stride = -static_cast<int>(rowBytes);
    if (rgb24) {
        m_crop.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4);
        if (libyuv::RGB24ToARGB(top + static_cast<size_t>(crop.left) * 3, stride, m_crop.data(), cw * 4, cw, ch) != 0)
            return false;
        top = m_crop.data();
        stride = cw * 4;
    } else {
        top += static_cast<size_t>(crop.left) * 4;
    }
    const bool sideways = rotation == 90 || rotation == 270;
    const int sw = sideways ? H : W, sh = sideways ? W : H;
    if (!surface.m_bitmap || surface.GetSize().cx != sw || surface.GetSize().cy != sh)
        CreateSurface(sw, sh, surface);
    if (!surface.m_bitmap)
        return false;
    QImage& image = surface.m_bitmap->Image();
    return ScaleCover(top, stride, cw, ch, rotation, mirrored, W, H, image.bits(),
                      static_cast<int>(image.bytesPerLine()));
}

void CImplDDevice::DrawSurfaceRect(const RECT& destination, const RECT& source, const Surface& surface)
{
    if (!m_graphics || !surface.m_bitmap)
        return;
    SetDrawingContextForSurfaces();
    m_graphics->DrawImage(surface.m_bitmap.get(), ToRect(destination), source.left, source.top,
                          source.right - source.left, source.bottom - source.top, UnitPixel);
}

void CImplDDevice::DrawSurfaceTo(const RECT& destination, const Surface& surface)
{
    if (!m_graphics || !surface.m_bitmap)
        return;
    SetDrawingContextForSurfaces();
    m_graphics->DrawImage(surface.m_bitmap.get(), ToRect(destination));
}

void CImplDDevice::SetDrawingContextForSurfaces()
{
    // A tile replaces its rectangle of the back buffer, alpha included; the context keeps these.
    m_graphics->SetCompositingMode(CompositingModeSourceCopy);
    m_graphics->SetCompositingQuality(CompositingQualityHighSpeed);
    m_graphics->SetSmoothingMode(SmoothingModeNone);
    m_graphics->SetPixelOffsetMode(PixelOffsetModeHalf);
    m_graphics->SetInterpolationMode(InterpolationModeDefault);
}

ComPtr<IUnknown> Create2DDevice() { return ComPtr<IUnknown>(static_cast<IDevice*>(new CImplDDevice())); }

} // namespace RenderEngine
