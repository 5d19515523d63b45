#include "render/BarPhoneList.h"

#include "guiutils/SkinPictures.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/DDevice.h"
#include "render/PhoneObjectBase.h"
#include "render/VCRenEng.h"
#include "runtime/Log.h"

#include <algorithm>

namespace RenderEngine {

namespace {

constexpr UINT kBarPhoneListBackground = 9339;
constexpr UINT kUpStrip = 9231;
constexpr UINT kDownStrip = 9230;

// The strip's geometry: the fill, the top band and the arrows keep the fixed width; the rows and the
// separator reach the list's right edge.
constexpr int kBarPhoneListStripWidth = 158;
constexpr int kBarPhoneListStripHeight = 41;
constexpr int kArrowTop = 6;
constexpr int kRowTops[2] = {6, 24};
constexpr int kRowHeight = 17;
constexpr Gdiplus::ARGB kFill = 0xFF0C0C0C;
constexpr Gdiplus::ARGB kSeparator = 0xFF3C3C3C;

IDirect3DDevice9* BarPhoneListD3DOf(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    return d3 ? d3->GetD3DDevice() : nullptr;
}

} // namespace

// ---- common part ---------------------------------------------------------------------------------

CImplBarPhoneListBase::CImplBarPhoneListBase()
    : CImplRenderObjBase(u"Phone List"), m_upStrip(nullptr, kUpStrip, false), m_downStrip(nullptr, kDownStrip, false)
{
    EnsureSkinPictures();
    m_background.LoadPngResource(nullptr, kBarPhoneListBackground);
}

CImplBarPhoneListBase::~CImplBarPhoneListBase()
{
    // The arrows borrow the strips: they go before the strips do.
    RemoveAllChildren();
    m_stripImage.Release();
    m_phoneGroup = nullptr;
}

void* CImplBarPhoneListBase::FindInterface(REFIID iid)
{
    if (iid == IPhoneList::kIID)
        return static_cast<IPhoneList*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

void CImplBarPhoneListBase::InitControls()
{
    m_background.LoadPngResource(nullptr, kBarPhoneListBackground);
    IPhoneList* self = this;

    ComPtr<IRenderObj> up(static_cast<IRenderObj*>(new CImpl2DButton(u"list_up", &m_upStrip)));
    AddChild(up.Get());
    up->SetUIAction(ComPtr<IRenderObj::IUIAction>(new CImplUpDownAction(1, self)).Get());
    up->MoveTo(kBarPhoneListStripWidth - m_upStrip.GetWidth(), kArrowTop);

    ComPtr<IRenderObj> down(static_cast<IRenderObj*>(new CImpl2DButton(u"list_down", &m_downStrip)));
    AddChild(down.Get());
    down->SetUIAction(ComPtr<IRenderObj::IUIAction>(new CImplUpDownAction(0, self)).Get());
    down->MoveTo(kBarPhoneListStripWidth - m_upStrip.GetWidth(), kBarPhoneListStripHeight - m_downStrip.GetHeight());

    m_phoneGroup = new CImplGeneralPhoneGroup;
    // With the flag clear a participant marked as minimized joins the bar as a video tile.
    m_phoneGroup->SetFirstFlag(false);
    AddChild(static_cast<IRenderObj*>(m_phoneGroup.Get()));
}

ComPtr<IButton> CImplBarPhoneListBase::Arrow(const WCHAR* name)
{
    ComPtr<IButton> arrow = QueryRenderInterface<IButton>(FindChild(name).Get());
    return arrow && arrow->IsVisible() ? arrow : ComPtr<IButton>();
}

void CImplBarPhoneListBase::Arrange(bool instant)
{
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    if (!engine)
        return;
    const bool status = engine->HasPhoneCallMessage();
    const int count = m_phoneGroup ? m_phoneGroup->CountUsers() : 0;
    // Only the list's own flags: its children keep theirs (hidden arrows, hidden tiles).
    if (count <= 0 && !status) {
        StoreVisible(false);
        StoreShown(false);
        return;
    }
    const SIZE size = engine->GetSize();
    Place(ObjPlacement::FromRect(0, size.cy - kBarPhoneListStripHeight - 1, size.cx - 1, kBarPhoneListStripHeight));
    if (m_phoneGroup)
        m_phoneGroup->Place(ObjPlacement::FromRect(0, 0, size.cx - 1, kBarPhoneListStripHeight));
    if (status)
        engine->ArrangeUIObjects(instant);
    const bool showArrows = count >= 3 && !status;
    if (!status) {
        if (count - m_firstVisible < 2)
            m_firstVisible = count - 2;
        if (m_firstVisible < 0)
            m_firstVisible = 0;
    }
    if (ComPtr<IButton> up = QueryRenderInterface<IButton>(FindChild(u"list_up").Get())) {
        up->SetVisible(showArrows);
        up->SetState(m_firstVisible == 0 ? kBtnDisabled : kBtnNormal);
    }
    if (ComPtr<IButton> down = QueryRenderInterface<IButton>(FindChild(u"list_down").Get())) {
        down->SetVisible(showArrows);
        down->SetState(count - m_firstVisible < 3 ? kBtnDisabled : kBtnNormal);
    }
    StoreVisible(true);
    StoreShown(true);
    SetDirty(true);
}

void CImplBarPhoneListBase::Scroll(bool up)
{
    const int count = m_phoneGroup ? m_phoneGroup->CountUsers() : 0;
    m_firstVisible += up ? -1 : 1;
    // A click queued before the last Arrange may reach an arrow that should be disabled by now.
    m_firstVisible = std::clamp(m_firstVisible, 0, std::max(0, count - 2));
    if (ComPtr<IButton> button = QueryRenderInterface<IButton>(FindChild(u"list_up").Get()))
        button->SetState(m_firstVisible != 0 ? kBtnNormal : kBtnDisabled);
    if (ComPtr<IButton> button = QueryRenderInterface<IButton>(FindChild(u"list_down").Get()))
        button->SetState(count - m_firstVisible > 2 ? kBtnNormal : kBtnDisabled);
    SetDirty(true);
}

bool CImplBarPhoneListBase::RenderObj(IDevice* device)
{
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    if (!engine)
        return true;
    if (engine->IsPhonesBarEnabled() && IsVisible() && IsShown()) {
        if (IsDirty() || m_stripImage.IsEmpty())
            PaintStrip(device);
        DrawStrip(device, *GetPlacement());
    }
    return true;
}

bool CImplBarPhoneListBase::PaintStrip(IDevice*)
{
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    if (!engine)
        return true;
    const RECT bounds = GetPlacement()->Bounds();
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (m_stripImage.IsEmpty() || m_stripImage.GetWidth() != width || m_stripImage.GetHeight() != height)
        if (!m_stripImage.Create(width, height))
            return true;
    Gdiplus::Bitmap target = BitmapOver(m_stripImage);
    Gdiplus::Graphics g(&target);
    // A picture used again starts clear: past the fixed width nothing else paints over the last rows.
    g.Clear(Gdiplus::Color(0x00000000));
    Gdiplus::SolidBrush fill{Gdiplus::Color(kFill)};
    g.FillRectangle(&fill, 0, 0, kBarPhoneListStripWidth, kBarPhoneListStripHeight);
    {
        std::unique_ptr<Gdiplus::Bitmap> band;
        if (m_background.ToGdiplusBitmap(band) == Gdiplus::Ok && band) {
            Gdiplus::TextureBrush tiled(band.get(), Gdiplus::WrapModeTile);
            g.FillRectangle(&tiled, 0, 0, kBarPhoneListStripWidth, m_background.GetHeight());
        }
    }
    // The telephone status covers the strip: only the background, painted again at every frame.
    if (engine->HasPhoneCallMessage())
        return true;

    const int n = m_phoneGroup ? m_phoneGroup->GetChildCount() : 0;
    int row = 0;
    for (int i = std::max(0, m_firstVisible); i < n && row < 2; ++i) {
        ComPtr<IPhoneObj> phone = QueryRenderInterface<IPhoneObj>(m_phoneGroup->GetChild(i).Get());
        if (!phone || !phone->IsVisible())
            continue;
        const int top = kRowTops[row];
        phone->Place(ObjPlacement::FromRect(0, top, width, kRowHeight));
        phone->DrawInto(g);
        if (++row == 2)
            break;
        Gdiplus::Pen separator(Gdiplus::Color(kSeparator), 1.0f);
        g.DrawLine(&separator, 0, top + kRowHeight, width, top + kRowHeight);
    }
    for (const WCHAR* name : {u"list_up", u"list_down"})
        if (ComPtr<IButton> arrow = Arrow(name))
            arrow->Draw(g);
    m_stripImage.RefreshCore();
    SetDirty(false);
    return true;
}

bool CImplBarPhoneListBase::OnLButtonUp(UINT flags, int x, int y)
{
    const int n = m_phoneGroup ? m_phoneGroup->GetChildCount() : 0;
    if (n < 1)
        return true;
    bool result = true;
    // The two shown rows; the first that handles the click ends it.
    for (int i = std::max(0, m_firstVisible); i < n && i < m_firstVisible + 2 && result; ++i)
        if (ComPtr<IRenderObj> row = m_phoneGroup->GetChild(i))
            result = row->OnLButtonUp(flags, x, y);
    for (const WCHAR* name : {u"list_up", u"list_down"})
        if (result)
            if (ComPtr<IButton> arrow = Arrow(name))
                result = arrow->OnLButtonUp(flags, x, y);
    return result;
}

// ---- Direct3D ------------------------------------------------------------------------------------

bool CImplBar3DPhoneList::PaintStrip(IDevice* device)
{
    CImplBarPhoneListBase::PaintStrip(device);
    try {
        UploadTileImage(device, GetStripImage(), m_texture);
    } catch (...) {
        return false;
    }
    return true;
}

bool CImplBar3DPhoneList::DrawStrip(IDevice* device, ObjPlacement placement)
{
    if (!device || !m_texture.m_texture)
        return true;
    try {
        // Held for the call.
        ComPtr<IDirect3DDevice9> dev(BarPhoneListD3DOf(device));
        if (!dev)
            return true;
        static constexpr D3DCOLOR kWhite[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        DrawTextureFan(dev.Get(), m_texture, placement, kWhite);
    } catch (...) {
        // A failing call ends this frame's drawing of the strip.
    }
    return true;
}

bool CImplBar3DPhoneList::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    return CImplBarPhoneListBase::DeleteDeviceObjects(device);
}

// ---- 2D ------------------------------------------------------------------------------------------

bool CImplBarPhoneList::DrawStrip(IDevice* device, ObjPlacement placement)
{
    try {
        ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
        if (dd && !GetStripImage().IsEmpty()) {
            Gdiplus::Bitmap strip = BitmapOver(GetStripImage());
            dd->DrawImage(&strip, placement.pt[0], placement.pt[1]);
        }
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("vcal", u"BarPhoneList", LOG_ERROR), u"PhoneList 2D draw error");
    }
    return true;
}

} // namespace RenderEngine
