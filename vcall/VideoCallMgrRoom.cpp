// Room calls: the local user placed into a video chat room hosted, with a group id, on a service relay
// server. The room request goes through the call-state machine (its room state asks the service for
// the room's server and group); a room call started during another call ends that call first, quietly.
#include "vcall/CallWebRequests.h"

#include "model/GlobalParams.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

constexpr DWORD kCallFlagCameraOn = 0x2;

CObjPtr<CConnectToRoom> NewRoomRequest(const std::u16string& roomId, const std::u16string& language,
                                       const std::u16string& key, WORD value)
{
    CObjPtr<CConnectToRoom> request(new CConnectToRoom);
    request->m_RoomId = roomId;
    request->m_Language = language;
    request->m_Key = key;
    request->m_Value = value;
    return request;
}

} // namespace

bool CVideoCallMgr::ConnectToRoom(const std::u16string& roomId, const std::u16string& language,
                                  const std::u16string& key, WORD value)
{
    if (!m_bNoCall || m_bCallEnding || m_bDetectingId)
        return false;
    CObjPtr<CConnectToRoom> request = NewRoomRequest(roomId, language, key, value);
    if (CallWindows().RoomHandOffTest())
        CallWindows().HandRoomToCallWindow(request.Get());
    else
        ProcessEvent(vcConnectToRoom, request.Get());
    return true;
}

bool CVideoCallMgr::ConnectToRoomRequest(CConnectToRoom* request)
{
    CObjPtr<CConnectToRoom> held(request);
    if (!m_bNoCall || m_bCallEnding || m_bDetectingId)
        return false;
    ProcessEvent(vcConnectToRoom, held.Get());
    return true;
}

void CVideoCallMgr::StartRoomCall(const std::u16string& server, const std::u16string& group,
                                  const std::u16string& roomId)
{
    const bool wasInCall = !m_bNoCall;
    m_bRoomCall = 1;
    if (wasInCall) {
        // The running call ends here, without the end sound and without resetting the call window.
        ClearRenderModeCounts();
        StopClientDownTimeout(u"");
        StopPhoneCallTimeout(u"");
        if (CObjPtr<CVCUser> sharer = GetDesktopSharingUser()) {
            if (sharer == m_pSelfUser.Get()) {
                StopDesktopSharing();
                SetDesktopSharingState(false, false, false);
            } else {
                OnDesktopViewModeChanged(sharer.Get(), 0);
            }
        }
        if (m_pCreditsTracker)
            m_pCreditsTracker->StopAllTracks(timeGetTime());
        LeaveSession();
        if (m_pPopInfo && m_pPopInfo->m_pQuery) {
            CObjPtr<CGUIUser> self = GetSignedInUser();
            SendCallInfo(m_pPopInfo->m_pQuery->m_CallerId, self ? BareId(self->GetJid()) : std::u16string(), vcReject);
        }
        SendEndOfCall();
        SetRejectedUsers(false);
        RemoveAllFromCall();
        m_AVSUsers.RemoveAll();
        m_bAccepted = 0;
        m_bConnected = 0;
        m_bRecording = 0;
        m_RecordingCount = 0;
        m_bRecordingCounted = 0;
        m_nRenderMode = GetDefaultRenderMode();
        m_pViewUser = nullptr;
        m_nWatchTogetherBits = 0;
        PostRelaySizeStatistics();
        ClearCallObjects();
    }
    m_nServerKind = 0;
    m_ConfId = group;
    m_CenterServer = server;
    m_RoomId = roomId;
    if (!wasInCall && !ShowDlg(false)) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Can't to  create VideoCall window");
        ResetCallState();
        return;
    }
    const CGlobalParams* params = CGlobalParams::GetInstance();
    m_bCamOffAtStart = (params->m_nCallFlags & kCallFlagCameraOn) == 0 ? 1 : 0;
    m_bMicOff = 0;
    m_bSpeakerOff = 0;
    m_bNoCall = 0;
    if (CallWindows().HasCallWindow())
        CallWindows().RefreshCaption();
    m_CommandHandler.SwitchTo(kCallerToRoom);
    CObjPtr<CConnectToRoom> request = NewRoomRequest(roomId, u"en", u"", 0);
    ProcessEvent(vcConnectToRoom, request.Get());
}

bool CVideoCallMgr::IsCurrentRoom(const std::u16string& server, const std::u16string& group,
                                  const std::u16string& roomId) const
{
    return m_bRoomCall && server == m_CenterServer && group == m_ConfId && roomId == m_RoomId;
}

bool CVideoCallMgr::GetRoomId(std::u16string& roomId) const
{
    if (!m_bRoomCall)
        return false;
    roomId = m_RoomId;
    return true;
}
