// The media of a call: their creation once per session, the switching on of whatever the call's
// state allows, the device reports and switch results that keep the own status record current (and
// tell the other participants), the frames of the participants and the device choices of the call
// window. Everything runs on the GUI thread except StoreVideoFrame, which the media thread calls.
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/win/Text.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CustomMessages.h"
#include "vcall/RenderModes.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// Call-window alerts of the devices.
constexpr int kAlertNoSpeaker = 1;
constexpr int kAlertNoMicrophone = 3;
constexpr int kAlertCameraBusy = 4;
constexpr int kAlertNoCamera = 5;
constexpr int kAlertSlowCpu = 6;
constexpr int kAlertHighModeFailed = 8;
constexpr int kAlertSuperModeFailed = 9;
// Usage statistics: the camera came on in a call that started without it, sending in High or Super.
constexpr DWORD kStatCameraOnLater = 9;
constexpr DWORD kStatSendHigh = 128;
constexpr DWORD kStatSendSuper = 129;

} // namespace

// ---- Creation and activation -----------------------------------------------------------------------

void CVideoCallMgr::CreateMedia()
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CreateMedia >>>");
    try {
        if (m_bMediaCreated) {
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: CreateMedia called already");
        } else {
            try {
                ClearCallAlerts();
            } catch (...) {
                LogWrite(VC_LOG(LOG_ERROR), u"VCALL: DisableLogitecAEC() failed");
            }
            try {
                LogWrite(VC_LOG(LOG_INFO), u"VCALL: AVSClient::CreateMedia");
                SetSupportedVideoFormats();
                m_bMediaCreated = 1;
                // The configured camera, else the first one found.
                CSettingsReg::CVideo video;
                video.Reset();
                video.Load();
                std::u16string camera;
                bool hd = false;
                if (!CallDevices().FindVideoDevice(video.Camera, camera, hd) &&
                    !CallDevices().GetFirstVideoDevice(camera, hd))
                    camera.clear();
                m_pAvsClient->CreateMedia(m_pMediaParams.Get(), camera);
            } catch (...) {
                LogWrite(VC_LOG(LOG_ERROR), u"VCALL: CAvsClient::CreateMedia() failed.");
            }
            Activate();
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: CreateMedia() failed. Ending call.");
        ProcessEvent(vcEndOfCall, nullptr);
    }
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CreateMedia <<<");
}

int CVideoCallMgr::Activate()
{
    try {
        CVCUser* self = m_pSelfUser.Get();
        CVCUserStatus& status = self->m_Status;
        if (m_bAccepted && m_bConnected) {
            m_pQocMgr->SrvAdaptStart();
            CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
            accepted->m_pUser = self;
            accepted->m_bCentral = m_nServerKind == 3 ? 1 : 0;
            Notify(accepted.Get());
        }
        LogWrite(VC_LOG(LOG_INFO), u"VCALL:   VideoCap: %d  Mic: %d On:%d Muted: %d  Spk: %d On:%d, A: %d C: %d",
                 int(m_bMediaActive), int(status.MicPresent()), int(status.MicState()), int(m_bMicOff),
                 int(status.SpeakerPresent()), int(status.SpeakerState()), int(m_bAccepted), int(m_bConnected));
        const bool window = CallWindows().HasCallWindow();
        if (m_bMediaActive && m_bAccepted && window) {
            if (status.MicState() != 1 && status.MicPresent()) {
                if (m_bMicOff) {
                    status.SetMicState(0);
                    SendStatus(0);
                    UpdateUserState(self, false);
                    RefreshDeviceButton(u"MIC");
                } else {
                    LogWrite(VC_LOG(LOG_INFO), u"VCALL: AudioOutOn");
                    m_pAvsClient->AudioOutOn();
                    OnAudioOutOnRes();
                }
            }
            if (status.SpeakerState() != 1 && status.SpeakerPresent()) {
                if (m_bSpeakerOff) {
                    status.SetSpeakerState(0);
                    UpdateUserState(self, false);
                    RefreshDeviceButton(u"SPK");
                } else {
                    LogWrite(VC_LOG(LOG_INFO), u"VCALL: AudioInOn");
                    m_pAvsClient->AudioInOn();
                    OnAudioInOnRes();
                }
            }
        }
        if (!m_bVideoOutStarted && status.CameraState() != 1 && m_bAccepted && window) {
            if (m_bCamOffAtStart || m_bOwnVideoOff) {
                status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
                status.SetCameraState(0);
                SendStatus(0);
                UpdateUserState(self, false);
            } else if (status.CameraPresent() && self->GetRemoteId() != 0) {
                LogWrite(VC_LOG(LOG_INFO), u"VCALL: VideoOutOn");
                m_bVideoOutStarted = 1;
                CVideoOutParams& out = *m_pMediaParams->m_pVideoOut;
                out.m_Bitrate = GetVideoBitrate(m_nRenderMode, IsCameraHD());
                // While the own desktop is captured it is sent instead of the camera.
                const bool sharingOwnScreen =
                    m_pDesktopSharer && m_pDesktopSharer.Get() == self && GetDesktopCapMgr();
                if (m_pDesktopSharer && !sharingOwnScreen)
                    out.m_VideoFormat = kSharingVideoFormat;
                if (!sharingOwnScreen)
                    StartVideoOut(true);
            }
        }
        if (m_bMediaCreated && m_bAccepted && m_bConnected && window) {
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: VideoInOn for all users");
            zUsersVideoInOn();
        }
        if (m_bMediaActive) {
            // Alerts of reports that came before the call window could show them.
            if (m_nCaptureStatus == 2)
                SetCallAlert(kAlertNoMicrophone, true);
            else if (m_nRenderStatus == 2)
                SetCallAlert(kAlertNoSpeaker, true);
            if (m_nVideoCaptureStatus == 1 || m_nVideoCaptureStatus == 3)
                SetCallAlert(kAlertCameraBusy, true);
            else if (m_nVideoCaptureStatus == 2)
                SetCallAlert(kAlertNoCamera, true);
            m_nCaptureStatus = m_nRenderStatus = m_nVideoCaptureStatus = 0;
        }
        return 1;
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Activate unexpected error");
        return 0;
    }
}

// ---- Device reports --------------------------------------------------------------------------------

void CVideoCallMgr::OnAudioRenderStatus(DWORD present)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CAPABILITIES: AvsClient_OnAudioRenderStatus(%u)", present);
    CVCUserStatus& status = m_pSelfUser->m_Status;
    status.SetSpeakerPresent(present ? 1 : 0);
    status.SetSpeakerState(present ? 2 : 0);
    UpdateUserState(m_pSelfUser.Get(), false);
    Activate();
    RefreshDeviceButton(u"SPK");
}

void CVideoCallMgr::OnAudioCaptureStatus(DWORD present)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CAPABILITIES: AvsClient_OnAudioCaptureStatus(%d)", static_cast<int>(present));
    CVCUserStatus& status = m_pSelfUser->m_Status;
    status.SetMicPresent(present ? 1 : 0);
    status.SetMicState(present ? 2 : 0);
    UpdateUserState(m_pSelfUser.Get(), false);
    Activate();
    RefreshDeviceButton(u"MIC");
}

void CVideoCallMgr::OnVideoCaptureStatus(DWORD present)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CAPABILITIES: AvsClient_OnVideoCaptureStatus(%u)", present);
    CVCUser* self = m_pSelfUser.Get();
    m_bMediaActive = 1;
    m_bVideoOutStarted = 0;
    self->m_Status.SetCameraPresent(static_cast<BYTE>(present));
    if (present == 0) {
        self->ClearFrame();
        self->m_Status.SetCameraState(0);
        self->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
        {
            CriticalSectionLock lock(m_pQocMgr->GetLock());
            m_pQocMgr->m_bAdaptEnabled = 0;
        }
        if (CallWindows().HasCallWindow())
            CallWindows().SetDeviceOff(u"CAMERA");
    }
    UpdateUserState(self, false);
    Activate();
    SendStatus(0);
    if (CallWindows().HasCallWindow() && CallWindows().HasCameraDevice())
        RefreshDeviceButton(u"CAMERA");
}

// ---- Audio results ---------------------------------------------------------------------------------

void CVideoCallMgr::OnAudioInOnRes()
{
    try {
        m_bSpeakerOff = 0;
        m_pSelfUser->m_Status.SetSpeakerState(1);
        UpdateUserState(m_pSelfUser.Get(), true);
        RefreshDeviceButton(u"SPK");
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: OnAudioInOnRes unexpected error");
    }
}

void CVideoCallMgr::OnAudioOutOnRes()
{
    m_bMicOff = 0;
    m_pSelfUser->m_Status.SetMicState(1);
    UpdateUserState(m_pSelfUser.Get(), true);
    SendStatus(0);
    RefreshDeviceButton(u"MIC");
}

void CVideoCallMgr::OnAudioOutOffRes()
{
    if (m_pSelfUser->m_Status.MicState() == 0)
        return;
    m_pSelfUser->m_Status.SetMicState(0);
    UpdateUserState(m_pSelfUser.Get(), true);
    SendStatus(0);
    RefreshDeviceButton(u"MIC");
}

// ---- Outgoing video results ------------------------------------------------------------------------

void CVideoCallMgr::OnVideoOutOffRes()
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: VideoOutOffRes");
    CVCUser* self = m_pSelfUser.Get();
    m_bVideoOutStarted = 0;
    self->m_Status.SetIncomingVideoOn(0);
    {
        CriticalSectionLock lock(m_pQocMgr->GetLock());
        m_pQocMgr->m_bAdaptEnabled = 0;
    }
    if (self->m_Status.CameraState() != 0) {
        self->m_Status.SetCameraState(0);
        self->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
        self->m_bCameraOn = 0;
        StopParticipantVideo(self);
        UpdateUserState(self, true);
        SendStatus(0);
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Sending camera off notification.");
        SetCallAlert(kAlertSlowCpu, false);
        RefreshDeviceButton(u"CAMERA");
    } else {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Camera turned off already.");
    }
    RunWaitingCamSwitch();
}

void CVideoCallMgr::OnVideoOutOnRes(LONG result, int formatIndex)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: VideoOutOnRes (%d)", static_cast<int>(result));
    CVCUser* self = m_pSelfUser.Get();
    CVCUserStatus& status = self->m_Status;
    m_bVideoOutStarted = 0;
    {
        CriticalSectionLock lock(m_pQocMgr->GetLock());
        m_pQocMgr->m_bAdaptEnabled = result == 0 ? 1 : 0;
    }
    // The mode outcome; false when the fall-back switch took over and nothing more is to be done.
    auto applyMode = [&]() -> bool {
        if (m_bCamOffAtStart || m_bOwnVideoOff) {
            CallUsage().SetStatistic(kStatCameraOnLater, 0);
            m_bCamOffAtStart = 0;
            m_bOwnVideoOff = 0;
        }
        self->m_bCameraOn = 1;
        status.SetCameraState(1);
        status.SetByte(CVCUserStatus::kCameraOffNotice, 0);
        UpdateUserState(self, false);
        SendStatus(0);
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Sending camera on notification.");
        if (status.IncomingVideoOn() == 0) {
            status.SetIncomingVideoOn(1);
            m_pAvsClient->VideoInOn(self->GetRemoteId());
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: Turning video on for me with RemoteID %ld on VideoOutOnResult event.",
                     static_cast<long>(self->GetRemoteId()));
        }
        if (!IsFastCpu())
            SetCallAlert(kAlertSlowCpu, true);

        const int mode = VideoFormatToRenderMode(formatIndex);
        int width = 0, height = 0;
        GetVideoFormatSize(formatIndex, width, height);
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: HD: Our rendermode is %s (%dx%d)", RenderModeName(mode).c_str(), width,
                 height);
        if ((mode != m_nRenderMode && IsHighRenderMode(m_nRenderMode)) || formatIndex == -1) {
            // The high mode asked for was not reached.
            const bool super = m_nRenderMode == kRenderSuper;
            SetCallAlert(super ? kAlertHighModeFailed : kAlertSuperModeFailed, false);
            SetCallAlert(super ? kAlertSuperModeFailed : kAlertHighModeFailed, true);
            if (mode == kRenderHigh && !m_bHighModeCounted) {
                CallUsage().SetStatistic(kStatSendHigh, 0);
                m_bHighModeCounted = 1;
            }
            if (formatIndex == -1) {
                SetMeRenderMode(GetDefaultRenderMode(), false, false);
                return false;
            }
        } else if (mode == m_nRenderMode && mode == kRenderHigh && !m_bHighModeCounted) {
            CallUsage().SetStatistic(kStatSendHigh, 0);
            m_bHighModeCounted = 1;
        } else if (mode == m_nRenderMode && mode == kRenderSuper && !m_bSuperModeCounted) {
            CallUsage().SetStatistic(kStatSendSuper, 0);
            m_bSuperModeCounted = 1;
        }
        m_pQocMgr->SetMeRenderMode(mode);
        int errorCorrection = 0;
        {
            CriticalSectionLock lock(m_pQocMgr->GetLock());
            errorCorrection = m_pQocMgr->m_Params.ErrorCorrectionEnabled;
        }
        if (errorCorrection == -1)
            m_pAvsClient->SetVideoErrorCorrection(CallWindows().VideoErrorCorrection());
        CVideoOutParams& out = *m_pMediaParams->m_pVideoOut;
        const DWORD bitrate = GetVideoBitrate(mode, IsCameraHD());
        if (bitrate != out.m_Bitrate) {
            out.m_Bitrate = bitrate;
            m_pAvsClient->SetVideoBitRate(static_cast<LONG>(bitrate));
        }
        if (status.VideoQuality() != mode) {
            status.SetVideoQuality(static_cast<BYTE>(mode));
            SendStatus(0);
        } else {
            m_pQocMgr->UpdateRealBitrate(bitrate);
        }
        CObjPtr<CEvt_VIEWRENDER_MODE_CHANGED> changed(
            m_pViewUser ? new CEvt_VIEWRENDER_MODE_CHANGED(m_pViewUser.Get(), m_pViewUser->m_Status.VideoQuality())
                        : new CEvt_VIEWRENDER_MODE_CHANGED(self, mode == kRenderHigh ? 1 : 0));
        Notify(changed.Get());
        m_nRenderMode = mode;
        CriticalSectionLock lock(m_pQocMgr->GetLock());
        m_pQocMgr->m_bAdaptEnabled = 1;
        return true;
    };
    if (result != 0) {
        // No video goes out: as a camera without video.
        OnVideoCaptureStatus(0);
    } else if (!applyMode()) {
        return;
    }
    RefreshDeviceButton(u"CAMERA");
    ReplayModeRequest();
}

// ---- Incoming video results ------------------------------------------------------------------------

void CVideoCallMgr::OnVideoInOnRes(CVideoInState* result)
{
    if (!result)
        return;
    const bool ok = result->m_State == 0;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Video in on result for client with RemoteID %ld is %ld.",
             static_cast<long>(result->m_RemoteId), static_cast<long>(ok ? 1 : 0));
    if (!m_pSelfUser || result->m_RemoteId != m_pSelfUser->GetRemoteId())
        m_pQocMgr->SetUserVideo(result->m_RemoteId, 0, ok ? 1 : 0);
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(result->m_RemoteId)) {
        user->m_Status.SetIncomingVideoOn(1);
        UpdateUserState(user.Get(), false);
    }
}

void CVideoCallMgr::OnVideoInOffRes(CVideoInState* result)
{
    if (!result)
        return;
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(result->m_RemoteId)) {
        user->m_Status.SetIncomingVideoOn(0);
        StopParticipantVideo(user.Get());
        UpdateUserState(user.Get(), false);
    }
}

// ---- Status to the other participants --------------------------------------------------------------

void CVideoCallMgr::SendStatus(DWORD remoteId)
{
    if (!m_pSelfUser || m_pSelfUser->GetRemoteId() == 0 || !m_bMediaActive)
        return;
    std::u16string textId;
    if (remoteId != 0)
        if (CObjPtr<CVCUser> to = m_AVSUsers.Lookup(remoteId))
            textId = to->GetId();
    CM_Status message(m_pSelfUser->GetRemoteId());
    message.Status() = m_pSelfUser->m_Status;
    // Only the high modes are announced as such.
    const BYTE mode = message.Status().VideoQuality();
    if (mode != kRenderHigh && mode != kRenderSuper)
        message.Status().SetVideoQuality(0);
    m_pQocMgr->SendCustomMessage(message, remoteId, textId);
}

void CVideoCallMgr::SendQueryStatus()
{
    if (!m_pSelfUser || m_pSelfUser->GetRemoteId() == 0)
        return;
    m_pQocMgr->SendCustomMessage(CM_QueryStatus(m_pSelfUser->GetRemoteId()), 0, std::u16string());
}

// ---- Frames ----------------------------------------------------------------------------------------

void CVideoCallMgr::StopParticipantVideo(CVCUser* user)
{
    if (!user)
        return;
    user->ClearFrame();
    CObjPtr<CEvt_CLIENT_FRAME> event(new CEvt_CLIENT_FRAME);
    Notify(event.Get());
    CallRender().ClientFrame(user);
}

void CVideoCallMgr::StoreVideoFrame(DWORD remoteId, CVideoFrame* decoded, CVideoFrame* encoded)
{
    try {
        // The reference is taken under the collection's lock: a participant the GUI thread removes
        // meanwhile stays whole until this frame is stored.
        CObjPtr<CVCUser> user = m_AVSUsers.Lookup(remoteId);
        if (!user || user->m_Status.CameraOffNotice() != 0 || user->m_bVideoSuspended)
            return;
        user->SetFrame(decoded, encoded);
        CObjPtr<CEvt_CLIENT_FRAME> event(new CEvt_CLIENT_FRAME);
        Notify(event.Get());
        CallRender().ClientFrame(user.Get());
    } catch (...) {
    }
}

// ---- Device choices of the call window -------------------------------------------------------------

void CVideoCallMgr::SetVideoDevice(const std::u16string& camera)
{
    std::u16string found;
    bool hd = false;
    if (CallDevices().FindVideoDevice(camera, found, hd)) {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        video.Camera = camera;
        video.Save();
    }
    ProcessEvent(vcVidDevChg, new CVideoDevChanged(camera));
}

void CVideoCallMgr::SetAudioDevice(const std::u16string& clsid, bool microphone)
{
    GUID device{};
    if (!win::GuidFromString(clsid, device)) {
        LogWrite(VC_LOG(LOG_WARNING), u"VCALL: SetAudioDevice: '%s' is no device id", clsid.c_str());
        return;
    }
    CSettingsReg::CAudioDevices devices;
    devices.Reset();
    devices.Load();
    (microphone ? devices.MicDeviceNameDS : devices.SpkDeviceNameDS) = device;
    devices.Save();
    CObjPtr<CAudioDevChanged> change(new CAudioDevChanged);
    change->m_Mic = devices.MicDeviceNameDS;
    change->m_Speaker = devices.SpkDeviceNameDS;
    change->m_RingSpeaker = devices.SpkDeviceNameIncomingDS;
    ProcessEvent(vcAudDevChg, change.Get());
}
