#include "render/VideoObjBase.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "devices/ColorFormat.h"
#include "guiutils/DCEx.h"
#include "guiutils/ShRsrc.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "vcall/VCUser.h"
#include "vcall/VCUserBitmap.h"

#include <libyuv.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace RenderEngine {

namespace {

constexpr UINT MK_SHIFT_FLAG = 0x0004;
constexpr UINT MK_CONTROL_FLAG = 0x0008;

// Skin pictures of the status overlay.
constexpr UINT kNameBar = 10055;
constexpr UINT kVideoObjBaseMicOff = 10056;
constexpr UINT kVideoObjBaseCameraOff = 10057;
constexpr UINT kCannotView = 10058;
constexpr UINT kScreenIcon = 10075;
constexpr UINT kVideoObjBaseOnHold = 10098;
constexpr UINT kLeftCall = 10096;
constexpr UINT kVideoObjBaseBadgeHR = 10059;
constexpr UINT kVideoObjBaseBadgeHD = 10060;

using i18n::Tr;

// What the overlays read of a participant, taken once under its state lock.
struct TileStatus {
    bool leftCall, suspended, resuming, paused, blocked, sharing, sharingSuppressed, onHold, local, watch, active;
    bool cameraIcon, micIcon, cameraOff;
    BYTE quality;
    DWORD watchFlags;

    explicit TileStatus(CVCUser& u)
    {
        const CVCUserStatus& s = u.m_Status;
        leftCall = s.LeftCall() != 0;
        suspended = u.m_bVideoSuspended.load() != 0;
        resuming = u.m_bVideoResuming.load() != 0;
        paused = u.m_bVideoPaused.load() != 0;
        const BYTE share = s.SharingFlags();
        sharing = (share & 1) != 0;
        sharingSuppressed = (share & 4) != 0;
        blocked = s.VideoBlocked() || suspended || resuming || paused || leftCall || sharing;
        onHold = s.OnHold() != 0;
        local = u.m_bSelf != 0;
        watch = u.IsWatchTogetherUser();
        active = u.IsVideoActive();
        // CameraOff() is the camera-present byte and CameraIconSuppressed() the camera's on state: a camera
        // is off when it is present and not switched on.
        cameraOff = !leftCall && s.CameraOff() == 1 && s.CameraIconSuppressed() == 0;
        cameraIcon = cameraOff;
        micIcon = !leftCall && s.MicrophoneOff() == 1 && s.MicIconSuppressed() == 0;
        quality = s.VideoQuality();
        watchFlags = s.WatchFlags();
    }
};

ShRsrcImage* VideoObjBaseSkin(ShRsrc& skin, UINT png) { return skin.GetPicture(png); }

SIZE VideoObjBaseSizeOf(const ShRsrcImage* image)
{
    return image && !image->IsEmpty() ? SIZE{image->GetWidth(), image->GetHeight()} : SIZE{0, 0};
}

void DrawQImage(Gdiplus::Graphics& g, const QImage& image, int x, int y, int w, int h)
{
    if (image.isNull())
        return;
    Gdiplus::Bitmap bitmap(image);
    g.DrawImage(&bitmap, x, y, w, h);
}

void DrawSkin(Gdiplus::Graphics& g, const ShRsrcImage* image, int x, int y, int w, int h)
{
    if (image && !image->IsEmpty())
        DrawQImage(g, image->GetBitmap(), x, y, w, h);
}

void DrawSkinAt(Gdiplus::Graphics& g, const ShRsrcImage* image, int x, int y)
{
    const SIZE s = VideoObjBaseSizeOf(image);
    DrawSkin(g, image, x, y, s.cx, s.cy);
}

void DrawSkinGdi(HDC dc, const ShRsrcImage* image, int x, int y, int w, int h)
{
    if (image && !image->GetCore().IsEmpty())
        image->GetCore().Draw(dc, x, y, w, h);
}

// The participant's own picture, else the default one.
const BitmapCore* PictureCore(CVCUser& user, ShRsrc& skin)
{
    if (const auto* own = dynamic_cast<const CVCUserBitmap*>(user.m_pPicture.get()); own && !own->GetPicture().IsEmpty())
        return &own->GetPicture();
    const ShRsrcImage* fallback = skin.GetDefaultUserPicture();
    return fallback && !fallback->GetCore().IsEmpty() ? &fallback->GetCore() : nullptr;
}

QImage PictureImage(CVCUser& user, ShRsrc& skin)
{
    if (QImage own = CImplVideoObjBase::OwnPicture(user); !own.isNull())
        return own;
    const ShRsrcImage* fallback = skin.GetDefaultUserPicture();
    return fallback ? fallback->GetBitmap() : QImage();
}

void VideoObjBaseDrawText(Gdiplus::Graphics& g, const std::u16string& text, const Gdiplus::Font& font, const Gdiplus::RectF& rect,
              const Gdiplus::StringFormat& format, const Gdiplus::Brush& brush)
{
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, rect, &format, &brush);
}

Gdiplus::RectF VideoObjBaseRectOf(LONG x, LONG y, LONG w, LONG h)
{
    return Gdiplus::RectF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
}

// The source colour format of a frame type code.
int SourceFormat(int type)
{
    switch (type) {
    case enVC_YV12:
        return CF_YV12;
    case enVC_YUY2:
        return CF_YUY2;
    case enVC_NV12:
        return CF_NV12;
    case enVC_I420:
        return CF_I420;
    case enVC_RGB24:
        return CF_RGB24;
    case enVC_RGB32:
        return CF_RGB32;
    case enVC_UYVY:
        return CF_UYVY;
    default:
        return CF_NONE;
    }
}

// The picture header of a frame in its colour format.
bool FrameHeader(int format, int w, int h, BITMAPINFOHEADER& out)
{
    switch (format) {
    case CF_YV12:
        out = MakeVideoHeader(MakeFourCC('Y', 'V', '1', '2'), w, h, 12);
        return true;
    case CF_NV12:
        out = MakeVideoHeader(MakeFourCC('N', 'V', '1', '2'), w, h, 12);
        return true;
    case CF_I420:
        out = MakeVideoHeader(MakeFourCC('I', '4', '2', '0'), w, h, 12);
        return true;
    case CF_YUY2:
        out = MakeVideoHeader(MakeFourCC('Y', 'U', 'Y', '2'), w, h, 16);
        return true;
    case CF_UYVY:
        out = MakeVideoHeader(MakeFourCC('U', 'Y', 'V', 'Y'), w, h, 16);
        return true;
    case CF_RGB24:
        out = MakeVideoHeader(BI_RGB, w, h, 24);
        return true;
    case CF_RGB32:
        out = MakeVideoHeader(BI_RGB, w, h, 32);
        return true;
    default:
        return false;
    }
}

// The bytes a picture of that format and size takes: 4:2:0 with odd sizes rounded up, 4:2:2 two
// bytes a pixel, RGB three or four.
size_t FrameBytes(int format, int w, int h)
{
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t chroma = static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2);
    switch (format) {
    case CF_YV12:
    case CF_NV12:
    case CF_I420:
        return pixels + 2 * chroma;
    case CF_YUY2:
    case CF_UYVY:
        return pixels * 2;
    case CF_RGB24:
        return pixels * 3;
    case CF_RGB32:
        return pixels * 4;
    default:
        return 0;
    }
}

} // namespace

QImage CImplVideoObjBase::OwnPicture(CVCUser& user)
{
    if (const auto* own = dynamic_cast<const CVCUserBitmap*>(user.m_pPicture.get()); own && !own->GetPicture().IsEmpty())
        return own->GetPicture().GetImage();
    return QImage();
}

QImage CImplVideoObjBase::ParticipantPicture(CVCUser& user)
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    return skin ? PictureImage(user, *skin) : QImage();
}

void CImplVideoObjBase::DrawSkinPicture(Gdiplus::Graphics& graphics, const ShRsrcImage* image, int x, int y, int w,
                                        int h)
{
    DrawSkin(graphics, image, x, y, w, h);
}

CImplVideoObjBase::CImplVideoObjBase() : m_hot{0, 0, 0, 0}
{
    CImplVideoObjBase::LoadSkin();
}

CImplVideoObjBase::CImplVideoObjBase(const std::u16string& name, CVCUser* user) : CImplRenderObjBase(name), m_user(user)
{
    CImplVideoObjBase::LoadSkin();
}

CImplVideoObjBase::~CImplVideoObjBase()
{
    m_user = nullptr;
    m_target.clear();
    m_backBuffer.Release();
}

void* CImplVideoObjBase::FindInterface(REFIID iid)
{
    if (iid == IVCRenderObj::kIID)
        return static_cast<IVCRenderObj*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

void CImplVideoObjBase::SetUser(CVCUser* user)
{
    if (user != m_user.Get())
        m_user = user;
}

void CImplVideoObjBase::LoadSkin() { m_backBuffer.Create(kTileWidth, kTileHeight); }

ShRsrcImage* CImplVideoObjBase::GetFrameImage()
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    return skin ? skin->GetVideoTileFrame() : nullptr;
}

RECT CImplVideoObjBase::GetVideoRect()
{
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    if (engine && engine->GetRenderMode() == 1 && engine->IsMainUser(m_user.Get())) {
        const LONG left = kLargeVideoOrigin.x + 2, top = kLargeVideoOrigin.y + 2;
        return RECT{left, top, left + 636, top + 476};
    }
    const LONG left = kVideoOrigin.x + 2, top = kVideoOrigin.y + 2;
    return RECT{left, top, left + 348, top + 284};
}

ComPtr<IRenderObj> CImplVideoObjBase::CreateButton(const std::u16string& name, CSystemButton* image)
{
    return ComPtr<IRenderObj>(static_cast<IRenderObj*>(new CImpl2DButton(name, image)));
}

void CImplVideoObjBase::LayoutButtons()
{
    if (!m_user)
        return;
    const SIZE tile = GetSize();
    if (ComPtr<IButton> menu = QueryRenderInterface<IButton>(FindChild(u"menu").Get())) {
        const SIZE s = menu->GetImageSize();
        menu->Place(ObjPlacement::FromRect(6, 5, s.cx, s.cy));
    }
    if (ComPtr<IButton> minimize = QueryRenderInterface<IButton>(FindChild(u"minimize").Get())) {
        const SIZE s = minimize->GetImageSize();
        minimize->SetRect(tile.cx - s.cx - 6, 5, s.cx, s.cy);
    }
}

void CImplVideoObjBase::UpdateLayout()
{
    LayoutButtons();
    CImplRenderObjBase::UpdateLayout();
}

bool CImplVideoObjBase::InHotRect(int x, int y) const
{
    return x >= m_hot.left && x < m_hot.right && y >= m_hot.top && y < m_hot.bottom;
}

bool CImplVideoObjBase::OnLButtonUp(UINT flags, int x, int y)
{
    const bool result = CImplRenderObjBase::OnLButtonUp(flags, x, y);
    return InHotRect(x, y) ? false : result;
}

bool CImplVideoObjBase::OnLButtonDblClk(UINT flags, int x, int y)
{
    if (!IsVisible() || !IsShown() || !InHotRect(x, y))
        return CImplRenderObjBase::OnLButtonDblClk(flags, x, y);
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    if (mgr) {
        if ((flags & MK_CONTROL_FLAG) && !(flags & MK_SHIFT_FLAG)) {
            mgr->Zoom(m_user.Get());
        } else if (IRenderEngine* engine = GetEngine()) {
            mgr->SetFullScreenMode(engine->GetWindow(), m_user.Get(), true, !engine->IsFullScreen(), false);
        }
    }
    return false;
}

bool CImplVideoObjBase::OnRButtonUp(UINT flags, int x, int y)
{
    if (!IsVisible() || !IsShown() || !InHotRect(x, y))
        return CImplRenderObjBase::OnRButtonUp(flags, x, y);
    if (ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine()))
        engine->ShowUserMenu(m_user.Get(), 0);
    return false;
}

namespace {
// The tile's soft grey edge: a gradient pen whose brush picture is worked out pixel by pixel, so it
// is made once for every tile and frame (all tiles have one size) rather than on each draw.
const Gdiplus::Pen& TileEdgePen()
{
    static const Gdiplus::Pen pen = [] {
        Gdiplus::GraphicsPath path;
        path.AddRectangle(Gdiplus::Rect(0, 0, kTileWidth - 1, kTileHeight - 1));
        Gdiplus::PathGradientBrush brush(&path);
        brush.SetCenterColor(Gdiplus::Color(0xFFC0C0C0));
        Gdiplus::Color surround(0x00C0C0C0);
        INT count = 1;
        brush.SetSurroundColors(&surround, &count);
        brush.SetFocusScales(0.99f, 0.99f);
        Gdiplus::Pen made(&brush, 4.0f);
        made.SetLineJoin(Gdiplus::LineJoinMiter);
        made.SetAlignment(Gdiplus::PenAlignmentInset);
        return made;
    }();
    return pen;
}
} // namespace

bool CImplVideoObjBase::DrawFrame(Gdiplus::Graphics& g)
{
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.DrawRectangle(&TileEdgePen(), Gdiplus::Rect(0, 0, kTileWidth - 1, kTileHeight - 1));
    if (m_user) {
        bool blank;
        {
            CriticalSectionLock lock(m_user->m_StateLock);
            const TileStatus st(*m_user);
            blank = st.blocked || st.watch;
        }
        if (blank) {
            const RECT vr = GetVideoRect();
            Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000));
            g.FillRectangle(&black, static_cast<INT>(vr.left), static_cast<INT>(vr.top),
                            static_cast<INT>(vr.right - vr.left - 1), static_cast<INT>(vr.bottom - vr.top - 1));
        }
    }
    if (ComPtr<IButton> menu = QueryRenderInterface<IButton>(FindChild(u"menu").Get())) {
        ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
        if (engine && !engine->IsActive())
            RemoveChild(u"menu");
        else
            menu->Draw(g);
    }
    if (ComPtr<IButton> minimize = QueryRenderInterface<IButton>(FindChild(u"minimize").Get()))
        minimize->Draw(g);
    return true;
}

bool CImplVideoObjBase::DrawStatus(Gdiplus::Graphics& g)
{
    if (!m_user)
        return false;
    CObjPtr<ShRsrc> skinRef = ShRsrc::Instance();
    if (!skinRef)
        return false;
    ShRsrc& skin = *skinRef;
    CVCUser& user = *m_user;
    const RECT vr = GetVideoRect();
    bool result = false;
    // The frame lock is taken on its own, never under the state lock.
    const bool noFrame = !user.HasFrame();
    CriticalSectionLock lock(user.m_StateLock);
    const TileStatus st(user);
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    if (st.blocked || st.watch) {
        DrawQImage(g, PictureImage(user, skin), vr.left + 1, vr.top + 1, vr.right - vr.left - 1, vr.bottom - vr.top - 1);
        if (!st.sharing || st.sharingSuppressed) {
            const ShRsrcImage* bar = VideoObjBaseSkin(skin, kNameBar);
            const SIZE bs = VideoObjBaseSizeOf(bar);
            const LONG sl = vr.left + (vr.right - bs.cx - vr.left) / 2;
            const LONG stp = vr.bottom - bs.cy - 3;
            Gdiplus::Font font(u"Arial", 20.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
            Gdiplus::StringFormat format;
            format.SetAlignment(Gdiplus::StringAlignmentNear);
            format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
            if (!st.leftCall) {
                if ((st.suspended || st.resuming || st.paused) && !st.cameraIcon) {
                    DrawSkin(g, bar, sl, stp, bs.cx, bs.cy);
                    const ShRsrcImage* icon = VideoObjBaseSkin(skin, kCannotView);
                    const SIZE is = VideoObjBaseSizeOf(icon);
                    DrawSkinAt(g, icon, sl + 21, stp + (bs.cy - is.cy) / 2);
                    if (st.paused) {
                        format.SetAlignment(Gdiplus::StringAlignmentCenter);
                        VideoObjBaseDrawText(g, Tr(u"Video paused"), font, VideoObjBaseRectOf(vr.left + 3, vr.bottom - 3 - bs.cy, bs.cx - 3, bs.cy),
                                 format, white);
                    } else {
                        VideoObjBaseDrawText(g, Tr(u"Video cannot\nbe viewed"), font,
                                 VideoObjBaseRectOf(sl + 21 + is.cx + 10, stp + (bs.cy - 42) / 2, bs.cx - 3, 42), format, white);
                    }
                } else if (st.onHold && !st.cameraIcon) {
                    DrawSkin(g, bar, sl, stp, bs.cx, bs.cy);
                    const ShRsrcImage* icon = VideoObjBaseSkin(skin, kVideoObjBaseOnHold);
                    const SIZE is = VideoObjBaseSizeOf(icon);
                    DrawSkinAt(g, icon, sl + 21, stp + (bs.cy - is.cy) / 2);
                    format.SetAlignment(Gdiplus::StringAlignmentCenter);
                    const LONG x = sl + is.cx + 31;
                    VideoObjBaseDrawText(g, Tr(u"On Hold"), font, VideoObjBaseRectOf(x, stp + (bs.cy - is.cy) / 2, bs.cx - 2 * x, 42), format, white);
                } else if (st.watch && (st.watchFlags & 1)) {
                    Gdiplus::Font big(u"Arial", 35.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
                    Gdiplus::StringFormat centred;
                    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
                    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
                    const std::u16string play = Tr(u"Play video");
                    Gdiplus::RectF layout = VideoObjBaseRectOf(sl, vr.top, bs.cx, 60);
                    Gdiplus::RectF measured;
                    g.MeasureString(play.c_str(), static_cast<INT>(play.size()), &big, layout, &centred, &measured);
                    const LONG banner = measured.Height > 44.0f ? 80 : 60;
                    layout.Height = static_cast<float>(banner);
                    Gdiplus::SolidBrush shade(Gdiplus::Color(0xCC000000));
                    g.FillRectangle(&shade, static_cast<INT>(sl), static_cast<INT>(vr.top), static_cast<INT>(bs.cx),
                                    static_cast<INT>(banner));
                    Gdiplus::SolidBrush orange(Gdiplus::Color(0xFFF4911A));
                    VideoObjBaseDrawText(g, play, big, layout, centred, orange);
                }
            } else if (!st.local) {
                DrawSkin(g, bar, sl, stp, bs.cx, bs.cy);
                const ShRsrcImage* icon = VideoObjBaseSkin(skin, kLeftCall);
                const SIZE is = VideoObjBaseSizeOf(icon);
                DrawSkinAt(g, icon, vr.left + 21, vr.bottom - (bs.cy - is.cy) / 2 - is.cy - 3);
                const LONG left = sl + 21 + is.cx + 10;
                VideoObjBaseDrawText(g, Tr(u"left the call"), font, VideoObjBaseRectOf(left, stp + (bs.cy - 20) / 2, bs.cx - left, 20), format, white);
            }
        } else if (!st.leftCall || st.local) {
            DrawSkin(g, VideoObjBaseSkin(skin, kNameBar), vr.left + 3, vr.bottom - 65, 344, 62);
            DrawSkin(g, VideoObjBaseSkin(skin, kScreenIcon), vr.left + 19, vr.bottom - 49, 30, 30);
            Gdiplus::Font bold(u"Arial", 20.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
            Gdiplus::StringFormat centred;
            centred.SetAlignment(Gdiplus::StringAlignmentCenter);
            centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
            VideoObjBaseDrawText(g, Tr(u"Screen sharing"), bold, VideoObjBaseRectOf(vr.left + 3, vr.bottom - 65, 344, 62), centred, white);
        }
        result = true;
    }
    if ((st.cameraOff || noFrame) && !st.blocked && !st.watch) {
        // A camera that is off, or one whose first frame has not come yet, shows no video: the tile
        // shows who is there, the participant's own picture (or the silhouette) under the name, and
        // the camera-off icon when the camera is off.
        DrawQImage(g, PictureImage(user, skin), vr.left + 1, vr.top + 1, vr.right - vr.left - 1, vr.bottom - vr.top - 1);
        result = true;
    }
    if (st.cameraIcon && !st.sharing) {
        DrawSkin(g, VideoObjBaseSkin(skin, kVideoObjBaseCameraOff), vr.left + 2, vr.top + 2, 38, 38);
        result = true;
    }
    if (st.local && st.micIcon) {
        DrawSkin(g, VideoObjBaseSkin(skin, kVideoObjBaseMicOff), vr.right - 40, vr.top + 2, 38, 38);
        result = true;
    }
    if (st.active && (st.quality == 1 || st.quality == 2)) {
        const ShRsrcImage* badge = VideoObjBaseSkin(skin, st.quality == 1 ? kVideoObjBaseBadgeHR : kVideoObjBaseBadgeHD);
        const SIZE s = VideoObjBaseSizeOf(badge);
        DrawSkinAt(g, badge, vr.right - s.cx - 3, vr.bottom - s.cy - 3);
        result = true;
    }
    DrawName(g, user.GetDisplayName());
    return result;
}

void CImplVideoObjBase::DrawName(Gdiplus::Graphics& g, const std::u16string& name)
{
    // Laying the text out as outlines costs far more than the tile's picture, so the outlined name
    // is drawn once into a layer of its own and the layer is drawn over the tile while the name
    // stays the same.
    if (!m_nameLayerMade || name != m_nameLayerText || g.GetPixelOffsetMode() != m_nameLayerOffset) {
        m_nameLayer.reset();
        m_nameLayerMade = true;
        m_nameLayerText = name;
        m_nameLayerOffset = g.GetPixelOffsetMode();
        Gdiplus::FontFamily family(u"Arial");
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
        Gdiplus::GraphicsPath path;
        path.AddString(name.c_str(), static_cast<INT>(name.size()), &family, Gdiplus::FontStyleBold, 20.0f,
                       Gdiplus::RectF(45, 4, 274, 25), &centred);
        Gdiplus::RectF bounds;
        path.GetBounds(&bounds);
        // The outline's pen reaches a pixel beyond the path; one more for smoothing.
        const int left = static_cast<int>(std::floor(bounds.X)) - 2, top = static_cast<int>(std::floor(bounds.Y)) - 2;
        const int width = static_cast<int>(std::ceil(bounds.GetRight())) + 2 - left;
        const int height = static_cast<int>(std::ceil(bounds.GetBottom())) + 2 - top;
        m_nameLayerAt = POINT{left, top};
        if (bounds.Width <= 0 || bounds.Height <= 0)
            return; // nothing to draw for an empty name
        auto layer = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
        layer->Image().fill(Qt::transparent);
        Gdiplus::Graphics lg(layer.get());
        lg.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        lg.SetPixelOffsetMode(m_nameLayerOffset);
        lg.TranslateTransform(static_cast<Gdiplus::REAL>(-left), static_cast<Gdiplus::REAL>(-top));
        Gdiplus::Pen outline(Gdiplus::Color(0xC0000000), 2.0f);
        outline.SetLineJoin(Gdiplus::LineJoinRound);
        lg.DrawPath(&outline, &path);
        Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
        lg.FillPath(&white, &path);
        m_nameLayer = std::move(layer);
    }
    if (m_nameLayer)
        g.DrawImage(m_nameLayer.get(), static_cast<INT>(m_nameLayerAt.x), static_cast<INT>(m_nameLayerAt.y));
}

bool CImplVideoObjBase::DrawStatusGdi(HDC dc)
{
    if (!m_user)
        return false;
    CObjPtr<ShRsrc> skinRef = ShRsrc::Instance();
    if (!skinRef)
        return false;
    ShRsrc& skin = *skinRef;
    CVCUser& user = *m_user;
    const RECT vr = GetVideoRect();
    bool result = false;
    CriticalSectionLock lock(user.m_StateLock);
    const TileStatus st(user);
    CDCEx out(dc);
    GdiTFont font(u"Arial", 20, 1);
    const UINT centred = DT_CENTER | DT_VCENTER;
    const COLORREF white = RGB(255, 255, 255);
    if (st.blocked || st.watch) {
        if (const BitmapCore* picture = PictureCore(user, skin))
            picture->Draw(dc, vr.left + 20, vr.top + 20, vr.right - vr.left - 40, vr.bottom - vr.top - 40);
        const bool normal = !st.sharing || st.sharingSuppressed;
        if (normal && (st.suspended || st.resuming)) {
            DrawSkinGdi(dc, VideoObjBaseSkin(skin, kNameBar), vr.left + 3, vr.bottom - 65, 344, 62);
            DrawSkinGdi(dc, VideoObjBaseSkin(skin, kCannotView), vr.left + 7, vr.bottom - 61, 38, 38);
            out.DrawText(Tr(u"Video cannot\nbe viewed"), font, vr, centred, white);
        } else if (!normal && (!st.leftCall || st.local)) {
            DrawSkinGdi(dc, VideoObjBaseSkin(skin, kNameBar), vr.left + 3, vr.bottom - 65, 344, 62);
            DrawSkinGdi(dc, VideoObjBaseSkin(skin, kScreenIcon), vr.left + 19, vr.bottom - 49, 30, 30);
            out.DrawText(Tr(u"Screen sharing"), font, vr, centred, white);
        }
        result = true;
    }
    const CVCUserStatus& s = user.m_Status;
    if (!st.leftCall && s.CameraOff() != 0 && s.CameraIconSuppressed() == 0 && !st.sharing)
        DrawSkinGdi(dc, VideoObjBaseSkin(skin, kVideoObjBaseCameraOff), vr.left + 2, vr.top + 2, 38, 38);
    if (st.local && !st.leftCall && s.MicrophoneOff() != 0 && s.MicIconSuppressed() == 0)
        DrawSkinGdi(dc, VideoObjBaseSkin(skin, kVideoObjBaseMicOff), vr.right - 40, vr.top + 2, 38, 38);
    if (st.active && (st.quality == 1 || st.quality == 2))
        DrawSkinGdi(dc, VideoObjBaseSkin(skin, st.quality == 1 ? kVideoObjBaseBadgeHR : kVideoObjBaseBadgeHD), vr.right - 74, vr.bottom - 74, 71, 71);
    if (st.leftCall && !st.local) {
        BitmapCore dark;
        dark.Create(8, 8, 24);
        CDCEx(dark.GetDC()).FillSolidRect(RGB(0, 0, 0), RECT{0, 0, 8, 8});
        BLENDFUNCTION blend;
        blend.BlendOp = AC_SRC_OVER;
        blend.SourceConstantAlpha = 80;
        AlphaBlend(dc, vr.left, vr.top, vr.right - vr.left, vr.bottom - vr.top, dark.GetDC(), 0, 0, 8, 8, blend);
        DrawSkinGdi(dc, VideoObjBaseSkin(skin, kNameBar), vr.left + 3, vr.bottom - 65, 344, 62);
        out.DrawText(Tr(u"left the call"), font, vr, centred, white);
        result = true;
    }
    GdiTPen pen(RGB(0, 0, 0), 1);
    out.DrawOutlinedText(user.GetDisplayName(), font, pen, RECT{45, 4, 274, 25});
    return result;
}

bool CImplVideoObjBase::FrameBytesFit(const CVideoFrame& frame)
{
    const int w = frame.m_nWidth, h = frame.m_nHeight;
    const int format = SourceFormat(frame.m_nType);
    if (w <= 0 || h <= 0 || format == CF_NONE || !frame.m_pData)
        return false;
    const size_t size = frame.m_dwSize;
    return size == FrameBytes(format, w, h) ||
           (format == CF_RGB24 && size == static_cast<size_t>(RgbRowBytes(w, 24)) * static_cast<size_t>(h));
}

namespace {

// The covering picture of a whole 32-bit picture, W x H into `out`. False when the picture is not of
// 32-bit pixels; `out` then stays as it was.
bool CoverPicture(const QImage& picture, int rotation, bool mirrored, int W, int H, std::vector<uint8_t>& out)
{
    if (picture.depth() != 32 || picture.isNull())
        return false;
    const RECT crop = CoverCrop(picture.width(), picture.height(), rotation, W, H);
    const int stride = static_cast<int>(picture.bytesPerLine());
    const uint8_t* top = picture.constBits() + static_cast<ptrdiff_t>(crop.top) * stride +
                         static_cast<ptrdiff_t>(crop.left) * 4;
    const bool sideways = rotation == 90 || rotation == 270;
    const int sw = sideways ? H : W;
    const size_t bytes = static_cast<size_t>(W) * static_cast<size_t>(H) * 4;
    out.resize(bytes);
    thread_local std::vector<uint8_t> scaled;
    scaled.resize(bytes);
    return ScaleCover(top, stride, crop.right - crop.left, crop.bottom - crop.top, rotation,
                                         mirrored, W, H, scaled.data(), sw * 4) &&
           TurnCover(scaled.data(), sw * 4, rotation, mirrored, W, H, out.data(), W * 4);
}

} // namespace

void CImplVideoObjBase::DrawCovering(Gdiplus::Graphics& g, Gdiplus::Image* picture, const CVideoFrame& frame, int W,
                                     int H)
{
    if (!picture || frame.m_nWidth <= 0 || frame.m_nHeight <= 0 || W <= 0 || H <= 0)
        return;
    const int rotation = frame.GetRotation();
    const bool mirrored = (frame.m_bFlags & 0x08) != 0;
    const bool sideways = rotation == 90 || rotation == 270;
    g.ResetTransform();
    if (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270) {
        thread_local std::vector<uint8_t> covering;
        if (CoverPicture(picture->Image(), rotation, mirrored, W, H, covering)) {
            Gdiplus::Bitmap cover(W, H, W * 4, PixelFormat32bppRGB, covering.data());
            g.DrawImage(&cover, 0, 0, W, H);
            return;
        }
    }
    const float source = sideways ? float(frame.m_nHeight) / float(frame.m_nWidth)
                                  : float(frame.m_nWidth) / float(frame.m_nHeight);
    const float target = float(W) / float(H);
    const float sx = target > source ? 1.0f : source / target;
    const float sy = target > source ? target / source : 1.0f;
    g.TranslateTransform(-W / 2.0f, -H / 2.0f, Gdiplus::MatrixOrderAppend);
    g.RotateTransform(float(rotation), Gdiplus::MatrixOrderAppend);
    g.ScaleTransform(mirrored ? -sx : sx, sy, Gdiplus::MatrixOrderAppend);
    g.TranslateTransform(W / 2.0f, H / 2.0f, Gdiplus::MatrixOrderAppend);
    // A sideways picture is drawn H wide and W high about the area's centre, so that the turn makes
    // it W x H again.
    if (sideways)
        g.DrawImage(picture, (W - H) / 2, (H - W) / 2, H, W);
    else
        g.DrawImage(picture, 0, 0, W, H);
    g.ResetTransform();
}

CObjPtr<CVideoFrame> CImplVideoObjBase::RgbVideoFrame()
{
    if (!m_user)
        return nullptr;
    CObjPtr<CVideoFrame> frame = m_user->GetVideoFrame();
    if (frame && frame->m_nType != enVC_RGB24 && frame->m_nType != enVC_RGB32) {
        CObjPtr<CVideoFrame> copy(new CVideoFrame);
        copy->m_dwSize = 0;
        if (frame->m_pData && frame->m_dwSize)
            copy->Append(frame->m_pData, frame->m_dwSize);
        copy->m_nType = frame->m_nType;
        copy->m_nWidth = frame->m_nWidth;
        copy->m_nHeight = frame->m_nHeight;
        copy->m_bFlags = frame->m_bFlags;
        ConvertFrameToRgb24(copy.Get());
        frame = copy;
    }
    return frame;
}

void CImplVideoObjBase::UpdateVideoSurface(IDevice* device, std::shared_ptr<IDDevice::Surface>& surface)
{
    if (!device || !m_user)
        return;
    CObjPtr<CVideoFrame> frame = RgbVideoFrame();
    ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
    if (!dd)
        return;
    if (!surface)
        surface = std::make_shared<IDDevice::Surface>();
    dd->UpdateVideoSurface(m_user.Get(), frame, *surface);
}

void CImplVideoObjBase::ConvertFrameToRgb24(CVideoFrame* frame)
{
    if (!frame)
        return;
    CObjPtr<CVideoFrame> keep(frame);
    const int w = frame->m_nWidth, h = frame->m_nHeight;
    const int format = SourceFormat(frame->m_nType);
    if (format == CF_RGB24)
        return; // already the form the tiles draw
    BITMAPINFOHEADER in;
    if (w <= 0 || h <= 0 || !FrameHeader(format, w, h, in) || !frame->m_pData ||
        frame->m_dwSize != FrameBytes(format, w, h))
        return;
    if (w > INT16_MAX || h > INT16_MAX)
        return; // beyond the converter's picture coordinates
    if (w != m_targetWidth || h != m_targetHeight) {
        // Rows of 24-bit RGB are padded to four bytes, as the converter writes them.
        m_target.assign(static_cast<size_t>(RgbRowBytes(w, 24)) * static_cast<size_t>(h), 0);
        m_targetWidth = w;
        m_targetHeight = h;
        ++m_targetInits;
    }
    const BITMAPINFOHEADER out = MakeVideoHeader(BI_RGB, w, h, 24);
    const CropRect whole{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
    if (!ConvertPicture(in, frame->m_pData, frame->m_dwSize, whole, out, m_target.data()))
        return;
    const BYTE flags = frame->m_bFlags;
    frame->m_dwSize = 0;
    frame->Append(m_target.data(), static_cast<DWORD>(m_target.size()));
    frame->m_nType = enVC_RGB24;
    frame->m_bFlags |= flags;
}

} // namespace RenderEngine
