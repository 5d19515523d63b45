// The local user invited into a conference: the incoming-call pop-up waits for the local user's answer,
// an accepted invitation joins the conference's session on the central server (the join result moves
// the call on), and the answers of the other invited users are shown while the call is set up. Messages
// from accounts outside the call change nothing.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/JoinKinds.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CONF_LOG(level) LOG_SITE("velm", level)

namespace {

using namespace join_kinds;


// The invitation: the conference's server and session, the inviting user entered into the call.
void ConferenceBeginConnect(CVideoCallMgr& mgr, const CCallQuery& query)
{
    mgr.m_CenterServer = query.m_Server;
    mgr.m_ConfId = query.m_SessionId;
    mgr.m_PeerId = query.m_CallerId;
    // Nobody's addresses from before belong to the new call.
    mgr.m_CalleeInfos.RemoveAll();
    mgr.AddUserToCall(query.m_CallerId, false, 0);
    if (!query.m_OutsideUserId.empty()) {
        if (CObjPtr<CVCUserInfo> record = mgr.FindCallUser(query.m_CallerId))
            record->m_LinkedId = query.m_OutsideUserId;
    }
    mgr.m_OwnConnectState = 0;
    mgr.m_bAccepted = 0;
    mgr.m_bConnected = 0;
    mgr.m_bCallEnding = 0;
    mgr.m_bMediaActive = 0;
}

// The local user's answer to the pop-up: a decline is sent as it stands and ends the call without a
// join; an acceptance opens the call window and joins the session on the central server.
void ConferenceAnswerSelf(CVideoCallMgr& mgr, const CCallAnswer& answer)
{
    const bool accept = answer.m_Answer == vcAccept;
    if (accept && !mgr.ShowDlg(false)) {
        LogWrite(CONF_LOG(LOG_ERROR), u"VCALL: Can't to  create VideoCall window");
        mgr.EndCall();
        return;
    }
    mgr.SendAnswer(mgr.m_PeerId, static_cast<BYTE>(answer.m_Answer), answer.m_bOutside != 0);
    if (!accept) {
        mgr.EndCall();
        return;
    }
    mgr.AddUserToCall(mgr.m_PeerId, false, 0);
    mgr.ConnectTo(kServerCentral);
    mgr.m_bAccepted = 1;
}

// A cancel is this invitation's when the inviting user sends it to this very client (another resource
// of the local user answers its own invitation).
bool IsInvitationCancel(const CVideoCallMgr& mgr, const CCancelCall& cancel, const std::u16string& ownFullJid)
{
    LogWrite(CONF_LOG(LOG_INFO), u"VCALL: Cancel %s->%s", cancel.m_SenderId.c_str(), cancel.m_AddresseeId.c_str());
    return cancel.m_AddresseeId == ownFullJid && !mgr.m_PeerId.empty() && cancel.m_SenderId == mgr.m_PeerId;
}

// A user of the call left it: the pop-up goes when it is that user's invitation.
void ConferenceEndOfCallFrom(CVideoCallMgr& mgr, const CEndCall& end)
{
    if (mgr.m_pPopInfo && mgr.m_pPopInfo->m_pQuery && IsSameUserId(mgr.m_pPopInfo->m_pQuery->m_CallerId, end.m_SenderId) >= 0)
        mgr.ClosePopup();
    mgr.RemoveFromCall(end.m_SenderId, false);
}

} // namespace

bool CalleeConferenceHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    switch (code) {
    case vcBeginConnect:
        if (auto* query = RecordAs<CCallQuery>(event))
            ConferenceBeginConnect(mgr, *query);
        return true;
    case vcCallAnswerSelf:
        if (auto* answer = RecordAs<CCallAnswer>(event))
            ConferenceAnswerSelf(mgr, *answer);
        return true;
    case vcConnectOK:
    case vcConnectFail: {
        CJoinSessionParams* params = CurrentJoinResult(code, event);
        if (!params)
            return false;
        const bool connected = code == vcConnectOK;
        if (connected)
            mgr.m_bConnected = 1;
        // The inviting user learns how this side's join went before the result is acted on: a failure
        // ends the call, and the end forgets the inviting user and the conference's server.
        if (!mgr.m_PeerId.empty())
            mgr.ReportConnectResult(static_cast<int16_t>(mgr.GetServerKind(params)), connected);
        mgr.OnJoinResult(connected ? 2 : 3);
        return true;
    }
    case vcAVSError:
        return TakeSessionError(event);
    case vcDlgCreated:
        CallWindowCreated();
        return true;
    case vcClientUp:
        if (auto* up = RecordAs<CClientUpDown>(event))
            mgr.ClientUp(up->m_Id, up->m_RemoteId, up->m_bFlag != 0);
        return true;
    case vcCallAnswer: {
        auto* answer = RecordAs<CCallAnswer>(event);
        if (!answer)
            return false;
        mgr.SetRejectedUsers(false);
        const std::u16string& sender = answer->m_SenderId;
        if (!mgr.IsIdInCall(sender)) {
            LogWrite(CONF_LOG(LOG_INFO), u"VCALL: User %s not in our list, ignored", sender.c_str());
            return true;
        }
        const bool phone = answer->m_bPhone != 0;
        if (answer->m_Answer == vcAccept) {
            mgr.AddUserToCall(sender, phone, 0);
            if (!phone)
                mgr.NotifyCallAccepted(OwnParticipantId(), sender, true);
            // The users of the call learn the answer to the local user (the ids travel without resource).
            mgr.SendCallInfo(sender, OwnFullJid(), phone ? vcPhoneAccept : vcAccept);
        } else {
            TakeInvitedRefusal(*answer, sender, OwnFullJid());
        }
        return true;
    }
    case vcCallQuery:
    case vcCallQueryAlien:
        AnswerQueryBusy(code, event);
        return true;
    case vcCallCancel: {
        auto* cancel = RecordAs<CCancelCall>(event);
        if (!cancel || !IsInvitationCancel(mgr, *cancel, OwnFullJid()))
            return false;
        TakeCallerCancel(cancel->m_SenderId);
        return true;
    }
    case vcEndOfCall: {
        auto* end = RecordAs<CEndCall>(event);
        LogWrite(CONF_LOG(LOG_INFO), u"VCALL: CalleeConf:EndOfCall");
        if (UserOfCallLeft(end))
            ConferenceEndOfCallFrom(mgr, *end);
        return true;
    }
    default:
        return true;
    }
}
