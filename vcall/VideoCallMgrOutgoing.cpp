// Starting a call and talking to the other side before the media session exists: the call entry
// point, the call queries to the callees (after the relay server list when it is due), the call
// information kept with the other users, and the answers to an incoming call.
#include "vcall/VideoCallMgr.h"

#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// The statistic of call attempts.
constexpr DWORD kStatCallAttempt = 3;
constexpr WORD kExtensionLevel = 1;
// The caller's user type in a query: a regular user of the service.
constexpr BYTE kRegularCaller = 0;

// The own picture's address: "<picture store>/<own user name>.jpeg"; empty without global parameters.
std::u16string OwnPictureUrl()
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    CObjPtr<CGUIUser> self = GetSignedInUser();
    if (!params || !self)
        return {};
    return params->GetPictureStoreUrl() + u"/" + CGUIUser::UserNameFromJid(self->GetJid()) + u".jpeg";
}

std::u16string OwnGuiName()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    return self ? self->GetGuiName() : std::u16string();
}

const char16_t* AnswerText(int answer)
{
    switch (answer) {
    case 1: return u"Accept";
    case 2: return u"Chat";
    case 0: return u"Reject";
    default: return u"Timeout Reject";
    }
}

} // namespace

void CVideoCallMgr::CallTo(CGUIUsers* users, CObserver* owner, BYTE phone, DWORD origin)
{
    m_SendCallOrigin = origin;
    if (users && users->GetCount() == 0)
        return;
    CallUsage().SetStatistic(kStatCallAttempt, 0);
    CObjPtr<CCallTo> callTo(new CCallTo);
    callTo->m_pUsers = users;
    callTo->m_bPhone = phone && users ? 1 : 0;
    callTo->m_pOwner = owner;
    ProcessEvent(vcCallTo, callTo.Get());
}

// Shows the calling tile from the own participant to each user.
static void ShowCallToTiles(CVideoCallMgr& mgr, CGUIUsers* users, BYTE phone)
{
    for (size_t i = 0; i < users->GetCount(); ++i) {
        if (CObjPtr<CGUIUser> user = users->GetAt(i))
            mgr.GetRenderMgr().ShowCallUI(mgr.GetSelfUser().Get(), mgr.GetCVCUser(user->GetJid(), true).Get(),
                                          phone != 0);
    }
}

void CVideoCallMgr::StartCall(CGUIUsers* users, BYTE conference, BYTE phone, BYTE noQuery)
{
    const bool skipQuery = !users || noQuery;
    m_bWebRequestActive = 0;
    const ULONGLONG now = FileTimeNow();
    if (!skipQuery) {
        m_CallUsersCount = static_cast<DWORD>(users->GetCount());
        if (m_CallUsersCount < 1)
            return;
        SoundChange(vcCallTo);
        ShowCallToTiles(*this, users, phone);
    }
    // The call as it waits for a web reply.
    CObjPtr<CSendCall> pending(new CSendCall);
    pending->m_pUsers = users;
    pending->m_Conference = conference;
    pending->m_bNewCall = 1;
    pending->m_bPhone = phone;
    pending->m_bNoQuery = noQuery;
    // A call to one social-network chat contact first asks whether the person has an account of the
    // service; the detection's reply places the call.
    if (users && users->GetCount() == 1) {
        CObjPtr<CGUIUser> only = users->GetAt(0);
        if (only && only->GetUserType() == USER_FACEBOOK) {
            m_pSendCall = pending;
            m_bDetectingId = 1;
            m_bWebRequestActive = 1;
            StartDetectVelmoID(only.Get());
            return;
        }
    }
    // The queries wait for the relay server list when it is missing or due for a check.
    if (m_AvsServers.empty() || now >= m_NextServerCheck) {
        m_pPendingSendCall = pending;
        ScheduleServerCheck();
        m_bWebRequestActive = 1;
        RequestServerList();
        return;
    }
    m_bWebRequestActive = 1;
    m_CenterServer = m_AvsServers.front();
    SendCallQuery(users, conference, 1, 0, 0, phone, noQuery);
}

ComPtr<CImplAIMsg_VIDEO_CALL_QUERY> CVideoCallMgr::BuildCallQuery(BYTE conference, BYTE join)
{
    // A client that knows none of its addresses never offers its own server.
    if (m_ExternalAddress.empty() && m_LocalAddress.empty()) {
        m_LocalPorts[0] = 0;
        m_LocalPorts[1] = 0;
        m_bSelfCanHost = 0;
    }
    auto query = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY));
    const bool host = m_bSelfCanHost != 0;
    query->SetExternalAddress(host ? m_ExternalAddress : std::u16string());
    query->SetLocalAddress(host ? m_LocalAddress : std::u16string());
    query->SetPort1(host ? m_LocalPorts[0] : 0);
    query->SetPort2(host ? m_LocalPorts[1] : 0);
    query->SetRelayServer(m_CenterServer);
    query->SetSessionId(m_ConfId);
    query->SetCallKind(conference);
    query->SetJoin(join);
    query->SetExtLevel(kExtensionLevel);
    query->SetDisplayName(OwnGuiName());
    query->SetCallerId(GetLocalCallId());
    query->SetPictureUrl(OwnPictureUrl());
    query->SetUserType(kRegularCaller);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Send call query %s;%s:%d:%d %s %s %s to", query->GetExternalAddress().c_str(),
             query->GetLocalAddress().c_str(), int(query->GetPort1()), int(query->GetPort2()), m_CenterServer.c_str(),
             m_ConfId.c_str(), conference ? u"to conference" : u"");
    return query;
}

void CVideoCallMgr::SendCallQuery(CGUIUsers* users, BYTE conference, BYTE newCall, BYTE viaEvent, BYTE join,
                                  BYTE phone, BYTE noQuery)
{
    if (viaEvent) {
        CObjPtr<CSendCall> send(new CSendCall);
        send->m_pUsers = users;
        send->m_Conference = conference;
        send->m_bNewCall = newCall;
        send->m_bJoin = join;
        send->m_bPhone = phone;
        send->m_bNoQuery = noQuery;
        ProcessEvent(vcSendCall, send.Get());
        return;
    }
    const bool skipQuery = !users || noQuery;
    if (!skipQuery) {
        ComPtr<CImplAIMsg_VIDEO_CALL_QUERY> query = BuildCallQuery(conference, join);
        const size_t count = users->GetCount();
        if (count > 0 && !m_bWebRequestActive && newCall)
            SoundChange(vcCallTo);
        if (join == 0)
            CallHistory().PutOutgoing(users);
        for (size_t i = 0; i < count; ++i) {
            CObjPtr<CGUIUser> user = users->GetAt(i);
            if (!user)
                continue;
            const std::u16string bare = BareId(user->GetJid());
            AddUserToList(user->GetJid(), phone != 0, 1);
            LogWrite(VC_LOG(LOG_INFO), u"VCALL:   %s", bare.c_str());
            if (!phone)
                SendAIMsgToUser(bare, query.Get());
        }
        if (newCall && count > 0) {
            const std::u16string own = m_pSelfUser ? m_pSelfUser->GetId() : std::u16string();
            for (size_t i = 0; i < count; ++i) {
                if (CObjPtr<CGUIUser> user = users->GetAt(i))
                    SendCallInfo(own, BareId(user->GetJid()), phone ? vcPhoneCall : vcCall);
            }
            if (!m_bWebRequestActive)
                ShowCallToTiles(*this, users, phone);
        }
    }
    const int current = m_CommandHandler.GetCurrentIndex();
    if (noQuery && current == kCalleeAlien && m_bAccepted) {
        CObjPtr<CGUIUser> first = users && users->GetCount() > 0 ? users->GetAt(0) : CObjPtr<CGUIUser>();
        SendAnswer(first ? BareId(first->GetJid()) : std::u16string(), vcAccept, true);
        ConnectTo(3);
        m_CommandHandler.SwitchTo(kInCallConference);
    } else if (current == kCallerToPhone) {
        ConnectTo(3);
        m_CommandHandler.SwitchTo(kInCallConference);
        m_bAccepted = 1;
    }
    if (phone && users && users->GetCount() > 0 && !m_pRateRequest) {
        CObjPtr<CGUIUser> first = users->GetAt(0);
        CObjPtr<CVCUserInfo> record = first ? FindCallUser(first->GetJid()) : CObjPtr<CVCUserInfo>();
        RequestPhoneRate(record && record->pUser ? record->pUser.Get() : first.Get());
    }
    m_bWebRequestActive = 0;
}

void CVideoCallMgr::SendCallQueryTo(const std::u16string& id, bool noSend)
{
    ComPtr<CImplAIMsg_VIDEO_CALL_QUERY> query = BuildCallQuery(1, 1);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: %s", id.c_str());
    const int current = m_CommandHandler.GetCurrentIndex();
    if (!noSend) {
        AddUserToList(BareId(id), false, 1);
        SendAIMsgToUser(id, query.Get());
    } else if (current == kCalleeAlien && m_bAccepted) {
        SendAnswer(id, vcAccept, true);
        ConnectTo(3);
        m_CommandHandler.SwitchTo(kInCallConference);
        return;
    }
    if (current == kCallerToPhone) {
        ConnectTo(3);
        m_CommandHandler.SwitchTo(kInCallConference);
        m_bAccepted = 1;
    }
}

void CVideoCallMgr::CallAnswer(const std::u16string& callerId, int answer)
{
    try {
        CObjPtr<CGUIUser> caller = MainDlgUserById(callerId);
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: CallAnswer: Answer to %s: %s", callerId.c_str(), AnswerText(answer));
        CObjPtr<CPopInfo> pop = m_pPopInfo;
        CCallQuery* query = pop ? pop->m_pQuery.Get() : nullptr;
        if (m_bCallEnding && query)
            m_pAnsweredQuery = query;
        const bool outside = query && query->m_bApplet;
        // A social-network chat contact is reached under its id with a leading "-".
        const bool social = caller && caller->IsFacebookXmppUser();
        SoundChange(vcCallAnswerSelf);
        if (answer == 2) {
            CObjPtr<CGUIUsers> chat = MakeUserCollection(social ? u"-" + callerId : callerId);
            if (IMainDlgHost* host = GetMainDlgHost())
                host->ShowModule(MODULE_CHAT, chat.Get(), u"", nullptr, 0, u"", 0);
            ComPtr<CImplAIMsg> request = CreateAIMsg(AIMSGID_REQUEST_CHAT);
            SendAIMsgToUser(callerId, request.Get());
        }
        CObjPtr<CCallAnswer> record(new CCallAnswer);
        record->m_Answer = answer == 1 ? vcAccept : answer == 2 ? vcChat : vcReject;
        record->m_SenderId = callerId;
        record->m_bTimeout = answer == -1 ? 1 : 0;
        if (query)
            record->m_OutsideUserId = query->m_OutsideUserId;
        record->m_bOutside = outside ? 1 : 0;
        if (record->m_Answer == vcReject)
            m_pAnsweredQuery = nullptr;
        if (pop) {
            // The call history files the call under the person who called.
            std::u16string historyId = callerId;
            if (social) {
                CObjPtr<CGUIUser> contact = MainDlgUserById(u"-" + callerId);
                if (contact)
                    historyId = BareId(contact->GetJid());
            } else if ((caller ? caller->GetUserType() : CGUIUser::UserTypeFromJid(callerId)) == USER_APPLET) {
                historyId = query ? query->m_OutsideUserId : std::u16string();
            }
            CallHistory().OnIncoming(historyId, answer == 1 ? u"Accept" : answer == -1 ? u"Timeout" : u"Reject");
            ProcessEvent(vcCallAnswerSelf, record.Get());
        }
        m_pPopInfo = nullptr;
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: CallAnswer unexpected error");
    }
}

void CVideoCallMgr::SendAnswer(const std::u16string& callerId, BYTE code, bool outside)
{
    if (code == vcBusy)
        CallHistory().OnIncoming(callerId, u"Timeout");
    if (outside) {
        auto msg = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER_ALIEN>(CreateAIMsg(AIMSGID_VIDEO_CALL_ANSWER_ALIEN));
        msg->SetAnswer(code);
        msg->SetRelayServer(m_CenterServer);
        msg->SetSessionId(m_ConfId);
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Send answer to alien user: %s server: %s session: %s",
                 CallAnswerName(code).c_str(), m_CenterServer.c_str(), m_ConfId.c_str());
        SendAIMsgToUser(callerId, msg.Get());
        if (GetRegularUsersCount() == 1) {
            auto event = NewVideoStartedMetric();
            event->m_strConfID = win::Utf16ToUtf8(m_ConfId);
            event->m_strCallerStatus = "Answer";
            event->m_strStartCallStatus = "Start";
            event->m_nGUI = -1;
            event->m_nPartsCount = 2;
            event->m_strPartsID = win::Utf16ToUtf8(CGUIUser::UserNameFromJid(callerId));
            CallUsage().AddMetric(event.release());
        }
        return;
    }
    auto msg = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(CreateAIMsg(AIMSGID_VIDEO_CALL_ANSWER));
    msg->SetAnswer(code);
    msg->SetExtLevel(0);
    // A caller whose query carried no extension gets none back: the query being decided when it is the
    // answered caller's, else the last one taken.
    const bool deciding = m_pQueryInProgress && IsSameUserId(callerId, m_QueryInProgressFrom) >= 0;
    auto last = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(deciding ? m_pQueryInProgress.Get() : m_pLastCallQuery.Get());
    if (!last || last->GetExtLevel() != 0) {
        msg->SetExtLevel(kExtensionLevel);
        msg->SetAnswererId(GetLocalCallId());
        msg->SetDisplayName(OwnGuiName());
        msg->SetPictureUrl(OwnPictureUrl());
        msg->SetFlag(0);
    }
    SendAIMsgToUser(callerId, msg.Get());
}
