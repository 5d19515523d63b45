#include "render/C3DStatusRenders.h"

#include "guiutils/ShRsrc.h"
#include "model/MsgCatalog.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/RenderMgr.h"
#include "runtime/SysUtilsException.h"
#include "runtime/Log.h"
#include "vcall/VCUser.h"

#define SR_LOG(level) LOG_SITE_NAMED("vren", u"C3DStatusRenders", level)

namespace RenderEngine {

CImplStatusRenderBase::CImplStatusRenderBase(const std::u16string& name, CVCUser* user, int32_t index, int32_t value)
    : CImpl3DVideoObjectBase(index, value, false)
{
    SetName(name);
    SetUser(user);
}

CImplStatusRenderBase::~CImplStatusRenderBase() = default;

void CImplStatusRenderBase::CreateBitmap()
{
    const SIZE size = GetSize();
    m_bitmap = std::make_unique<Gdiplus::Bitmap>(size.cx, size.cy, Gdiplus::PixelFormat32bppARGB);
    EmptyHook();
}

void CImplStatusRenderBase::OnTexturesChanged()
{
    if (ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(GetEngine()))
        engine->SetVideoTexCoords(0, &m_texture, GetStatusVertex(), 0, false, false, 1.0f, false);
}

bool CImplStatusRenderBase::UpdateStatusTexture(IDevice* device)
{
    bool created = false;
    if (!m_bitmap)
        return false;
    try {
        Gdiplus::Graphics graphics(m_bitmap.get());
        graphics.Clear(Gdiplus::Color(0));
        if (!GetUser())
            return false;
        // Both layers paint; either one drawing is enough to upload.
        const bool picture = DrawPictureLayer(graphics);
        const bool overlay = DrawOverlayLayer(graphics);
        if (!picture && !overlay)
            return false;
        if (!m_texture.m_texture) {
            ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
            const SIZE size = GetSize();
            if (!d3)
                return false;
            SYSUtils::ThrowIfFailed(
                d3->CreateTexture(size.cx, size.cy, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_texture, nullptr));
            created = true;
            OnTexturesChanged();
        }
        m_texture.CopyFromBitmap(m_bitmap.get(), false);
    } catch (...) {
        if (!created)
            m_texture = Texture{};
        LogWrite(SR_LOG(LOG_ERROR), u"CImplStatusRenderBase::UpdateStatusTexture failed");
    }
    return created;
}

bool CImplStatusRenderBase::Refresh(IDevice* device, bool takeParticipantFlag)
{
    CObjPtr<CVCUser> user = GetUser();
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    if (!d3 || !d3->GetD3DDevice() || !user)
        return false;
    if (IRenderObj* parent = GetParent(); parent && !parent->IsVisible())
        return false;
    // The participant's flag is taken every time, so one change is painted once.
    const bool participantChanged = takeParticipantFlag && user->TakeChangedFlag() != 0;
    const bool update = IsDirty() || participantChanged;
    SetDirtyEx(false, false);
    if (update)
        UpdateStatusTexture(device);
    return true;
}

bool CImplStatusRenderBase::Render(IDevice* device)
{
    if (!Refresh(device, true))
        return true;
    IDirect3DDevice9* dev = QueryRenderInterface<I3DDevice>(device)->GetD3DDevice();
    if (m_texture.m_texture && GetStatusVertex() >= 0) {
        dev->SetTexture(0, m_texture.m_texture);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->DrawPrimitive(D3DPT_TRIANGLEFAN, static_cast<UINT>(GetStatusVertex()), 2);
    }
    RenderChildren(device);
    return true;
}

bool CImplStatusRenderBase::RenderFlat(IDevice* device, ObjPlacement placement, bool flag)
{
    if (!Refresh(device, true))
        return true;
    return DrawTexturedQuad(device, &m_texture, flag, placement);
}

bool CImplStatusRenderBase::InitDeviceObjects(IDevice* device)
{
    SetDirty(true);
    return CImpl3DVideoObjectBase::InitDeviceObjects(device);
}

bool CImplStatusRenderBase::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    return CImpl3DVideoObjectBase::DeleteDeviceObjects(device);
}

CImplNormalStatusRender::CImplNormalStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                                 int32_t value)
    : CImplStatusRenderBase(name, user, index, value)
{
}

// ---- full screen ------------------------------------------------------------------------------

namespace {

// Shared skin pictures of the full-screen status.
constexpr UINT kC3DStatusRendersBanner = 10044;
constexpr UINT kC3DStatusRendersMicOff = 10056;
constexpr UINT kC3DStatusRendersCameraOff = 10057;
constexpr UINT kNotice = 10058;
constexpr int kIconSide = 38;

SIZE C3DStatusRendersSizeOf(const ShRsrcImage* image)
{
    return image && !image->IsEmpty() ? SIZE{image->GetWidth(), image->GetHeight()} : SIZE{0, 0};
}

void DrawBannerText(Gdiplus::Graphics& g, std::u16string_view english, const Gdiplus::RectF& rect,
                    Gdiplus::StringAlignment alignment)
{
    const std::u16string text = i18n::Locale::Translate(english);
    Gdiplus::Font font(u"Arial", 20.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(alignment);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, rect, &format, &white);
}

} // namespace

CImplFullScreenStatusRender::CImplFullScreenStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                                         int32_t value)
    : CImplStatusRenderBase(name, user, index, value)
{
}

bool CImplFullScreenStatusRender::ControlsShown()
{
    // The full-screen engine answers its controls when asked for the render manager's IID.
    IRenderEngine* engine = GetEngine();
    IFullScreenControl* controls = nullptr;
    if (!engine || FAILED(engine->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&controls))) || !controls)
        return false;
    ComPtr<IFullScreenControl> keep;
    keep.Attach(controls);
    return keep->AreControlsShown();
}

bool CImplFullScreenStatusRender::DrawStatus(Gdiplus::Graphics& g)
{
    CObjPtr<CVCUser> user = GetUser();
    if (!user)
        return false;
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    const bool controls = ControlsShown();
    constexpr LONG W = kWidth, H = kHeight;
    CriticalSectionLock lock(user->m_StateLock);
    const std::u16string name = user->GetDisplayName();
    const CVCUserStatus& status = user->m_Status;
    const bool left = status.LeftCall() != 0;
    const bool active = user->IsVideoActive();
    const bool cameraOff = !left && status.CameraPresent() != 0 && status.CameraState() == 0;
    const bool micOff = !left && status.MicPresent() != 0 && status.MicState() == 0;
    const ShRsrcImage* banner = skin ? skin->GetPicture(kC3DStatusRendersBanner) : nullptr;
    const SIZE bs = C3DStatusRendersSizeOf(banner);
    const LONG bannerLeft = (W - bs.cx) / 2;

    g.Clear(Gdiplus::Color(0));
    if (!active) {
        const QImage picture = ParticipantPicture(*user);
        if (!picture.isNull()) {
            Gdiplus::Bitmap bitmap(picture);
            g.DrawImage(&bitmap, 50, 50, W - 100, H - 100);
        }
        Gdiplus::Pen pen(Gdiplus::Color(0xFFFFFFFF), 2.0f);
        pen.SetAlignment(Gdiplus::PenAlignmentInset);
        g.DrawRectangle(&pen, Gdiplus::Rect(50, 50, W - 100, H - 100));
        pen.SetWidth(1.0f);
        pen.SetColor(Gdiplus::Color(0xFF666666));
        g.DrawRectangle(&pen, Gdiplus::Rect(0, 0, W - 1, H - 1));
        if (!left) {
            if (user->m_bVideoSuspended.load() != 0) {
                const LONG top = H - (bs.cy + 15);
                DrawSkinPicture(g, banner, bannerLeft, top, bs.cx, bs.cy);
                DrawSkinPicture(g, skin ? skin->GetPicture(kNotice) : nullptr, bannerLeft + 7,
                                top + (bs.cy - kIconSide) / 2, kIconSide, kIconSide);
                DrawBannerText(g, u"Video cannot be viewed",
                               Gdiplus::RectF(static_cast<float>(bannerLeft + 58), static_cast<float>(top),
                                              static_cast<float>(bs.cx - 58), static_cast<float>(bs.cy)),
                               Gdiplus::StringAlignmentNear);
            }
            if (cameraOff)
                DrawSkinPicture(g, skin ? skin->GetPicture(kC3DStatusRendersCameraOff) : nullptr, 6, 6, kIconSide, kIconSide);
        }
    }
    if (left) {
        const LONG top = H - bs.cy - 55;
        DrawSkinPicture(g, banner, bannerLeft, top, bs.cx, bs.cy);
        DrawBannerText(g, u"left the call",
                       Gdiplus::RectF(static_cast<float>(bannerLeft), static_cast<float>(top),
                                      static_cast<float>(bs.cx), static_cast<float>(bs.cy)),
                       Gdiplus::StringAlignmentCenter);
    } else if (micOff && user->IsLocalUser()) {
        DrawSkinPicture(g, skin ? skin->GetPicture(kC3DStatusRendersMicOff) : nullptr, cameraOff ? 50 : 6, 6, kIconSide, kIconSide);
    }
    if (controls) {
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        Gdiplus::FontFamily family(u"Arial");
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        Gdiplus::GraphicsPath path;
        path.AddString(name.c_str(), static_cast<INT>(name.size()), &family, Gdiplus::FontStyleRegular, 20.0f,
                       Gdiplus::RectF(4.0f, 0.0f, static_cast<float>(W - 10), 52.5f), &centred);
        Gdiplus::Pen outline(Gdiplus::Color(0xC0000000), 2.0f);
        outline.SetLineJoin(Gdiplus::LineJoinRound);
        g.DrawPath(&outline, &path);
        Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
        g.FillPath(&white, &path);
    }
    return true;
}

// ---- factory ----------------------------------------------------------------------------------

namespace {

template <class Render>
ComPtr<I3DVideoObject> MadeWithBitmap(const std::u16string& name, CVCUser* user, int32_t index, int32_t value)
{
    ComPtr<Render> render(new Render(name, user, index, value));
    render->CreateBitmap();
    return ComPtr<I3DVideoObject>(render.Get());
}

} // namespace

ComPtr<I3DVideoObject> MakeStatusRender(const std::u16string& name, CVCUser* user, int32_t index, int32_t value)
{
    return MadeWithBitmap<CImplNormalStatusRender>(name, user, index, value);
}

ComPtr<I3DVideoObject> MakeFullScreenStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                                  int32_t value)
{
    return MadeWithBitmap<CImplFullScreenStatusRender>(name, user, index, value);
}

} // namespace RenderEngine
