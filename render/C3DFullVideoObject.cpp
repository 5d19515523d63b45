#include "render/C3DFullVideoObject.h"

#include "guiutils/ShRsrc.h"
#include "model/BitmapCore.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/C3DRenderEngBase.h"
#include "render/RenderEffects.h"
#include "render/RenderMgr.h"
#include "vcall/VCUser.h"

#include <cmath>

namespace RenderEngine {

namespace {

constexpr UINT kMarkerStrip = 10022;
// Thumbnail pictures.
constexpr UINT kDefaultPicture = 17033;
constexpr UINT kStoppedSign = 10086;
constexpr UINT kStoppedIcon = 10089;
constexpr UINT kThumbCameraOff = 10039;
constexpr UINT kThumbMicOff = 10040;
constexpr UINT kThumbHighQuality = 10053;
constexpr UINT kThumbHighDefinition = 10054;
constexpr UINT kShownMarker = 10090;
// Main-view pictures.
constexpr UINT kC3DFullVideoObjectBanner = 10044;
constexpr UINT kNoticeIcon = 10058;
constexpr UINT kMainCameraOff = 10043;
constexpr UINT kMainMicOff = 10045;
constexpr UINT kC3DFullVideoObjectOnHold = 10098;
constexpr UINT kMainHighQuality = 10093;
constexpr UINT kMainHighDefinition = 10092;

using i18n::Tr;

// The marker of the main view's participant is the tile's own picture, kept in a slot of its own.
constexpr int kShownMarkerSlot = 62;

const ShRsrcImage* C3DFullVideoObjectSkin(UINT png)
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    return skin ? skin->GetPicture(png) : nullptr;
}

SIZE C3DFullVideoObjectSizeOf(const ShRsrcImage* image)
{
    return image && !image->IsEmpty() ? SIZE{image->GetWidth(), image->GetHeight()} : SIZE{0, 0};
}

// A skin picture at its own size.
void DrawNatural(Gdiplus::Graphics& g, UINT png, LONG x, LONG y)
{
    const ShRsrcImage* image = C3DFullVideoObjectSkin(png);
    const SIZE s = C3DFullVideoObjectSizeOf(image);
    CImplVideoObjBase::DrawSkinPicture(g, image, x, y, s.cx, s.cy);
}

Gdiplus::StringFormat C3DFullVideoObjectCentred()
{
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    return format;
}

// The height the text takes in the layout rectangle, truncated.
int TextHeight(Gdiplus::Graphics& g, const std::u16string& text, const Gdiplus::Font& font, const Gdiplus::RectF& layout)
{
    const Gdiplus::StringFormat format = C3DFullVideoObjectCentred();
    Gdiplus::RectF bounds;
    g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &format, &bounds);
    return static_cast<int>(bounds.Height);
}

void Write(Gdiplus::Graphics& g, const std::u16string& text, const Gdiplus::Font& font, const Gdiplus::RectF& rect,
           Gdiplus::ARGB colour, Gdiplus::StringAlignment alignment = Gdiplus::StringAlignmentCenter)
{
    Gdiplus::StringFormat format = C3DFullVideoObjectCentred();
    format.SetAlignment(alignment);
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, rect, &format, &brush);
}

void C3DFullVideoObjectFrame(Gdiplus::Graphics& g, Gdiplus::ARGB colour, float width, int x, int y, int w, int h)
{
    Gdiplus::Pen pen(Gdiplus::Color(colour), width);
    pen.SetAlignment(Gdiplus::PenAlignmentInset);
    g.DrawRectangle(&pen, Gdiplus::Rect(x, y, w, h));
}

void C3DFullVideoObjectDrawPicture(Gdiplus::Graphics& g, CVCUser& user, int x, int y, int w, int h)
{
    const QImage picture = CImplVideoObjBase::ParticipantPicture(user);
    if (picture.isNull())
        return;
    Gdiplus::Bitmap bitmap(picture);
    g.DrawImage(&bitmap, x, y, w, h);
}

} // namespace

// ---- marker -----------------------------------------------------------------------------------

AnimDrawer::AnimDrawer()
{
    BitmapCore strip;
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    if (strip.LoadPngResource(nullptr, kMarkerStrip) && strip.ToGdiplusBitmap(bitmap) == Gdiplus::Ok && bitmap) {
        m_strip = std::move(bitmap);
        m_frameWidth = static_cast<int>(m_strip->GetWidth()) / m_frameCount;
        m_frameHeight = static_cast<int>(m_strip->GetHeight());
    }
}

bool AnimDrawer::Advance(float seconds)
{
    m_elapsed += seconds;
    if (!m_strip)
        return false;
    // 14.999999, not 15: the frame steps fall just after the whole fifteenths of a second.
    int frame = static_cast<int>(m_elapsed * 14.999999f + 0.5f);
    frame = m_loop ? frame % m_frameCount : std::min(frame, m_frameCount - 1);
    if (frame == m_current)
        return false;
    m_current = frame;
    return true;
}

void AnimDrawer::Draw(Gdiplus::Graphics& graphics, int x, int y) const
{
    if (!m_strip)
        return;
    graphics.DrawImage(m_strip.get(), Gdiplus::Rect(x, y, m_frameWidth, m_frameHeight), m_frameWidth * m_current, 0,
                       m_frameWidth, m_frameHeight, Gdiplus::UnitPixel);
}

// ---- tile -------------------------------------------------------------------------------------

RECT CImpl3DFullVideoObject::GetVideoRect()
{
    const SIZE s = GetSize();
    return RECT{0, 0, s.cx, s.cy};
}

bool CImpl3DFullVideoObject::Animate(IDevice* device, float elapsed)
{
    const bool result = CImplPhoneObjectBase::Animate(device, elapsed);
    if (m_marker && m_marker->Advance(elapsed))
        SetDirty(true);
    return result;
}

bool CImpl3DFullVideoObject::Render(IDevice* device)
{
    CObjPtr<CVCUser> user = GetUser();
    if (!IsVisible() || !IsShown() || !user)
        return true;
    if (!device)
        return false;
    // Only a peek: the column tile of the same participant still sees the flags. A flag set by call
    // control in between is never cleared by the put-back.
    const DWORD changed = user->TakeChangedFlag();
    if (changed)
        user->SetChangedFlag(changed);
    const DWORD newFrame = user->TakeNewFrameFlag();
    if (newFrame)
        user->SetNewFrameFlag(newFrame);
    const bool dirty = IsDirty();
    const bool video = newFrame != 0 || dirty;
    const bool overlay = changed != 0 || dirty;
    if (overlay)
        UpdateTileImage(device);
    if (video)
        UpdateVideo(device);
    if (overlay || video)
        ComposeTile(device);
    const bool drawn = PresentTile(device, *GetPlacement());
    if (drawn)
        SetDirty(false);
    return drawn;
}

bool CImpl3DFullVideoObject::PresentTile(IDevice* device, ObjPlacement placement)
{
    try {
        CObjPtr<CVCUser> user = GetUser();
        if (!user)
            return true;
        const RECT b = placement.Bounds();
        const LONG w = b.right - b.left, h = b.bottom - b.top;
        const SIZE surface = GetSize();
        const RECT c = GetVideoRect();
        const float sx = static_cast<float>(w) / static_cast<float>(surface.cx);
        const float sy = static_cast<float>(h) / static_cast<float>(surface.cy);
        RECT r;
        r.left = static_cast<LONG>(static_cast<float>(c.left) * sx);
        r.right = r.left + static_cast<LONG>(static_cast<float>(c.right - c.left) * sx + 0.5f);
        r.top = static_cast<LONG>(static_cast<float>(c.top) * sy);
        r.bottom = r.top + static_cast<LONG>(static_cast<float>(c.bottom - c.top) * sy + 0.5f);
        r = RECT{std::max(r.left + b.left, b.left + 1), std::max(r.top + b.top, b.top + 1),
                 std::min(r.right + b.left, b.right - 1), std::min(r.bottom + b.top, b.bottom - 1)};
        if (user->IsVideoActive()) {
            if (ComPtr<I3DVideoObject> render = QueryRenderInterface<I3DVideoObject>(FindChild(u"frame_render").Get())) {
                // A distorted quad (a swap effect's) is drawn as it is, a rectangle into its inner part.
                const bool rectangle = placement == PlacementOfRect(b);
                render->RenderFlat(device, rectangle ? PlacementOfRect(r) : placement, false);
            }
        } else {
            user->SetNewFrameFlag(0);
        }
        return DrawTexturedQuad(device, GetTileTexture(), placement);
    } catch (...) {
        return false;
    }
}

void CImpl3DFullVideoObject::UpdateLayout()
{
    m_hit = GetPlacement()->Bounds();
    CImpl3DFlatPhoneObjectBase::UpdateLayout();
    m_hit = GetPlacement()->Bounds();
}

bool CImpl3DFullVideoObject::Hit(int x, int y)
{
    return IsVisible() && IsShown() && x >= m_hit.left && x < m_hit.right && y >= m_hit.top && y < m_hit.bottom;
}

bool CImpl3DFullVideoObject::IsShownInMainView()
{
    if (GetSizeMode() == 2)
        return false;
    ComPtr<IVCRenEng> owner = QueryRenderInterface<IVCRenEng>(GetEngine());
    CObjPtr<CVCUser> user = GetUser();
    if (!owner || !user)
        return false;
    CObjPtr<CVCUser> shown = owner->GetMainUser();
    return shown && shown->GetId() == user->GetId();
}

bool CImpl3DFullVideoObject::OnLButtonUp(UINT, int x, int y)
{
    if (!Hit(x, y))
        return true;
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    ComPtr<IVCRenEng> owner = QueryRenderInterface<IVCRenEng>(GetEngine());
    if (mgr && owner && GetSizeMode() != 2) {
        owner->SetMainUser(GetUser().Get());
        mgr->UserChanged();
    }
    return false;
}

bool CImpl3DFullVideoObject::OnLButtonDblClk(UINT, int x, int y)
{
    if (!Hit(x, y))
        return true;
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    IRenderEngine* owner = GetEngine();
    if (mgr && owner && GetSizeMode() == 2)
        mgr->SetFullScreenMode(owner->GetWindow(), GetUser().Get(), true, !owner->IsFullScreen(), false);
    return false;
}

void CImpl3DFullVideoObject::DrawTile()
{
    CObjPtr<CVCUser> user = GetUser();
    if (!user)
        return;
    user->TakeChangedFlag();
    const SIZE size = GetSize();
    ShRsrcImage& image = GetTileImage();
    if (image.IsEmpty() || image.GetWidth() != size.cx || image.GetHeight() != size.cy)
        image.Create(size.cx, size.cy);
    if (image.IsEmpty())
        return;
    Gdiplus::Bitmap pixels = BitmapOver(image);
    Gdiplus::Graphics g(&pixels);
    g.Clear(Gdiplus::Color(0x00000000));
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    CriticalSectionLock lock(user->m_StateLock);
    const std::u16string name = user->GetDisplayName();
    const CVCUserStatus& status = user->m_Status;
    OverlayState state;
    state.width = size.cx;
    state.height = size.cy;
    state.left = status.LeftCall() != 0;
    state.active = user->IsVideoActive();
    state.watch = user->IsWatchTogetherUser();
    state.cameraOff = !state.left && status.CameraPresent() != 0 && status.CameraState() == 0;
    state.micOff = !state.left && status.MicPresent() != 0 && status.MicState() == 0;
    if (GetSizeMode() != 2)
        PaintThumbnail(g, *user, name, state);
    else
        PaintMainView(g, *user, name, state);
}

void CImpl3DFullVideoObject::PaintThumbnail(Gdiplus::Graphics& g, CVCUser& user, const std::u16string& name,
                                            const OverlayState& state)
{
    const int W = state.width, H = state.height;
    const bool left = state.left, active = state.active, watch = state.watch;
    const bool cameraOff = state.cameraOff, micOff = state.micOff;
    // 1. No video: black.
    if (left || !active)
        g.Clear(Gdiplus::Color(0xFF000000));
    // 2. The picture in its white frame.
    if (!left && !active) {
        const int x = watch ? 0 : (W - 94) / 2, y = watch ? 0 : 22, w = watch ? W : 94, h = watch ? H : 76;
        C3DFullVideoObjectDrawPicture(g, user, x, y, w, h);
        C3DFullVideoObjectFrame(g, 0xFFFFFFFF, 1.0f, x, y, w - 1, h - 1);
        if (watch && (user.m_Status.WatchFlags() & 1)) {
            Gdiplus::SolidBrush band{Gdiplus::Color(0xCC000000)};
            g.FillRectangle(&band, 0, 0, W, 40);
            Gdiplus::Font font(u"Arial", 20.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
            Write(g, Tr(u"Play video"), font, Gdiplus::RectF(0, 0, static_cast<float>(W), 40), 0xFFF4911A);
        }
    }
    // 3. The video-stopped sign and the camera-off icon.
    if ((!active || watch) && !left) {
        if (user.m_bVideoSuspended.load() != 0) {
            const ShRsrcImage* sign = C3DFullVideoObjectSkin(kStoppedSign);
            const SIZE s = C3DFullVideoObjectSizeOf(sign);
            const int x = (W - s.cx) / 2, top = H - s.cy - 3;
            CImplVideoObjBase::DrawSkinPicture(g, sign, x, top, s.cx, s.cy);
            const std::u16string text = Tr(u"Video cannot be viewed");
            Gdiplus::Font font(u"Arial", 11.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
            const int textHeight =
                TextHeight(g, text, font, Gdiplus::RectF(0, 0, static_cast<float>(s.cx), static_cast<float>(s.cy)));
            const ShRsrcImage* icon = C3DFullVideoObjectSkin(kStoppedIcon);
            const SIZE is = C3DFullVideoObjectSizeOf(icon);
            const int gap = (s.cy - textHeight - is.cy - 4) / 2;
            CImplVideoObjBase::DrawSkinPicture(g, icon, x + (s.cx - is.cx) / 2, top + gap, is.cx, is.cy);
            Write(g, text, font,
                  Gdiplus::RectF(static_cast<float>(x), static_cast<float>(top + gap + is.cy + 4), static_cast<float>(s.cx),
                                 static_cast<float>(textHeight)),
                  0xFFFFFFFF);
        }
        if (cameraOff)
            CImplVideoObjBase::DrawSkinPicture(g, C3DFullVideoObjectSkin(kThumbCameraOff), 3, 3, 16, 16);
    }
    // 4. The left-the-call marker, or the own microphone-off icon.
    if (left) {
        if (!m_marker)
            m_marker = std::make_shared<AnimDrawer>();
        const std::u16string text = Tr(u"Left the call");
        Gdiplus::Font font(u"Arial", 11.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        const int textHeight = TextHeight(g, text, font, Gdiplus::RectF(0, 0, 130, 106));
        const int top = (102 - textHeight - m_marker->GetFrameHeight()) / 2;
        Write(g, text, font,
              Gdiplus::RectF(0, static_cast<float>(top + m_marker->GetFrameHeight() + 4), 130, static_cast<float>(textHeight)),
              0xFFEABD3A);
        m_marker->Draw(g, (W - m_marker->GetFrameWidth()) / 2, top);
    } else if (micOff && user.IsLocalUser()) {
        CImplVideoObjBase::DrawSkinPicture(g, C3DFullVideoObjectSkin(kThumbMicOff), W - 19, 3, 16, 16);
    }
    // 5. The name in white over a soft dark halo.
    {
        Gdiplus::FontFamily family(u"Arial");
        Gdiplus::StringFormat format = C3DFullVideoObjectCentred();
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
        Gdiplus::GraphicsPath path;
        path.AddString(name.c_str(), static_cast<INT>(name.size()), &family, Gdiplus::FontStyleBold, 12.0f,
                       Gdiplus::RectF(19.0f, 0.0f, static_cast<float>(W - 38), 13.2f), &format);
        for (int width = 1; width <= 7; ++width) {
            Gdiplus::Pen halo(Gdiplus::Color(0x20000000), static_cast<float>(width));
            halo.SetLineJoin(Gdiplus::LineJoinRound);
            g.DrawPath(&halo, &path);
        }
        Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
        g.FillPath(&white, &path);
    }
    // 6. The grey frame.
    {
        Gdiplus::Pen grey(Gdiplus::Color(0xFF666666), 1.0f);
        g.DrawRectangle(&grey, 0, 0, W - 1, H - 1);
    }
    // 7. The quality badge.
    if (active && !watch) {
        const BYTE mode = user.m_Status.VideoQuality();
        if (mode == 1 || mode == 2) {
            const UINT png = mode == 1 ? kThumbHighQuality : kThumbHighDefinition;
            const SIZE s = C3DFullVideoObjectSizeOf(C3DFullVideoObjectSkin(png));
            DrawNatural(g, png, W - s.cx - 2, H - s.cy - 2);
        }
    }
    // 8. Dimmed with the marker while the main view shows this participant.
    if (IsShownInMainView()) {
        Gdiplus::SolidBrush dim{Gdiplus::Color(0xB2000000)};
        g.FillRectangle(&dim, 0, 0, W - 1, H - 1);
        CObjPtr<ShRsrc> skin = ShRsrc::Instance();
        const ShRsrcImage* marker = skin ? skin->GetSlotPicture(kShownMarkerSlot, kShownMarker) : nullptr;
        const SIZE s = C3DFullVideoObjectSizeOf(marker);
        DrawSkinPicture(g, marker, (W - s.cx) / 2, (H - s.cy) / 2, s.cx, s.cy);
    }
}

void CImpl3DFullVideoObject::PaintMainView(Gdiplus::Graphics& g, CVCUser& user, const std::u16string& name,
                                           const OverlayState& state)
{
    const int W = state.width, H = state.height;
    const bool left = state.left, active = state.active, watch = state.watch;
    const bool cameraOff = state.cameraOff, micOff = state.micOff;
    const bool ownMicOff = micOff && user.IsLocalUser();
    const ShRsrcImage* banner = C3DFullVideoObjectSkin(kC3DFullVideoObjectBanner);
    const SIZE bs = C3DFullVideoObjectSizeOf(banner);
    const int bannerX = (W - bs.cx) / 2;
    Gdiplus::Font bold20(u"Arial", 20.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    // 1. The picture in its white frame.
    if (!active && !watch) {
        C3DFullVideoObjectDrawPicture(g, user, 50, 50, W - 100, H - 100);
        C3DFullVideoObjectFrame(g, 0xFFFFFFFF, 2.0f, 50, 50, W - 100, H - 100);
        Gdiplus::Pen grey(Gdiplus::Color(0xFF666666), 1.0f);
        g.DrawRectangle(&grey, 0, 0, W - 1, H - 1);
    }
    // 2. The video-stopped banner and the camera-off icon.
    if ((!active || watch) && !left) {
        if (user.m_bVideoSuspended.load() != 0 || user.m_bVideoResuming.load() != 0) {
            const int top = H - bs.cy - 15;
            CImplVideoObjBase::DrawSkinPicture(g, banner, bannerX, top, bs.cx, bs.cy);
            CImplVideoObjBase::DrawSkinPicture(g, C3DFullVideoObjectSkin(kNoticeIcon), bannerX + 7, top + (bs.cy - 38) / 2, 38, 38);
            Write(g, Tr(u"Video cannot be viewed"), bold20,
                  Gdiplus::RectF(static_cast<float>(bannerX + 58), static_cast<float>(top), static_cast<float>(bs.cx - 58),
                                 static_cast<float>(bs.cy)),
                  0xFFFFFFFF, Gdiplus::StringAlignmentNear);
        }
        if (cameraOff)
            DrawNatural(g, kMainCameraOff, 6, 6);
    }
    // 3. The left-the-call banner, or the own microphone-off icon.
    if (left) {
        const int top = H - bs.cy - 55;
        CImplVideoObjBase::DrawSkinPicture(g, banner, bannerX, top, bs.cx, bs.cy);
        Write(g, Tr(u"left the call"), bold20,
              Gdiplus::RectF(static_cast<float>(bannerX), static_cast<float>(top), static_cast<float>(bs.cx),
                             static_cast<float>(bs.cy)),
              0xFFFFFFFF);
    } else if (ownMicOff) {
        DrawNatural(g, kMainMicOff, 6 + (cameraOff ? C3DFullVideoObjectSizeOf(C3DFullVideoObjectSkin(kMainMicOff)).cx + 6 : 0), 6);
    }
    // 4. On hold, unless the camera-off icon tells more.
    if (user.m_Status.OnHold() != 0 && !cameraOff) {
        const int top = H - bs.cy - 55;
        CImplVideoObjBase::DrawSkinPicture(g, banner, bannerX, top, bs.cx, bs.cy);
        const SIZE hs = C3DFullVideoObjectSizeOf(C3DFullVideoObjectSkin(kC3DFullVideoObjectOnHold));
        DrawNatural(g, kC3DFullVideoObjectOnHold, bannerX + 21, top + (bs.cy - hs.cy) / 2);
        Write(g, Tr(u"On Hold"), bold20,
              Gdiplus::RectF(static_cast<float>(bannerX), static_cast<float>(top), static_cast<float>(bs.cx),
                             static_cast<float>(bs.cy)),
              0xFFFFFFFF);
    }
    // 5. The quality badge.
    if (active && !watch) {
        const int bx = ownMicOff ? C3DFullVideoObjectSizeOf(C3DFullVideoObjectSkin(kMainMicOff)).cx + 10 : 6;
        const BYTE mode = user.m_Status.VideoQuality();
        if (mode == 1)
            DrawNatural(g, kMainHighQuality, bx, 6);
        else if (mode == 2)
            DrawNatural(g, kMainHighDefinition, bx, 6);
    }
    // 6. The name while the engine's overlay shows.
    IFullScreenControl* controls = nullptr;
    IRenderEngine* engine = GetEngine();
    if (engine && SUCCEEDED(engine->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&controls))) && controls) {
        ComPtr<IFullScreenControl> keep;
        keep.Attach(controls);
        if (keep->AreControlsShown()) {
            Gdiplus::FontFamily family(u"Arial");
            const Gdiplus::StringFormat format = C3DFullVideoObjectCentred();
            Gdiplus::GraphicsPath path;
            path.AddString(name.c_str(), static_cast<INT>(name.size()), &family, Gdiplus::FontStyleRegular, 35.0f,
                           Gdiplus::RectF(4.0f, 0.0f, static_cast<float>(W - 10), 52.5f), &format);
            Gdiplus::Pen outline(Gdiplus::Color(0xC0000000), 2.0f);
            outline.SetLineJoin(Gdiplus::LineJoinRound);
            g.DrawPath(&outline, &path);
            Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
            g.FillPath(&white, &path);
        }
    }
}

} // namespace RenderEngine
