// The call window's message map, the messages of its lifecycle and the host through which the render
// windows reach it.
#include "vcalldlg/VCallDlg.h"

#include "devices/MediaDeviceMgr.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "vcall/CallHosts.h"
#include "vcall/DeviceMgr.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/YoutubeThumbnails.h"

namespace {
constexpr UINT kMessagesWinIniChange = 0x001A;
constexpr UINT_PTR kMessagesTimerWinIni = 12;

void PostToToolbar(VelmoUI::ControllerNormal* toolbar)
{
    if (toolbar && toolbar->GetHwnd())
        ::PostMessageW(toolbar->GetHwnd(), WM_CALLUI_CLOSE_POPUPS, 0, 0);
}
} // namespace

BEGIN_MESSAGE_MAP(CVCallDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CVCallDlg::OnCreateMsg)
ON_MESSAGE(WM_SIZE, &CVCallDlg::OnSizeMsg)
ON_MESSAGE(WM_GETMINMAXINFO, &CVCallDlg::OnGetMinMaxInfo)
ON_MESSAGE(WM_MOVE, &CVCallDlg::OnMoveMsg)
ON_MESSAGE(WM_SHOWWINDOW, &CVCallDlg::OnShowWindowMsg)
ON_MESSAGE(WM_NCACTIVATE, &CVCallDlg::OnNcActivateMsg)
ON_MESSAGE(WM_KEYDOWN, &CVCallDlg::OnKeyDownMsg)
ON_MESSAGE(kMessagesWinIniChange, &CVCallDlg::OnWinIniChange)
ON_MESSAGE(WM_CLOSE, &CVCallDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CVCallDlg::OnDestroyMsg)
ON_MESSAGE(WM_TIMER, &CVCallDlg::OnTimerMsg)
ON_MESSAGE(WM_CALLUI_ITEM_EVENT, &CVCallDlg::OnItemEvent)
ON_MESSAGE(WM_RENDER_USERCHANGED, &CVCallDlg::OnRenderUserChanged)
ON_MESSAGE(WM_VC_CANCEL_CALL_TO, &CVCallDlg::OnCancelCallTo)
ON_MESSAGE(WM_VC_ADDCONTACTS_CLOSED, &CVCallDlg::OnAddContactsClosed)
ON_MESSAGE(WM_VC_MODERATOR_CLOSED, &CVCallDlg::OnModeratorClosed)
ON_MESSAGE(WM_VC_PLAYER_COMMAND_TEXT, &CVCallDlg::OnPlayerCommandText)
ON_MESSAGE(WM_VC_SUPPRESS_DIALER, &CVCallDlg::OnSuppressDialer)
ON_MESSAGE(WM_CALLUI_CAMERA_SETTINGS, &CVCallDlg::OnCameraSettings)
ON_MESSAGE(WM_CALLUI_MIC_AUTO_ADJUST, &CVCallDlg::OnMicAutoAdjust)
ON_MESSAGE(WM_AUDIO_DEVICES_CHANGED, &CVCallDlg::OnAudioDevicesChanged)
ON_MESSAGE(WM_CALLUI_WATCH_TOGETHER, &CVCallDlg::OnWatchTogether)
ON_MESSAGE(WM_CALLUI_PLAYER_TEXT, &CVCallDlg::OnPlayerText)
ON_MESSAGE(WM_WT_UNMUTE, &CVCallDlg::OnUnmute)
ON_MESSAGE(WM_WT_CLOSE, &CVCallDlg::OnWatchTogetherClose)
ON_MESSAGE(WM_VC_END_VIDEO_AD, &CVCallDlg::OnEndVideoAdMsg)
ON_MESSAGE(WM_CALLUI_PUSH_TO_TALK, &CVCallDlg::OnPushToTalk)
ON_MESSAGE(WM_VC_AD_NONE, &CVCallDlg::OnAdNone)
ON_MESSAGE(WM_VC_PHONES_PANEL_CHANGED, &CVCallDlg::OnPhonesPanelChanged)
ON_MESSAGE(WM_VC_CALL_EVENT, &CVCallDlg::OnCallEventDeferred)
ON_MESSAGE(WM_VCMENU, &CVCallDlg::OnVcMenu)
ON_MESSAGE(WM_VC_ADDUSERS, &CVCallDlg::OnAddUsers)
ON_MESSAGE(WM_VC_DROPUSERS, &CVCallDlg::OnDropUsers)
ON_MESSAGE(WM_CALLUI_RIBBON_ITEM, &CVCallDlg::OnRibbonItem)
ON_MESSAGE(WM_CALLUI_RIBBON_BUTTON, &CVCallDlg::OnRibbonButton)
ON_MESSAGE(WM_VC_SHARING_START, &CVCallDlg::OnSharingStart)
ON_MESSAGE(WM_VC_SHARING_STOP, &CVCallDlg::OnSharingStop)
ON_MESSAGE(WM_VC_LAYOUT_DIALER, &CVCallDlg::OnLayoutDialerMsg)
ON_MESSAGE(RenderEngine::WM_RENDER_LINK_CLICKED, &CVCallDlg::OnRenderOpenUrl)
ON_MESSAGE(WM_VC_END_OF_CALL, &CVCallDlg::OnEndOfCall)
ON_MESSAGE(WM_CALLUI_END_CALL, &CVCallDlg::OnEndOfCall)
ON_MESSAGE(WM_RENDER_FINISHED, &CVCallDlg::OnRenderFinished)
ON_MESSAGE(WM_VC_PLAYER_IGNORED, &CVCallDlg::OnIgnored)
ON_MESSAGE(WM_VC_RENDER_IGNORED, &CVCallDlg::OnIgnored)
ON_MESSAGE(WM_VC_VIDEO_CHOSEN, &CVCallDlg::OnVideoChosen)
ON_MESSAGE(WM_WT_THUMBNAIL, &CVCallDlg::OnPlayerPicture)
ON_MESSAGE(RenderEngine::WM_RENDER_WATCH_MINIMIZED, &CVCallDlg::OnRenderWatchTile)
ON_MESSAGE(WM_VC_MAXIMIZE_FOR_PLAYER, &CVCallDlg::OnMaximizeForPlayer)
ON_MESSAGE(WM_VC_ROOM_JOIN_REQUEST, &CVCallDlg::OnRoomJoinRequest)
ON_MESSAGE(WM_VC_CONNECTION_QUIET, &CVCallDlg::OnConnectionQuiet)
ON_MESSAGE(WM_VC_START_PENDING_CALL, &CVCallDlg::OnStartPendingCall)
ON_MESSAGE(WM_VC_PREROLL_DONE, &CVCallDlg::OnPreRollDone)
ON_MESSAGE(WM_VC_PREROLL_PAUSE, &CVCallDlg::OnPreRollPause)
ON_MESSAGE(WM_VC_SIDECAR_CLOSE, &CVCallDlg::OnSideCarClose)
ON_MESSAGE(WM_BROWSER_PAGE_LOADED, &CVCallDlg::OnPageLoaded)
ON_MESSAGE(WM_BROWSER_NAVIGATE_ERROR, &CVCallDlg::OnPageError)
ON_MESSAGE(WM_AD_STARTED, &CVCallDlg::OnSponsorUpdate)
END_MESSAGE_MAP()

LRESULT CVCallDlg::OnMoveMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CVelmoBaseDlg::OnMove(wParam, lParam);
    PostToToolbar(m_pToolbar.get());
    if (m_pRibbon)
        m_pRibbon->CloseMenu();
    return result;
}

LRESULT CVCallDlg::OnShowWindowMsg(WPARAM show, LPARAM lParam)
{
    const LRESULT result = CVelmoBaseDlg::OnShowWindow(show, lParam);
    if (!show)
        PostToToolbar(m_pToolbar.get());
    return result;
}

LRESULT CVCallDlg::OnNcActivateMsg(WPARAM active, LPARAM lParam)
{
    if (!active) {
        if (m_pRibbon && !m_pRibbon->HitTest(POINT{-1, -1}))
            m_pRibbon->CloseMenu();
        PostToToolbar(m_pToolbar.get());
    }
    CVelmoBaseDlg::OnNcActivate(active, lParam);
    return TRUE;
}

LRESULT CVCallDlg::OnKeyDownMsg(WPARAM key, LPARAM lParam)
{
    if (IsMaximized())
        showNormal();
    return CVelmoBaseDlg::OnKeyDown(key, lParam);
}

LRESULT CVCallDlg::OnWinIniChange(WPARAM, LPARAM)
{
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        if (mgr->GetCallUsersCount(false) > 0 && m_pDialer && m_pDialer->IsWindow())
            SetTimer(kMessagesTimerWinIni, 2000);
    return 0;
}

LRESULT CVCallDlg::OnRenderUserChanged(WPARAM, LPARAM)
{
    // The view changed: the player goes over the watch-together tile where it is now.
    if (m_pWatchMgr->IsFeatureAvailable() && m_pPlayer) {
        PlacePlayer(m_pFullScreenWnd != nullptr);
        m_pWatchMgr->MovePushToTalk();
    }
    return 0;
}

LRESULT CVCallDlg::OnCancelCallTo(WPARAM kind, LPARAM)
{
    // The id text travels as the message's owned payload.
    const std::shared_ptr<std::u16string> id = CallUiText();
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr || !id || (kind != 1 && kind != 10))
        return 0;
    mgr->CancelCall(*id, kind == 10, 0);
    return 0;
}

LRESULT CVCallDlg::OnAddContactsClosed(WPARAM, LPARAM)
{
    m_pAddContactsDlg = nullptr;
    return 0;
}

LRESULT CVCallDlg::OnModeratorClosed(WPARAM, LPARAM)
{
    m_pModeratorDlg = nullptr;
    return 0;
}

LRESULT CVCallDlg::OnPlayerCommandText(WPARAM, LPARAM)
{
    if (const std::shared_ptr<std::u16string> text = CallUiText())
        m_pWatchMgr->ShowFacebookPost(true, *text);
    return 0;
}

LRESULT CVCallDlg::OnSuppressDialer(WPARAM, LPARAM)
{
    m_bDialerSuppressed = 1;
    m_pWatchMgr->MovePushToTalk();
    return 0;
}

LRESULT CVCallDlg::OnCameraSettings(WPARAM, LPARAM)
{
    if (!g_pMediaDeviceMgr)
        return 0;
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    CVideoDeviceInfo camera;
    if (g_pMediaDeviceMgr->FindVideoDevice(video.Camera, camera) || g_pMediaDeviceMgr->GetFirstVideoDevice(camera))
        g_pMediaDeviceMgr->ShowVideoDeviceProperties(camera.strDevicePath, GetSafeHwnd());
    return 0;
}

LRESULT CVCallDlg::OnMicAutoAdjust(WPARAM, LPARAM)
{
    if (!m_pDeviceMgr)
        return 0;
    if (std::shared_ptr<IAVDevice> mic = m_pDeviceMgr->GetDevice(u"MIC")) {
        mic->ToggleAutoConfig();
        m_pDeviceMgr->NotifyMicAutoConfig(mic->GetAutoConfig());
    }
    return 0;
}

LRESULT CVCallDlg::OnAudioDevicesChanged(WPARAM, LPARAM)
{
    if (m_pDeviceMgr)
        if (std::shared_ptr<IAVDevice> mic = m_pDeviceMgr->GetDevice(u"MIC"))
            mic->SetAutoConfig(mic->GetAutoConfig());
    return 0;
}

LRESULT CVCallDlg::OnWatchTogether(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 1 && m_pWatchMgr->IsFeatureAvailable())
        CreatePlayer();
    m_pWatchMgr->SetSearchWndShown(wParam == 1);
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->PostToMainDlg(WM_WATCH_TOGETHER_PANEL_USED, wParam, lParam))
        return -1;
    return 0;
}

LRESULT CVCallDlg::OnPlayerText(WPARAM, LPARAM)
{
    // The text is the player's; without the player it is dropped with the message.
    const std::shared_ptr<std::u16string> text = CallUiText();
    if (text && m_pPlayer && !m_pPlayer->IsDestroyed())
        win::PostMessagePayload(m_pPlayer->GetSafeHwnd(), WM_CALLUI_PLAYER_TEXT, 0, text);
    return 0;
}

LRESULT CVCallDlg::OnUnmute(WPARAM, LPARAM)
{
    if (m_pDeviceMgr)
        if (std::shared_ptr<IAVDevice> speaker = m_pDeviceMgr->GetDevice(u"SPK"))
            speaker->TurnOn();
    return 0;
}

// The player's page closed watch together: the tile leaves the view and stays out of it.
LRESULT CVCallDlg::OnWatchTogetherClose(WPARAM, LPARAM)
{
    m_bWatchTogetherClosed = 1;
    RemovePlayerTile();
    return 0;
}


