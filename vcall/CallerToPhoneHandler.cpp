// The state of a call to a telephone number: the call is held on a central server; once the own join
// there succeeds the call manager moves the call on to the conference state and dials the number.
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CP_LOG(level) LOG_SITE("velm", level)

namespace {

void CallTo(CVideoCallMgr& mgr, const CCallTo& callTo)
{
    mgr.m_CalleeConnectState = 0;
    mgr.m_OwnConnectState = 0;
    mgr.m_bAccepted = 0;
    mgr.m_bConnected = 0;
    mgr.m_bMediaActive = 0;
    mgr.m_bCallEnding = 0;
    CGUIUsers* users = callTo.m_pUsers.Get();
    // Lines already in the call are not dialled again.
    mgr.RemoveListedUsers(users, true);
    if (!users || users->GetCount() == 0) {
        LogWrite(CP_LOG(LOG_ERROR), u"VCALL: List of users for call is empty!");
        if (callTo.m_bPhone)
            mgr.ResetPhoneCall();
        return;
    }
    mgr.zAddCallTo(users, callTo.m_bPhone != 0);
    mgr.StartCall(users, 1, callTo.m_bPhone, 0);
}

} // namespace

bool CallerToPhoneHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    switch (code) {
    case vcCallTo:
        if (auto* callTo = RecordAs<CCallTo>(event))
            CallTo(mgr, *callTo);
        return true;
    // The telephone call takes whatever join result comes: no older join can be pending here.
    case vcConnectOK: mgr.OnJoinResult(2); return true;
    case vcConnectFail: mgr.OnJoinResult(3); return true;
    case vcEndOfCall:
        LogWrite(CP_LOG(LOG_INFO), u"VCALL: CallerPhone:EndOfCall");
        if (auto* end = RecordAs<CEndCall>(event); !mgr.UserEndedCall(end))
            LogWrite(CP_LOG(LOG_INFO), u"VCALL:   Ignored, %s not in our call", end->m_SenderId.c_str());
        return true;
    default: return true;
    }
}
