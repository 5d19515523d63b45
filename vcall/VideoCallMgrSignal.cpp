// Call signalling sent by the call manager outside the relay session: which relay server a peer is to
// join, the kind of server a join goes to, leaving the session, and the call sounds.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

constexpr char16_t kOutgoingRing[] = u"I_CALL_SOMEONE";
constexpr char16_t kIncomingRing[] = u"SOMEONE_CALLS_ME";

} // namespace

void CVideoCallMgr::SendConnectToServer(int16_t kind)
{
    auto msg = AIMsgAs<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>(CreateAIMsg(AIMSGID_VIDEO_CONNECT_TO_SERVER));
    // The receiver reads the kind from its own side: its own server is our "other" one.
    msg->SetServerKind(static_cast<BYTE>(kind == 1 ? 2 : kind == 2 ? 1 : kind));
    m_nServerKind = kind;
    // The peer's join starts again on the server it is told: its report is awaited for that kind.
    m_CalleeConnectState = 0;
    m_CalleeServerKind = static_cast<BYTE>(kind);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Send to %s connect to %s server", m_PeerId.empty() ? u"NULL" : m_PeerId.c_str(),
             kind == 1 ? u"our" : kind == 2 ? u"self" : u"center");
    if (!m_PeerId.empty())
        SendAIMsgToUser(m_PeerId, msg.Get());
}

int CVideoCallMgr::GetServerKind(CJoinSessionParams* params)
{
    const std::u16string host = params ? params->GetHost() : std::u16string();
    if (host == u"127.0.0.1")
        return 1;
    if (host == m_CenterServer)
        return 3;
    CObjPtr<CCalleeInfo> peer;
    for (size_t i = 0; i < m_CalleeInfos.GetCount() && !peer; ++i) {
        CObjPtr<CCalleeInfo> info = m_CalleeInfos.GetAt(i);
        if (info && !m_PeerId.empty() && IsSameUserId(info->m_SenderId, m_PeerId) >= 0)
            peer = info;
    }
    if (peer && (host == peer->m_ExternalHost || host == peer->m_LocalHost))
        return 2;
    return m_nServerKind;
}

void CVideoCallMgr::LeaveSession()
{
    // A running capture of the own desktop pauses: nothing it sends would reach the session any more.
    if (CObjPtr<CDesktopCapMgr> capture = GetDesktopCapMgr())
        capture->SetDesktopCapState(1);
    CallRender().CleanFrameMgr();
    CallQuality().Stop();
    // The client's callbacks still queued for the GUI thread are dropped with the token.
    ReleaseUIMarshal();
    m_bConnected = 0;
    m_pAvsClient->LeaveSession();
}

void CVideoCallMgr::SoundChange(int code)
{
    StopCallLoopSound();
    const int callers = zCountMyCalls(true, false);
    const int phones = zCountMyCalls(false, true);
    const bool popUp = m_pPopInfo && CallWindows().IncomingPopupVisible(m_pPopInfo->m_nId);
    bool in = false;
    bool out = false;
    switch (code) {
    case vcCallTo:
    case vcCallAnswerSelf:
        out = callers > 0;
        break;
    case vcCallAnswer:
    case vcCallCancel:
        out = callers > 0;
        in = !out && phones == 0 && popUp;
        break;
    case vcCallQuery:
    case vcCallQueryAlien:
        in = true;
        break;
    default:
        break;
    }
    if (out)
        PlayCallSound(kOutgoingRing);
    if (in)
        PlayCallSound(kIncomingRing);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: SoundChange(%s) callers: %d phones: %d pop up: %d in: %d out: %d out_ph: %d",
             CallEventName(code).c_str(), callers, phones, popUp ? 1 : 0, in ? 1 : 0, out ? 1 : 0, phones > 0 ? 1 : 0);
}

// ---- Application messages to users ----------------------------------------------------------------

void CVideoCallMgr::SendAIMsgToUser(const std::u16string& id, IAIMsg* message)
{
    if (id.empty() || !message || !CallMessenger().IsConnected())
        return;
    if (CGUIUser::UserTypeFromJid(id) == USER_APPLET)
        return;
    CObjPtr<CGUIUser> contact = MainDlgUserById(id);
    if (!contact || contact->IsPhoneUser())
        return;
    CallMessenger().SendAIMsg(id, message);
}

void CVideoCallMgr::SendCallInfoTo(const std::u16string& to, const std::u16string& from, const std::u16string& about,
                                   BYTE answer)
{
    auto msg = AIMsgAs<CImplAIMsg_VIDEO_CALL_INFO>(CreateAIMsg(AIMSGID_VIDEO_CALL_INFO));
    msg->SetFrom(from);
    msg->SetTo(about);
    msg->SetAnswer(answer);
    SendAIMsgToUser(to, msg.Get());
}

void CVideoCallMgr::SendCallInfo(const std::u16string& from, const std::u16string& to, BYTE answer)
{
    // Only users already in the call hear of the calls placed in it; the ids go without resource.
    const std::u16string caller = BareId(from);
    const std::u16string callee = BareId(to);
    for (const auto& info : GetCallUsersSnapshot()) {
        if (info && (info->bRegularInCall || info->bPhoneInCall))
            SendCallInfoTo(info->strId, caller, callee, answer);
    }
}

void CVideoCallMgr::SendEndOfCall()
{
    ComPtr<CImplAIMsg> msg = CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL);
    const std::u16string own = GetLocalCallId();
    for (const auto& info : GetCallUsersSnapshot()) {
        if (info && info->strId != own && !info->bPhone && info->bRegularInCall)
            SendAIMsgToUser(info->strId, msg.Get());
    }
}

void CVideoCallMgr::SendCancel(const std::u16string& from, const std::u16string& to, bool phone)
{
    if (!phone)
        SendAIMsgToUser(to, CreateAIMsg(AIMSGID_VIDEO_CANCEL).Get());
    NotifyCallCancel(from, to);
    SendCallInfo(from, to, phone ? vcPhoneCancel : vcCancel);
}

void CVideoCallMgr::SendCancelToAll()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    const std::u16string own = self ? self->GetJid() : std::u16string();
    for (const auto& info : GetCallUsersSnapshot()) {
        if (!info)
            continue;
        if (info->bRegular && !info->bRegularInCall)
            SendAIMsgToUser(info->strId, CreateAIMsg(AIMSGID_VIDEO_CANCEL).Get());
        if (info->bRegular)
            SendCallInfo(own, info->strId, vcCancel);
        if (info->bPhone)
            SendCallInfo(own, info->strId, vcPhoneCancel);
    }
}
