// The state of entering a video room: the room's session parameters are asked of the service, the call
// manager joins the room's server from the reply, and the join result moves the call on or ends it.
#include "avsctrl/AvsParams.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CR_LOG(level) LOG_SITE("velm", level)

namespace {

void ConnectToRoom(CVideoCallMgr& mgr, CConnectToRoom* request)
{
    mgr.m_CalleeConnectState = 0;
    mgr.m_OwnConnectState = 0;
    mgr.m_bAccepted = 1;
    mgr.m_bConnected = 0;
    mgr.m_bMediaActive = 0;
    mgr.m_bCallEnding = 0;
    // Keeps the room and its value and replaces a pending room request; the render side is told that
    // the connection starts.
    mgr.SendRoomRequest(request);
    mgr.SetCallWindowState(1, 0);
}

} // namespace

bool CallerToRoomHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    switch (code) {
    case vcConnectToRoom:
        if (auto* request = RecordAs<CConnectToRoom>(event))
            ConnectToRoom(mgr, request);
        return true;
    case vcConnectOK:
        mgr.OnConnect(2);
        mgr.SetCallWindowState(11, 0);
        mgr.GetRenderMgr().StopWaiting();
        return true;
    case vcConnectFail: mgr.OnConnect(3); return true;
    case vcAVSError:
        LogWrite(CR_LOG(LOG_ERROR), u"VCALL: AVSError");
        // Only an error of the join in progress ends the room call; one without its join is not known
        // to be about this room.
        if (!mgr.IsCurrentJoin(RecordAs<CJoinSessionParams>(event))) {
            LogWrite(CR_LOG(LOG_INFO), u"VCALL: Result from other connection, ignored");
            return false;
        }
        mgr.OnConnect(3);
        return true;
    case vcCallCancel: {
        auto* cancel = RecordAs<CCancelCall>(event);
        if (!cancel || !mgr.IsCancelForThisCall(*cancel))
            return false;
        mgr.ClosePopup();
        mgr.EndCall();
        return true;
    }
    case vcEndOfCall:
        LogWrite(CR_LOG(LOG_INFO), u"VCALL: CallerToRoom:EndOfCall");
        if (auto* end = RecordAs<CEndCall>(event); !mgr.UserEndedCall(end))
            LogWrite(CR_LOG(LOG_INFO), u"VCALL:   Ignored, %s not in our call", end->m_SenderId.c_str());
        return true;
    default: return true;
    }
}
