#include "render/FlatImages.h"

#include "render/DDevice.h"

namespace RenderEngine {

bool CImplFlatPhonesBg::Render(IDevice* device)
{
    if (!IsShown())
        return true;
    ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
    IDDevice::Surface* back = dd ? dd->GetBackBuffer() : nullptr;
    if (!back || !back->m_bitmap)
        return true;
    // The lock is held for the whole fill: the picture may be replaced from another thread.
    CriticalSectionLock lock(GetPictureLock());
    HeldPicture& picture = GetPicture();
    if (picture.IsEmpty())
        return true;
    const RECT r = GetPlacement()->Bounds();
    Gdiplus::Graphics graphics(back->m_bitmap.get());
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeDefault);
    // The pattern starts at the placement's top edge, not at the back buffer's.
    Gdiplus::TextureBrush brush(picture.bitmap.get(), Gdiplus::WrapModeTile);
    brush.TranslateTransform(0.0f, static_cast<Gdiplus::REAL>(r.top));
    graphics.FillRectangle(&brush, static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left),
                           static_cast<INT>(r.bottom - r.top));
    return true;
}

} // namespace RenderEngine
