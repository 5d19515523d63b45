#include "render/DDevice.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/FrameSlot.h"
#include "vcall/VCUser.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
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
