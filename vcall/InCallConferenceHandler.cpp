// A conference call on a central server (or a one-on-one call held there): the central-server join
// completed, further parties admitted (added by the local user, waiting callers accepted, invited
// callers answering), parties that leave removed at once, and the own render mode and desktop viewing
// kept in line with the number of participants. The state ends only with the call.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/JoinKinds.h"
#include "vcall/RenderModes.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CONF_LOG(level) LOG_SITE_NAMED("velm", u"InCallConferenceHandler.cpp", level)

namespace {

using namespace join_kinds;

// Above this many video participants the own video goes out in the small mode.
constexpr DWORD kMostFullVideoUsers = 7;
constexpr int kSoundUserJoined = 6;
constexpr int kSoundUserLeft = 10;
constexpr int kSoundPhoneLeft = 21;
constexpr int kSoundPhoneWaiting = 20;

// Both sides are in the session: the observers learn that the call is accepted.
void AnnounceAccepted(CVideoCallMgr& mgr)
{
    CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
    accepted->m_pUser = mgr.GetSelfUser();
    accepted->m_bCentral = mgr.m_nServerKind == kServerCentral ? 1 : 0;
    mgr.Notify(accepted.Get());
}

int OwnRenderMode(const CVideoCallMgr& mgr)
{
    CObjPtr<CVCUser> self = mgr.GetSelfUser();
    return self ? self->m_Status.VideoQuality() : kRenderStandard;
}

// A participant came up: a high own mode gives way to a remote high-quality sender, and a crowded call
// sends the own video small.
void FitRenderModeToArrival(CVideoCallMgr& mgr)
{
    if (!mgr.GetSelfUser())
        return;
    const bool ownHigh = IsHighRenderMode(OwnRenderMode(mgr));
    if (mgr.GetViewUser() && ownHigh)
        mgr.SetMeRenderMode(mgr.GetDefaultRenderMode(), false, true);
    else if (mgr.GetConnectedRegularCount() > kMostFullVideoUsers && !ownHigh)
        mgr.SetMeRenderMode(kRenderSmall, mgr.m_bOwnVideoOff != 0, false);
}

// A participant left: without regular users nobody's desktop is shown any more, and a call that is no
// longer crowded sends the own video in its usual mode again.
void FitRenderModeToDeparture(CVideoCallMgr& mgr)
{
    if (!mgr.GetSelfUser())
        return;
    if (CObjPtr<CVCUser> sharer = mgr.GetDesktopSharingUser(); sharer && mgr.GetRegularUsersCount() == 0) {
        mgr.SetDesktopSharingState(false, true, false);
        mgr.OnDesktopViewModeChanged(sharer.Get(), 0);
    }
    if (OwnRenderMode(mgr) == kRenderSmall && !mgr.GetDesktopSharingUser() &&
        mgr.GetConnectedRegularCount() == kMostFullVideoUsers)
        mgr.SetMeRenderMode(mgr.GetDefaultRenderMode(), mgr.m_bOwnVideoOff != 0, false);
}

} // namespace

bool InCallConferenceHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    switch (code) {
    case vcCallTo: {
        auto* callTo = RecordAs<CCallTo>(event);
        CGUIUsers* users = UsersToInvite(*callTo);
        if (!users)
            return true;
        mgr.zAddCallTo(users, callTo->m_bPhone != 0);
        mgr.SendCallQuery(users, 1, 1, 0, 0, callTo->m_bPhone, 0);
        return true;
    }
    case vcConnectOK:
        if (!CurrentJoinResult(code, event))
            return false;
        mgr.m_OwnConnectState = kJoined;
        if (mgr.m_CalleeConnectState == kJoined) {
            mgr.m_bConnected = 1;
            if (mgr.m_bAccepted)
                AnnounceAccepted(mgr);
        }
        // A telephone call waits for its rate before the session goes on.
        if (!mgr.m_PhoneCall.IsActive() || !mgr.m_bRatePending)
            mgr.OnJoinResult(2);
        return true;
    case vcConnectFail:
        if (!CurrentJoinResult(code, event))
            return false;
        mgr.OnJoinResult(3);
        return true;
    case vcCaleeConnectOK:
    case vcCaleeConnectFail:
        if (!TakeCentralCalleeResult(code, event))
            return false;
        if (code == vcCaleeConnectOK) {
            mgr.m_CalleeConnectState = kJoined;
            if (mgr.m_OwnConnectState == kJoined && !mgr.m_bConnected) {
                mgr.m_bConnected = 1;
                if (mgr.m_bAccepted)
                    AnnounceAccepted(mgr);
                mgr.CreateMedia();
                mgr.SetCallWindowState(2, 0);
                CallRender().StopConnect();
            }
        }
        return true;
    case vcConnected:
        if (mgr.m_OwnConnectState == kJoined)
            mgr.m_bConnected = 1;
        if (mgr.m_bConnected) {
            mgr.SetCallWindowState(2, 0);
            CallRender().StopConnect();
        }
        return true;
    case vcCallAnswer: {
        CCallAnswer* answer = InvitedAnswer(event);
        if (!answer)
            return true;
        const std::u16string invited = answer->m_SenderId;
        const bool phone = answer->m_bPhone != 0;
        switch (answer->m_Answer) {
        case vcAccept:
            TakeAcceptedUser(invited, phone, answer->m_OutsideUserId);
            if (!phone) {
                mgr.NotifyCallAccepted(OwnParticipantId(), invited, true);
                if (mgr.m_VideoStartMetrics < mgr.m_CallUsersCount || (mgr.m_bRoomCall && mgr.GetRegularUsersCount() == 1))
                    mgr.SendVideoStartedReport(u"Init", u"Start", mgr.m_ConfId, invited, 2);
            }
            if (mgr.m_nServerKind == kServerCentral) {
                mgr.Activate();
            } else {
                mgr.ConnectTo(kServerCentral);
                mgr.SendConnectToServer(kServerCentral);
                mgr.SetCallWindowState(4, 0);
                CallRender().SwitchingToConf();
            }
            if (!phone)
                mgr.SendCallInfo(OwnJid(), invited, vcAccept);
            break;
        case vcChat:
        case vcReject:
        case vcBusy:
            TakeInvitedDecline(*answer, true);
            break;
        default:
            break;
        }
        return true;
    }
    case vcCallAnswerSelf: {
        auto* answer = RecordAs<CCallAnswer>(event);
        if (!answer)
            return false;
        if (TakeWaitingCallerAnswer(event)) {
            mgr.SendCallInfo(OwnJid(), answer->m_SenderId, vcAccept);
            // The local user may have answered from a minimised call window.
            RestoreVCallDlg();
        }
        return true;
    }
    case vcCallQuery:
    case vcCallQueryAlien: {
        auto* query = RecordAs<CCallQuery>(event);
        if (!query)
            return false;
        const std::u16string caller = query->m_CallerId;
        LogWrite(CONF_LOG(LOG_INFO), u"VCALL: CallQuery from %s", caller.c_str());
        // The size checks compare as signed numbers: a limit of 0 refuses every caller.
        const LONG limit = static_cast<LONG>(CallWindows().MaxVideoUsers());
        const bool full = static_cast<LONG>(mgr.GetCallUsersCount(true)) >= limit + 5 ||
                          static_cast<LONG>(mgr.GetRegularUsersCount()) >= limit - 1;
        CObjPtr<CVCUserInfo> listed = mgr.FindCallUser(caller);
        const char16_t* busy = nullptr;
        if (query->m_bConference)
            busy = u"VCALL: Can't to accept to other conference, call query ignored";
        else if (full)
            busy = u"VCALL: Can't to accept to conference, because conference is full";
        else if (mgr.m_PhoneCall.IsActive())
            busy = u"VCALL: Phone call is active, call query ignored";
        else if (listed && IsSameUserId(listed->strId, caller) == 0)
            busy = u"VCALL: Call query from user which in call already, call query ignored";
        else if (listed || mgr.IsIdInCall(BareId(caller)))
            busy = u"VCALL: Other resource's user is calling, call query ignored";
        else if (mgr.m_pPopInfo)
            busy = u"VCALL: Call query from other user is active, call query ignored";
        if (busy) {
            LogWrite(CONF_LOG(LOG_INFO), busy);
            mgr.SendAnswer(caller, vcBusy, code == vcCallQueryAlien);
        } else if (mgr.IsCallerAccepted(caller)) {
            ShowWaitingCaller(query);
        }
        return true;
    }
    case vcCallCancel:
        return RecordAs<CCancelCall>(event) && TakeInCallCancel(event);
    case vcDlgCreated:
        mgr.Activate();
        mgr.zUsersVideoInOn();
        return true;
    case vcClientUp: {
        auto* up = RecordAs<CClientUpDown>(event);
        if (!up)
            return false;
        mgr.SetCallWindowState(2, 0);
        CallRender().StopConnect();
        if (!up->m_bFlag && !mgr.IsLocalUserId(up->m_Id))
            CallSounds().PlaySound(kSoundUserJoined);
        mgr.ClientUp(up->m_Id, up->m_RemoteId, up->m_bFlag != 0);
        FitRenderModeToArrival(mgr);
        mgr.StopClientDownTimeout(up->m_Id);
        return true;
    }
    case vcClientDown: {
        auto* down = RecordAs<CClientUpDown>(event);
        CVideoCallMgr::SoundGuard guard;
        if (CObjPtr<CVCUser> user = TakeParticipantDown(*down)) {
            // No time to come back in a conference: the participant leaves the call at once.
            const bool phone = user->m_Status.IsTelephone() != 0;
            mgr.RemoveFromCall(user->GetId(), down->m_bFlag != 0);
            if (mgr.GetRegularUsersCount() == 0 && mgr.GetCallUsersCount(false) != 0)
                mgr.SetMeRenderMode(mgr.GetDefaultRenderMode(), mgr.m_bOwnVideoOff != 0, true);
            guard.Play(&mgr, phone ? kSoundPhoneLeft : kSoundUserLeft);
        } else {
            TakeUnknownClientDown(*down);
        }
        FitRenderModeToDeparture(mgr);
        return true;
    }
    case vcAVSError:
        return TakeInCallSessionError(event);
    case vcQOSProblem:
        if (auto* problem = RecordAs<CQOSProblem>(event))
            mgr.SetQosFlags(problem->m_Value1, problem->m_Value2);
        return true;
    case vcEndOfCall: {
        auto* end = RecordAs<CEndCall>(event);
        LogWrite(CONF_LOG(LOG_INFO), u"VCALL: InCallConf:EndOfCall");
        if (!end || end->m_SenderId.empty()) {
            mgr.EndCall();
            return true;
        }
        const std::u16string sender = end->m_SenderId;
        const bool popup = PopupFrom(sender);
        const bool inCall = mgr.IsIdInCall(sender);
        if (!popup && !inCall) {
            LogWrite(CONF_LOG(LOG_INFO), u"VCALL:   Ignored, not in our call");
            return false;
        }
        if (inCall)
            mgr.SendCancel(OwnJid(), sender, false);
        if (popup)
            mgr.ClosePopup();
        if (inCall)
            mgr.RemoveFromCall(sender, false);
        return true;
    }
    case vcCallInfo: {
        // A telephone line answered while others are in the call: its tone until its client is up.
        auto* info = RecordAs<CCallInfo>(event);
        if (info->m_Answer == vcPhoneAccept && mgr.GetLegsInCallCount() > 1) {
            CObjPtr<CVCUser> line = mgr.FindParticipantById(info->m_To, true);
            if (line && !line->m_bClientUp)
                CallSounds().PlaySound(kSoundPhoneWaiting);
        }
        return true;
    }
    default:
        return true;
    }
}
