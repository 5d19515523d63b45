// The state of a call from a user outside the service: the service's bridge relayed the call, the
// caller is entered into the call as a deferred conference, and the incoming-call pop-up waits for the
// local user's answer, a cancel or the end of the call.
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CA_LOG(level) LOG_SITE("velm", level)

namespace {

// The "ShowVideoAuto" preference among the privacy flags.
constexpr uint32_t kShowVideoAuto = 0x2;

void AlienBeginConnect(CVideoCallMgr& mgr, CCallQuery& query)
{
    LogWrite(CA_LOG(LOG_INFO), u"VCALL: Call query from non-Velmo user");
    // Only a query that the bridge for outside users relayed carries the outside mark; any other caller
    // would take the shortcuts of this state (no contact check, a deferred conference) unearned.
    if (!query.m_bApplet) {
        LogWrite(CA_LOG(LOG_WARNING), u"VCALL: Call query from %s was not relayed for an outside user, call ended",
                 query.m_CallerId.c_str());
        mgr.EndCall();
        return;
    }
    CObjPtr<CCalleeInfo> info(new CCalleeInfo);
    info->m_SenderId = query.m_CallerId;
    mgr.m_CalleeInfos.RemoveAll();
    mgr.m_CalleeInfos.SetAt(query.m_CallerId, info);
    mgr.m_CalleeConnectState = 0;
    mgr.m_CalleeServerKind = 1;
    mgr.m_OwnConnectState = 0;
    mgr.m_bAccepted = 0;
    mgr.m_bConnected = 0;
    mgr.m_bCallEnding = 0;
    mgr.m_bMediaActive = 0;
    CObjPtr<CGUIUsers> users = mgr.MakeUserCollection(query.m_CallerId);
    mgr.ClearCallList();
    // The caller is not queried: its bridge waits for this side's answer.
    mgr.StartCall(users.Get(), 1, 0, 1);
    mgr.AddUserToList(query.m_CallerId, false, 1);
}

// The local user accepted: the call window, the call state of an accepted call, and (unless a web
// request still runs, whose reply completes it) the answer to the bridge and the join.
void Accept(CVideoCallMgr& mgr, VCallCommandHandler& commands, const CCallAnswer& answer,
            CVCUserInfo* callerRecord)
{
    const std::u16string& caller = answer.m_SenderId;
    if (!mgr.ShowDlg(true)) {
        LogWrite(CA_LOG(LOG_ERROR), u"VCALL: Can't to  create VideoCall window");
        mgr.SendAnswer(caller, vcReject, true);
        mgr.EndCall();
        return;
    }
    mgr.NotifyCallStatus(2, 0);
    mgr.m_bNoCall = 0;
    mgr.m_bMicOff = 0;
    mgr.m_bSpeakerOff = 0;
    mgr.m_bAccepted = 1;
    mgr.SetRejectedUsers(false);
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    const bool showVideo = params && (params->m_nPrivacyFlags & kShowVideoAuto) != 0;
    mgr.m_bOwnVideoOff = mgr.m_PhoneCall.IsActive() || !showVideo ? 1 : 0;
    mgr.SetCallWindowState(1, 0);
    mgr.GetRenderMgr().StartConnect();
    if (callerRecord) {
        mgr.AddUserToList(answer.m_OutsideUserId, false, callerRecord->bAlien);
        if (CObjPtr<CVCUserInfo> outside = mgr.FindCallUser(answer.m_OutsideUserId))
            outside->m_LinkedId = caller;
    }
    if (mgr.m_bWebRequestActive)
        return;
    mgr.SendAnswer(caller, vcAccept, true);
    mgr.OnConnect(6);
    commands.SwitchTo(kInCallConference);
}

void AlienAnswerSelf(CVideoCallMgr& mgr, VCallCommandHandler& commands, const CCallAnswer& answer)
{
    LogWrite(CA_LOG(LOG_INFO), u"VCALL: CalleeAlien.CallAnswerSelf %s", answer.m_Answer == vcAccept ? u"Accept" : u"Reject");
    const std::u16string& caller = answer.m_SenderId;
    CObjPtr<CVCUserInfo> record = mgr.FindCallUser(caller, true);
    mgr.RemoveFromList(caller, false);
    if (answer.m_Answer == vcAccept) {
        Accept(mgr, commands, answer, record.Get());
        return;
    }
    mgr.SendAnswer(caller, vcReject, true);
    if (answer.m_Answer == vcReject) {
        // Released at once: the end of the call still plays its own sound.
        CVideoCallMgr::SoundGuard guard;
        guard.Play(&mgr, CVideoCallMgr::kSoundNoResponse);
    }
    mgr.SoundChange(vcCallAnswer);
    mgr.EndCall();
}

// A user of the call left it.
void AlienEndOfCallFrom(CVideoCallMgr& mgr, const CEndCall& end)
{
    if (mgr.m_pPopInfo && mgr.m_pPopInfo->m_pQuery) {
        const CCallQuery& query = *mgr.m_pPopInfo->m_pQuery;
        CObjPtr<CGUIUser> caller = MainDlgUserById(query.m_CallerId);
        if (caller && caller->GetUserType() == USER_APPLET)
            CallHistory().OnIncoming(query.m_OutsideUserId, u"Timeout");
    }
    mgr.ClosePopup();
    mgr.RemoveFromCall(end.m_SenderId, false);
}

} // namespace

bool CalleeAlienHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    switch (code) {
    case vcCallAnswerSelf:
        if (auto* answer = RecordAs<CCallAnswer>(event))
            AlienAnswerSelf(mgr, *m_pCommands, *answer);
        return true;
    case vcCallQuery:
    case vcCallQueryAlien:
        AnswerQueryBusy(code, event);
        return true;
    case vcBeginConnect:
        if (auto* query = RecordAs<CCallQuery>(event))
            AlienBeginConnect(mgr, *query);
        return true;
    case vcCallCancel: {
        auto* cancel = RecordAs<CCancelCall>(event);
        if (!cancel || !mgr.IsCancelForThisCall(*cancel))
            return false;
        TakeCallerCancel(cancel->m_SenderId);
        return true;
    }
    case vcEndOfCall: {
        auto* end = RecordAs<CEndCall>(event);
        LogWrite(CA_LOG(LOG_INFO), u"VCALL: CalleeAlien: EndOfCall");
        if (UserOfCallLeft(end))
            AlienEndOfCallFrom(mgr, *end);
        return true;
    }
    default:
        return true;
    }
}
