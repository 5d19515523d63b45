// The call window's side of the watch-together player: the player made when watch together is first
// shown and destroyed with the window, and what call control and the player's page hand over between
// them (participants' commands and status requests, the tile's zoom and minimize).
#include "vcalldlg/VCallDlg.h"

#include "runtime/Log.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcalldlg/YoutubeDlg.h"

#define VCAL_SITE(level) LOG_SITE("vcal", level)

CYouTubeDlg* CVCallDlg::GetPlayer() const
{
    auto* player = dynamic_cast<CYouTubeDlg*>(m_pPlayer);
    return player && !player->IsDestroyed() ? player : nullptr;
}

bool CVCallDlg::CreatePlayer()
{
    if (GetPlayer())
        return true;
    if (IsDestroyed() || m_bClosing)
        return false;
    // The call window owns the player; its teardown destroys and deletes it (DestroyPlayer).
    auto player = std::make_unique<CYouTubeDlg>();
    if (!player->Create(this, kPlayerWndId)) {
        LogWrite(VCAL_SITE(LOG_ERROR), u"CVCallDlg::CreatePlayer() - the player window could not be made");
        return false;
    }
    m_pPlayer = player.release();
    return true;
}

void CVCallDlg::DestroyPlayer()
{
    win::ui::Window* player = m_pPlayer;
    m_pPlayer = nullptr;
    if (!player)
        return;
    if (!player->IsDestroyed())
        player->DestroyWindow();
    delete player;
}

void CVCallDlg::RelayWatchTogetherCommand(const std::u16string& command, CVCUser* from)
{
    const CObjPtr<CVCUser> sender(from);
    if (CYouTubeDlg* player = GetPlayer())
        player->OnRemoteCommand(command, sender.Get());
    if (m_pWatchMgr)
        m_pWatchMgr->ShowFacebookPost(false, u"");
}

void CVCallDlg::RelayWatchTogetherStatusRequest(CVCUser* from)
{
    CYouTubeDlg* player = GetPlayer();
    if (!player || !from)
        return;
    player->m_nStatusTarget = from->GetRemoteId();
    player->RequestStatus();
}

void CVCallDlg::ZoomPlayerTile()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (m_pFullScreenWnd || !mgr || !m_pRenderMgr)
        return;
    if (CObjPtr<CVCUser> tile = mgr->GetWatchTogetherUser())
        m_pRenderMgr->SetFullScreenMode(m_RenderWnd.GetSafeHwnd(), tile.Get(), true, true, false);
}

void CVCallDlg::MinimizePlayerTile()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr || !m_pRenderMgr)
        return;
    if (CObjPtr<CVCUser> tile = mgr->GetWatchTogetherUser())
        m_pRenderMgr->Minimize(tile.Get());
}
