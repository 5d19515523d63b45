// The end of a call: the common clean-up every call-state handler runs when a call is over, the reset
// of the call window after it, the user's end-of-call and cancel commands, and the sound guard that
// lets a handler play its own sound in place of the end-of-call sound.
#include "vcall/VideoCallMgr.h"

#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/JoinKinds.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

using namespace join_kinds;

// Usage statistics of the call's relay size.
constexpr DWORD kStatRelaySize = 8;
constexpr DWORD kStatTwoParty = 6;
constexpr DWORD kStatTwoPartyCentral = 63;

// Call-window commands.
constexpr int kWindowEndOfCall = 2;
constexpr int kWindowClose = 3;
constexpr int kWindowRecordingOff = 8;

// Call statuses of a cancelled call: the last callee, or one of several.
constexpr LONG kStatusCancelledLast = 5;
constexpr LONG kStatusCancelledOne = 7;

} // namespace

// ---- The sound guard ------------------------------------------------------------------------------

CVideoCallMgr* CVideoCallMgr::SoundGuard::Play(CVideoCallMgr* manager, int soundId)
{
    if (m_pMgr || !manager)
        return nullptr;
    if (manager->m_SoundGuard != 0)
        return manager;
    m_pMgr = manager;
    ++manager->m_SoundGuard;
    CallSounds().PlaySound(soundId);
    return manager;
}

CVideoCallMgr::SoundGuard::~SoundGuard()
{
    if (m_pMgr)
        --m_pMgr->m_SoundGuard;
}

// ---- The common clean-up --------------------------------------------------------------------------

void CVideoCallMgr::EndCall()
{
    if (m_SoundGuard == 0)
        PlayEndOfCallSound();
    m_CallUsersCount = 0;
    m_VideoStartMetrics = 0;
    m_bCallEnding = 1;
    ClearRenderModeCounts();

    StopClientDownTimeout(u"");
    StopPhoneCallTimeout(u"");
    // No ring timer of a call placed inside this one outlives it.
    ClearCallList();
    m_pCreditsTracker->StopAllTracks(timeGetTime());
    StopDesktopSharing();
    LeaveSession();

    if (CallWindows().HasCallWindow())
        ResetCallWindowAfterCall();
    else
        SetCallIdle();

    // A caller still waiting in the pop-up is refused: the users of the call learn it.
    if (m_pPopInfo && m_pPopInfo->m_pQuery) {
        CObjPtr<CGUIUser> self = GetSignedInUser();
        SendCallInfo(m_pPopInfo->m_pQuery->m_CallerId, self ? self->GetJid() : std::u16string(), vcReject);
    }

    SendEndOfCall();
    ResetCallState();
    RemoveAllFromCall();

    for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
        if (CObjPtr<CVCUser> user = m_AVSUsers.GetAt(i))
            user->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    }
    m_AVSUsers.RemoveAll();
    m_ParticipantsById.clear();

    PostRelaySizeStatistics();
    ClearCallObjects();
}

void CVideoCallMgr::ResetCallWindowAfterCall()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    NotifyCallCancel(self ? self->GetJid() : std::u16string(), u"");
    CallWindowCommand(kWindowEndOfCall, 1);
    CallWindowCommand(kWindowClose, 0);
    IVCallRender& render = GetRenderMgr();
    render.StopConnect();
    render.EndOfCall();
    m_RecordingCount = 0;
    CallWindowCommand(kWindowRecordingOff, 0);
    render.SetRecordingIndicator(false, true);
}

void CVideoCallMgr::PostRelaySizeStatistics()
{
    if (m_nMaxRelayUsers > 1)
        CallUsage().SetStatistic(kStatRelaySize, m_nMaxRelayUsers);
    if (m_nMaxRelayUsers == 2) {
        CallUsage().SetStatistic(kStatTwoParty, 0);
        if (m_nServerKind == kServerCentral)
            CallUsage().SetStatistic(kStatTwoPartyCentral, 0);
    }
    m_nMaxRelayUsers = 0;
}

void CVideoCallMgr::ClearCallObjects()
{
    m_CallObjects.clear();
    m_WatchTogetherPending.clear();
}

void CVideoCallMgr::ClearRenderModeCounts()
{
    m_bHighModeCounted = 0;
    m_bSuperModeCounted = 0;
    m_bViewHighCounted = 0;
    m_bViewSuperCounted = 0;
}

// ---- The user's commands --------------------------------------------------------------------------

void CVideoCallMgr::OnEndOfCall()
{
    LogWrite(VC_LOG(LOG_INFO), u"VCDLG: OnEndofCall");
    if (m_bWebRequestActive) {
        LogWrite(VC_LOG(LOG_INFO), u"VCDLG: Abort web service");
        m_NetUsage.Abort();
        m_bWebRequestActive = 0;
    }
    ProcessEvent(vcEndOfCall, nullptr);
}

void CVideoCallMgr::CancelCall(const std::u16string& id, bool phone, BYTE flag)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Pressed cancel to %s %s", id.c_str(), phone ? u"phone" : u"");
    const std::u16string own = GetLocalCallId();
    zDelCall(own, id);
    SoundChange(vcCallCancel);
    CObjPtr<CCancelCall> cancel(new CCancelCall);
    CObjPtr<CGUIUser> self = GetSignedInUser();
    cancel->m_SenderId = self ? self->GetJid() : own;
    cancel->m_AddresseeId = id;
    cancel->m_bPhone = phone ? 1 : 0;
    cancel->m_bTimeout = flag;

    CObjPtr<CGUIUser> contact = MainDlgUserById(id);
    if (contact)
        SetPhoneUserName(contact.Get());
    if (contact && IsIdInCall(id))
        m_pRejectedUsers->SetAt(CGUIUser::UserNameFromJid(id), contact);

    if (m_bCallEnding) {
        // The clean-up has begun: no call-state handler is left to carry the cancel.
        std::u16string room = m_ConfId;
        if (room.empty())
            room = CallWindows().RoomText();
        SendVideoStartedReport(u"Init", u"Cancel", room, id, 2);
        SendCancel(own, id, phone);
        return;
    }
    NotifyCallStatus(m_UserInfos.GetCount() == 1 ? kStatusCancelledLast : kStatusCancelledOne, 0);
    ProcessEvent(vcCallCancel, cancel.Get());
}
