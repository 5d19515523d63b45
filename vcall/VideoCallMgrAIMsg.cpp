// The call-signalling application messages from the other clients: each becomes a call event with its
// record and goes through ProcessEvent; a few are answered or filtered here first.
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

std::u16string OwnFullId()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    return self ? self->GetFullJid() : std::u16string();
}

void EmptyLoopbackAddress(std::u16string& address)
{
    if (address == u"127.0.0.1")
        address.clear();
}

template <class T>
ComPtr<T> Expect(IAIMsg* message)
{
    ComPtr<T> typed = AIMsgAs<T>(message);
    if (!typed)
        SYSUtils::RaiseError(E_NOINTERFACE, &T::kIID);
    return typed;
}

} // namespace

void CVideoCallMgr::OnAIMsg(const std::u16string& from, IAIMsg* message)
{
    WORD type = 0;
    try {
        if (!message)
            return;
        type = message->GetType();
        switch (type) {
        case AIMSGID_VIDEO_AVS_CM: OnMsgCustom(from, Expect<CImplAIMsg_VIDEO_AVS_CM>(message)); break;
        case AIMSGID_VIDEO_CALL_QUERY: OnMsgCallQuery(from, Expect<CImplAIMsg_VIDEO_CALL_QUERY>(message)); break;
        case AIMSGID_VIDEO_CALLEE_INFO: OnMsgCalleeInfo(from, Expect<CImplAIMsg_VIDEO_CALLEE_INFO>(message)); break;
        case AIMSGID_VIDEO_CONNECT_TO_SERVER:
            OnMsgConnectToServer(from, Expect<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>(message));
            break;
        case AIMSGID_VIDEO_CALLEE_RESULT:
            OnMsgCalleeResult(from, Expect<CImplAIMsg_VIDEO_CALLEE_RESULT>(message));
            break;
        case AIMSGID_VIDEO_CONNECTED:
            Expect<CImplAIMsg_VIDEO_CONNECTED>(message);
            OnMsgConnected(from);
            break;
        case AIMSGID_VIDEO_CALL_ANSWER: OnMsgCallAnswer(from, Expect<CImplAIMsg_VIDEO_CALL_ANSWER>(message)); break;
        case AIMSGID_VIDEO_CANCEL:
            Expect<CImplAIMsg_VIDEO_CANCEL>(message);
            OnMsgCancel(from);
            break;
        case AIMSGID_VIDEO_ENDOFCALL:
            Expect<CImplAIMsg_VIDEO_ENDOFCALL>(message);
            OnMsgEndOfCall(from);
            break;
        case AIMSGID_VIDEO_CALL_INFO: OnMsgCallInfo(Expect<CImplAIMsg_VIDEO_CALL_INFO>(message)); break;
        case AIMSGID_VIDEO_CALL_QUERY_ALIEN:
            OnMsgCallQueryAlien(from, Expect<CImplAIMsg_VIDEO_CALL_QUERY_ALIEN>(message));
            break;
        case AIMSGID_VIDEO_CANCEL_BROADCAST:
            OnMsgCancelBroadcast(from, Expect<CImplAIMsg_VIDEO_CANCEL_BROADCAST>(message));
            break;
        default: break;
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCVMSG: Unexpected error by processing message %hd", static_cast<int>(type));
    }
}

void CVideoCallMgr::OnMsgCustom(const std::u16string& from, CImplAIMsg_VIDEO_AVS_CM* msg)
{
    // Anyone can send this over IM: only a participant of the call is heard, and only under its own
    // relay id (an end of the call, a status or a poisoned sequence from anyone else would count).
    CObjPtr<CVCUser> sender = FindParticipantByImId(from, true);
    if (!sender) {
        LogWrite(VC_LOG(LOG_WARNING), u"VCVMSG: In-call message from %s dropped: not in our call", from.c_str());
        return;
    }
    CObjPtr<CCustomMsg> record(new CCustomMsg);
    record->m_Text = msg->GetText();
    record->m_Sender = sender->GetRemoteId();
    ProcessEvent(vcCustomMsg, record.Get());
}

void CVideoCallMgr::OnMsgCallQuery(const std::u16string& from, CImplAIMsg_VIDEO_CALL_QUERY* msg)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: CallQuery from %s", from.c_str());

    CObjPtr<CCallQuery> query(new CCallQuery);
    query->m_ExternalAddress = msg->GetExternalAddress();
    query->m_LocalAddress = msg->GetLocalAddress();
    query->m_Port1 = msg->GetPort1();
    query->m_Port2 = msg->GetPort2();
    query->m_Server = msg->GetRelayServer();
    query->m_SessionId = msg->GetSessionId();
    query->m_bConference = (msg->GetCallKind() & CImplAIMsg_VIDEO_CALL_QUERY::kKindConference) ? 1 : 0;
    query->m_bVideo = (msg->GetCallKind() & CImplAIMsg_VIDEO_CALL_QUERY::kKindVideo) ? 1 : 0;
    query->m_CallerId = from;
    query->m_bApplet = 0;

    CObjPtr<CGUIUser> contact = MainDlgUserById(from);
    if (contact)
        SetPhoneUserName(contact.Get());
    query->m_bJoin = msg->GetJoin();
    if (msg->GetExtLevel() > 0) {
        if (contact) {
            CriticalSectionLock g(contact->GetCardLock());
            contact->m_sDisplayName = contact_text::Trim(msg->GetDisplayName());
            contact->m_sPictureUrl = msg->GetPictureUrl();
        }
        query->m_OutsideUserId = msg->GetCallerId();
        // Kept with the query only: a caller does not choose its own user type.
        query->m_CallerUserType = msg->GetUserType();
    }
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG:   %s", query->ToString().c_str());
    EmptyLoopbackAddress(query->m_LocalAddress);

    const bool joinFromPeer = m_CommandHandler.GetCurrentIndex() == kCallerOneOnOne &&
                              IsSameUserId(from, m_PeerId) >= 0 && query->m_bConference && query->m_bJoin;
    if (!joinFromPeer)
        CallHistory().PutIncoming(contact.Get());
    // An answer sent while the query is decided follows it; it is kept for later answers only when
    // taken (its call or its pop-up), so that anyone else's query never decides what the answer to
    // the real caller carries.
    m_pQueryInProgress = msg;
    m_QueryInProgressFrom = from;
    ProcessEvent(vcCallQuery, query.Get());
    m_pQueryInProgress = nullptr;
    m_QueryInProgressFrom.clear();
    const bool popup = m_pPopInfo && m_pPopInfo->m_pQuery && m_pPopInfo->m_pQuery->m_CallerId == from;
    if (popup || (!m_PeerId.empty() && m_PeerId == from))
        m_pLastCallQuery = msg;
}

void CVideoCallMgr::OnMsgCalleeInfo(const std::u16string& from, CImplAIMsg_VIDEO_CALLEE_INFO* msg)
{
    CObjPtr<CCalleeInfo> info(new CCalleeInfo);
    info->m_SenderId = from;
    info->m_ExternalHost = msg->GetExternalAddress();
    info->m_LocalHost = msg->GetLocalAddress();
    info->m_Port1 = msg->GetPort1();
    info->m_Port2 = msg->GetPort2();
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: Callee info: %s", info->ToString().c_str());
    EmptyLoopbackAddress(info->m_LocalHost);
    if (m_VCallProtocol < 1) {
        ProcessEvent(vcCalleeInfo, info.Get());
        return;
    }
    // Only the other party of the call says where it can be reached: anyone else's address would
    // steer the join.
    if (m_PeerId.empty() || IsSameUserId(from, m_PeerId) < 0) {
        LogWrite(VC_LOG(LOG_WARNING), u"VCVMSG: Callee info from %s dropped: not the other party of our call",
                 from.c_str());
        return;
    }
    // Kept until the callee accepts; the connect procedure takes it from here.
    m_CalleeInfos.SetAt(from, info);
}

void CVideoCallMgr::OnMsgCalleeResult(const std::u16string& from, CImplAIMsg_VIDEO_CALLEE_RESULT* msg)
{
    CObjPtr<CCalleeResult> result(new CCalleeResult);
    result->m_ServerKind = msg->GetServerKind();
    result->m_Result = msg->GetResult();
    result->m_SenderId = from;
    if (CObjPtr<CGUIUser> contact = MainDlgUserById(from))
        SetPhoneUserName(contact.Get());
    const char16_t* server = result->m_ServerKind == 1   ? u"self server"
                             : result->m_ServerKind == 3 ? u"central server"
                                                         : u"our server";
    LogWrite(VC_LOG(LOG_INFO),
             result->m_Result ? u"VCVMSG: Callee %s connected to %s" : u"VCVMSG: Callee %s connected failed to %s",
             from.c_str(), server);
    ProcessEvent(result->m_Result ? vcCaleeConnectOK : vcCaleeConnectFail, result.Get());
}

void CVideoCallMgr::OnMsgConnected(const std::u16string& from)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: Connection established");
    // Only a user of the call confirms the connection: anyone else would start the media of a call
    // whose peer has not joined.
    if (!IsIdInCall(from)) {
        LogWrite(VC_LOG(LOG_INFO), u"VCVMSG:   %s not in our call, ignored", from.c_str());
        return;
    }
    ProcessEvent(vcConnected, nullptr);
}

void CVideoCallMgr::OnMsgConnectToServer(const std::u16string& from, CImplAIMsg_VIDEO_CONNECT_TO_SERVER* msg)
{
    CObjPtr<CConnectToSrv> record(new CConnectToSrv);
    record->m_SenderId = from;
    record->m_ServerKind = msg->GetServerKind();
    const char16_t* where = record->m_ServerKind == 1 ? u"local" : record->m_ServerKind == 2 ? u"received" : u"center";
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: From %s : Need connect to %s", from.c_str(), where);
    ProcessEvent(vcConnectToServer, record.Get());
}

void CVideoCallMgr::OnMsgCallAnswer(const std::u16string& from, CImplAIMsg_VIDEO_CALL_ANSWER* msg)
{
    CObjPtr<CCallAnswer> answer(new CCallAnswer);
    answer->m_Answer = msg->GetAnswer();
    const char16_t* word = answer->m_Answer == vcAccept   ? u"Accept"
                           : answer->m_Answer == vcReject ? u"Reject"
                           : answer->m_Answer == vcBusy   ? u"Busy"
                                                          : u"Chat";
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: Callee %s answer: %s", from.c_str(), i18n::Locale::Translate(word).c_str());

    if (!IsIdInCall(BareId(from))) {
        ComPtr<CImplAIMsg> cancel = CreateAIMsg(AIMSGID_VIDEO_CANCEL);
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Send cancel to %s", from.c_str());
        SendAIMsgToUser(from, cancel);
        return;
    }
    CObjPtr<CGUIUser> contact = MainDlgUserById(from);
    if (contact)
        SetPhoneUserName(contact.Get());
    answer->m_SenderId = from;
    if (msg->GetExtLevel() > 0) {
        if (contact) {
            contact->SetDisplayName(msg->GetDisplayName());
            CriticalSectionLock g(contact->GetCardLock());
            contact->m_sPictureUrl = msg->GetPictureUrl();
        }
        answer->m_OutsideUserId = msg->GetAnswererId();
    }
    if (m_VCallProtocol > 0 && contact) {
        // The callee's other signed-in instances stop ringing.
        auto broadcast = AIMsgAs<CImplAIMsg_VIDEO_CANCEL_BROADCAST>(CreateAIMsg(AIMSGID_VIDEO_CANCEL_BROADCAST));
        broadcast->SetExceptedId(from);
        const std::u16string bare = contact->GetJid();
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Send broadcast cancel to %s (exceps %s)", bare.c_str(), from.c_str());
        SendAIMsgToUser(bare, broadcast);
    }
    const bool roomOverLimit =
        m_bRoomCall && m_RoomVideoLimit < static_cast<LONG>(GetRegularUsersCount());
    if (!roomOverLimit && contact) {
        const int r = answer->m_Answer == vcAccept ? 0 : answer->m_Answer == vcBusy ? 2 : 1;
        CallHistory().OnOutgoing(contact->GetJid(), r);
    }
    answer->m_bTimeout = 0;
    const std::u16string answerer = contact ? contact->GetJid() : BareId(from);
    zDelCall(answerer, OwnFullId());
    // The own call to the answerer waits no longer: left in the list, it kept the ring-back tone
    // going through the whole call (the tone plays while any own call waits for its answer).
    zDelOwnCallTo(answerer);
    SoundChange(vcCallAnswer);
    ProcessEvent(vcCallAnswer, answer.Get());
}

void CVideoCallMgr::OnMsgCancel(const std::u16string& from)
{
    CObjPtr<CCancelCall> cancel(new CCancelCall);
    cancel->m_SenderId = from;
    cancel->m_AddresseeId = OwnFullId();
    cancel->m_bPhone = 0;
    cancel->m_bTimeout = 0;
    if (CObjPtr<CGUIUser> contact = MainDlgUserById(from))
        SetPhoneUserName(contact.Get());
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: Cancel call %s->%s", from.c_str(), cancel->m_AddresseeId.c_str());
    ProcessEvent(vcCallCancel, cancel.Get());
    SoundChange(vcCallCancel);
}

void CVideoCallMgr::OnMsgCancelBroadcast(const std::u16string& from, CImplAIMsg_VIDEO_CANCEL_BROADCAST* msg)
{
    // This very instance answered the call: the cancel is for the others.
    if (IsSameUserId(msg->GetExceptedId(), OwnFullId()) == 0)
        return;
    OnMsgCancel(from);
}

void CVideoCallMgr::OnMsgEndOfCall(const std::u16string& from)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: EndofCall from %s", from.c_str());
    CObjPtr<CEndCall> end(new CEndCall);
    end->m_SenderId = from;
    if (from.empty()) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCVMSG:  Can't to get users from jabber");
        return;
    }
    ProcessEvent(vcEndOfCall, end.Get());
}

void CVideoCallMgr::OnMsgCallInfo(CImplAIMsg_VIDEO_CALL_INFO* msg)
{
    CObjPtr<CCallInfo> info(new CCallInfo);
    info->m_From = msg->GetFrom();
    info->m_To = msg->GetTo();
    info->m_Answer = msg->GetAnswer();
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: CallInfo from %s to %s, %s", info->m_From.c_str(), info->m_To.c_str(),
             CallAnswerName(info->m_Answer).c_str());
    ProcessEvent(vcCallInfo, info.Get());
}

bool CVideoCallMgr::IsOutsideCallBridge(const std::u16string& from, CGUIUser* contact)
{
    if (!m_OutsideCallBridge.empty())
        return IsSameUserId(from, m_OutsideCallBridge) >= 0;
    return contact && contact->GetUserType() == USER_APPLET;
}

void CVideoCallMgr::OnMsgCallQueryAlien(const std::u16string& from, CImplAIMsg_VIDEO_CALL_QUERY_ALIEN* msg)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCVMSG: CallQueryAlien from %s", from.c_str());
    CObjPtr<CGUIUser> contact = MainDlgUserById(from);
    // Only the service's bridge relays calls from outside users; anyone else could pose as one and
    // pass the contact check of a user who refuses calls from strangers.
    if (!IsOutsideCallBridge(from, contact.Get())) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCVMSG: CallQueryAlien from %s ignored: not the bridge for outside users",
                 from.c_str());
        return;
    }
    CObjPtr<CCallQuery> query(new CCallQuery);
    query->m_CallerId = from;
    query->m_OutsideUserId = contact_text::ToLower(msg->GetUserId());
    query->m_bApplet = 1;
    query->m_bConference = 0;
    const std::u16string name = contact_text::Trim(msg->GetDisplayName());
    if (contact) {
        CriticalSectionLock g(contact->GetCardLock());
        contact->m_sDisplayName = name;
        contact->m_nUserTypeCache = USER_APPLET;
    }
    CObjPtr<CGUIUser> outside = MainDlgUserById(msg->GetUserId());
    if (outside) {
        CriticalSectionLock g(outside->GetCardLock());
        outside->m_sDisplayName = name;
    }
    CallHistory().PutIncoming(outside.Get());
    ProcessEvent(vcCallQueryAlien, query.Get());
}
