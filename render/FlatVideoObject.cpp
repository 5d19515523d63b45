#include "render/FlatVideoObject.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

namespace RenderEngine {

namespace {

constexpr HRESULT kSurfaceLost = static_cast<HRESULT>(0x887601C2);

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
    UpdateVideoSurface(device, m_frame);
    ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
    if (!dd)
        return;
    ShRsrcImage& bitmap = GetBackBuffer();
    const SIZE want{bitmap.GetWidth(), bitmap.GetHeight()};
    if (!m_tile || !m_tile->m_bitmap || m_tile->GetSize().cx != want.cx || m_tile->GetSize().cy != want.cy) {
        auto surface = std::make_shared<IDDevice::Surface>();
        dd->CreateSurface(want.cx, want.cy, *surface);
        m_tile = std::move(surface);
    }
}

void CImplFlatDDVideoObjectBase::PaintTile(CVCUser& user, int w, int h)
{
    if (!m_tile || !m_tile->m_bitmap)
        return;
    Gdiplus::Graphics g(m_tile->m_bitmap.get());
    g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    g.SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
    g.SetSmoothingMode(Gdiplus::SmoothingModeDefault);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.SetInterpolationMode(Gdiplus::InterpolationModeDefault);
    const COLORREF c = GetBackground();
    g.Clear(Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)));
    if (user.IsVideoActive() && m_frame && m_frame->m_bitmap)
        if (CObjPtr<CVideoFrame> frame = user.GetVideoFrame())
            DrawCovering(g, m_frame->m_bitmap.get(), *frame, w, h);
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
        if (e.GetHResult() == kSurfaceLost)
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
