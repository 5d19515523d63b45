#include "render/FlatVideoObject.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

#include <utility>

namespace RenderEngine {

namespace {

constexpr HRESULT kFlatVideoObjectSurfaceLost = static_cast<HRESULT>(0x887601C2);

bool ButtonDirty(IRenderObj& tile, const WCHAR* name)
{
    ComPtr<IRenderObj> child = tile.FindChild(name);
    return child && child->IsDirty();
}

} // namespace

// ---- flat tile base -----------------------------------------------------------------------------

CImplFlatVideoObjectBase::CImplFlatVideoObjectBase(const std::u16string& name, CVCUser* user, COLORREF background)
    : CImplVideoObjBase(name, user), m_background(background)
{
}

void* CImplFlatVideoObjectBase::FindInterface(REFIID iid)
{
    if (iid == IFlatVideoObject::kIID)
        return static_cast<IFlatVideoObject*>(this);
    return CImplVideoObjBase::FindInterface(iid);
}

void CImplFlatVideoObjectBase::SetButtonsAlpha(float alpha)
{
    m_buttonsAlpha = alpha;
    for (const WCHAR* name : {u"menu", u"minimize"})
        if (ComPtr<IButton> button = QueryRenderInterface<IButton>(FindChild(name).Get()))
            button->SetAlpha(alpha);
}

void CImplFlatVideoObjectBase::UpdateLayout()
{
    m_cachedRect = GetPlacement()->Bounds();
    SetButtonsAlpha(m_buttonsAlpha);
    CImplVideoObjBase::UpdateLayout();
}

// ---- 2D device tile -----------------------------------------------------------------------------

void CImplFlatDDVideoObjectBase::UpdateFrameImage(IDevice* device)
{
    CObjPtr<CVCUser> user = GetUser();
    if (!user)
        return;
    CObjPtr<CVideoFrame> frame = RgbVideoFrame();
    ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
    if (!dd)
        return;
    m_hasCover = frame && MakeCover(*dd, *user, *frame);
    ShRsrcImage& bitmap = GetBackBuffer();
    const SIZE want{bitmap.GetWidth(), bitmap.GetHeight()};
    if (!m_tile || !m_tile->m_bitmap || m_tile->GetSize().cx != want.cx || m_tile->GetSize().cy != want.cy) {
        auto surface = std::make_shared<IDDevice::Surface>();
        dd->CreateSurface(want.cx, want.cy, *surface);
        m_tile = std::move(surface);
    }
}

bool CImplFlatDDVideoObjectBase::MakeCover(IDDevice& dd, CVCUser& user, const CVideoFrame& frame)
{
    const SIZE size = GetSize();
    if (!m_frame)
        m_frame = std::make_shared<IDDevice::Surface>();
    if (!dd.UpdateCoverSurface(&user, frame, size.cx, size.cy, *m_frame))
        return false;
    m_coverRotation = frame.GetRotation();
    m_coverMirrored = (frame.m_bFlags & 0x08) != 0;
    return true;
}

void CImplFlatDDVideoObjectBase::PaintTile(CVCUser& user, int w, int h)
{
    if (!m_tile || !m_tile->m_bitmap)
        return;
    // The covering picture is opaque and fills the whole tile: it is turned straight into the tile
    // surface, which then needs no clearing.
    bool covered = false;
    const bool cover = user.IsVideoActive() && m_hasCover && m_frame && m_frame->m_bitmap;
    QImage& target = m_tile->m_bitmap->Image();
    if (cover && target.width() == w && target.height() == h) {
        const QImage& picture = std::as_const(*m_frame->m_bitmap).Image();
        covered = TurnCover(picture.constBits(), static_cast<int>(picture.bytesPerLine()), m_coverRotation,
                            m_coverMirrored, w, h, target.bits(), static_cast<int>(target.bytesPerLine()));
    }
    Gdiplus::Graphics g(m_tile->m_bitmap.get());
    g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    g.SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
    g.SetSmoothingMode(Gdiplus::SmoothingModeDefault);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.SetInterpolationMode(Gdiplus::InterpolationModeDefault);
    if (!covered) {
        const COLORREF c = GetBackground();
        g.Clear(Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)));
        if (cover && w > 0 && h > 0) {
            // A tile surface of another size than the tile: the picture is drawn over its top left.
            const QImage& picture = std::as_const(*m_frame->m_bitmap).Image();
            m_turned.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            if (TurnCover(picture.constBits(), static_cast<int>(picture.bytesPerLine()), m_coverRotation,
                          m_coverMirrored, w, h, m_turned.data(), w * 4)) {
                Gdiplus::Bitmap turned(w, h, w * 4, PixelFormat32bppRGB, m_turned.data());
                g.DrawImage(&turned, 0, 0, w, h);
            }
        }
    }
    Gdiplus::Pen pen(Gdiplus::Color(0xFFC0C0C0), 2.0f);
    pen.SetAlignment(Gdiplus::PenAlignmentInset);
    g.DrawRectangle(&pen, 0, 0, w, h);
    DrawStatus(g);
    // The buttons draw into the tile surface at their opacity; that also clears their dirty flags,
    // so that a button that changed is painted once.
    for (const WCHAR* name : {u"menu", u"minimize"})
        if (ComPtr<IButton> button = QueryRenderInterface<IButton>(FindChild(name).Get()))
            button->Draw(g);
    ++m_paints;
}

bool CImplFlatDDVideoObjectBase::Render(IDevice* device)
{
    CObjPtr<CVCUser> user = GetUser();
    if (!IsVisible() || !IsShown() || !user)
        return true;
    try {
        // Both flags are taken every tick, so that neither stays raised for a later one.
        const bool newFrame = user->TakeNewFrameFlag() != 0;
        const bool changed = user->TakeChangedFlag() != 0;
        const bool redraw =
            newFrame || changed || IsDirty() || ButtonDirty(*this, u"menu") || ButtonDirty(*this, u"minimize");
        const SIZE size = GetSize();
        if (redraw)
            UpdateFrameImage(device);
        ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
        if (!dd)
            return false;
        if (redraw)
            PaintTile(*user, size.cx, size.cy);
        if (!m_tile || !m_tile->m_bitmap)
            return false;
        dd->DrawSurfaceTo(GetPlacement()->Bounds(), *m_tile);
        SetDirty(false);
        return true;
    } catch (const SYSUtils::SYSUtilsException& e) {
        if (e.GetHResult() == kFlatVideoObjectSurfaceLost)
            if (IRenderEngine* engine = GetEngine())
                engine->SetDeviceLost(true);
        return false;
    } catch (...) {
        return false;
    }
}

bool CImplFlatDDVideoObjectBase::DeleteDeviceObjects(IDevice* device)
{
    m_frame.reset();
    m_tile.reset();
    return CImplVideoObjBase::DeleteDeviceObjects(device);
}

} // namespace RenderEngine
