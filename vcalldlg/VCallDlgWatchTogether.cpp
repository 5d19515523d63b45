// The call window's watch-together glue: the tile "watchtogether" that the window adds to the render
// engine like a remote participant, the player placed over that tile, the video the picker chose, the
// tile's picture (the player's thumbnail or the default picture), and what call control asks of the
// player (mute, the microphone while a video is shared).
#include "vcalldlg/VCallDlg.h"

#include "guidlgs/EventBrowser.h"
#include "guidlgs/InCallWindows.h"
#include "model/GlobalParams.h"
#include "platform/threads/MsgQueue.h"
#include "render/VCRenderIfaces.h"
#include "runtime/Log.h"
#include "vcall/CallHosts.h"
#include "vcall/VCUser.h"
#include "vcall/VCUserBitmap.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/AdvertisementDlg.h"
#include "vcalldlg/YoutubeDlg.h"

#include <QGuiApplication>
#include <QScreen>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

using RenderEngine::IRenderObj;
using RenderEngine::IVCRenderObj;
using RenderEngine::IVCRenEng;

namespace {

constexpr char16_t kTileName[] = u"watchtogether";
// The full-screen player keeps this far from the monitor's right edge, and is raised this much while
// the movie page shows (its own controls lie below).
constexpr LONG kFullScreenRightGap = 136;
constexpr LONG kFullScreenRaise = 74;

ComPtr<IVCRenEng> EngineOf(RenderEngine::IRenderMgr* render, HWND window)
{
    if (!render || !window)
        return {};
    return RenderEngine::QueryRenderInterface<IVCRenEng>(render->GetRender(window).Get());
}

// The watch-together tile of the engine: in its video group, or minimized in its phone group.
ComPtr<IVCRenderObj> FindWatchTile(IVCRenEng* engine)
{
    if (!engine)
        return {};
    CriticalSectionLock lock(*engine->GetLock());
    for (IVCRenEng::IUsersGroup* group : {engine->GetVideoGroup(), engine->GetPhoneGroup()})
        if (group)
            if (ComPtr<IRenderObj> tile = group->FindChild(kTileName))
                return RenderEngine::QueryRenderInterface<IVCRenderObj>(tile.Get());
    return {};
}

// The picture the tile shows when the player gives none.
std::unique_ptr<IVCUserPicture> DefaultTilePicture()
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    const ShRsrcImage* picture = skin ? skin->GetDefaultUserPicture() : nullptr;
    if (!picture || picture->GetCore().IsEmpty())
        return nullptr;
    return std::make_unique<CVCUserBitmap>(picture->GetCore());
}

} // namespace

CObjPtr<CVCUser> CVCallDlg::TileUser() const
{
    const ComPtr<IVCRenderObj> tile = FindWatchTile(EngineOf(m_pRenderMgr.Get(), GetRenderTarget()).Get());
    return tile ? tile->GetUser() : CObjPtr<CVCUser>();
}

bool CVCallDlg::IsParticipantViewActive() const
{
    const HWND target = GetRenderTarget();
    return m_pRenderMgr && target && m_pRenderMgr->GetRender(target);
}

bool CVCallDlg::HasPlayerTile() const
{
    return FindWatchTile(EngineOf(m_pRenderMgr.Get(), GetRenderTarget()).Get()) != nullptr;
}

bool CVCallDlg::IsPlayerTileShown() const
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CVCUser> own = mgr ? mgr->GetSelfUser() : CObjPtr<CVCUser>();
    return own && (own->m_Status.WatchFlags() & 1) != 0 && HasPlayerTile();
}

void CVCallDlg::ShowPlayerTile(bool forced)
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!m_bPlayerTileShown) {
        if (!params || !params->m_WatchTogether.m_bEnabled)
            return;
        if (!forced && params->m_nWatchShowCounter > params->m_nWatchCount)
            return;
    }
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CVCUser> sharer = mgr ? mgr->GetDesktopSharingUser() : CObjPtr<CVCUser>();
    // While another participant's desktop is shown, the tile waits; the view is told to look again.
    const bool desktopShown = sharer && sharer->m_Status.SharingFlags() == 1;
    ReacquireRenderService();
    // A tile asked for and not drawn yet counts as there: the engine adds it on its own thread.
    bool add = false;
    if (!desktopShown && !m_bPlayerTileShown && mgr) {
        // The engine is let go before the view changes: the render thread must hold its last reference.
        const ComPtr<IVCRenEng> engine = EngineOf(m_pRenderMgr.Get(), GetRenderTarget());
        add = engine && engine->GetVideoGroup() && !FindWatchTile(engine.Get());
    }
    if (add) {
        if (m_nViewMode == 1) {
            m_b3DLeftForPlayer = 1;
            SetView3D(false);
        }
        if (m_pRibbon)
            m_pRibbon->SetItemEnabled(VelmoUI::kRibbonView, u"3D", false);
        if (const CObjPtr<CVCUser> tile = mgr->GetWatchTogetherUser()) {
            CYouTubeDlg* player = GetPlayer();
            const std::shared_ptr<BitmapCore> thumbnail = player ? player->GetLastThumbnail() : nullptr;
            if (thumbnail && !player->GetMovieId().empty()) {
                win::PostMessagePayload(GetSafeHwnd(), WM_WT_THUMBNAIL, reinterpret_cast<WPARAM>(thumbnail.get()),
                                        thumbnail);
            } else {
                {
                    CriticalSectionLock lock(tile->m_StateLock);
                    tile->m_Text2.clear();
                }
                tile->ReloadPicture(DefaultTilePicture());
            }
            mgr->UpdateUserState(tile.Get(), true);
            if (m_pRenderMgr)
                m_pRenderMgr->ClientUp(tile.Get());
            m_bPlayerTileShown = 1;
            LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::ShowPlayerTile() - the watch-together tile is added");
        }
    }
    PostMessage(WM_RENDER_USERCHANGED, 0, 0);
}

void CVCallDlg::RemovePlayerTile()
{
    const CObjPtr<CVCUser> user = TileUser();
    if (!user)
        return;
    if (m_pRenderMgr)
        m_pRenderMgr->ClientDown(static_cast<int32_t>(user->GetRemoteId()));
    m_bPlayerTileShown = 0;
    ResetPlayerTilePicture();
    if (CYouTubeDlg* player = GetPlayer()) {
        player->ResetToStartPage(TRUE);
        player->hide();
    }
    if (m_pRibbon)
        m_pRibbon->SetItemEnabled(VelmoUI::kRibbonView, u"3D", true);
}

// The tile and a desktop share never show together (a share keeps the tile out of the view).
void CVCallDlg::CloseWatchTogetherView() { RemovePlayerTile(); }

void CVCallDlg::ResetPlayerTilePicture()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CVCUser> tile = mgr ? mgr->GetWatchTogetherUser() : CObjPtr<CVCUser>();
    if (!tile)
        return;
    tile->ReloadPicture(DefaultTilePicture());
    mgr->UpdateUserState(tile.Get(), true);
}

LRESULT CVCallDlg::OnPlayerPicture(WPARAM wParam, LPARAM)
{
    const std::shared_ptr<BitmapCore> picture = win::CurrentPayloadAs<BitmapCore>();
    if (!picture || reinterpret_cast<WPARAM>(picture.get()) != wParam || picture->IsEmpty())
        return 0;
    const CObjPtr<CVCUser> user = TileUser();
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!user || !mgr)
        return 0;
    // The render thread reads the picture: it changes under the participant's own lock.
    user->ReloadPicture(std::make_unique<CVCUserBitmap>(*picture));
    mgr->UpdateUserState(user.Get(), true);
    return 0;
}

LRESULT CVCallDlg::OnVideoChosen(WPARAM, LPARAM)
{
    // The record is the message's payload: it goes with the message whatever happens here.
    const std::shared_ptr<CWatchTogetherVideo> video = win::CurrentPayloadAs<CWatchTogetherVideo>();
    CYouTubeDlg* player = GetPlayer();
    if (!video || !player)
        return 0;
    player->NavigateToMovie(video->movieId, video->movieUrl, video->movieName, video->openGraph, TRUE, TRUE, -1.0);
    if (m_pWatchMgr)
        m_pWatchMgr->ShowFacebookPost(false, u"");
    if (!player->isVisible())
        ShowPlayerTile(true);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (m_bRoomCall && mgr && m_pWatchMgr && mgr->GetConnectedRegularCount() == 0 && mgr->GetPhoneUsersCount() == 0)
        m_pWatchMgr->ShowAloneMsg();
    return 0;
}

void CVCallDlg::PlacePlayer(bool fullScreen)
{
    CYouTubeDlg* player = GetPlayer();
    if (!player)
        return;
    if (fullScreen) {
        if (!m_pFullScreenWnd || m_pFullScreenWnd->IsDestroyed())
            return;
        const ComPtr<IVCRenderObj> tile =
            FindWatchTile(EngineOf(m_pRenderMgr.Get(), m_pFullScreenWnd->GetSafeHwnd()).Get());
        if (const RenderEngine::ObjPlacement* placement = tile ? tile->GetPlacement() : nullptr) {
            RECT r = placement->Bounds();
            const POINT topLeft = m_pFullScreenWnd->ClientToScreen(POINT{r.left, r.top});
            const POINT bottomRight = m_pFullScreenWnd->ClientToScreen(POINT{r.right, r.bottom});
            r = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
            QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                const QRect work = screen->availableGeometry();
                const LONG monitorRight = work.x() + work.width();
                if (monitorRight - r.right < kFullScreenRightGap)
                    r.right = monitorRight - kFullScreenRightGap;
            }
            if (player->IsMoviePage())
                r.bottom -= kFullScreenRaise;
            // The player is the full-screen window's child there.
            QWidget* parent = player->parentWidget();
            const QPoint local = parent ? parent->mapFromGlobal(QPoint(r.left, r.top)) : QPoint(r.left, r.top);
            player->setGeometry(local.x(), local.y(), std::max<LONG>(r.right - r.left, 0),
                                std::max<LONG>(r.bottom - r.top, 0));
            if (!m_bPlayerMaximizeSent && m_pRenderMgr) {
                m_bPlayerMaximizeSent = 1;
                m_pRenderMgr->Zoom(tile->GetUser().Get());
            }
            m_bPlayerSizeRefused = 0;
            if (tile->IsVisible())
                player->show();
            else
                player->hide();
        }
        // Sent again, the manager's state reaches the full-screen window's push-to-talk strip, which
        // had no engine to show itself over when it was made.
        if (m_pWatchMgr)
            m_pWatchMgr->SetActive(m_pWatchMgr->IsActive());
        player->SetMaximized(false);
        return;
    }
    if (m_pFullScreenWnd && !m_pFullScreenWnd->IsDestroyed()) {
        player->SetMaximized(true);
        return;
    }
    // The tile's rectangle and visibility are read, and the engine let go, before anything can run a
    // nested loop (the question below): the render thread must hold the engine's last reference.
    RECT r{};
    bool found = false, tileVisible = false;
    {
        const ComPtr<IVCRenderObj> tile = FindWatchTile(EngineOf(m_pRenderMgr.Get(), GetRenderTarget()).Get());
        if (const RenderEngine::ObjPlacement* placement = tile ? tile->GetPlacement() : nullptr) {
            found = true;
            r = placement->Bounds();
            tileVisible = tile->IsVisible();
        }
    }
    if (!found) {
        player->hide();
        player->SetMaximized(true);
        return;
    }
    // Over the tile, in the call window's coordinates (the tile's are the render window's).
    const QPoint origin = m_RenderWnd.geometry().topLeft();
    player->setGeometry(origin.x() + r.left, origin.y() + r.top, std::max<LONG>(r.right - r.left, 0),
                        std::max<LONG>(r.bottom - r.top, 0));
    if (!IsSideBarOpen() && tileVisible && r.right - r.left < kPlayerMinTileWidth) {
        player->hide();
        if (!m_bPlayerSizeAsked && !m_bPlayerSizeRefused) {
            // Without the notice nobody was asked, and nothing counts as refused.
            const auto& makers = incall::GetInCallWindowMakers();
            if (makers.runSharingNotice) {
                int answer = 0;
                m_bPlayerSizeAsked = 1;
                ModalScope modal(*this);
                try {
                    // The notice in its resize form: whether to enlarge the call window.
                    answer = makers.runSharingNotice(this, false, false, true);
                } catch (...) {
                    answer = 0;
                }
                m_bPlayerSizeAsked = 0;
                if (answer == 1)
                    PostMessage(WM_VC_MAXIMIZE_FOR_PLAYER, 0, 0);
                else
                    m_bPlayerSizeRefused = 1;
            }
        }
    } else {
        player->show();
        m_bPlayerSizeRefused = 0;
    }
    player->SetMaximized(true);
}

LRESULT CVCallDlg::OnRenderWatchTile(WPARAM, LPARAM)
{
    if (m_pWatchMgr && m_pWatchMgr->IsFeatureAvailable())
        if (CYouTubeDlg* player = GetPlayer())
            player->hide();
    return 0;
}

LRESULT CVCallDlg::OnMaximizeForPlayer(WPARAM, LPARAM)
{
    showMaximized();
    return 0;
}

bool CVCallDlg::AreAllTilesNarrow() const
{
    const ComPtr<IVCRenEng> engine = EngineOf(m_pRenderMgr.Get(), GetRenderTarget());
    IVCRenEng::IUsersGroup* group = engine ? engine->GetVideoGroup() : nullptr;
    if (!group)
        return true;
    CriticalSectionLock lock(*engine->GetLock());
    for (int i = 0, n = group->GetChildCount(); i < n; ++i) {
        const ComPtr<IRenderObj> tile = group->GetChild(i);
        const RenderEngine::ObjPlacement* placement = tile ? tile->GetPlacement() : nullptr;
        if (placement && placement->Bounds().right - placement->Bounds().left >= kPlayerMinTileWidth)
            return false;
    }
    return true;
}

void CVCallDlg::RelaySpeakersMuted(bool muted)
{
    if (CYouTubeDlg* player = GetPlayer())
        player->SetMute(muted);
    if (auto* ad = dynamic_cast<CAdvertisementDlg*>(m_pAdvertisementDlg); ad && !ad->IsDestroyed())
        ad->SetMuted(muted);
}

bool CVCallDlg::MayMicBeOpenDuringWatch() const
{
    if (!m_pWatchMgr)
        return false;
    const int kind = m_pWatchMgr->GetMessageKind();
    return kind == 0 || kind == 2 || m_pWatchMgr->IsPushToTalkLocked();
}
