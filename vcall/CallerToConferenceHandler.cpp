// The caller of a conference: call queries to several contacts at once and their answers as they come.
// A conference is always held on a central server, so no address information is exchanged: the first
// acceptance starts the join there and hands the call to the conference state, which takes the join's
// result and the answers still to come.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CONF_CALLER_LOG(level) LOG_SITE_NAMED("velm", u"CallerToConferenceHandler.cpp", level)

namespace {


// A callee that refused or is busy leaves the call, unless it takes part in the session already; a
// refusal or busy answer (not a chat) puts it among the rejected users while the call is not accepted.
void CalleeDeclined(CVideoCallMgr& mgr, const CCallAnswer& answer, bool wasAccepted)
{
    const bool phone = answer.m_bPhone != 0;
    if (mgr.FindParticipantById(answer.m_SenderId, phone)) {
        LogWrite(CONF_CALLER_LOG(LOG_INFO), u"VCALL: User %s is connected, answer ignored", answer.m_SenderId.c_str());
        return;
    }
    mgr.RemoveFromCall(answer.m_SenderId, phone);
    if (answer.m_Answer != vcChat)
        mgr.SetRejectedUsers(!wasAccepted, answer.m_SenderId);
}

} // namespace

bool CallerToConferenceHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    const std::u16string self = OwnParticipantId();
    switch (code) {
    case vcCallTo: {
        auto* callTo = RecordAs<CCallTo>(event);
        if (!BeginOutgoingCall())
            return true;
        mgr.zAddCallTo(callTo->m_pUsers.Get(), callTo->m_bPhone != 0);
        mgr.StartCall(callTo->m_pUsers.Get(), 1, callTo->m_bPhone, 0);
        return true;
    }
    case vcCallAnswer: {
        auto* answer = RecordAs<CCallAnswer>(event);
        if (!answer)
            return false;
        const std::u16string sender = answer->m_SenderId;
        const bool phone = answer->m_bPhone != 0;
        if (!mgr.IsIdInCall(sender)) {
            LogWrite(CONF_CALLER_LOG(LOG_INFO), u"VCALL: User %s not in our list, ignored", sender.c_str());
            return true;
        }
        const bool wasAccepted = mgr.m_bAccepted != 0;
        switch (answer->m_Answer) {
        case vcAccept:
            mgr.SendVideoStartedReport(u"Init", u"Start", mgr.m_ConfId, sender, 2);
            mgr.m_bAccepted = 1;
            TakeAcceptedUser(sender, phone, answer->m_OutsideUserId);
            if (!phone)
                mgr.NotifyCallAccepted(self, sender, true);
            mgr.SetCallWindowState(1, 0);
            mgr.GetRenderMgr().StartConnect();
            // The conference state first: a join that cannot even start reports its failure at once, and
            // that state is the one to end the call on it.
            m_pCommands->SwitchTo(kInCallConference);
            mgr.OnConnect(6);
            mgr.SetRejectedUsers(false);
            break;
        case vcChat:
        case vcReject: {
            mgr.SendVideoStartedReport(u"Init", u"Reject", mgr.m_ConfId, sender, 2);
            mgr.NotifyCallAccepted(self, sender, false);
            CalleeDeclined(mgr, *answer, wasAccepted);
            CVideoCallMgr::SoundGuard guard;
            guard.Play(&mgr, CVideoCallMgr::kSoundNoResponse);
            mgr.SoundChange(vcCallAnswer);
            break;
        }
        case vcBusy:
            mgr.SendVideoStartedReport(u"Init", u"Failed", mgr.m_ConfId, sender, 2);
            mgr.NotifyCallBusy(self, sender);
            CalleeDeclined(mgr, *answer, wasAccepted);
            break;
        default:
            break;
        }
        return true;
    }
    case vcCallQuery:
    case vcCallQueryAlien:
        AnswerQueryBusy(code, event);
        return true;
    case vcCallCancel: {
        auto* cancel = RecordAs<CCancelCall>(event);
        if (!cancel)
            return false;
        LogWrite(CONF_CALLER_LOG(LOG_INFO), u"VCALL: Cancel %s->%s", cancel->m_SenderId.c_str(),
                 cancel->m_AddresseeId.c_str());
        // A cancel addressed to us comes from a caller; we are the one calling here.
        if (cancel->m_AddresseeId == OwnFullJid())
            return false;
        if (DropFromPendingCall(cancel->m_AddresseeId))
            return true;
        if (mgr.IsUserNotConnected(cancel->m_SenderId)) {
            mgr.SendCancel(cancel->m_SenderId, cancel->m_AddresseeId, cancel->m_bPhone != 0);
            mgr.RemoveFromCall(cancel->m_AddresseeId, cancel->m_bPhone != 0);
        } else {
            LogWrite(CONF_CALLER_LOG(LOG_INFO), u"VCALL: User %s in connected, cancel is ignored",
                     cancel->m_SenderId.c_str());
        }
        return true;
    }
    case vcClientUp: {
        if (auto* up = RecordAs<CClientUpDown>(event))
            mgr.ClientUp(up->m_Id, up->m_RemoteId, up->m_bFlag != 0);
        return true;
    }
    case vcClientDown: {
        auto* down = RecordAs<CClientUpDown>(event);
        if (CObjPtr<CVCUser> user = TakeParticipantDown(*down))
            AwaitReturn(*user, *down);
        else
            LogWrite(CONF_CALLER_LOG(LOG_ERROR), u"VCALL: Client %ld not found in user list", long(LONG(down->m_RemoteId)));
        return true;
    }
    case vcAVSError:
        LogWrite(CONF_CALLER_LOG(LOG_ERROR), u"VCALL: AVSError");
        if (!IsCurrentSessionError(event))
            return false;
        mgr.OnConnect(3);
        return true;
    case vcEndOfCall: {
        auto* end = RecordAs<CEndCall>(event);
        LogWrite(CONF_CALLER_LOG(LOG_INFO), u"VCALL: CallerConf:EndOfCall");
        if (!UserOfCallLeft(end))
            return true;
        // A callee that ends before answering counts as one that refused.
        mgr.SendCancel(OwnFullJid(), end->m_SenderId, false);
        mgr.RemoveFromCall(end->m_SenderId, false);
        mgr.SetRejectedUsers(!mgr.m_bAccepted, end->m_SenderId);
        return true;
    }
    default:
        return true;
    }
}
