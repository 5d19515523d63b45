// The caller of a one-on-one call: the call query to the contact, the contact's address information and
// answer, both sides steered onto one relay session (this client's embedded server, the contact's or a
// central one), and the hand-over to the in-call states once the call is accepted and both sides are
// in. Also the steps that the other call states share: the join-result check, the retry of a join on the
// peer's server, the peer's own addresses dropped, and a participant going down.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/JoinKinds.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CALLER_LOG(level) LOG_SITE_NAMED("velm", u"CallerOneOnOneHandler.cpp", level)

namespace {

using namespace join_kinds;

constexpr int kSoundConnectFailed = 11;

// The callee names its own server 1 and ours 2; we name ours 1 and its own 2.
const char16_t* CalleeKindName(int kind) { return kind == 1 ? u"self" : kind == 2 ? u"our" : u"center"; }
const char16_t* OurKindName(int kind) { return kind == 1 ? u"our" : kind == 2 ? u"self" : u"center"; }

bool ReportMatchesRequest(int reported, int requested)
{
    return (reported == 1 && requested == 2) || (reported == 2 && requested == 1) || (reported == 3 && requested == 3);
}

// The callee reported its join on the server it was asked to use.
void CalleeJoined(CVideoCallMgr& mgr, VCallCommandHandler& commands, const std::u16string& sender)
{
    mgr.m_CalleeConnectState = kJoined;
    int state = -1;
    switch (mgr.m_CalleeServerKind) {
    case kServerOwn:
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Callee connected to our server");
        if (mgr.m_nServerKind != kServerOwn)
            mgr.ConnectTo(kServerOwn);
        else if (mgr.m_OwnConnectState == kJoined)
            state = kInCallOneOnOne;
        break;
    case kServerPeer:
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Callee connected to self server");
        if (mgr.m_nServerKind == kServerPeer && mgr.m_OwnConnectState == kJoined)
            state = kInCallOneOnOne;
        break;
    default:
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Callee connected to central server");
        if (mgr.m_OwnConnectState == kJoined)
            state = kInCallConference;
        break;
    }
    if (state < 0)
        return;
    mgr.m_bConnected = 1;
    mgr.SendConnected(sender);
    if (mgr.m_bAccepted) {
        commands.SwitchTo(state);
        mgr.CreateMedia();
    }
}

// The callee's join failed on the server of the kind it names.
void CalleeFailed(CVideoCallMgr& mgr, int kind)
{
    mgr.m_CalleeConnectState = kJoinFailed;
    auto toCentral = [&mgr] {
        mgr.m_bPeerCanHost = 0;
        if (mgr.m_bAccepted) {
            mgr.ConnectTo(kServerCentral);
            mgr.SendConnectToServer(kServerCentral);
        }
    };
    if (kind == 1) {
        toCentral();
    } else if (kind == 2) {
        mgr.m_bSelfCanHost = 0;
        if (mgr.m_nServerKind == kServerOwn)
            toCentral();
        else if (mgr.m_OwnConnectState != kJoined && mgr.m_nServerKind == kServerPeer)
            mgr.SendConnectToServer(kServerPeer);
    } else {
        mgr.SetCallWindowState(0, 0);
        CallRender().CallFailed();
        CVideoCallMgr::SoundGuard guard;
        guard.Play(&mgr, kSoundConnectFailed);
        mgr.EndCall();
    }
}

// The called contact accepted.
void Accepted(CVideoCallMgr& mgr, VCallCommandHandler& commands, const CCallAnswer& answer)
{
    const std::u16string self = mgr.GetSelfUser() ? mgr.GetSelfUser()->GetId() : std::u16string();
    mgr.SendVideoStartedReport(u"Init", u"Start", mgr.m_ConfId, answer.m_SenderId, 2);
    mgr.m_PeerId = answer.m_SenderId;
    mgr.m_bAccepted = 1;
    if (mgr.m_VCallProtocol > 0) {
        // The callee's address information was kept until now.
        CObjPtr<CCalleeInfo> info = mgr.m_CalleeInfos.Lookup(answer.m_SenderId);
        if (!info)
            return;
        mgr.m_CalleeInfos.RemoveAll();
        mgr.ProcessEvent(vcCalleeInfo, info.Get());
    }
    const bool phone = answer.m_bPhone != 0;
    mgr.AddUserToCall(mgr.m_PeerId, phone, 1);
    mgr.UpdateCallUserPicture(mgr.StoreLinkedId(mgr.m_PeerId, answer.m_OutsideUserId).Get());
    if (!phone)
        mgr.NotifyCallAccepted(self, mgr.m_PeerId, true);
    if (mgr.m_bConnected) {
        CVCUsers& present = mgr.GetAVSUsers();
        for (size_t i = 0; i < present.GetCount(); ++i) {
            CObjPtr<CVCUser> user = present.GetAt(i);
            if (!user || user->m_Status.IsTelephone())
                continue;
            if (CObjPtr<CVCUserInfo> record = mgr.FindCallUser(user->GetId()))
                record->nRegularRelayId = user->GetRemoteId();
        }
        try {
            mgr.CreateMedia();
        } catch (...) {
            LogWrite(CALLER_LOG(LOG_ERROR), u"CreateMedia failed");
        }
    }
    mgr.Activate();
    if (!mgr.m_bConnected) {
        mgr.SetCallWindowState(1, 0);
        mgr.GetRenderMgr().StartConnect();
        mgr.ConnectStep(6);
    } else if (mgr.m_CalleeConnectState == kJoined) {
        commands.SwitchTo(mgr.m_nServerKind == kServerCentral ? kInCallConference : kInCallOneOnOne);
    }
    mgr.SetRejectedUsers(false);
}


} // namespace

// ---- Steps the call states share --------------------------------------------------------------------

CJoinSessionParams* BaseHandler::CurrentJoinResult(int code, CAObject* event)
{
    auto* params = RecordAs<CJoinSessionParams>(event);
    if (code == vcConnectOK) {
        if (params)
            LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Connected to %s:%d %s", params->m_Host.c_str(), int(params->m_Port),
                     params->m_Session.c_str());
        else
            LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Connected successfully");
    } else if (code == vcConnectFail) {
        if (params)
            LogWrite(CALLER_LOG(LOG_ERROR), u"VCALL: Failed connect to %s:%d %s", params->m_Host.c_str(),
                     int(params->m_Port), params->m_Session.c_str());
        else
            LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Connect failed");
    }
    if (params && m_pMgr->IsCurrentJoin(params))
        return params;
    LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Result from other connection, ignored");
    return nullptr;
}

bool BaseHandler::RetryPeerJoin(CJoinSessionParams* failed)
{
    CVideoCallMgr& mgr = *m_pMgr;
    if (mgr.m_nServerKind != kServerPeer || mgr.m_CalleeInfos.GetCount() == 0)
        return false;
    CObjPtr<CCalleeInfo> peer = mgr.m_CalleeInfos.GetAt(0);
    if (!peer)
        return false;
    if (failed->m_Port == peer->m_Port2) {
        // Both ports of the external address failed: the internal address next (one that differs, or the
        // same join would be tried for ever).
        if (failed->m_Host != peer->m_ExternalHost || peer->m_LocalHost.empty() ||
            peer->m_LocalHost == peer->m_ExternalHost)
            return false;
        failed->m_Host = peer->m_LocalHost;
        failed->m_Port = peer->m_Port1 != 0 ? peer->m_Port1 : peer->m_Port2;
        if (failed->m_Port == 0)
            return false;
    } else {
        if (peer->m_Port2 == 0)
            return false;
        failed->m_Port = peer->m_Port2;
    }
    mgr.zJoinSession(failed);
    return true;
}

void BaseHandler::DropOwnAddresses(CCalleeInfo& info)
{
    CVideoCallMgr& mgr = *m_pMgr;
    auto own = [&mgr](const std::u16string& address) {
        return mgr.IsOwnAddress(address) || (!address.empty() && address == mgr.m_ExternalAddress);
    };
    if (own(info.m_LocalHost)) {
        info.m_LocalHost.clear();
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Can't to connect to other by internal IP");
    }
    if (own(info.m_ExternalHost)) {
        info.m_ExternalHost.clear();
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Can't to connect to other by external IP");
    }
    if (info.m_LocalHost.empty() && info.m_ExternalHost.empty()) {
        info.m_Port1 = 0;
        info.m_Port2 = 0;
    }
}

CObjPtr<CVCUser> BaseHandler::TakeParticipantDown(const CClientUpDown& down)
{
    CVideoCallMgr& mgr = *m_pMgr;
    mgr.m_CM_UserID2MsgIDMap.erase(down.m_RemoteId);
    CObjPtr<CVCUser> user = mgr.GetAVSUsers().Lookup(down.m_RemoteId);
    if (!user)
        return {};
    LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: ClientDown %s, rid %ld", user->GetId().c_str(), long(LONG(down.m_RemoteId)));
    user->m_bClientUp = 0;
    mgr.UpdateUserState(user.Get(), false);
    CallQuality().RemoveUser(down.m_RemoteId);
    mgr.GetAVSUsers().SetAt(down.m_RemoteId, nullptr);
    CObjPtr<CEvt_CLIENT_DOWN> notice(new CEvt_CLIENT_DOWN);
    notice->m_RemoteId = down.m_RemoteId;
    mgr.Notify(notice.Get());
    CallRender().ClientDown(down.m_RemoteId);
    return user;
}

std::u16string BaseHandler::OwnFullJid()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    return self ? self->GetFullJid() : std::u16string();
}

bool BaseHandler::IsOutsideUser(const std::u16string& id)
{
    CObjPtr<CGUIUser> contact = MainDlgUserById(id);
    return contact && contact->GetUserType() == USER_APPLET;
}

bool BaseHandler::TakeMoveRequest(const CConnectToSrv& move)
{
    if (!m_pMgr->IsLegInCall(move.m_SenderId, false)) {
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: %s not in out call, command ignored", move.m_SenderId.c_str());
        return false;
    }
    if (move.m_ServerKind < kServerOwn || move.m_ServerKind > kServerCentral) {
        LogWrite(CALLER_LOG(LOG_ERROR), u"VCALL: Unknown server kind %d, command ignored", int(move.m_ServerKind));
        return false;
    }
    m_pMgr->StopClientDownTimeout(move.m_SenderId);
    return true;
}

void BaseHandler::LogCalleeResult(int code, const CCalleeResult& result)
{
    LogWrite(CALLER_LOG(LOG_INFO),
             code == vcCaleeConnectOK ? u"VCALL: Callee connected to %s. Our callee server is %s"
                                      : u"VCALL: Callee connect failed to %s. Our callee server is %s",
             CalleeKindName(result.m_ServerKind), OurKindName(m_pMgr->m_CalleeServerKind));
}

bool BaseHandler::IsCurrentSessionError(CAObject* event)
{
    // The media-session client's own error report names no join: it is about the session in progress.
    auto* params = RecordAs<CJoinSessionParams>(event);
    if (params ? m_pMgr->IsCurrentJoin(params) : RecordAs<CAvsError>(event) != nullptr)
        return true;
    LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Result from other connection, ignored");
    return false;
}

bool BaseHandler::JoinErrorAsFailure(CAObject* event)
{
    auto* params = RecordAs<CJoinSessionParams>(event);
    return params ? Process(vcConnectFail, params) : false;
}

bool BaseHandler::BeginOutgoingCall()
{
    CVideoCallMgr& mgr = *m_pMgr;
    LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Call to");
    if (!mgr.GetCallList().empty()) {
        LogWrite(CALLER_LOG(LOG_ERROR), u"VCALL: Can't to start new call before not received answer from active call");
        return false;
    }
    mgr.m_CalleeInfos.RemoveAll();
    mgr.m_CalleeConnectState = 0;
    mgr.m_CalleeServerKind = kServerOwn;
    mgr.m_OwnConnectState = 0;
    mgr.m_bAccepted = 0;
    mgr.m_bConnected = 0;
    mgr.m_bMediaActive = 0;
    mgr.m_bCallEnding = 0;
    mgr.ClearCallList();
    return true;
}

void BaseHandler::TakeAcceptedUser(const std::u16string& id, bool phone, const std::u16string& outsideUserId)
{
    m_pMgr->AddUserToCall(id, phone, 1);
    m_pMgr->UpdateCallUserPicture(m_pMgr->StoreLinkedId(id, outsideUserId).Get());
}

std::u16string BaseHandler::OwnJid()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    return self ? self->GetJid() : std::u16string();
}

bool BaseHandler::DropFromPendingCall(const std::u16string& addressee)
{
    CVideoCallMgr& mgr = *m_pMgr;
    if (!mgr.m_bWebRequestActive || !mgr.m_pPendingSendCall || !mgr.m_pPendingSendCall->m_pUsers)
        return false;
    CGUIUsers& users = *mgr.m_pPendingSendCall->m_pUsers;
    for (const auto& [key, user] : users.Entries()) {
        if (user && IsSameUserId(user->GetJid(), addressee) >= 0)
            users.SetAt(key, nullptr);
    }
    if (users.GetCount() != 0)
        return false;
    mgr.EndCall();
    return true;
}

// ---- The caller's state -----------------------------------------------------------------------------

bool CallerOneOnOneHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    const std::u16string self = mgr.GetSelfUser() ? mgr.GetSelfUser()->GetId() : std::u16string();
    switch (code) {
    case vcCallTo: {
        auto* callTo = RecordAs<CCallTo>(event);
        if (!BeginOutgoingCall())
            return true;
        CObjPtr<CGUIUser> first = callTo->m_pUsers && callTo->m_pUsers->GetCount() > 0 ? callTo->m_pUsers->GetAt(0)
                                                                                     : CObjPtr<CGUIUser>();
        mgr.m_PeerId = first ? first->GetJid() : std::u16string();
        mgr.m_bSelfCanHost = (mgr.m_LocalPorts[0] != 0 || mgr.m_LocalPorts[1] != 0) && !mgr.m_bConfOnly ? 1 : 0;
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL:   %s", mgr.m_PeerId.c_str());
        mgr.zAddCallTo(callTo->m_pUsers.Get(), callTo->m_bPhone != 0);
        mgr.StartCall(callTo->m_pUsers.Get(), 0, callTo->m_bPhone, 0);
        return true;
    }
    case vcCalleeInfo: {
        auto* info = RecordAs<CCalleeInfo>(event);
        if (!info)
            return false;
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Callee info: %s", info->ToString().c_str());
        // Only the called contact says where it can be reached: anyone else would steer our join.
        if (IsSameUserId(info->m_SenderId, mgr.m_PeerId) < 0) {
            LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Callee info from %s, not in our call, ignored", info->m_SenderId.c_str());
            return false;
        }
        if (mgr.m_CalleeInfos.GetCount() != 0) {
            LogWrite(CALLER_LOG(LOG_ERROR), u"VCALL: Ignored Callee info. We received it already");
            return true;
        }
        // The call user takes the full id it answers from and the address it announced.
        if (CObjPtr<CVCUserInfo> record = mgr.FindCallUser(info->m_SenderId, true))
            record->SetAddressText(info->m_ExternalHost);
        DropOwnAddresses(*info);
        mgr.m_CalleeInfos.SetAt(info->m_SenderId, CObjPtr<CCalleeInfo>(info));
        mgr.m_bPeerCanHost = (info->m_Port1 != 0 || info->m_Port2 != 0) && !mgr.m_bConfOnly ? 1 : 0;
        mgr.ConnectStep(1);
        return true;
    }
    case vcConnectOK:
        if (!CurrentJoinResult(code, event))
            return false;
        mgr.ConnectStep(2);
        return true;
    case vcConnectFail: {
        CJoinSessionParams* params = CurrentJoinResult(code, event);
        if (!params)
            return false;
        if (!RetryPeerJoin(params))
            mgr.ConnectStep(3);
        return true;
    }
    case vcCaleeConnectOK:
    case vcCaleeConnectFail: {
        auto* result = RecordAs<CCalleeResult>(event);
        if (!result)
            return false;
        const int kind = result->m_ServerKind;
        LogCalleeResult(code, *result);
        if (IsSameUserId(result->m_SenderId, mgr.m_PeerId) < 0) {
            LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Callee result from %s, not in our call, ignored",
                     result->m_SenderId.c_str());
            return false;
        }
        if (!ReportMatchesRequest(kind, mgr.m_CalleeServerKind)) {
            LogWrite(CALLER_LOG(LOG_INFO), u"VCALL:   Ignored");
            return false;
        }
        if (code == vcCaleeConnectOK)
            CalleeJoined(mgr, *m_pCommands, result->m_SenderId);
        else
            CalleeFailed(mgr, kind);
        return true;
    }
    case vcCallAnswer: {
        auto* answer = RecordAs<CCallAnswer>(event);
        if (!answer)
            return false;
        const std::u16string sender = answer->m_SenderId;
        if (!mgr.IsIdInCall(sender)) {
            LogWrite(CALLER_LOG(LOG_INFO), u"User %s not in our list, ignored", sender.c_str());
            return true;
        }
        const bool wasAccepted = mgr.m_bAccepted != 0;
        switch (answer->m_Answer) {
        case vcAccept:
            Accepted(mgr, *m_pCommands, *answer);
            break;
        case vcChat:
        case vcReject: {
            mgr.SendVideoStartedReport(u"Init", u"Reject", mgr.m_ConfId, sender, 2);
            mgr.NotifyCallAccepted(self, sender, false);
            CVideoCallMgr::SoundGuard guard;
            guard.Play(&mgr, CVideoCallMgr::kSoundNoResponse);
            mgr.EndCall();
            if (answer->m_Answer == vcReject)
                mgr.SetRejectedUsers(!wasAccepted, sender);
            break;
        }
        case vcBusy:
            mgr.SendVideoStartedReport(u"Init", u"Failed", mgr.m_ConfId, sender, 2);
            mgr.NotifyCallBusy(self, sender);
            mgr.EndCall();
            mgr.SetRejectedUsers(!wasAccepted, sender);
            break;
        default:
            break;
        }
        return true;
    }
    case vcCallQuery: {
        auto* query = RecordAs<CCallQuery>(event);
        if (!query)
            return false;
        const std::u16string sender = query->m_CallerId;
        if (IsSameUserId(sender, mgr.m_PeerId) >= 0 && mgr.IsIdInCall(sender) && query->m_bConference && query->m_bJoin) {
            // The called contact invites us into a conference: our call becomes that one.
            mgr.SendVideoEndedReport(u"Conf", mgr.m_ConfId, u"0");
            mgr.SendVideoStartedReport(u"Init", u"Start", query->m_SessionId, sender, 2);
            mgr.m_PeerId = sender;
            mgr.m_CenterServer = query->m_Server;
            mgr.m_ConfId = query->m_SessionId;
            mgr.m_bQueryVideoFlag = query->m_bVideo;
            m_pCommands->SwitchTo(kCalleeConference);
            mgr.m_bAccepted = 1;
            mgr.NotifyCallAccepted(self, mgr.m_PeerId, true);
            CObjPtr<CGUIUser> own = GetSignedInUser();
            mgr.zDelCall(mgr.m_PeerId, own ? own->GetJid() : std::u16string());
            mgr.SoundChange(vcCallAnswer);
            mgr.AddUserToCall(sender, false, 0);
            if (CObjPtr<CVCUserInfo> record = mgr.FindCallUser(sender))
                record->m_bFlag1 = 0;
            mgr.ConnectTo(kServerCentral);
            return true;
        }
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Busy, call query ignored");
        mgr.SendAnswer(sender, vcBusy, false);
        return true;
    }
    case vcCallQueryAlien: {
        auto* query = RecordAs<CCallQuery>(event);
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Can't to accept to other conference, call query ignored");
        if (query)
            mgr.SendAnswer(query->m_CallerId, vcBusy, true);
        return true;
    }
    case vcCallCancel: {
        auto* cancel = RecordAs<CCancelCall>(event);
        if (!cancel)
            return false;
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: Cancel %s->%s", cancel->m_SenderId.c_str(), cancel->m_AddresseeId.c_str());
        // A cancel addressed to us comes from a caller; we are the one calling here.
        if (cancel->m_AddresseeId == OwnFullJid())
            return false;
        if (DropFromPendingCall(cancel->m_AddresseeId))
            return true;
        if (mgr.IsUserNotConnected(cancel->m_SenderId)) {
            mgr.SendVideoStartedReport(u"Init", cancel->m_bTimeout ? u"TO" : u"Cancel", mgr.m_ConfId,
                                       cancel->m_AddresseeId, 2);
            mgr.SendCancel(cancel->m_SenderId, cancel->m_AddresseeId, cancel->m_bPhone != 0);
            mgr.RemoveFromCall(cancel->m_AddresseeId, cancel->m_bPhone != 0);
        } else {
            LogWrite(CALLER_LOG(LOG_INFO), u"User %s in connected, cancel is ignored", cancel->m_SenderId.c_str());
        }
        return true;
    }
    case vcClientUp: {
        auto* up = RecordAs<CClientUpDown>(event);
        if (up)
            mgr.ClientUp(up->m_Id, up->m_RemoteId, up->m_bFlag != 0);
        return true;
    }
    case vcClientDown: {
        auto* down = RecordAs<CClientUpDown>(event);
        CObjPtr<CVCUser> user = TakeParticipantDown(*down);
        if (!user) {
            LogWrite(CALLER_LOG(LOG_ERROR), u"VCALL: ClientDown: %ld not found in user list", long(LONG(down->m_RemoteId)));
            return true;
        }
        mgr.RemoveFromCall(user->GetId(), down->m_bFlag != 0);
        mgr.NotifyCallAccepted(self, mgr.m_PeerId, false);
        mgr.SetRejectedUsers(!mgr.m_bAccepted, mgr.m_PeerId);
        return true;
    }
    case vcAVSError: {
        LogWrite(CALLER_LOG(LOG_ERROR), u"VCALL: AVSError");
        if (!IsCurrentSessionError(event))
            return false;
        if (!mgr.m_bConnected)
            return JoinErrorAsFailure(event);
        LogWrite(CALLER_LOG(LOG_ERROR), u"VCALL:  Connection error");
        mgr.SetRejectedUsers(!mgr.m_bAccepted, mgr.m_PeerId);
        mgr.EndCall();
        return true;
    }
    case vcEndOfCall: {
        auto* end = RecordAs<CEndCall>(event);
        LogWrite(CALLER_LOG(LOG_INFO), u"VCALL: CallerOneOneOne:EndOfCall from %s", end ? end->m_SenderId.c_str() : u"self");
        if (!end) {
            mgr.EndCall();
            return true;
        }
        if (!mgr.IsIdInCall(end->m_SenderId)) {
            LogWrite(CALLER_LOG(LOG_INFO), u"VCALL:   Ignored, not in our call");
            return true;
        }
        mgr.SetRejectedUsers(!mgr.m_bAccepted, end->m_SenderId);
        if (mgr.m_bAccepted) {
            mgr.SetRejectedUsers(false);
            mgr.NotifyCallAccepted(self, mgr.m_PeerId, false);
            mgr.RemoveFromCall(end->m_SenderId, false);
        }
        return true;
    }
    default:
        return true;
    }
}
