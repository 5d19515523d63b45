#include "render/PhoneObjectBase.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guiutils/ShRsrc.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/C3DImages.h"
#include "render/C3DRenderEngBase.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

namespace RenderEngine {

namespace {

// Skin pictures of the phone tiles.
constexpr UINT kLocalFrame = 10047;
constexpr UINT kLargeFrame = 10050;
constexpr UINT kLargeTelephoneFrame = 10049;
constexpr UINT kSmallFrame = 10051;
constexpr UINT kSmallTelephoneFrame = 10048;
constexpr UINT kPhoneObjectBaseDeskTelephone = 10052;
constexpr UINT kScreenTelephone = 10078;
constexpr UINT kPhoneObjectBaseNumberTypes = 10038;
// The number-type strip's cells: mobile, home, work, other.
constexpr int kPhoneObjectBaseNumberTypeCell = 20;
constexpr int kPhoneObjectBaseNumberTypeCount = 4;

// The surface-lost code of the 2D device.
constexpr HRESULT kPhoneObjectBaseSurfaceLost = static_cast<HRESULT>(0x887601C2);

using i18n::Tr;

void PhoneObjectBaseDrawPicture(Gdiplus::Graphics& g, const QImage& picture, int x, int y, int w, int h)
{
    if (picture.isNull())
        return;
    Gdiplus::Bitmap bitmap(picture);
    g.DrawImage(&bitmap, x, y, w, h);
}

void PhoneObjectBaseDrawText(Gdiplus::Graphics& g, const std::u16string& text, const Gdiplus::Font& font, float x, float y, float w,
              float h, const Gdiplus::StringFormat& format)
{
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::RectF(x, y, w, h), &format, &white);
}

IDirect3DDevice9* PhoneObjectBaseD3DOf(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    return d3 ? d3->GetD3DDevice() : nullptr;
}

} // namespace

Gdiplus::Bitmap BitmapOver(ShRsrcImage& image)
{
    QImage& pixels = image.GetBitmap();
    return Gdiplus::Bitmap(pixels.width(), pixels.height(), static_cast<INT>(pixels.bytesPerLine()),
                           Gdiplus::PixelFormat32bppARGB, pixels.bits());
}

// ---- phone base --------------------------------------------------------------------------------

CImplPhoneObjectBase::CImplPhoneObjectBase(const std::u16string& name, CVCUser* user)
    : CImplVideoObjBase(name, user), m_skin(ShRsrc::Instance())
{
}

ShRsrcImage* CImplPhoneObjectBase::Skin(UINT png) { return m_skin ? m_skin->GetPicture(png) : nullptr; }

CImplPhoneObjectBase::~CImplPhoneObjectBase() { m_tileImage.Release(); }

void* CImplPhoneObjectBase::FindInterface(REFIID iid)
{
    if (iid == IPhoneObj::kIID)
        return static_cast<IPhoneObj*>(this);
    return CImplVideoObjBase::FindInterface(iid);
}

bool CImplPhoneObjectBase::IsTelephone(CVCUser& user) { return user.m_Status.IsTelephone() != 0; }

void CImplPhoneObjectBase::SetSizeMode(int mode)
{
    if (!GetUser())
        return;
    m_sizeMode = mode;
    m_drawn = false;
    m_imageWidth = kPhoneTileWidth;
    m_imageHeight = kPhoneTileHeight;
    LayoutButtons();
}

void CImplPhoneObjectBase::LoadSkin()
{
    // The tile makes its bitmap when it draws; the skin's lock is only passed through.
    CriticalSectionLock lock(ShRsrc::Lock());
}

ShRsrcImage* CImplPhoneObjectBase::GetFrameImage()
{
    CObjPtr<CVCUser> user = GetUser();
    const bool telephone = user && IsTelephone(*user);
    if (user && !telephone && user->IsLocalUser())
        return Skin(kLocalFrame);
    if (m_sizeMode != 0)
        return Skin(telephone ? kLargeTelephoneFrame : kLargeFrame);
    return Skin(telephone ? kSmallTelephoneFrame : kSmallFrame);
}

void CImplPhoneObjectBase::InitPhoneTile()
{
    LoadSkin();
    if (CObjPtr<CVCUser> user = GetUser()) {
        if (!IsTelephone(*user) && user->IsLocalUser())
            SetVideoFlag(true);
        SetSizeMode(m_sizeMode);
    }
}

void CImplPhoneObjectBase::LayoutButtons()
{
    CObjPtr<CVCUser> user = GetUser();
    if (!user || !IsTelephone(*user))
        return;
    if (ComPtr<IRenderObj> drop = FindChild(u"drop"))
        m_sizeMode != 0 ? drop->MoveTo(70, 37) : drop->MoveTo(43, 37);
}

void CImplPhoneObjectBase::DrawTile()
{
    SetDirtyEx(false, false);
    CObjPtr<CVCUser> user = GetUser();
    if (!user)
        return;
    if (m_tileImage.IsEmpty() || m_tileImage.GetWidth() != m_imageWidth || m_tileImage.GetHeight() != m_imageHeight)
        if (!m_tileImage.Create(m_imageWidth, m_imageHeight))
            return;
    Gdiplus::Bitmap target = BitmapOver(m_tileImage);
    Gdiplus::Graphics g(&target);
    user->TakeNewFrameFlag();
    user->TakeChangedFlag();
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.Clear(Gdiplus::Color(0x00000000));
    SetTooltip(user->GetDisplayName());
    if (IsTelephone(*user))
        DrawTelephone(g, *user);
    else
        DrawOther(g, *user);
    m_drawn = true;
}

void CImplPhoneObjectBase::DrawTelephone(Gdiplus::Graphics& g, CVCUser& user)
{
    const float width = static_cast<float>(m_imageWidth);
    Gdiplus::Font font(u"Tahoma", 11.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    const std::u16string name = user.GetDisplayName();
    const int32_t numberType = user.m_nPhoneKind;
    // A number type outside the strip's cells (unknown included) gets no cell.
    const bool cell = user.m_nHasNumberType.load() != 0 && user.m_bHideNumberType.load() == 0 && numberType >= 0 &&
                      numberType < kPhoneObjectBaseNumberTypeCount;
    if (cell) {
        const ShRsrcImage* strip = Skin(kPhoneObjectBaseNumberTypes);
        if (strip && !strip->IsEmpty()) {
            Gdiplus::Bitmap cells(strip->GetBitmap());
            g.DrawImage(&cells, Gdiplus::Rect(10, 10, 16, 16), numberType * kPhoneObjectBaseNumberTypeCell, 0, kPhoneObjectBaseNumberTypeCell,
                        kPhoneObjectBaseNumberTypeCell, Gdiplus::UnitPixel);
        }
        PhoneObjectBaseDrawText(g, name, font, 27, 13, width - 38, 14, format);
    } else {
        PhoneObjectBaseDrawText(g, name, font, 11, 13, width - 22, 14, format);
    }
    if (user.m_Status.LeftCall()) {
        if (ComPtr<IRenderObj> drop = FindChild(u"drop"))
            drop->SetVisible(false);
        Gdiplus::Font bold(u"Tahoma", 11.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        format.SetAlignment(Gdiplus::StringAlignmentCenter);
        PhoneObjectBaseDrawText(g, Tr(u"Left the call"), bold, 7, 21, m_sizeMode != 0 ? 95.0f : 71.0f, 46, format);
        return;
    }
    CriticalSectionLock lock(user.m_StateLock);
    const int x = m_sizeMode != 0 ? 10 : 7;
    if (QImage own = OwnPicture(user); !own.isNull())
        PhoneObjectBaseDrawPicture(g, own, x, 29, 34, 28);
    else
        DrawSkinPicture(g, Skin(kPhoneObjectBaseDeskTelephone), x, 29, 34, 28);
}

void CImplPhoneObjectBase::DrawOther(Gdiplus::Graphics& g, CVCUser& user)
{
    const int w = m_imageWidth, h = m_imageHeight;
    QImage picture;
    {
        CriticalSectionLock lock(user.m_StateLock);
        picture = ParticipantPicture(user).copy();
    }
    const bool sharing = (user.m_Status.SharingFlags() & 1) != 0;
    // Over the own live video the picture would hide it: only the frame is drawn there.
    const bool selfView = GetVideoFlag() && user.IsLocalUser() && user.IsVideoActive();
    if (!sharing) {
        if (!selfView)
            PhoneObjectBaseDrawPicture(g, picture, 0, 0, w, h);
        Gdiplus::Pen frame(Gdiplus::Color(0xFF999999), 1.0f);
        g.DrawRectangle(&frame, 0, 0, w - 1, h - 1);
    } else if (m_sizeMode != 0) {
        PhoneObjectBaseDrawPicture(g, picture, 0, 0, w, h);
    } else {
        DrawSkinPicture(g, Skin(kScreenTelephone), 16, 21, 46, 38);
    }
    if (user.m_Status.LeftCall()) {
        Gdiplus::SolidBrush shade(Gdiplus::Color(0xCC000000));
        g.FillRectangle(&shade, 0, 0, w - 1, h - 1);
        Gdiplus::Font bold(u"Arial", 11.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        PhoneObjectBaseDrawText(g, Tr(u"Left the call"), bold, 2, 2, static_cast<float>(w - 4), static_cast<float>(h - 4), centred);
    }
}

bool CImplPhoneObjectBase::Animate(IDevice* device, float elapsed)
{
    if (CObjPtr<CVCUser> user = GetUser(); user && IsVisible() && IsShown()) {
        // Only looked at: Render of this tick takes them.
        const bool newFrame = user->m_bNewFrame.load() != 0;
        const bool changed = user->m_bChanged.load() != 0;
        if (newFrame || changed) {
            if (IRenderObj* parent = GetParent())
                parent->SetDirtyEx(true, false);
            SetDirty(true);
        }
    }
    CImplVideoObjBase::Animate(device, elapsed);
    return true;
}

void CImplPhoneObjectBase::UpdateLayout()
{
    SetHotRect(GetPlacement()->Bounds());
    CImplVideoObjBase::UpdateLayout();
}

bool CImplPhoneObjectBase::InPlacement(int x, int y)
{
    const RECT bounds = GetPlacement()->Bounds();
    return PtInRect(&bounds, x, y);
}

bool CImplPhoneObjectBase::OnLButtonDblClk(UINT flags, int x, int y)
{
    CObjPtr<CVCUser> user = GetUser();
    if (!user || IsTelephone(*user))
        return true;
    if (IsVisible() && IsShown() && InPlacement(x, y)) {
        ComPtr<IRenderMgr> mgr;
        GetRenderMgr(&mgr);
        if (mgr)
            mgr->RestoreUser(user.Get());
        return false;
    }
    return CImplVideoObjBase::OnLButtonDblClk(flags, x, y);
}

bool CImplPhoneObjectBase::OnRButtonUp(UINT flags, int x, int y)
{
    CObjPtr<CVCUser> user = GetUser();
    if (!user || IsTelephone(*user))
        return true;
    if (IsVisible() && IsShown() && InPlacement(x, y)) {
        if (ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine()))
            engine->ShowUserMenu(user.Get(), 1);
        return false;
    }
    return CImplVideoObjBase::OnRButtonUp(flags, x, y);
}

bool CImplPhoneObjectBase::RenderTile(IDevice* device)
{
    return Guarded(device, [&](CVCUser& user) {
        const bool redraw = user.TakeChangedFlag() != 0 || IsDirty();
        const bool video = user.TakeNewFrameFlag() != 0 || IsDirty();
        if (redraw)
            UpdateTileImage(device);
        if (video && ShowsVideo())
            UpdateVideo(device);
        if (redraw || video)
            ComposeTile(device);
        const bool result = PresentTile(device, *GetPlacement());
        if (result)
            SetDirty(false);
        return result;
    });
}

// ---- Direct3D helpers ----------------------------------------------------------------------------

void UploadTileImage(IDevice* device, ShRsrcImage& image, Texture& texture)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!d3 || !d3->GetD3DDevice() || image.IsEmpty())
        return;
    if (!texture.m_texture || texture.m_width != image.GetWidth() || texture.m_height != image.GetHeight()) {
        texture = Texture{};
        SYSUtils::ThrowIfFailed(d3->CreateTexture(static_cast<UINT>(image.GetWidth()),
                                                  static_cast<UINT>(image.GetHeight()), 1, 0, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_MANAGED, texture, nullptr));
    }
    if (!texture.m_texture)
        return;
    Gdiplus::Bitmap pixels = BitmapOver(image);
    texture.CopyFromBitmap(&pixels, false);
}

void DrawTextureFan(IDirect3DDevice9* dev, Texture& texture, const ObjPlacement& placement, const D3DCOLOR colors[4])
{
    D3DSURFACE_DESC level{};
    SYSUtils::ThrowIfFailed(texture.m_texture->GetLevelDesc(0, &level));
    const float u = level.Width ? static_cast<float>(texture.m_width) / static_cast<float>(level.Width) : 0.0f;
    const float v = level.Height ? static_cast<float>(texture.m_height) / static_cast<float>(level.Height) : 0.0f;
    const LONG* p = placement.pt;
    auto at = [](LONG x, LONG y, D3DCOLOR color, float tu, float tv) {
        return ScreenQuadVertex{static_cast<float>(x) - 0.5f, static_cast<float>(y) - 0.5f, 0.0f, 1.0f, color, tu, tv};
    };
    const ScreenQuadVertex quad[4] = {
        at(p[0], p[1], colors[0], 0, 0), // top-left
        at(p[4], p[5], colors[1], 0, v), // bottom-left
        at(p[6], p[7], colors[2], u, v), // bottom-right
        at(p[2], p[3], colors[3], u, 0), // top-right
    };
    SYSUtils::ThrowIfFailed(SelectTextureStages(dev));
    SYSUtils::ThrowIfFailed(dev->SetTexture(0, texture.m_texture.Get()));
    SYSUtils::ThrowIfFailed(dev->SetFVF(kScreenQuadFvf));
    SYSUtils::ThrowIfFailed(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenQuadVertex)));
    SYSUtils::ThrowIfFailed(dev->SetTexture(0, nullptr));
}

void DrawTileQuad(IDirect3DDevice9* dev, Texture& texture, const ObjPlacement& placement, const D3DCOLOR colors[4])
{
    SYSUtils::ThrowIfFailed(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE));
    SYSUtils::ThrowIfFailed(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE));
    DrawTextureFan(dev, texture, placement, colors);
}

// ---- Direct3D base -------------------------------------------------------------------------------

CImpl3DFlatPhoneObjectBase::CImpl3DFlatPhoneObjectBase(const std::u16string& name, CVCUser* user)
    : CImplPhoneObjectBase(name, user)
{
}

void CImpl3DFlatPhoneObjectBase::UpdateTileImage(IDevice* device)
{
    try {
        // The device stays held while the tile uploads.
        ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
        if (!d3 || !d3->GetD3DDevice())
            return;
        DrawTile();
        UploadTileImage(device, GetTileImage(), m_texture);
    } catch (...) {
    }
}

void CImpl3DFlatPhoneObjectBase::UpdateVideo(IDevice* device)
{
    CObjPtr<CVCUser> user = GetUser();
    ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(GetEngine());
    if (!device || !engine || !user)
        return;
    user->SetNewFrameFlag(1);
    if (ComPtr<I3DVideoRender> kept = QueryRenderInterface<I3DVideoRender>(FindChild(u"frame_render").Get());
        kept && kept->CanRender(user.Get()))
        return;
    RemoveChild(u"frame_render");
    if (ComPtr<I3DVideoObject> made = engine->CreateVideoRender(u"frame_render", user.Get(), 0)) {
        made->SetVisible(true);
        InsertChild(made.Get(), 0);
        made->SetDirtyEx(true, true);
    }
}

bool CImpl3DFlatPhoneObjectBase::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    return CImplPhoneObjectBase::DeleteDeviceObjects(device);
}

bool CImpl3DFlatPhoneObjectBase::DrawTexturedQuad(IDevice* device, Texture& texture, ObjPlacement placement)
{
    if (!device || !GetUser() || !texture.m_texture)
        return true;
    SetDirty(false);
    try {
        IDirect3DDevice9* dev = PhoneObjectBaseD3DOf(device);
        if (!dev)
            return true;
        static constexpr D3DCOLOR kBlack[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
        DrawTileQuad(dev, texture, placement, kBlack);
    } catch (...) {
    }
    return true;
}

// ---- 2D base -------------------------------------------------------------------------------------

CImplFlatDDPhoneObjectBase::CImplFlatDDPhoneObjectBase(const std::u16string& name, CVCUser* user, DWORD background)
    : CImplPhoneObjectBase(name, user), m_background(background)
{
}

CImplFlatDDPhoneObjectBase::~CImplFlatDDPhoneObjectBase()
{
    m_video.reset();
    m_composed.reset();
}

bool CImplFlatDDPhoneObjectBase::Render(IDevice* device)
{
    return Guarded(device, [&](CVCUser& user) {
        if (IRenderEngine* engine = GetEngine(); engine && IsTelephone(user)) {
            ComPtr<IVCRenEng> vc = QueryRenderInterface<IVCRenEng>(engine);
            IVCRenEng::IUsersGroup* phones = vc ? vc->GetPhoneGroup() : nullptr;
            if (phones && !phones->GetSecondFlag()) {
                SetDirty(false);
                return true;
            }
        }
        const bool redraw = user.TakeChangedFlag() != 0 || IsDirty();
        const bool newFrame = user.TakeNewFrameFlag() != 0;
        if (newFrame || IsDirty() || redraw) {
            const bool video = newFrame || IsDirty();
            if (redraw) {
                UpdateTileImage(device);
                if (!GetTileImage().IsEmpty())
                    GetTileImage().RefreshCore();
            }
            if (video)
                UpdateVideo(device);
            ComposeTile(device);
        }
        const bool result = PresentTile(device, *GetPlacement());
        SetDirty(false);
        return result;
    });
}

bool CImplFlatDDPhoneObjectBase::PresentTile(IDevice* device, ObjPlacement placement)
{
    ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
    if (!dd)
        return false;
    if (m_composed)
        dd->DrawSurfaceTo(RECT{placement.pt[0], placement.pt[1], placement.pt[6], placement.pt[7]}, *m_composed);
    return true;
}

void CImplFlatDDPhoneObjectBase::UpdateTileImage(IDevice* device)
{
    DrawTile();
    ShRsrcImage& image = GetTileImage();
    if (image.IsEmpty())
        return;
    const SIZE want{image.GetWidth(), image.GetHeight()};
    if (m_composed) {
        const SIZE have = m_composed->GetSize();
        if (have.cx == want.cx && have.cy == want.cy)
            return;
    }
    if (ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device)) {
        auto surface = std::make_shared<IDDevice::Surface>();
        dd->CreateSurface(want.cx, want.cy, *surface);
        m_composed = std::move(surface);
    }
}

void CImplFlatDDPhoneObjectBase::UpdateVideo(IDevice* device)
{
    try {
        UpdateVideoSurface(device, m_video);
    } catch (const SYSUtils::SYSUtilsException& e) {
        if (e.GetHResult() == kPhoneObjectBaseSurfaceLost)
            if (IRenderEngine* engine = GetEngine())
                engine->SetDeviceLost(true);
    } catch (...) {
        if (IRenderEngine* engine = GetEngine())
            engine->SetDeviceLost(true);
    }
}

void CImplFlatDDPhoneObjectBase::ComposeTile(IDevice*)
{
    if (!m_composed || !m_composed->m_bitmap)
        return;
    Gdiplus::Graphics g(m_composed->m_bitmap.get());
    g.Clear(Gdiplus::Color(static_cast<Gdiplus::ARGB>(m_background)));
    CObjPtr<CVCUser> user = GetUser();
    if (user && !IsTelephone(*user) && user->IsLocalUser() && user->IsVideoActive() && m_video && m_video->m_bitmap) {
        const RECT r = GetVideoRect();
        g.DrawImage(m_video->m_bitmap.get(), static_cast<INT>(r.left), static_cast<INT>(r.top),
                    static_cast<INT>(r.right - r.left), static_cast<INT>(r.bottom - r.top));
    }
    ShRsrcImage& image = GetTileImage();
    if (!image.IsEmpty()) {
        Gdiplus::Bitmap tile = BitmapOver(image);
        g.DrawImage(&tile, 0, 0);
    }
}

bool CImplFlatDDPhoneObjectBase::DeleteDeviceObjects(IDevice*)
{
    m_video.reset();
    m_composed.reset();
    return true;
}

} // namespace RenderEngine
