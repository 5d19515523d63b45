// Render modes and desktop sharing: the local render mode and its switch (restarting the outgoing
// video or, while the camera was never on, directly), the remote participants' modes and the view
// user, the local sharing flags with their change phase, the remote sharing sender, and the capture
// of the local desktop.
#include "devices/DesktopCapMgr.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/RenderModes.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

const char16_t* IdOf(const CVCUser* user) { return user ? user->GetId().c_str() : u""; }

// Usage statistics of the view user seen in a high mode.
constexpr DWORD kStatViewSuper = 215;
constexpr DWORD kStatViewHigh = 216;
constexpr int kAlertViewSuper = 15;
constexpr int kAlertModeFailed = 8;
constexpr int kAlertModeLimited = 9;
// The render side's notice that a participant's shared desktop is no longer shown.
constexpr int kRenderInfoSharingEnded = 24;

} // namespace

// ---- The local render mode -------------------------------------------------------------------------

void CVideoCallMgr::SetMeRenderMode(int mode, bool allowDirect, bool clearAlerts)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: HD: Set Render Mode to %s", RenderModeName(mode).c_str());
    if (clearAlerts) {
        SetCallAlert(kAlertModeFailed, false);
        SetCallAlert(kAlertModeLimited, false);
    }
    if (mode == m_pSelfUser->m_Status.VideoQuality() && !m_bVideoOutStarted) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: HD: We in %s already. Nothing to do.", RenderModeName(mode).c_str());
        return;
    }
    if (m_bVideoOutStarted) {
        m_bModeRequestArg2 = clearAlerts ? 1 : 0;
        m_bModeRequestDone = 0;
        m_nModeRequest = mode;
        m_bModeRequestArg1 = allowDirect ? 1 : 0;
        LogWrite(VC_LOG(LOG_INFO),
                 u"VCALL: SetMeRenderMode: Can't to process command \"mode = %s\" because we is changing camera mode "
                 u"now Changing = %s",
                 RenderModeName(mode).c_str(), u"true");
        return;
    }
    CallWindows().MarkRenderModeEntry(mode);
    m_nRenderMode = mode;
    m_bVideoOutStarted = 1;
    if (m_pSelfUser->m_Status.CameraState() != 0)
        m_pSelfUser->m_Status.SetCameraState(2);
    CallQuality().ClearAdaptation();

    CVideoOutParams& out = *m_pMediaParams->m_pVideoOut;
    out.m_VideoFormat = VideoFormatOfRenderMode(mode);
    out.m_Bitrate = GetVideoBitrate(mode, IsCameraHD());
    out.m_ProcessorValue = IsFastCpu() ? CVideoOutParams::kProcessorValueMulti : CVideoOutParams::kProcessorValueSingle;
    const int frameRate = GetFrameRateForFormat(out.m_VideoFormat);
    out.m_Value2 = static_cast<DWORD>(frameRate);
    out.m_Value3 = static_cast<DWORD>(frameRate) * 3;

    if (allowDirect && m_bCamOffAtStart) {
        // No video is being sent: nothing to restart.
        m_bVideoOutStarted = 0;
        m_pSelfUser->m_Status.SetCameraState(0);
        m_pSelfUser->m_Status.SetVideoQuality(static_cast<BYTE>(mode));
        SendStatus(0);
        CObjPtr<CEvt_VIEWRENDER_MODE_CHANGED> changed(
            new CEvt_VIEWRENDER_MODE_CHANGED(m_pSelfUser.Get(), static_cast<BYTE>(mode)));
        Notify(changed.Get());
    } else {
        StartVideoOut(true);
    }
    UpdateUserState(m_pSelfUser.Get(), false);
}

void CVideoCallMgr::ReplayModeRequest()
{
    RunWaitingCamSwitch();
    if (!m_bModeRequestDone && !m_bVideoOutStarted) {
        m_bModeRequestDone = 1;
        SetMeRenderMode(m_nModeRequest, m_bModeRequestArg1 != 0, m_bModeRequestArg2 != 0);
    }
}

int CVideoCallMgr::GetDefaultRenderMode()
{
    return GetConnectedRegularCount() > 7 ? kRenderSmall : m_nDefaultRenderMode;
}

// ---- Remote render modes ---------------------------------------------------------------------------

void CVideoCallMgr::SetViewRenderMode(CVCUser* user, int mode)
{
    if (!user)
        return;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: HD: %s Change view render mode to %s", user->GetId().c_str(),
             RenderModeName(mode).c_str());
    user->m_Status.SetVideoQuality(static_cast<BYTE>(mode));
    const int stored = user->m_Status.VideoQuality();
    if (stored == kRenderSuper && !m_bViewSuperCounted) {
        CallUsage().SetStatistic(kStatViewSuper, 0);
        SetCallAlert(kAlertViewSuper, true);
        m_bViewSuperCounted = 1;
    } else if (stored == kRenderHigh && !m_bViewHighCounted) {
        CallUsage().SetStatistic(kStatViewHigh, 0);
        m_bViewHighCounted = 1;
    }
    if (!IsHighRenderMode(mode)) {
        if (!m_pViewUser || m_pViewUser->GetId() != user->GetId())
            return;
        m_pViewUser = nullptr;
    } else {
        m_pViewUser = user;
        if (IsHighRenderMode(m_pSelfUser->m_Status.VideoQuality()) && m_AVSUsers.GetCount() >= 3) {
            // In a call of two both sides may send in a high mode; with more, only the remote one keeps it.
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: HD: Reset our render mode to normal");
            SetMeRenderMode(GetConnectedRegularCount() > 7 ? kRenderSmall : m_nDefaultRenderMode, true, true);
        }
    }
    CObjPtr<CEvt_VIEWRENDER_MODE_CHANGED> changed(new CEvt_VIEWRENDER_MODE_CHANGED(user, static_cast<BYTE>(mode)));
    Notify(changed.Get());
    CallQuality().SetViewUser(mode, user->GetRemoteId());
}

bool CVideoCallMgr::IsCameraHD()
{
    if (m_bNoCall)
        return false;
    std::u16string found;
    bool hd = false;
    return CallDevices().FindVideoDevice(m_pAvsClient->GetVideoDevice(), found, hd) && hd;
}

// ---- The call window's controls for outside programs ------------------------------------------------

void CVideoCallMgr::EnableCallControls(bool enable, DWORD bits)
{
    if (!enable) {
        callControlMask &= ~bits;
        return;
    }
    callControlMask |= CallWindows().HasCallWindow() ? bits & allowedControlMask : bits;
}

// ---- The local sharing flags -----------------------------------------------------------------------

void CVideoCallMgr::SwitchSharingMode()
{
    if (!m_pSelfUser || m_pDesktopSharer.Get() != m_pSelfUser.Get())
        return;
    CObjPtr<CEvt_SHARING_MODE_CHANGED> changed(new CEvt_SHARING_MODE_CHANGED(m_pSelfUser.Get(), 2));
    Notify(changed.Get());
}

void CVideoCallMgr::SetDesktopSharingState(bool start, bool withTimeout, bool keepCamera)
{
    const CObjPtr<CVCUser> sender = m_pDesktopSharer;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: SetDesktopSharingState(%s): Current DVUSer: %s",
             start ? u"Start" : u"Stop", IdOf(sender.Get()));
    CVCUserStatus& status = m_pSelfUser->m_Status;
    auto announce = [this, &status] {
        SendStatus(0);
        CObjPtr<CEvt_SHARING_MODE_CHANGED> changed(
            new CEvt_SHARING_MODE_CHANGED(m_pSelfUser.Get(), status.SharingFlags()));
        Notify(changed.Get());
        UpdateUserState(m_pSelfUser.Get(), false);
        CallRender().UpdateState();
    };
    if (start) {
        if (sender && sender != m_pSelfUser.Get()) {
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: Can't to switch to desktopview. It active allready (user: %s)",
                     sender->GetId().c_str());
            return;
        }
        m_pDesktopSharer = m_pSelfUser;
        m_nModeBeforeSharing = status.VideoQuality();
        LogWrite(VC_LOG(LOG_INFO),
                 u"VCALL: DV: SetDesktopSharingState: =========== DesktopSharing is enter to start mode. Sender is %s "
                 u"===========",
                 m_pSelfUser->GetId().c_str());
        if (!keepCamera)
            m_bCamOffBeforeSharing = m_bCamOffAtStart;
        if (!withTimeout && keepCamera) {
            StopSharingTimeout();
            OnSharingTimeout();
            return;
        }
        if (withTimeout)
            StartSharingTimeout();
        else
            StopSharingTimeout();
        status.SetSharingFlags(kSharingOn | kSharingChanging);
        if (!keepCamera) {
            CallQuality().ClearAdaptation();
            ActivateCam(false);
        }
        announce();
        return;
    }
    if (!(status.SharingFlags() & kSharingOn)) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: Stop sharing mode: We don't sharing sender");
        return;
    }
    if (!m_pDesktopSharer || m_pDesktopSharer == m_pSelfUser.Get())
        m_pDesktopSharer = nullptr;
    StopSharingTimeout();
    LogWrite(VC_LOG(LOG_INFO),
             u"VCALL: DV: SetDesktopSharingState: =========== DesktopSharing is enter to stop mode. Last sender is %s "
             u"===========",
             IdOf(sender.Get()));
    if (!m_bCamOffBeforeSharing) {
        ActivateCam(true);
        SetMeRenderMode(GetConnectedRegularCount() > 7 ? kRenderSmall : m_nModeBeforeSharing, false, true);
    }
    status.SetSharingFlags(kSharingChanging);
    if (withTimeout) {
        StartSharingTimeout();
        announce();
    } else {
        StopSharingTimeout();
        SendStatus(0);
        OnSharingTimeout();
    }
}

void CVideoCallMgr::AnnounceSharingRestart()
{
    if (m_pSelfUser->m_Status.SharingFlags() != kSharingOn)
        return;
    CObjPtr<CEvt_SHARING_MODE_CHANGED> changed(new CEvt_SHARING_MODE_CHANGED(m_pSelfUser.Get(), kSharingRestart));
    Notify(changed.Get());
}

// ---- A participant's sharing flags -----------------------------------------------------------------

void CVideoCallMgr::OnDesktopViewModeChanged(CVCUser* user, int flags)
{
    if (!user)
        return;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: OnDesktopViewModeChanged(%s, %s), current sender is: %s",
             user->GetId().c_str(), SharingFlagsText(flags).c_str(), IdOf(m_pDesktopSharer.Get()));
    if (CallWindows().HasCallWindow())
        CallWindows().CloseWatchTogetherView();
    bool raise = false;
    switch (flags) {
    case 0: {
        const bool wasSender = m_pDesktopSharer && m_pDesktopSharer->GetId() == user->GetId();
        if (wasSender) {
            m_pDesktopSharer = nullptr;
            CallRender().CleanFrameMgr();
        }
        if (m_bCamOffAtStart)
            SetMeRenderMode(GetDefaultRenderMode(), true, false);
        else
            SetMeRenderMode(GetConnectedRegularCount() > 7 ? kRenderSmall : m_nModeBeforeSharing, false, false);
        raise = wasSender;
        break;
    }
    case kSharingOn | kSharingChanging:
        // A new sender starts: a local sharing that may be running ends.
        SetDesktopSharingState(false, true, false);
        [[fallthrough]];
    case kSharingOn:
        if (!m_pDesktopSharer) {
            m_nModeBeforeSharing = m_pSelfUser->m_Status.VideoQuality();
            SetMeRenderMode(kRenderSmall, m_bCamOffAtStart != 0, false);
        }
        m_pDesktopSharer = user;
        raise = true;
        break;
    case kSharingRestart:
    case kSharingChanging:
        raise = true;
        break;
    default:
        break;
    }
    if (raise) {
        if ((flags & kSharingOn) && !(flags & kSharingChanging) && m_pDesktopSharer)
            m_pAvsClient->RequestDesktopViewKeyFrame(m_pDesktopSharer->GetRemoteId());
        CObjPtr<CEvt_SHARING_MODE_CHANGED> changed(new CEvt_SHARING_MODE_CHANGED(user, static_cast<BYTE>(flags)));
        Notify(changed.Get());
    }
    UpdateUserState(user, false);
    CallRender().UpdateState();
}

// ---- The capture of the local desktop --------------------------------------------------------------

void CVideoCallMgr::StartDesktopSharing(int monitor, int mode, int param)
{
    CriticalSectionLock lock(m_DesktopCapLock);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: StartDesktopSharing, current DV sender: %s", IdOf(m_pDesktopSharer.Get()));
    if (!m_pDesktopSharer || m_pDesktopSharer != m_pSelfUser.Get())
        return;
    const std::u16string name = monitor == 0 ? std::u16string(u"Default monitor") : CallWindows().MonitorName(monitor);
    const int active = CallWindows().ActiveMonitors();
    if (!m_pDesktopCapMgr || !m_pDesktopCapMgr->HasTaskProcessor()) {
        m_pDesktopCapMgr = new CDesktopCapMgr;
        m_pDesktopCapMgr->Initialize(monitor, active, name);
    }
    if (m_pDesktopCapMgr->GetRestart())
        m_pDesktopCapMgr->Initialize(m_pDesktopCapMgr->GetMonitorId(), active, name);
    m_pDesktopCapMgr->SetMode(static_cast<int>(m_pMediaParams->m_pVideoOut->m_DecoderCodec), mode, param);
    m_pDesktopCapMgr->Run();
}

void CVideoCallMgr::StopDesktopSharing()
{
    CriticalSectionLock lock(m_DesktopCapLock);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: StopDesktopSharing, current DV sender: %s", IdOf(m_pDesktopSharer.Get()));
    if (m_pDesktopCapMgr) {
        m_pDesktopCapMgr->UnInitialize();
        m_pDesktopCapMgr = nullptr;
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: StopDesktopSharing: =========== Capturer UnInitialized. ===========");
    }
}

void CVideoCallMgr::EndDesktopView(CVCUser* sender)
{
    CObjPtr<CVCUser> held(sender);
    if (!sender || !m_pSelfUser)
        return;
    if (sender == m_pSelfUser.Get()) {
        StopDesktopSharing();
        SetDesktopSharingState(false, false, false);
        return;
    }
    CallRender().RenderModeChangeInfo(sender, kRenderInfoSharingEnded);
    OnDesktopViewModeChanged(sender, 0);
}

CObjPtr<CDesktopCapMgr> CVideoCallMgr::GetDesktopCapMgr()
{
    CriticalSectionLock lock(m_DesktopCapLock);
    return m_pDesktopCapMgr;
}

void CVideoCallMgr::ShowSharingNotice(int)
{
    // Stalled or going on again: the call window shows its sharing notice either way.
    if (CallWindows().HasCallWindow())
        CallWindows().ShowNotice(10);
}

void CVideoCallMgr::RestartDesktopCapture()
{
    CObjPtr<CDesktopCapMgr> capture = GetDesktopCapMgr();
    if (!capture || !CallWindows().HasCallWindow())
        return;
    CallWindows().RestartSharing(capture->GetWholeMonitor() == 1 ? 1 : 0);
}
