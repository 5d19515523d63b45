// A one-on-one call that is up: participants that drop out get time to come back, the peer may move the
// call to a central server, and a third party -- added by the local user or a waiting caller accepted --
// turns the call into a conference on a central server. Also the steps both in-call states share: waiting
// callers, cancels, participants going down and the session's errors.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/JoinKinds.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define INCALL_LOG(level) LOG_SITE_NAMED("velm", u"InCallOneOnOneHandler.cpp", level)

namespace {

using namespace join_kinds;

// Pop-up codes of a caller waiting during a call: a contact of the service, a user outside it.
constexpr int kWaitingContact = 8;
constexpr int kWaitingOutside = 10;
// The usage statistic of a session that broke during the call.
constexpr DWORD kStatConnectionError = 122;

} // namespace

// ---- Steps the in-call states share ------------------------------------------------------------------

CGUIUsers* BaseHandler::UsersToInvite(CCallTo& callTo)
{
    CGUIUsers* users = callTo.m_pUsers.Get();
    const bool phone = callTo.m_bPhone != 0;
    m_pMgr->RemoveListedUsers(users, phone);
    if (!users || users->GetCount() == 0) {
        LogWrite(INCALL_LOG(LOG_ERROR), u"VCALL: List of users for call is empty!");
        if (phone)
            m_pMgr->ResetPhoneCall();
        return nullptr;
    }
    CObjPtr<CGUIUser> only = users->GetCount() == 1 ? users->GetAt(0) : CObjPtr<CGUIUser>();
    if (only && only->GetUserType() == USER_FACEBOOK) {
        m_pMgr->StartCall(users, 1, 0, 0);
        return nullptr;
    }
    return users;
}

bool BaseHandler::TakeCentralCalleeResult(int code, CAObject* event)
{
    auto* result = RecordAs<CCalleeResult>(event);
    if (!result)
        return false;
    LogCalleeResult(code, *result);
    if (result->m_ServerKind != kServerCentral)
        return false;
    if (!m_pMgr->IsIdInCall(result->m_SenderId)) {
        LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: %s not in our call, ignored", result->m_SenderId.c_str());
        return false;
    }
    if (code == vcCaleeConnectFail) {
        m_pMgr->SendCallInfo(OwnJid(), result->m_SenderId, vcConnFail);
        m_pMgr->RemoveFromCall(result->m_SenderId, false);
    }
    return true;
}

CCallAnswer* BaseHandler::InvitedAnswer(CAObject* event)
{
    auto* answer = RecordAs<CCallAnswer>(event);
    if (!answer)
        return nullptr;
    m_pMgr->SetRejectedUsers(false);
    if (!m_pMgr->IsIdInCall(answer->m_SenderId)) {
        LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: User %s not in our list, ignored", answer->m_SenderId.c_str());
        return nullptr;
    }
    return answer;
}

void BaseHandler::TakeInvitedDecline(const CCallAnswer& answer, bool lineAlwaysLeaves)
{
    m_pMgr->SendVideoStartedReport(u"Init", answer.m_Answer == vcBusy ? u"Failed" : u"Reject", m_pMgr->m_ConfId,
                                   answer.m_SenderId, 2);
    TakeInvitedRefusal(answer, OwnJid(), answer.m_SenderId, lineAlwaysLeaves);
}

bool BaseHandler::PopupFrom(const std::u16string& id) const
{
    const CVideoCallMgr& mgr = *m_pMgr;
    return mgr.m_pPopInfo && mgr.m_pPopInfo->m_pQuery && mgr.m_pPopInfo->m_pQuery->m_CallerId == id;
}

void BaseHandler::ShowWaitingCaller(CAObject* event)
{
    auto* query = RecordAs<CCallQuery>(event);
    const std::u16string caller = query->m_CallerId;
    const bool outside = IsOutsideUser(caller);
    m_pMgr->ShowIncomingPopup(query, outside ? kWaitingOutside : kWaitingContact);
    m_pMgr->SendCallInfo(OwnJid(), caller, vcCall);
    m_pMgr->AddUserToList(caller, false, outside ? 1 : 0);
}

bool BaseHandler::TakeWaitingCallerAnswer(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    auto* answer = RecordAs<CCallAnswer>(event);
    const std::u16string caller = answer->m_SenderId;
    const bool outside = IsOutsideUser(caller);
    mgr.SendAnswer(caller, static_cast<BYTE>(answer->m_Answer), answer->m_bOutside != 0);
    if (outside)
        mgr.RemoveFromList(caller, false);
    if (answer->m_Answer != vcAccept) {
        mgr.RemoveFromCall(caller, false);
        mgr.SendCallInfo(OwnJid(), caller, vcReject);
        return false;
    }
    if (outside && answer->m_bOutside) {
        if (mgr.FindCallUser(caller))
            mgr.AddUserToList(answer->m_OutsideUserId, false, 1);
    } else {
        mgr.AddUserToCall(caller, false, 1);
        mgr.StoreLinkedId(caller, answer->m_OutsideUserId);
        mgr.SendCallQueryTo(caller, false);
    }
    return true;
}

bool BaseHandler::TakeInCallCancel(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    auto* cancel = RecordAs<CCancelCall>(event);
    LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: Cancel %s->%s", cancel->m_SenderId.c_str(), cancel->m_AddresseeId.c_str());
    const bool phone = cancel->m_bPhone != 0;
    if (cancel->m_AddresseeId != OwnFullJid()) {
        // The local user cancels a call placed from this call.
        if (DropFromPendingCall(cancel->m_AddresseeId))
            return true;
        mgr.SendVideoStartedReport(u"Init", cancel->m_bTimeout ? u"TO" : u"Cancel", mgr.m_ConfId, cancel->m_AddresseeId, 2);
        mgr.SendCancel(cancel->m_SenderId, cancel->m_AddresseeId, phone);
        mgr.RemoveFromCall(cancel->m_AddresseeId, phone);
        return true;
    }
    // A caller's cancel: only its own pop-up closes, and only a user of the call leaves it.
    const bool popup = PopupFrom(cancel->m_SenderId);
    if (!popup && !mgr.IsIdInCall(cancel->m_SenderId)) {
        LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: %s not in our call, ignored", cancel->m_SenderId.c_str());
        return false;
    }
    if (popup)
        mgr.ClosePopup();
    if (!mgr.IsIdInCall(cancel->m_SenderId))
        return true;
    if (mgr.IsUserNotConnected(cancel->m_SenderId)) {
        mgr.RemoveFromCall(cancel->m_SenderId, false);
        mgr.SendCallInfo(cancel->m_SenderId, cancel->m_AddresseeId, vcCancel);
    } else {
        LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: User %s in connected, cancel is ignored", cancel->m_SenderId.c_str());
    }
    return true;
}

void BaseHandler::TakeUnknownClientDown(const CClientUpDown& down)
{
    CVideoCallMgr& mgr = *m_pMgr;
    CGUIUser* line = mgr.m_PhoneCall.m_pUser.Get();
    if (down.m_bFlag && line && down.m_RemoteId == mgr.m_PhoneCallRid) {
        const std::u16string jid = line->GetJid();
        LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: ClientDown %s, rid %ld", jid.c_str(), long(LONG(down.m_RemoteId)));
        CObjPtr<CEvt_CLIENT_DOWN> notice(new CEvt_CLIENT_DOWN);
        notice->m_RemoteId = down.m_RemoteId;
        mgr.Notify(notice.Get());
        CallRender().ClientDown(down.m_RemoteId);
        mgr.RemoveFromCall(jid, true);
    } else {
        LogWrite(INCALL_LOG(LOG_ERROR), u"VCALL: Client %ld not found in user list", long(LONG(down.m_RemoteId)));
    }
}

void BaseHandler::AwaitReturn(CVCUser& user, const CClientUpDown& down)
{
    if (user.m_Status.IsTelephone())
        m_pMgr->RemoveFromCall(user.GetId(), down.m_bFlag != 0);
    else
        m_pMgr->StartClientDownTimeout(&user);
}

bool BaseHandler::TakeInCallSessionError(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    LogWrite(INCALL_LOG(LOG_ERROR), u"VCALL: AVSError");
    if (!IsCurrentSessionError(event))
        return false;
    if (!mgr.m_bConnected)
        return JoinErrorAsFailure(event);
    LogWrite(INCALL_LOG(LOG_ERROR), u"VCALL:  Connection error");
    CallUsage().SetStatistic(kStatConnectionError, 0);
    mgr.EndCall();
    return true;
}

// ---- The in-call one-on-one state -------------------------------------------------------------------

bool InCallOneOnOneHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    const std::u16string self = mgr.GetSelfUser() ? mgr.GetSelfUser()->GetId() : std::u16string();
    switch (code) {
    case vcCallTo: {
        auto* callTo = RecordAs<CCallTo>(event);
        CGUIUsers* users = UsersToInvite(*callTo);
        if (!users)
            return true;
        const bool phone = callTo->m_bPhone != 0;
        const bool phoneActive = mgr.m_PhoneCall.IsActive();
        mgr.zAddCallTo(users, phoneActive);
        if (phone && phoneActive && mgr.m_OwnConnectState == kJoined) {
            if (mgr.m_nServerKind == kServerCentral) {
                mgr.OnConnect(2);
            } else {
                mgr.SendConnectToServer(kServerCentral);
                mgr.ConnectTo(kServerCentral);
            }
        }
        mgr.SendCallQuery(users, 1, 1, 0, 0, callTo->m_bPhone, 0);
        return true;
    }
    case vcConnectOK:
    case vcConnectFail:
        // A join in this state is the move to the central server.
        if (!CurrentJoinResult(code, event))
            return false;
        mgr.OnConnect(code == vcConnectOK ? 2 : 3);
        return true;
    case vcCaleeConnectOK:
    case vcCaleeConnectFail:
        return TakeCentralCalleeResult(code, event);
    case vcCallAnswer: {
        CCallAnswer* answer = InvitedAnswer(event);
        if (!answer)
            return true;
        const std::u16string invited = answer->m_SenderId;
        const bool phone = answer->m_bPhone != 0;
        switch (answer->m_Answer) {
        case vcAccept:
            TakeAcceptedUser(invited, phone, answer->m_OutsideUserId);
            m_pCommands->SwitchTo(kInCallConference);
            if (!phone)
                mgr.NotifyCallAccepted(self, invited, true);
            mgr.SendCallInfo(OwnJid(), invited, phone ? vcPhoneAccept : vcAccept);
            if (mgr.m_nServerKind != kServerCentral) {
                mgr.ConnectTo(kServerCentral);
                mgr.SendConnectToServer(kServerCentral);
                mgr.SetCallWindowState(4, 0);
                CallRender().SwitchingToConf();
            }
            break;
        case vcChat:
        case vcReject:
        case vcBusy:
            TakeInvitedDecline(*answer);
            break;
        default:
            break;
        }
        return true;
    }
    case vcCallQuery:
    case vcCallQueryAlien: {
        auto* query = RecordAs<CCallQuery>(event);
        if (!query)
            return false;
        const std::u16string caller = query->m_CallerId;
        const bool outsideAnswer = code == vcCallQueryAlien;
        auto busy = [&](const char16_t* why) {
            LogWrite(INCALL_LOG(LOG_INFO), why);
            mgr.SendAnswer(caller, vcBusy, outsideAnswer);
        };
        CObjPtr<CVCUserInfo> listed = mgr.FindCallUser(caller);
        if (query->m_bConference) {
            busy(u"VCALL: Can't to accept to other conference, call query ignored");
        } else if (mgr.m_pPopInfo) {
            busy(u"VCALL: Call query from other user is active, call query ignored");
        } else if (mgr.m_PhoneCall.IsActive()) {
            busy(u"VCALL: Phone call is active, call query ignored");
        } else if (listed && IsSameUserId(listed->strId, caller) == 0) {
            // The very id in the call calls again: it is busy with this call.
            busy(u"VCALL: Call query from user which in call already, call query ignored");
            CObjPtr<CCallAnswer> answer(new CCallAnswer);
            answer->m_Answer = vcBusy;
            answer->m_SenderId = caller;
            Process(vcCallAnswer, answer.Get());
        } else if (listed || mgr.IsIdInCall(BareId(caller))) {
            busy(u"VCALL: Other resource's user is calling, call query ignored");
        } else if (mgr.IsCallerAccepted(caller)) {
            ShowWaitingCaller(query);
        }
        return true;
    }
    case vcCallAnswerSelf: {
        if (!RecordAs<CCallAnswer>(event))
            return false;
        if (!TakeWaitingCallerAnswer(event))
            return true;
        if (mgr.m_nServerKind != kServerCentral) {
            mgr.SetCallWindowState(4, 0);
            CallRender().SwitchingToConf();
            mgr.SendConnectToServer(kServerCentral);
            mgr.ConnectTo(kServerCentral);
        }
        // The local user may have answered from a minimised call window.
        RestoreVCallDlg();
        return true;
    }
    case vcCallCancel:
        return RecordAs<CCancelCall>(event) && TakeInCallCancel(event);
    case vcConnectToServer: {
        auto* move = RecordAs<CConnectToSrv>(event);
        if (!move)
            return false;
        if (!TakeMoveRequest(*move))
            return true;
        if (mgr.m_OwnConnectState == kJoining && mgr.m_nServerKind == move->m_ServerKind) {
            LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: We connecting in same server now, ignore command");
            return true;
        }
        mgr.ConnectTo(move->m_ServerKind);
        mgr.SetCallWindowState(4, 0);
        CallRender().SwitchingToConf();
        return true;
    }
    case vcDlgCreated:
        mgr.Activate();
        mgr.zUsersVideoInOn();
        if (!mgr.m_bConnected) {
            mgr.SetCallWindowState(1, 0);
            CallRender().StartConnect();
        }
        return true;
    case vcClientUp: {
        auto* up = RecordAs<CClientUpDown>(event);
        if (!up)
            return false;
        mgr.SetCallWindowState(2, 0);
        CallRender().StopConnect();
        mgr.ClientUp(up->m_Id, up->m_RemoteId, up->m_bFlag != 0);
        mgr.StopClientDownTimeout(up->m_Id);
        return true;
    }
    case vcClientDown: {
        auto* down = RecordAs<CClientUpDown>(event);
        // A participant gets time to come back before it leaves the call; a telephone line leaves at once.
        if (CObjPtr<CVCUser> user = TakeParticipantDown(*down))
            AwaitReturn(*user, *down);
        else
            TakeUnknownClientDown(*down);
        return true;
    }
    case vcAVSError:
        return TakeInCallSessionError(event);
    case vcQOSProblem: {
        if (auto* problem = RecordAs<CQOSProblem>(event))
            mgr.SetQosFlags(problem->m_Value1, problem->m_Value2);
        return true;
    }
    case vcEndOfCall: {
        auto* end = RecordAs<CEndCall>(event);
        LogWrite(INCALL_LOG(LOG_INFO), u"VCALL: InCallOneOne:EndOfCall");
        if (!end) {
            mgr.EndCall();
            return true;
        }
        const bool popup = PopupFrom(end->m_SenderId);
        if (popup)
            mgr.ClosePopup();
        if (mgr.IsIdInCall(end->m_SenderId)) {
            mgr.RemoveFromCall(end->m_SenderId, false);
        } else if (!popup) {
            LogWrite(INCALL_LOG(LOG_INFO), u"VCALL:   Ignored, not in our call");
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}
