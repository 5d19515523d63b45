// In-call device switches of the local participant, asked by the call window's device buttons and
// by the desktop sharing: the camera on or off, one request waiting while a switch is under way.
#include "runtime/Log.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// Usage statistic: the camera was switched off in a call (once per run).
constexpr DWORD kStatCameraOff = 9;
// The video format sent while another participant's desktop is shown.
constexpr int kSharingVideoFormat = 2;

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
