// The call window following the call: the observer events of call control, the media device manager
// and the watch-together manager, the ribbon and toolbar states of the signed-in user's own record,
// the full-screen switch and call control's commands.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"

#include "avsctrl/MediaMgrEvents.h"
#include "devices/DSDevice.h"
#include "devices/MediaDeviceMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "vcall/AlertsMgr.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/DeviceMgr.h"
#include "vcall/JoinKinds.h"
#include "vcall/RecordingMgr.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcalldlg/YoutubeDlg.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerFullScreen.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/PushToTalk.h"
#include "vcall/ui/Ribbon.h"
#include "render/VCRenEng.h"
#include "render/VCRenderIfaces.h"

#include <algorithm>

#include <QGuiApplication>
#include <QWindow>
#include <cstring>
#include <QScreen>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

constexpr DWORD kEventsStatRelayed = 9, kStatCallAccepted = 5, kStatFullScreen = 180, kStatDesktopView = 179;
constexpr UINT_PTR kTimerCpuProbe = 10, kTimerFirstAd = 18;
constexpr int kBannerNext = 62, kBannerDefault = 3;

// The reference a posted call-window message owns.
using RecordPayload = CObjPtr<CAObject>;

std::vector<CObjPtr<CVCUser>> ActiveOf(CVideoCallMgr* mgr)
{
    std::vector<CObjPtr<CVCUser>> out;
    if (!mgr)
        return out;
    const CObjPtr<CVCUsers> active = mgr->GetActiveParticipants();
    for (size_t i = 0; i < active->GetCount(); ++i)
        out.push_back(active->GetAt(i));
    return out;
}

// The record is the signed-in user's own: the same user by id (0 equal texts, 1 the same user with at
// most one resource); -1 is another user.
bool IsOwnRecord(const CVCUser& user)
{
    const CObjPtr<CGUIUser> self = GetSignedInUser();
    return self && IsSameUserId(user.GetId(), self->GetFullJid()) >= 0;
}

template <class T>
T* As(CEvtBase& event)
{
    return dynamic_cast<T*>(&event);
}

} // namespace

// ---- Dispatch --------------------------------------------------------------------------------------

void CVCallDlg::OnNotify(CEvtBase* event)
{
    if (!event)
        return;
    const WORD type = event->GetType();
    try {
        DispatchEvent(*event);
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_ERROR), u"VCDLG: Unexpected error on event %d", static_cast<int>(type));
    }
    // The base releases the event's reference.
    CObserver::OnNotify(event);
}

void CVCallDlg::DispatchEvent(CEvtBase& event)
{
    namespace wt = EvtId::VelmoUI;
    switch (event.GetType()) {
    case EvtId::CEvt_CLIENT_UP:
        if (auto* e = As<CEvt_CLIENT_UP>(event))
            OnClientUp(*e);
        break;
    case EvtId::CEvt_CLIENT_DOWN:
        if (auto* e = As<CEvt_CLIENT_DOWN>(event))
            OnClientDown(*e);
        break;
    case EvtId::CEvt_CLIENT_STATUS:
        if (auto* e = As<CEvt_CLIENT_STATUS>(event))
            OnClientStatus(e->m_pUser.Get());
        break;
    case EvtId::CEvt_CALL_ACCEPTED:
        if (auto* e = As<CEvt_CALL_ACCEPTED>(event))
            OnCallAccepted(*e);
        break;
    case EvtId::CEvt_CLIENT_VOLUME:
        if (auto* e = As<CEvt_CLIENT_VOLUME>(event); e && m_pDeviceMgr)
            if (auto* info = dynamic_cast<CAudioInfoEvent*>(e->m_pInfo.Get()))
                m_pDeviceMgr->OnAudioInfo(info);
        break;
    case EvtId::CEvt_VIEWRENDER_MODE_CHANGED: OnViewRenderModeChanged(event); break;
    case EvtId::CEvt_SHARING_MODE_CHANGED:
        if (auto* e = As<CEvt_SHARING_MODE_CHANGED>(event))
            OnSharingModeChanged(*e);
        break;
    case EvtId::CEvt_RENDER_CHANGED:
        if (auto* e = As<CEvt_RENDER_CHANGED>(event))
            OnRenderChanged(*e);
        break;
    case EvtId::CEvt_WATCH_TOGETHER_NOTIFICATION:
        if (auto* e = As<CEvt_WATCH_TOGETHER_NOTIFICATION>(event))
            OnWatchTogetherNotification(*e);
        break;
    case wt::EvtWatchTogetherActiveChanged:
        if (auto* e = As<VelmoUI::EvtWatchTogetherActiveChanged>(event); e && m_pPushToTalk)
            m_pPushToTalk->SetActive(e->Active);
        break;
    case wt::EvtWatchTogetherEnableButtonChanged:
        if (auto* e = As<VelmoUI::EvtWatchTogetherEnableButtonChanged>(event); e && m_pPushToTalk) {
            if (e->Unlock)
                m_pPushToTalk->SetLocked(false);
            m_pPushToTalk->SetEnabled(e->Enabled);
        }
        break;
    case wt::EvtWatchTogetherMessageChanged:
        if (auto* e = As<VelmoUI::EvtWatchTogetherMessageChanged>(event); e && m_pPushToTalk)
            m_pPushToTalk->SetMessage(e->Text);
        break;
    case wt::EvtWatchTogetherMovePushToTalk:
        if (m_pPushToTalk)
            LayoutPushToTalk();
        break;
    case wt::EvtWatchTogetherShowFacebookPost:
        if (auto* e = As<VelmoUI::EvtWatchTogetherShowFacebookPost>(event); e && m_pPushToTalk) {
            if (e->Show)
                m_pPushToTalk->ShowFacebookNotice(e->Text);
            else
                m_pPushToTalk->HideFacebookNotice();
        }
        break;
    case EvtId::CEvt_VCMENU:
        if (auto* e = As<CEvt_VCMENU>(event)) {
            // Carried out outside the subject's lock; the message owns one reference, also when it is
            // never delivered.
            auto payload = std::make_shared<RecordPayload>(e);
            if (!IsDestroyed())
                win::PostMessagePayload(GetSafeHwnd(), WM_VCMENU, reinterpret_cast<WPARAM>(e), payload);
        }
        break;
    case EvtId::CEvtPnpAddAudioDev:
    case EvtId::CEvtPnpDelVideoDev: PostToToolbarWnd(WM_CALLUI_CLOSE_POPUPS); break;
    case EvtId::CEvtPnpDelAudioDev:
        OnAudioDeviceRemoved();
        PostToToolbarWnd(WM_CALLUI_CLOSE_POPUPS);
        break;
    case EvtId::CEvtPnpAddVideoDev:
        if (auto* e = dynamic_cast<CEvtPnp*>(&event))
            if (CVideoCallMgr* mgr = GetVideoCallMgr())
                mgr->AddVideoDevice(e->strDevicePath);
        PostToToolbarWnd(WM_CALLUI_CLOSE_POPUPS);
        break;
    default:
        // Frames, microphone activity, call status and the rest: nothing for the window.
        break;
    }
}

void CVCallDlg::PostToToolbarWnd(UINT message, WPARAM wParam)
{
    if (m_pToolbar && m_pToolbar->GetHwnd())
        ::PostMessageW(m_pToolbar->GetHwnd(), message, wParam, 0);
}

// ---- The own record's ribbon and toolbar states ----------------------------------------------------------

void CVCallDlg::PostCallEvent(CVCUser* user)
{
    if (!user || IsDestroyed())
        return;
    // The message owns the reference: it goes with the message whether it is handled or dropped.
    win::PostMessagePayload(GetSafeHwnd(), WM_VC_CALL_EVENT, reinterpret_cast<WPARAM>(user),
                            std::make_shared<RecordPayload>(user));
}

LRESULT CVCallDlg::OnCallEventDeferred(WPARAM, LPARAM)
{
    const std::shared_ptr<RecordPayload> payload = win::CurrentPayloadAs<RecordPayload>();
    if (!m_pRibbon)
        return -1;
    auto* own = payload ? dynamic_cast<CVCUser*>(payload->Get()) : nullptr;
    if (own && !IsDestroyed() && m_bCallAccepted && !m_bEndPosted && IsOwnRecord(*own))
        ApplyOwnRecordStates(*own);
    return 0;
}

bool CVCallDlg::WatchTogetherHold() const
{
    const CGlobalParams* params = CGlobalParams::GetInstance();
    return params && params->m_WatchTogether.m_bEnabled && params->m_nWatchShowCounter >= params->m_nCallCounter &&
           IsPlayerTileShown();
}

void CVCallDlg::ApplyOwnRecordStates(CVCUser& own)
{
    using namespace VelmoUI;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    IMainDlgHost* host = GetMainDlgHost();
    // Video: a camera and not audio only; central: the call runs through a relay server of the service.
    const bool video = own.m_Status.CameraPresent() && own.m_bClientUpMode != 2;
    const bool central = mgr && mgr->m_nServerKind == join_kinds::kServerCentral;
    Ribbon& r = *m_pRibbon;
    for (const char16_t* entry : {u"CONTACTS", u"PHONE", u"CALL ME LINK"})
        r.SetItemEnabled(kRibbonAddToCall, entry, true);
    for (const char16_t* entry : {u"MODERATOR PANEL", u"BROADCAST"})
        r.SetItemEnabled(kRibbonModeration, entry, central);
    r.SetItemEnabled(kRibbonView, u"3D", video && !WatchTogetherHold() && !IsPlayerTileShown());
    r.SetItemEnabled(kRibbonView, u"2D", video);
    r.SetItemEnabled(kRibbonActions, u"RECORD", !host || host->GetRecordingValue() != -1);
    r.SetItemEnabled(kRibbonActions, u"TAKE SNAPSHOT", true);
    r.SetItemEnabled(kRibbonActions, u"SCREEN SHARING", mgr && mgr->GetRegularUsersCount() > 0);
    for (const char16_t* entry : {u"LOW RESOLUTION", u"STANDARD RESOLUTION", u"HIGH RESOLUTION", u"HD"})
        r.SetItemEnabled(kRibbonVideoSettings, entry, video);
    if (m_pToolbar)
        m_pToolbar->EnableItem(u"WATCH_TOGETHER_BTN", true);
    // The side bar's controls are set again by the side bar itself once it exists.
}

// ---- Participants --------------------------------------------------------------------------------------

void CVCallDlg::OnClientUp(CEvt_CLIENT_UP& event)
{
    CVCUser* user = event.m_pUser.Get();
    if (!user)
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    std::vector<CObjPtr<CVCUser>> active = ActiveOf(mgr);
    if (user->m_bClientUp) {
        if (active.size() > m_nMaxParticipants) {
            m_nMaxParticipants = static_cast<DWORD>(active.size());
            m_bDialerSuppressed = 0;
        }
        if (!active.empty()) {
            if (m_pDialer && m_pDialer->IsWindow())
                m_pDialer->SetUser(active, static_cast<int32_t>(user->GetRemoteId()));
            if (m_pRibbon)
                m_pRibbon->SetItemEnabled(VelmoUI::kRibbonActions, u"DIALPAD", true);
        }
    }
    if (user->m_Status.IsTelephone() && !m_PhonesPanel.IsDestroyed() && m_PhonesPanel.AddUser(user))
        LayoutPhonesPanel();
    ChooseTitleUser();
    IMainDlgHost* host = GetMainDlgHost();
    if (!active.empty()) {
        UpdateDialerPanel();
        if (!m_bFirstParticipant) {
            m_bFirstParticipant = 1;
            if (host)
                host->RecordFirstTimeActivity(9);
        }
    }
    if (!mgr)
        return;
    if (!m_bFirstParticipant && m_bRoomCall && host)
        host->RecordFirstTimeActivity(3);
    if (mgr->m_bRoomCall) {
        // The room entry modes: 1 the call-me link offered, 2-4 the watch-together tile (with the
        // watch-together panel for 3 before anyone came and for 4).
        switch (mgr->m_nRoomValue) {
        case 1:
            mgr->m_nRoomValue = 0;
            AddAlert(HasOnlineContacts() ? 17 : 16, true);
            break;
        case 2: ShowPlayerTile(true); break;
        case 3:
            if (!m_bFirstParticipant) {
                ShowPlayerTile(true);
                PostMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
            }
            break;
        case 4:
            ShowPlayerTile(true);
            PostMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
            break;
        default: break;
        }
    }
    if (m_bRoomCall) {
        if (mgr->GetCallUsersCount(false) > 0 && m_qwCallStartTick == 0)
            m_qwCallStartTick = GetTickCount64();
        m_bFirstParticipant = 1;
    }
}

void CVCallDlg::ChooseTitleUser()
{
    // The title names the participant shown first: it stays while that one is in the call's media
    // session, and the next other participant takes its place when it leaves; the own record is never
    // named. The session's participants count, whether or not their status has come yet.
    CVideoCallMgr* mgr = GetVideoCallMgr();
    std::vector<CObjPtr<CVCUser>> others;
    if (mgr)
        for (size_t i = 0; i < mgr->GetAVSUsers().GetCount(); ++i)
            if (CObjPtr<CVCUser> user = mgr->GetAVSUsers().GetAt(i); user && !user->m_bSelf && !IsOwnRecord(*user))
                others.push_back(user);
    const bool stays = std::any_of(others.begin(), others.end(),
                                   [this](const CObjPtr<CVCUser>& u) { return u.Get() == m_pTitleUser.Get(); });
    CObjPtr<CVCUser> chosen = stays ? m_pTitleUser : others.empty() ? CObjPtr<CVCUser>() : others.front();
    if (chosen.Get() == m_pTitleUser.Get())
        return;
    m_pTitleUser = chosen;
    UpdateTitle();
}

void CVCallDlg::OnClientDown(CEvt_CLIENT_DOWN& event)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (mgr)
        if (CObjPtr<CVCUser> own = mgr->GetSelfUser())
            PostCallEvent(own.Get());
    const std::vector<CObjPtr<CVCUser>> active = ActiveOf(mgr);
    m_nMaxParticipants = static_cast<DWORD>(active.size());
    ChooseTitleUser();
    if (!active.empty()) {
        if (m_pDialer && m_pDialer->IsWindow())
            m_pDialer->SetUser(active, -1);
    } else {
        if (m_pDialer && m_pDialer->IsWindow() && m_pDialer->IsVisible()) {
            m_pDialer->Hide();
            m_pWatchMgr->MovePushToTalk();
            m_nSideBarTiles = 0;
        }
        if (m_pRibbon)
            m_pRibbon->SetItemEnabled(VelmoUI::kRibbonActions, u"DIALPAD", false);
    }
    if (!m_PhonesPanel.IsDestroyed() && m_PhonesPanel.RemoveUser(event.m_RemoteId))
        LayoutPhonesPanel();
}

void CVCallDlg::OnClientStatus(CVCUser* user)
{
    if (!user)
        return;
    PostCallEvent(user);
    // Participants that came up before this window was made are named at their next status.
    ChooseTitleUser();
    if (user->m_bBanner && !m_bClientStatusSeen) {
        m_bClientStatusSeen = 1;
        if (m_pBannerPane)
            m_pBannerPane->SetBanner(kBannerNext);
        if (m_pFullScreenWnd)
            m_pFullScreenWnd->SetBannerKind(kBannerNext);
    }
}

void CVCallDlg::OnCallAccepted(CEvt_CALL_ACCEPTED& event)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    ChooseTitleUser();
    if (!m_bCallAccepted) {
        using VelmoUI::kRibbonVideoSettings;
        const CObjPtr<CVCUser> own = mgr ? mgr->GetSelfUser() : CObjPtr<CVCUser>();
        if (own && m_pRibbon) {
            static const char16_t* const kByMode[] = {u"STANDARD RESOLUTION", u"HIGH RESOLUTION", u"HD",
                                                      u"LOW RESOLUTION"};
            const BYTE mode = own->m_Status.VideoQuality();
            if (mode < 4)
                m_pRibbon->SetItemChecked(kRibbonVideoSettings, kByMode[mode], true);
        }
        if (!m_bRoomCall)
            m_qwCallStartTick = GetTickCount64();
        if (mgr && mgr->m_bLocalServerCall)
            PostStatistic(kEventsStatRelayed, 1);
        PostStatistic(kStatCallAccepted, 0);
        SetTimer(kTimerCpuProbe, 1000);
        if (CGlobalParams* params = CGlobalParams::GetInstance()) {
            ++params->m_nCallCounter;
            if (!params->m_InCallAd.m_sVideoAdUrl.empty() && params->m_InCallAd.m_nBannerStartTime > 0)
                SetTimer(kTimerFirstAd, static_cast<UINT>(params->m_InCallAd.m_nBannerStartTime) * 1000u);
        }
        if (!m_bTileSuppressed)
            ShowPlayerTile(false);
    }
    m_bCallAccepted = 1;
    PostCallEvent(event.m_pUser.Get());
    if (m_pDeviceMgr)
        if (std::shared_ptr<IAVDevice> mic = m_pDeviceMgr->GetDevice(u"MIC"))
            mic->EnableVoiceCheck(true);
}

void CVCallDlg::OnViewRenderModeChanged(CEvtBase& event)
{
    auto* e = As<CEvt_VIEWRENDER_MODE_CHANGED>(event);
    if (!e)
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CVCUser> sharer = mgr ? mgr->GetDesktopSharingUser() : CObjPtr<CVCUser>();
    if ((!sharer || sharer->m_Status.SharingFlags() == 0) && m_pDesktopView && m_pDesktopView->IsWindow())
        m_pDesktopView->Destroy();
    SetRenderMode(e->m_Mode, e->m_pUser.Get());
}

// ---- Devices -------------------------------------------------------------------------------------------

void CVCallDlg::OnAudioDeviceRemoved()
{
    // A configured device that is gone: the main window tells its observers.
    CSettingsReg::CAudioDevices audio;
    audio.Reset();
    audio.Load();
    static const GUID kNone{};
    const bool micSet = std::memcmp(&audio.MicDeviceNameDS, &kNone, sizeof(GUID)) != 0;
    const bool spkSet = std::memcmp(&audio.SpkDeviceNameDS, &kNone, sizeof(GUID)) != 0;
    if (!micSet && !spkSet)
        return;
    DSDeviceList devices;
    devices.Refresh();
    auto present = [](const std::vector<DSDevice>& list, const GUID& id) {
        for (const DSDevice& d : list)
            if (std::memcmp(&d.Id, &id, sizeof(GUID)) == 0)
                return true;
        return false;
    };
    if ((micSet && !present(devices.MicDevices, audio.MicDeviceNameDS)) ||
        (spkSet && !present(devices.SpkDevices, audio.SpkDeviceNameDS)))
        if (IMainDlgHost* host = GetMainDlgHost())
            host->NotifyAudioDevChanged(audio.MicDeviceNameDS, audio.SpkDeviceNameDS, audio.SpkDeviceNameIncomingDS);
}

void CVCallDlg::SaveMicState()
{
    if (std::shared_ptr<IAVDevice> mic = m_pDeviceMgr ? m_pDeviceMgr->GetDevice(u"MIC") : nullptr)
        m_nSavedMicState = mic->IsOff() ? 1 : 2;
}

void CVCallDlg::RestoreMicState(int kind, bool flag)
{
    std::shared_ptr<IAVDevice> mic = m_pDeviceMgr ? m_pDeviceMgr->GetDevice(u"MIC") : nullptr;
    if (!mic)
        return;
    if (kind == 1)
        mic->TurnOff();
    else if (kind == 2) {
        if (!flag || m_nSavedMicState == 2)
            mic->TurnOn();
        else
            mic->TurnOff();
    }
    m_pDeviceMgr->NotifyStateChanged(u"MIC");
}

// ---- Sharing, render changes and watch together -------------------------------------------------------------

void CVCallDlg::OnSharingModeChanged(CEvt_SHARING_MODE_CHANGED& event)
{
    CVCUser* user = event.m_pUser.Get();
    const int mode = event.m_Flags;
    const std::u16string modeText = QString::number(mode).toStdU16String();
    LogWrite(VCAL_SITE(LOG_INFO), u"VCDLG: DV: SHARING_MODE_CHANGED(%s, %s)", modeText.c_str(),
             user ? user->GetId().c_str() : u"");
    const bool own = user && user->m_bSelf;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    switch (mode) {
    case 0:
        if (m_pSharingArea && m_pSharingArea->IsWindow())
            m_pSharingArea->Destroy();
        if (own) {
            m_bSharingActive = 0;
            if (mgr)
                mgr->StopDesktopSharing();
        } else if (m_pRenderMgr) {
            m_pRenderMgr->CleanFrameMgr();
        }
        LogWrite(VCAL_SITE(LOG_INFO), u" OnNotify: ===========dsStop flag arrived===========");
        m_nFrameMode = 0;
        // A sharing that opened the side bar closes it again; one that found it open leaves it open.
        if (m_pSideBar && m_pSideBar->GetVisibilityMemory() == 1) {
            ShowSideBar(false);
        } else if (IsSideBarOpen()) {
            ShowSideBar(true);
            if (m_pSideBar) {
                m_pSideBar->SetTrayIcon(false);
                m_pSideBar->GetMenuButton().m_nMenuId = CVCAppBar::kCallMenu;
                m_pSideBar->GetStandardViewButton().setEnabled(true);
                m_pSideBar->SetVisibilityMemory(-1);
            }
        }
        if (m_pDesktopView && m_pDesktopView->IsWindow())
            m_pDesktopView->Destroy();
        break;
    case 1:
        if (m_pFullScreenWnd) {
            m_pFullScreenWnd->DestroyWindow();
            m_pFullScreenWnd.reset();
        }
        if (m_pSideBar)
            m_pSideBar->RememberVisibility();
        if (own) {
            // The capture takes the monitor the sharing-area frame reported and leaves the side bar's
            // width free (none without the bar).
            if (mgr)
                mgr->StartDesktopSharing(ReportedMonitor(), 0, m_pSideBar ? m_pSideBar->width() : 0);
        } else {
            if (m_pSharingArea && m_pSharingArea->IsWindow())
                m_pSharingArea->Destroy();
            ShowSideBar(true);
            if (!m_pDesktopView || !m_pDesktopView->IsWindow())
                if (const auto& make = incall::GetInCallWindowMakers().desktopView) {
                    m_pDesktopView = make();
                    if (m_pDesktopView) {
                        m_pDesktopView->SetSharerName(user ? user->GetDisplayName() : std::u16string());
                        if (m_pDesktopView->Create(nullptr))
                            PostStatistic(kStatDesktopView, 1);
                    }
                }
        }
        break;
    case 4:
        if (m_pRenderMgr)
            m_pRenderMgr->RenderModeChangeInfo(user, 23);
        break;
    case 5:
        if (!own && m_pRenderMgr)
            m_pRenderMgr->RenderModeChangeInfo(user, 22);
        break;
    case 2:
        // The side bar's "Share full desktop": from the room beside the bar to the whole desktop, or back.
        if (own) {
            if (m_nFrameMode == 0)
                StartSharingArea();
            else
                StartSharingInSideBar();
        }
        break;
    default:
        break;
    }
}

void CVCallDlg::OnRenderChanged(CEvt_RENDER_CHANGED& event)
{
    const int mode = event.m_Values[0];
    const bool changed = event.m_Values[1] != 0;
    const bool threeD = event.m_Values[2] != 0;
    if (!changed) {
        if (mode == 4) {
            AddAlert(11, true);
            SetFullScreen(false, nullptr, false);
        }
        return;
    }
    if (!m_bBannerPaneMade) {
        CreateBannerPane();
        m_bBannerPaneMade = 1;
    }
    if (mode == 0 || mode == 3) {
        if (m_nViewMode == 1 && !threeD) {
            // The 3D room could not be used: the flat view is shown instead.
            if (m_pRibbon) {
                m_pRibbon->SetItemChecked(VelmoUI::kRibbonView, u"3D", false);
                m_pRibbon->SetItemChecked(VelmoUI::kRibbonView, u"2D", true);
            }
            AddAlert(12, true);
            m_nViewMode = 0;
        } else {
            m_nViewMode = threeD ? 1 : 2;
        }
    } else if (mode == 4) {
        OnRenderUserChanged(0, 0);
        AddAlert(12, false);
    } else {
        AddAlert(12, false);
    }
    OnViewModeChanged(mode);
}

void CVCallDlg::OnWatchTogetherNotification(CEvt_WATCH_TOGETHER_NOTIFICATION& event)
{
    if (!m_pPushToTalk)
        return;
    const int type = event.nKind;
    const bool remote = type == 2 || type == 4 || type == 5 || type == 6;
    m_pWatchMgr->SetButtonEnabled(event.bPlaying != 0, remote);
    if (event.bActive) {
        if (m_pFullScreenWnd)
            PostMessage(WM_RENDER_USERCHANGED, 0, 0);
        const int kind = m_pWatchMgr->GetMessageKind();
        if (type != 6)
            m_pWatchMgr->SetMessage(type, event.strText);
        m_pWatchMgr->SetActive(true);
        switch (type) {
        case 0:
            if (m_pWatchMgr->IsPushToTalkLocked())
                SaveMicState();
            RestoreMicState(2, true);
            break;
        case 1:
            // A movie that plays ends an in-call video ad.
            if (m_pWatchMgr->IsAdPlaying())
                EndVideoAd(false, true);
            [[fallthrough]];
        case 4:
            if (!m_pWatchMgr->IsPushToTalkLocked())
                RestoreMicState(1, false);
            else if (kind != 1)
                RestoreMicState(m_nSavedMicState, true);
            break;
        case 2:
        case 6: RestoreMicState(m_nSavedMicState, true); break;
        default: break;
        }
        m_pWatchMgr->MovePushToTalk();
    } else {
        RestoreMicState(m_nSavedMicState, true);
        m_pWatchMgr->SetActive(false);
        if (type == 5)
            m_pWatchMgr->SetMessageKind(5);
    }
}

// ---- Render modes, banner and full screen --------------------------------------------------------------------

void CVCallDlg::SetRenderMode(int mode, CVCUser* user)
{
    const int m = (mode >= 1 && mode <= 3) ? 0 : mode;
    if (m_pRenderMgr && !m_RenderWnd.IsDestroyed())
        m_pRenderMgr->SetRenderMode(m_RenderWnd.GetSafeHwnd(), m, user, m_nViewMode == 1);
}

void CVCallDlg::CreateBannerPane()
{
    if (m_nBannerHeight <= 0)
        return;
    const RECT body = Body();
    const RECT rect{body.left, body.bottom - (m_nBannerHeight + kToolbarHeight), body.right, body.bottom};
    m_pBannerPane = VelmoUI::MakeBanner();
    if (!m_pBannerPane || !m_pBannerPane->Create(this, rect)) {
        m_pBannerPane.reset();
        return;
    }
    m_pBannerPane->Show();
    m_pBannerPane->SetBanner(kBannerDefault);
}

void CVCallDlg::CloseBannerPane()
{
    if (m_nBannerHeight <= 0)
        return;
    try {
        if (m_pBannerPane)
            m_pBannerPane->Destroy();
        m_pBannerPane.reset();
    } catch (...) {
        m_pBannerPane.reset();
        LogWrite(VCAL_SITE(LOG_ERROR), u"CBuddyListDlg::UnInitWB()");
    }
}

void CVCallDlg::ShowBannerKind3()
{
    try {
        if (m_nBannerHeight > 0 && m_pBannerPane)
            m_pBannerPane->SetBanner(kBannerDefault);
    } catch (...) {
    }
}

void CVCallDlg::OnViewModeChanged(int mode)
{
    if (mode != 4 || !m_pFullScreenWnd)
        return;
    // Showing and raising the full-screen window is what makes it visible.
    m_pFullScreenWnd->show();
    m_pFullScreenWnd->raise();
    if (m_pFullScreenWnd->GetBanner()) {
        CVideoCallMgr* mgr = GetVideoCallMgr();
        m_pFullScreenWnd->SetBannerKind(mgr && mgr->AnyParticipantBannerFlag() ? kBannerNext : kBannerDefault);
    }
    PostStatistic(kStatFullScreen, 1);
}

RECT CVCallDlg::FullScreenRect() const
{
    // The monitor that holds the call window, else the primary one.
    QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return RECT{0, 0, 100, 100};
    const QRect g = screen->geometry();
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void CVCallDlg::SetFullScreen(bool on, CVCUser* user, bool endCall)
{
    const HWND render = m_RenderWnd.IsDestroyed() ? nullptr : m_RenderWnd.GetSafeHwnd();
    if (on) {
        m_bFullScreenLeaving = 0;
        m_bFullScreenFlag2 = 0;
        // From the side bar the call leaves the bar, else the call window.
        const bool fromSideBar = m_pSideBar && !m_pSideBar->IsDestroyed() && m_pSideBar->isVisible();
        if (fromSideBar) {
            m_pSideBar->SaveAudioButtonVolumes();
        } else if (m_pToolbar) {
            m_pToolbar->SaveButtonVolume(u"MIC_BTN");
            m_pToolbar->SaveButtonVolume(u"SPK_BTN");
        }
        // An in-call ad does not go along into full screen.
        if (m_pWatchMgr->IsAdPlaying()) {
            if (CYouTubeDlg* player = GetPlayer())
                player->ReportPlaybackEnd(FALSE, FALSE);
            EndVideoAd(true, true);
        }
        CVideoCallMgr* mgr = GetVideoCallMgr();
        IMainDlgHost* host = GetMainDlgHost();
        const bool banner = host && host->GetBannerMode() == 1 && !(mgr && mgr->AnyParticipantBannerFlag());
        m_pFullScreenWnd = std::make_shared<VelmoUI::CRenderWnd>(banner, m_pAlertsMgr, m_pRecordingMgr, m_pDeviceMgr,
                                                                 m_pWatchMgr);
        if (m_pFullScreenWnd->Create(nullptr, FullScreenRect())) {
            m_pFullScreenWnd->RefreshAudioButtons();
            if (fromSideBar) {
                // Only hidden (the full-screen window keeps it): it docks again when full screen ends.
                m_pSideBar->Show(false, false);
            } else {
                if (m_pRenderMgr && render) {
                    m_pRenderMgr->Pause(render, true);
                    m_pRenderMgr->Redraw(render);
                }
                hide();
            }
            if (m_pRenderMgr)
                m_pRenderMgr->InitFullScreen(render, m_pFullScreenWnd->GetSafeHwnd(), user);
        } else {
            m_pFullScreenWnd.reset();
        }
        PlacePlayer(true);
    } else if (m_pFullScreenWnd) {
        m_bFullScreenLeaving = 1;
        // The full-screen window took the player as its child: it comes back before that window goes,
        // which would take it along.
        if (CYouTubeDlg* player = GetPlayer(); player && player->parentWidget() != this) {
            const bool shown = player->isVisible();
            player->setParent(this, player->windowFlags());
            if (shown)
                player->show();
        }
        m_pFullScreenWnd->SaveAudioButtonVolumes();
        m_pFullScreenWnd->DestroyWindow();
        m_pFullScreenWnd.reset();
        if (m_pRenderMgr)
            m_pRenderMgr->Unlock();
        if (IsSideBarOpen()) {
            m_pSideBar->RefreshAudioButtons();
            m_pSideBar->Show(true, m_nViewMode == 1);
        } else {
            if (m_pToolbar) {
                m_pToolbar->RefreshDeviceButton(u"MIC_BTN");
                m_pToolbar->RefreshDeviceButton(u"SPK_BTN");
            }
            show();
            if (m_pRenderMgr && render) {
                m_pRenderMgr->Pause(render, false);
                m_pRenderMgr->Redraw(render);
            }
        }
        if (m_pRenderMgr)
            m_pRenderMgr->Zoom(nullptr);
        if (endCall)
            PostMessage(WM_CALLUI_END_CALL, 0, 0);
        PostMessage(WM_RENDER_USERCHANGED, 0, 0);
        if (CYouTubeDlg* player = GetPlayer()) {
            player->SetMaximized(true);
            if (IsPlayerTileShown()) {
                player->show();
                PostMessage(WM_RENDER_USERCHANGED, 0, 0);
            }
        }
    }
    m_pWatchMgr->MovePushToTalk();
}

void CVCallDlg::LayoutPushToTalk()
{
    if (!m_pPushToTalk || !m_pPushToTalk->GetWnd())
        return;
    win::ui::Window* strip = m_pPushToTalk->GetWnd();
    const RECT client = GetClientRect();
    // 40 pixels high, just above the toolbar and the banner.
    int bottom = client.bottom - m_nBannerHeight - 34;
    int top = client.bottom - m_nBannerHeight - 74;
    int width = client.right - client.left;
    if (!m_pPushToTalk->IsActive()) {
        strip->setGeometry(client.left, top, width, 40);
        return;
    }
    // While watch together runs the strip lies over the call's picture: out of the way of a
    // watch-together tile that shows, above the phones strip, and beside the phones panel and the dial pad.
    const ComPtr<RenderEngine::IRenderEngine> engine =
        m_pRenderMgr && !m_RenderWnd.IsDestroyed() ? m_pRenderMgr->GetRender(m_RenderWnd.GetSafeHwnd())
                                                   : ComPtr<RenderEngine::IRenderEngine>();
    if (engine) {
        const ComPtr<RenderEngine::IVCRenEng> vc = RenderEngine::QueryRenderInterface<RenderEngine::IVCRenEng>(engine.Get());
        if (RenderEngine::IRenderObj* tiles = vc ? vc->GetVideoGroup() : nullptr) {
            for (int i = 0, n = tiles->GetChildCount(); i < n; ++i) {
                const ComPtr<RenderEngine::IRenderObj> tile = tiles->GetChild(i);
                const ComPtr<RenderEngine::IVCRenderObj> video =
                    RenderEngine::QueryRenderInterface<RenderEngine::IVCRenderObj>(tile.Get());
                const CObjPtr<CVCUser> user = video ? video->GetUser() : CObjPtr<CVCUser>();
                if (user && user->IsWatchTogetherUser() && tile->IsShown()) {
                    strip->hide();
                    return;
                }
            }
        }
        if (const ComPtr<RenderEngine::IRenderObj> phones = engine->FindChild(u"PHONES_BG");
            phones && phones->IsVisible() && phones->IsShown()) {
            top -= 45;
            bottom -= 45;
        }
    }
    if (m_PhonesPanel.isVisible())
        width -= 120;
    if (m_pDialer && m_pDialer->IsWindow() && m_pDialer->IsVisible())
        width -= 144;
    strip->setGeometry(client.left, top, width, bottom - top);
    strip->show();
    strip->update();
}

// ---- Call control's commands ------------------------------------------------------------------------------------

LONG CVCallDlg::OnCallCommand(int command, LONG value)
{
    switch (command) {
    case 0: StopCallLoopSound(); break;
    case 1: m_bTileSuppressed = 1; break;
    case 2:
        if (value == 0 && (m_bCallAccepted || m_bRoomCall) && !m_bWatchTogetherClosed)
            ShowPlayerTile(false);
        break;
    case 3:
        LogWrite(VCAL_SITE(LOG_INFO), u"Start closing dialog by end of call command");
        if (!m_bEndRequestedByUser)
            EndCall();
        break;
    case 4: OnConnectedToConference(); break;
    case 5: OnConfFailed(); break;
    case 6: PostToToolbarWnd(WM_CALLUI_REFRESH_AUDIO_DEVICE, static_cast<WPARAM>(value)); break;
    case 7:
        if (m_pRibbon)
            m_pRibbon->SetRecording(value != 0);
        if (m_pFullScreenWnd) {
            // The full-screen toolbar tells the recording manager itself once it slid in.
            m_pFullScreenWnd->AnnounceRecording(value != 0);
            break;
        }
        setFocus();
        m_pRecordingMgr->SetRecording(true, value != 0, false);
        break;
    case 8:
        if (m_pRibbon)
            m_pRibbon->SetRecording(value != 0);
        m_pRecordingMgr->SetRecording(false, value != 0, false);
        break;
    case 9: {
        const RECT body = Body();
        const RECT strip{body.right - 220, body.bottom - 92, body.right - 20, body.bottom - 72};
        InvalidateRect(&strip);
        break;
    }
    default: return command;
    }
    return 0;
}
