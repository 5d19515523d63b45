#include "render/ImageBases.h"

#include "guiutils/SkinPictures.h"

#include <QPainter>

#include <algorithm>

namespace RenderEngine {

namespace {

constexpr UINT kLogoPicture = 10018;
constexpr UINT kPhonesBgStrip = 10103;

} // namespace

void HeldPicture::Set(const BitmapCore* source)
{
    Clear();
    if (!source || source->IsEmpty())
        return;
    if (source->ToGdiplusBitmap(bitmap) != Gdiplus::Ok || !bitmap) {
        bitmap.reset();
        return;
    }
    source->CopyTo(core);
}

void HeldPicture::Clear()
{
    bitmap.reset();
    core.Destroy();
}

SIZE HeldPicture::Size() const
{
    if (!bitmap)
        return SIZE{0, 0};
    return SIZE{static_cast<LONG>(bitmap->GetWidth()), static_cast<LONG>(bitmap->GetHeight())};
}

// ---- image ------------------------------------------------------------------------------------

CImplImageBase::CImplImageBase(const std::u16string& name) : CImplRenderObjBase(name) {}

void* CImplImageBase::FindInterface(REFIID iid)
{
    if (iid == IImage::kIID)
        return static_cast<IImage*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

void CImplImageBase::SetImage(BitmapCore* picture)
{
    {
        CriticalSectionLock lock(m_lock);
        m_changed = true;
        m_picture.Set(picture);
    }
    SetDirty(true);
}

void CImplImageBase::SetCropToFill(bool crop)
{
    if (crop == m_cropToFill)
        return;
    m_cropToFill = crop;
    SetDirty(true);
}

// ---- logo -------------------------------------------------------------------------------------

CImplLogoBase::CImplLogoBase(const std::u16string& name) : CImplRenderObjBase(name)
{
    EnsureSkinPictures();
    BitmapCore logo;
    if (logo.LoadPngResource(nullptr, kLogoPicture))
        m_picture.Set(&logo);
    const SIZE size = m_picture.Size();
    SetPlacement(ObjPlacement::FromRect(0, 0, size.cx, size.cy));
}

void* CImplLogoBase::FindInterface(REFIID iid)
{
    if (iid == ILogo::kIID)
        return static_cast<ILogo*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

void CImplLogoBase::SetImage(BitmapCore* picture)
{
    if (!picture)
        return;
    {
        CriticalSectionLock lock(m_lock);
        m_picture.Set(picture);
    }
    SetDirty(true);
}

// ---- phones background ------------------------------------------------------------------------

CImplPhonesBgBase::CImplPhonesBgBase(const std::u16string& name) : CImplRenderObjBase(name)
{
    EnsureSkinPictures();
    BitmapCore strip;
    int height = 0;
    if (strip.LoadPngResource(nullptr, kPhonesBgStrip)) {
        std::unique_ptr<Gdiplus::Bitmap> source;
        if (strip.ToGdiplusBitmap(source) == Gdiplus::Ok && source) {
            height = static_cast<int>(source->GetHeight());
            QImage panel(kWidth, height, QImage::Format_ARGB32);
            panel.fill(Qt::transparent);
            {
                // The strip repeated across the panel, pixel for pixel.
                QPainter painter(&panel);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                const int step = std::max(1, static_cast<int>(source->GetWidth()));
                for (int x = 0; x < kWidth; x += step)
                    painter.drawImage(x, 0, source->Image());
            }
            BitmapCore core;
            if (core.CreateFromImage(panel))
                m_picture.Set(&core);
        }
    }
    SetPlacement(ObjPlacement::FromRect(0, 0, kWidth, height));
}

} // namespace RenderEngine
