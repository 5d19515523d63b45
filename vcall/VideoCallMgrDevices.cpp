// In-call device switches of the local participant, asked by the call window's device buttons and
// by the desktop sharing: the camera on or off, one request waiting while a switch is under way.
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// Usage statistic: the camera was switched off in a call (once per run).
constexpr DWORD kStatCameraOff = 9;

} // namespace

void CVideoCallMgr::ActivateCam(bool on)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: ActivateCam(%d)", on ? 1 : 0);
    if (m_bVideoOutStarted) {
        LogWrite(VC_LOG(LOG_ERROR),
                 u"VCALL: ActivateCam: Can't to process commang because we is changing camera mode now, inserted to "
                 u"queue");
        m_bCamRestartDone = 0;
        m_bCamRestartOn = on ? 1 : 0;
        return;
    }
    CVCUserStatus& status = m_pSelfUser->m_Status;
    if (on) {
        m_bVideoOutStarted = 1;
        CallQuality().ResendBW();
        CVideoOutParams& out = *m_pMediaParams->m_pVideoOut;
        out.m_Bitrate = GetVideoBitrate(status.VideoQuality(), IsCameraHD());
        status.SetCameraState(2);
        if (m_pDesktopSharer)
            out.m_VideoFormat = kSharingVideoFormat;
        StartVideoOut(true);
        return;
    }
    if (status.CameraState() == 0)
        return;
    m_bVideoOutStarted = 1;
    m_pAvsClient->VideoInOff(m_pSelfUser->GetRemoteId());
    m_pAvsClient->VideoOutOff();
    if (!m_bCamOffCounted) {
        m_bCamOffCounted = 1;
        CallUsage().SetStatistic(kStatCameraOff, 1);
    }
}

void CVideoCallMgr::RunWaitingCamSwitch()
{
    m_bVideoOutStarted = 0;
    if (!m_bCamRestartDone) {
        m_bCamRestartDone = 1;
        ActivateCam(m_bCamRestartOn != 0);
    }
}

void CVideoCallMgr::ActivateSpk(bool on)
{
    CVCUserStatus& status = m_pSelfUser->m_Status;
    if (on) {
        if (status.SpeakerState() != 0)
            return;
        m_pAvsClient->AudioInOn();
        m_bSpeakerOff = 0;
        status.SetSpeakerState(1);
        UpdateUserState(m_pSelfUser.Get(), true);
        RefreshDeviceButton(u"SPK");
        if (CallWindows().HasCallWindow())
            CallWindows().SetSpeakersMuted(false);
        return;
    }
    if (status.SpeakerState() == 0)
        return;
    m_pAvsClient->AudioInOff();
    m_bSpeakerOff = 1;
    if (CallWindows().HasCallWindow())
        CallWindows().SetSpeakersMuted(true);
}

void CVideoCallMgr::ActivateMic(bool on)
{
    // Microphone button states: 3 on, 6 muted.
    constexpr int kButtonOn = 3;
    constexpr int kButtonMuted = 6;
    CVCUserStatus& status = m_pSelfUser->m_Status;
    if (on) {
        if (status.MicState() != 0)
            return;
        m_pAvsClient->AudioOutOn();
        m_bMicOff = 0;
        status.SetMicState(1);
        UpdateUserState(m_pSelfUser.Get(), true);
        SendStatus(0);
        RefreshDeviceButton(u"MIC");
        if (CallWindows().DeviceButtonState(u"MIC") == kButtonMuted)
            CallWindows().SetDeviceButtonState(u"MIC", kButtonOn);
        return;
    }
    if (status.MicState() == 0)
        return;
    m_pAvsClient->AudioOutOff();
    m_bMicOff = 1;
    if (CallWindows().DeviceButtonState(u"MIC") == kButtonOn)
        CallWindows().SetDeviceButtonState(u"MIC", kButtonMuted);
}

void CVideoCallMgr::AddVideoDevice(const std::u16string& name)
{
    ProcessEvent(vcAddVidDev, new CVideoDevChanged(name));
}

bool CVideoCallMgr::IsCameraInUse(const std::u16string& deviceId)
{
    try {
        if (m_bNoCall || !m_pSelfUser)
            return false;
        const CVCUserStatus& status = m_pSelfUser->m_Status;
        if (status.CameraOffNotice() || !status.CameraPresent())
            return false;
        const std::u16string current = m_pAvsClient->GetVideoDevice();
        if (!deviceId.empty())
            return deviceId == current;
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        return !video.Camera.empty() && video.Camera == current;
    } catch (...) {
        return false;
    }
}

void CVideoCallMgr::CallWindowCommand(int code, LONG value)
{
    if (CallWindows().HasCallWindow())
        CallWindows().CallWindowCommand(code, value);
}

void CVideoCallMgr::SetCallAlert(int alert, bool on)
{
    if (CallWindows().HasCallWindow())
        CallWindows().SetCallAlert(alert, on);
}

void CVideoCallMgr::ClearCallAlerts()
{
    for (int alert : {5, 4, 3, 1, 8, 9, 11, 12})
        SetCallAlert(alert, false);
}

void CVideoCallMgr::RefreshCallPanels()
{
    if (CallWindows().HasCallWindow())
        CallWindows().RefreshParticipants();
}
