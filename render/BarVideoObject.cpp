#include "render/BarVideoObject.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guiutils/ShRsrc.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/C3DVideoObject.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

#include <algorithm>
#include <cmath>

namespace RenderEngine {

namespace {

// Skin pictures of the bar tiles.
constexpr UINT kTileFrameLarge = 10036;
constexpr UINT kTileFrameSmall = 10037;
constexpr UINT kSharingFrameLarge = 10073;
constexpr UINT kSharingFrameSmall = 10074;
constexpr UINT kSharingSmall = 10100;
constexpr UINT kSharingMedium = 10102;
constexpr UINT kSharingLarge = 10101;
constexpr UINT kBarVideoObjectCameraOff = 10039;
constexpr UINT kBarVideoObjectMicOff = 10040;
constexpr UINT kMicOffSharing = 10083;
constexpr UINT kBarVideoObjectBadgeHR = 10053;
constexpr UINT kBarVideoObjectBadgeHD = 10054;

// The local sharer's strip.
constexpr int32_t kSharerWidth = 157;
constexpr int32_t kSharerHeight = 62;

constexpr Gdiplus::ARGB kBarVideoObjectWhite = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kShade = 0xCC000000;
constexpr Gdiplus::ARGB kBorder = 0xFFC0C0C0;
constexpr Gdiplus::ARGB kLink = 0xFFF8C512;
constexpr Gdiplus::ARGB kPlay = 0xFFF4911A;

// The surface-lost code of the 2D device.
constexpr HRESULT kBarVideoObjectSurfaceLost = static_cast<HRESULT>(0x887601C2);
// The frame flag of a mirrored picture.

using i18n::Tr;

ShRsrcImage* SkinPicture(UINT png)
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    return skin ? skin->GetPicture(png) : nullptr;
}

SIZE BarVideoObjectSizeOf(const ShRsrcImage* image)
{
    return image && !image->IsEmpty() ? SIZE{image->GetWidth(), image->GetHeight()} : SIZE{0, 0};
}

// A skin picture at its own size.
void DrawAt(Gdiplus::Graphics& g, const ShRsrcImage* image, int x, int y)
{
    const SIZE s = BarVideoObjectSizeOf(image);
    CImplVideoObjBase::DrawSkinPicture(g, image, x, y, s.cx, s.cy);
}

void BarVideoObjectDrawText(Gdiplus::Graphics& g, const std::u16string& text, const Gdiplus::Font& font, const Gdiplus::RectF& rect,
              const Gdiplus::StringFormat& format, Gdiplus::ARGB color)
{
    Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, rect, &format, &brush);
}

Gdiplus::RectF BarVideoObjectRectOf(float x, float y, float w, float h) { return Gdiplus::RectF(x, y, w, h); }

// What the bar tiles read of a participant's status.
bool BarVideoObjectIsLocal(CVCUser& user) { return user.m_bSelf != 0; }
bool CameraIconWanted(CVCUser& user)
{
    const CVCUserStatus& s = user.m_Status;
    return !s.LeftCall() && s.CameraOff() != 0 && s.CameraIconSuppressed() == 0;
}
bool MicIconWanted(CVCUser& user)
{
    const CVCUserStatus& s = user.m_Status;
    return !s.LeftCall() && s.MicrophoneOff() != 0 && s.MicIconSuppressed() == 0;
}
bool VideoBlocked(CVCUser& user)
{
    const CVCUserStatus& s = user.m_Status;
    return s.VideoBlocked() || user.m_bVideoSuspended.load() || user.m_bVideoResuming.load() ||
           user.m_bVideoPaused.load() || s.LeftCall() || (s.SharingFlags() & 1);
}

// The tile font of a size mode: 11 bold, 14 regular, 18 bold; none for other modes.
std::unique_ptr<Gdiplus::Font> TileFont(int mode)
{
    switch (mode) {
    case 0:
        return std::make_unique<Gdiplus::Font>(u"Tahoma", 11.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    case 1:
        return std::make_unique<Gdiplus::Font>(u"Tahoma", 14.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    case 2:
        return std::make_unique<Gdiplus::Font>(u"Tahoma", 18.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    default:
        return {};
    }
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

} // namespace

template <class Base, bool kDirect3D>
void CImplBarTileBase<Base, kDirect3D>::SetSizeMode(int mode)
{
    CObjPtr<CVCUser> user = this->GetUser();
    if (!user)
        return;
    this->StoreSizeMode(mode);
    m_sharing = (user->m_Status.SharingFlags() & 1) != 0;
    if (m_sharing && BarVideoObjectIsLocal(*user)) {
        if constexpr (kDirect3D)
            this->SetName(u"DS");
        m_tileWidth = kSharerWidth;
        m_tileHeight = kSharerHeight;
    } else if (mode == 0) {
        m_tileWidth = 74, m_tileHeight = 61;
    } else if (mode == 1) {
        m_tileWidth = 96, m_tileHeight = 79;
    } else if (mode == 2) {
        m_tileWidth = 146, m_tileHeight = 120;
    }
    this->SetDirty(true);
}

template <class Base, bool kDirect3D>
ShRsrcImage* CImplBarTileBase<Base, kDirect3D>::GetFrameImage()
{
    const bool large = this->GetSizeMode() != 0;
    if (!m_sharing || m_sharingSuppressed)
        return this->Skin(large ? kTileFrameLarge : kTileFrameSmall);
    return this->Skin(large ? kSharingFrameLarge : kSharingFrameSmall);
}

template <class Base, bool kDirect3D>
void CImplBarTileBase<Base, kDirect3D>::DrawTile()
{
    this->SetDirtyEx(false, false);
    CObjPtr<CVCUser> user = this->GetUser();
    if (!user)
        return;
    const int mode = this->GetSizeMode();
    ShRsrcImage& image = this->GetTileImage();
    if (image.IsEmpty() || image.GetWidth() != m_tileWidth || image.GetHeight() != m_tileHeight)
        if (!image.Create(m_tileWidth, m_tileHeight))
            return;
    const int W = image.GetWidth(), H = image.GetHeight();
    const bool cameraIcon = CameraIconWanted(*user);
    Gdiplus::Bitmap target = BitmapOver(image);
    Gdiplus::Graphics g(&target);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.Clear(Gdiplus::Color(0x00000000));
    const bool local = BarVideoObjectIsLocal(*user);
    if (m_sharing) {
        CriticalSectionLock lock(user->m_StateLock);
        DrawSharing(g, *user, W, H);
    } else if (VideoBlocked(*user) || user->IsWatchTogetherUser()) {
        CriticalSectionLock lock(user->m_StateLock);
        DrawNoVideo(g, *user, W, H, cameraIcon);
    }
    if (m_sharing && local) {
        Gdiplus::Pen line(Gdiplus::Color(kBorder), 3.0f);
        line.SetLineJoin(Gdiplus::LineJoinMiter);
        line.SetAlignment(Gdiplus::PenAlignmentInset);
        g.DrawLine(&line, 0, kSharerHeight, kSharerWidth, kSharerHeight);
    } else {
        Gdiplus::Pen frame(Gdiplus::Color(kBorder), 1.0f);
        frame.SetLineJoin(Gdiplus::LineJoinMiter);
        frame.SetAlignment(Gdiplus::PenAlignmentInset);
        g.DrawRectangle(&frame, 0, 0, W - 1, H - 1);
    }
    const std::u16string name = user->GetDisplayName();
    this->SetTooltip(name);
    float pixels = 0;
    Gdiplus::RectF box;
    if (m_sharing && local)
        pixels = 12.0f, box = BarVideoObjectRectOf(2, 5, float(W), 17);
    else if (mode == 2)
        pixels = 12.0f, box = BarVideoObjectRectOf(2, 5, float(W - 4), 13);
    else if (mode == 1)
        pixels = 11.0f, box = BarVideoObjectRectOf(2, 5, float(W - 4), 12);
    if (pixels > 0) {
        Gdiplus::FontFamily family(u"Tahoma");
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
        Gdiplus::GraphicsPath path;
        path.AddString(name.c_str(), static_cast<INT>(name.size()), &family, Gdiplus::FontStyleBold, pixels, box,
                       &centred);
        Gdiplus::Pen outline(Gdiplus::Color(0xC0000000), 1.0f);
        outline.SetLineJoin(Gdiplus::LineJoinRound);
        g.DrawPath(&outline, &path);
        Gdiplus::SolidBrush white{Gdiplus::Color(kBarVideoObjectWhite)};
        g.FillPath(&white, &path);
    }
    if (ComPtr<IButton> menu = QueryRenderInterface<IButton>(this->FindChild(u"menu").Get()))
        menu->Draw(g);
    DrawStatus(g);
    this->MarkDrawn();
}

template <class Base, bool kDirect3D>
void CImplBarTileBase<Base, kDirect3D>::DrawSharing(Gdiplus::Graphics& g, CVCUser& user, int W, int H)
{
    const int mode = this->GetSizeMode();
    const bool local = BarVideoObjectIsLocal(user);
    const ShRsrcImage* icon = SkinPicture(local || mode == 0 ? kSharingSmall : mode == 1 ? kSharingMedium : kSharingLarge);
    const int offset = mode != 0 ? 17 : 0;
    const SIZE is = BarVideoObjectSizeOf(icon);
    const int iw = is.cx, ih = is.cy;
    const int iy = ((H - offset - ih) >> 1) + offset;
    if (!local) {
        DrawAt(g, icon, (W - iw) >> 1, iy);
        return;
    }
    Gdiplus::Font font(u"Tahoma", 11.0f, Gdiplus::FontStyleBold | Gdiplus::FontStyleUnderline, Gdiplus::UnitPixel);
    const std::u16string text = Tr(u"Stop sharing");
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    if constexpr (kDirect3D) {
        DrawAt(g, icon, 5, iy);
        const float x = float(iw + 10), y = float(offset + 15);
        const float w = float(W - iw - 15 - BarVideoObjectSizeOf(SkinPicture(kMicOffSharing)).cx), h = float(H - offset - 20);
        m_link = RECT{LONG(x), LONG(y), LONG(x + w), LONG(y + h)};
        BarVideoObjectDrawText(g, text, font, BarVideoObjectRectOf(x, y, w, h), format, kLink);
    } else {
        Gdiplus::RectF measured;
        const Gdiplus::StringFormat plain;
        g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(0, 0), &plain, &measured);
        // Whole pixels that hold the measured text, so that drawing it there trims nothing.
        const int tw = int(std::ceil(measured.Width)), th = int(std::ceil(measured.Height));
        const int x0 = (W - tw - iw - 5) >> 1;
        DrawAt(g, icon, x0, iy);
        BarVideoObjectDrawText(g, text, font, BarVideoObjectRectOf(float(x0 + iw + 5), float(offset) + float(H - offset - 11) * 0.5f, float(tw), float(th)),
                 format, kLink);
        m_link = RECT{x0, iy, x0 + iw + 5 + tw, iy + ih};
    }
}

template <class Base, bool kDirect3D>
void CImplBarTileBase<Base, kDirect3D>::DrawNoVideo(Gdiplus::Graphics& g, CVCUser& user, int W, int H, bool cameraIcon)
{
    const QImage picture = CImplVideoObjBase::ParticipantPicture(user);
    if (!picture.isNull()) {
        Gdiplus::Bitmap bitmap(picture);
        g.DrawImage(&bitmap, 0, 0, W, H);
    }
    const std::unique_ptr<Gdiplus::Font> font = TileFont(this->GetSizeMode());
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush shade{Gdiplus::Color(kShade)};
    auto banner = [&](const char16_t* english, int height, Gdiplus::ARGB color) {
        g.FillRectangle(&shade, 0, 0, W, height);
        if (font)
            BarVideoObjectDrawText(g, Tr(english), *font, BarVideoObjectRectOf(0, 0, float(W), float(height)), centred, color);
    };
    const CVCUserStatus& s = user.m_Status;
    if (!s.LeftCall()) {
        if ((user.m_bVideoSuspended.load() || user.m_bVideoResuming.load()) && !cameraIcon)
            banner(u"No video", H, kBarVideoObjectWhite);
        else if (s.OnHold() && !cameraIcon)
            banner(u"On Hold", H, kBarVideoObjectWhite);
        else if (kDirect3D && user.IsWatchTogetherUser() && (s.WatchFlags() & 1))
            banner(u"Play video", 40, kPlay);
    } else if (!BarVideoObjectIsLocal(user)) {
        banner(u"Left the call", H, kBarVideoObjectWhite);
    }
}

template <class Base, bool kDirect3D>
bool CImplBarTileBase<Base, kDirect3D>::DrawStatus(Gdiplus::Graphics& g)
{
    CObjPtr<CVCUser> user = this->GetUser();
    if (!user)
        return false;
    if (user->m_Status.LeftCall())
        return true;
    const bool cameraIcon = CameraIconWanted(*user);
    const bool micIcon = MicIconWanted(*user);
    const bool large = this->GetSizeMode() != 0;
    const BYTE quality = user->m_Status.VideoQuality();
    const ShRsrcImage* badge =
        user->IsVideoActive() && (quality == 1 || quality == 2) ? SkinPicture(quality == 1 ? kBarVideoObjectBadgeHR : kBarVideoObjectBadgeHD) : nullptr;
    const bool mic = micIcon && !this->IsTelephone(*user) && BarVideoObjectIsLocal(*user);
    if constexpr (kDirect3D) {
        const ShRsrcImage& image = this->GetTileImage();
        const int W = image.GetWidth(), H = image.GetHeight();
        if (badge)
            DrawAt(g, badge, W - BarVideoObjectSizeOf(badge).cx - 4, H - BarVideoObjectSizeOf(badge).cy - 4);
        if (cameraIcon && !m_sharing)
            DrawAt(g, SkinPicture(kBarVideoObjectCameraOff), 4, 4);
        if (mic) {
            if (m_sharing)
                DrawAt(g, SkinPicture(kMicOffSharing), 128, 22);
            else
                DrawAt(g, SkinPicture(kBarVideoObjectMicOff), W - BarVideoObjectSizeOf(SkinPicture(kBarVideoObjectMicOff)).cx - 4, 4);
        }
    } else {
        if (badge)
            large ? CImplVideoObjBase::DrawSkinPicture(g, badge, 112, 85, 30, 31)
                  : CImplVideoObjBase::DrawSkinPicture(g, badge, 66, 48, 30, 31);
        if (cameraIcon && !m_sharing)
            large ? CImplVideoObjBase::DrawSkinPicture(g, SkinPicture(kBarVideoObjectCameraOff), 4, 4, 24, 24)
                  : CImplVideoObjBase::DrawSkinPicture(g, SkinPicture(kBarVideoObjectCameraOff), 2, 2, 18, 18);
        if (mic) {
            if (m_sharing)
                large ? CImplVideoObjBase::DrawSkinPicture(g, SkinPicture(kMicOffSharing), 128, 22, 18, 18)
                      : CImplVideoObjBase::DrawSkinPicture(g, SkinPicture(kMicOffSharing), 99, 16, 18, 18);
            else
                large ? CImplVideoObjBase::DrawSkinPicture(g, SkinPicture(kBarVideoObjectMicOff), 118, 4, 24, 24)
                      : CImplVideoObjBase::DrawSkinPicture(g, SkinPicture(kBarVideoObjectMicOff), 76, 2, 18, 18);
        }
    }
    return true;
}

template <class Base, bool kDirect3D>
bool CImplBarTileBase<Base, kDirect3D>::Animate(IDevice* device, float elapsed)
{
    Base::Animate(device, elapsed);
    return true;
}

template <class Base, bool kDirect3D>
void CImplBarTileBase<Base, kDirect3D>::UpdateLayout()
{
    CObjPtr<CVCUser> user = this->GetUser();
    const BYTE flags = user ? user->m_Status.SharingFlags() : 0;
    m_sharing = (flags & 1) != 0;
    m_sharingSuppressed = (flags & 4) != 0;
    if (!m_sharing || !user || !BarVideoObjectIsLocal(*user) || m_sharingSuppressed) {
        m_link = RECT{-1, -1, -1, -1};
        m_activeLink = RECT{-1, -1, -1, -1};
    } else {
        m_activeLink = m_link;
    }
}

template <class Base, bool kDirect3D>
bool CImplBarTileBase<Base, kDirect3D>::OnMouseMove(UINT flags, int x, int y)
{
    if (!this->IsVisible() || !this->IsShown())
        return true;
    const bool inside = Inside(m_activeLink, x, y);
    IRenderEngine* engine = this->GetEngine();
    if (inside != (m_linkHover != 0) && engine)
        engine->SetDirtyEx(true, false);
    m_linkHover = inside;
    if (engine && inside) {
        engine->SetCursor(win::ui::LoadSystemCursor(IDC_HAND_ID));
        return false;
    }
    return CImplRenderObjBase::OnMouseMove(flags, x, y);
}

template <class Base, bool kDirect3D>
bool CImplBarTileBase<Base, kDirect3D>::OnLButtonUp(UINT flags, int x, int y)
{
    if (!this->IsVisible() || !this->IsShown())
        return true;
    CObjPtr<CVCUser> user = this->GetUser();
    if (m_sharing && user && BarVideoObjectIsLocal(*user) && Inside(m_activeLink, x, y)) {
        ComPtr<IRenderMgr> mgr;
        GetRenderMgr(&mgr);
        if (mgr)
            mgr->StopSharing();
        return false;
    }
    return CImplVideoObjBase::OnLButtonUp(flags, x, y);
}

template <class Base, bool kDirect3D>
bool CImplBarTileBase<Base, kDirect3D>::OnLButtonDblClk(UINT, int x, int y)
{
    CObjPtr<CVCUser> user = this->GetUser();
    if (!user || !this->IsVisible() || !this->IsShown() || !this->InPlacement(x, y))
        return true;
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    if (IRenderEngine* engine = this->GetEngine(); mgr && engine)
        mgr->SetFullScreenMode(engine->GetWindow(), user.Get(), true, !engine->IsFullScreen(), false);
    return false;
}

template <class Base, bool kDirect3D>
bool CImplBarTileBase<Base, kDirect3D>::OnRButtonUp(UINT, int x, int y)
{
    CObjPtr<CVCUser> user = this->GetUser();
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(this->GetEngine());
    if (!user || !engine || !this->IsVisible() || !this->IsShown() || !this->InPlacement(x, y))
        return true;
    if (!kDirect3D || !user->IsWatchTogetherUser())
        engine->ShowUserMenu(user.Get(), 2);
    return false;
}

template class CImplBarTileBase<CImpl3DFlatPhoneObjectBase, true>;
template class CImplBarTileBase<CImplFlatDDPhoneObjectBase, false>;

// ---- Direct3D ----------------------------------------------------------------------------------

CImplBar3DVideoObject::CImplBar3DVideoObject(const std::u16string& name, CVCUser* user) : CImplBarTileBase(name, user)
{
}

SIZE CImplBar3DVideoObject::GetSize()
{
    ShRsrcImage& image = GetTileImage();
    return image.IsEmpty() ? SIZE{1, 1} : SIZE{image.GetWidth(), image.GetHeight()};
}

bool CImplBar3DVideoObject::PresentTile(IDevice* device, ObjPlacement placement)
{
    try {
        const RECT b = placement.Bounds();
        ShRsrcImage& image = GetTileImage();
        const SIZE tile = image.IsEmpty() ? SIZE{0, 0} : SIZE{image.GetWidth(), image.GetHeight()};
        RECT vr = ScaleRect(GetVideoRect(), tile, SIZE{b.right - b.left, b.bottom - b.top});
        OffsetRect(&vr, b.left, b.top);
        vr.left = std::max(vr.left, b.left + 1);
        vr.top = std::max(vr.top, b.top + 1);
        vr.right = std::min(vr.right, b.right - 1);
        vr.bottom = std::min(vr.bottom, b.bottom - 1);
        if (CObjPtr<CVCUser> user = GetUser(); user && user->IsVideoActive()) {
            ComPtr<IRenderObj> child = FindChild(u"frame_render");
            if (QueryRenderInterface<I3DVideoRender>(child.Get()))
                if (ComPtr<I3DVideoObject> render = QueryRenderInterface<I3DVideoObject>(child.Get()))
                    render->RenderFlat(device,
                                       ObjPlacement::FromRect(vr.left, vr.top, vr.right - vr.left, vr.bottom - vr.top),
                                       false);
        } else if (user) {
            user->SetNewFrameFlag(0);
        }
        return DrawTexturedQuad(device, GetTileTexture(), placement);
    } catch (...) {
        return false;
    }
}

// ---- 2D ------------------------------------------------------------------------------------------

CImplBarVideoObject::CImplBarVideoObject(const std::u16string& name, CVCUser* user) : CImplBarTileBase(name, user, 0u)
{
}

void CImplBarVideoObject::DrawVideo(Gdiplus::Graphics& g, CVCUser& user, int W, int H)
{
    const std::shared_ptr<IDDevice::Surface>& video = GetVideoSurface();
    CObjPtr<CVideoFrame> frame = user.GetVideoFrame();
    if (!video || !video->m_bitmap || !frame || frame->m_nWidth <= 0 || frame->m_nHeight <= 0 || W <= 0 || H <= 0)
        return;
    Gdiplus::Bitmap turned(W, H, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics t(&turned);
        DrawCovering(t, video->m_bitmap.get(), *frame, W, H);
    }
    const RECT vr = GetVideoRect();
    g.DrawImage(&turned, static_cast<INT>(vr.left), static_cast<INT>(vr.top), static_cast<INT>(vr.right - vr.left),
                static_cast<INT>(vr.bottom - vr.top));
}

bool CImplBarVideoObject::Render(IDevice* device)
{
    if (!IsVisible() || !IsShown())
        return true;
    CObjPtr<CVCUser> user = GetUser();
    if (!user)
        return true;
    try {
        const bool dirty = IsDirty();
        const bool newFrame = user->TakeNewFrameFlag() != 0 || dirty;
        const bool changed = user->TakeChangedFlag() != 0 || dirty;
        if (changed) {
            UpdateTileImage(device);
            if (!GetTileImage().IsEmpty())
                GetTileImage().RefreshCore();
        }
        if (newFrame)
            UpdateVideo(device);
        const std::shared_ptr<IDDevice::Surface>& composed = GetComposedSurface();
        ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
        if (!composed || !composed->m_bitmap || !dd)
            return false;
        ShRsrcImage& image = GetTileImage();
        if ((newFrame || changed) && !image.IsEmpty()) {
            const int W = image.GetWidth(), H = image.GetHeight();
            Gdiplus::Graphics g(composed->m_bitmap.get());
            g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
            g.SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
            g.SetSmoothingMode(Gdiplus::SmoothingModeDefault);
            g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            g.SetInterpolationMode(Gdiplus::InterpolationModeDefault);
            if (user->IsVideoActive())
                DrawVideo(g, *user, W, H);
            Gdiplus::Bitmap tile = BitmapOver(image);
            g.DrawImage(&tile, 0, 0, W, H);
            DrawStatus(g);
        }
        const RECT b = GetPlacement()->Bounds();
        dd->DrawSurfaceTo(b, *composed);
        SetDirty(false);
        return true;
    } catch (const SYSUtils::SYSUtilsException& e) {
        if (e.GetHResult() == kBarVideoObjectSurfaceLost)
            if (IRenderEngine* engine = GetEngine())
                engine->SetDeviceLost(true);
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace RenderEngine
