// The callee of a one-on-one call: the caller's addresses taken from its query, this client's own
// address information announced, the joins of the server the caller names with each result reported
// back, and the wait for the local user's answer. The call goes in when it is both accepted and
// connected, whichever comes last.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/JoinKinds.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define CALLEE_LOG(level) LOG_SITE_NAMED("velm", u"CalleeOneOnOneHandler.cpp", level)

namespace {

using namespace join_kinds;


// The caller's embedded server when it offers one, else the report that this side cannot reach it so
// that the caller picks another server.
void StartJoin(CVideoCallMgr& mgr)
{
    if (mgr.m_bPeerCanHost)
        mgr.ConnectTo(kServerPeer);
    else
        mgr.ReportConnectResult(kServerPeer, false);
}

int InCallState(const CVideoCallMgr& mgr) { return mgr.m_nServerKind == kServerCentral ? kInCallConference : kInCallOneOnOne; }

} // namespace

bool CalleeOneOnOneHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    switch (code) {
    case vcBeginConnect: {
        auto* query = RecordAs<CCallQuery>(event);
        if (!query)
            return false;
        mgr.m_CenterServer = query->m_Server;
        CObjPtr<CCalleeInfo> caller(new CCalleeInfo);
        caller->m_SenderId = query->m_CallerId;
        caller->m_ExternalHost = query->m_ExternalAddress;
        caller->m_LocalHost = query->m_LocalAddress;
        caller->m_Port1 = query->m_Port1;
        caller->m_Port2 = query->m_Port2;
        mgr.m_ConfId = query->m_SessionId;
        mgr.m_PeerId = query->m_CallerId;
        CallWindows().SendToMainDlg(WM_NEW_SESSION_ID, &mgr.m_ConfId, 0);
        DropOwnAddresses(*caller);
        mgr.m_bPeerCanHost = caller->m_Port1 != 0 ? 1 : 0;
        mgr.m_bSelfCanHost = mgr.m_LocalPorts[0] != 0 || mgr.m_LocalPorts[1] != 0 ? 1 : 0;
        // The caller's addresses are the new call's only ones.
        mgr.m_CalleeInfos.RemoveAll();
        mgr.m_CalleeInfos.SetAt(query->m_CallerId, caller);
        mgr.AddUserToCall(query->m_CallerId, false, 0);
        mgr.StoreLinkedId(query->m_CallerId, query->m_OutsideUserId);
        mgr.m_OwnConnectState = 0;
        mgr.m_bAccepted = 0;
        mgr.m_bConnected = 0;
        mgr.m_bMediaActive = 0;
        mgr.m_bCallEnding = 0;
        if (mgr.m_VCallProtocol < 1) {
            LogWrite(CALLEE_LOG(LOG_INFO), u"VCALL: Start connect procedure");
            mgr.SendCalleeInfo(mgr.m_PeerId);
            StartJoin(mgr);
        }
        return true;
    }
    case vcCallAnswerSelf: {
        auto* answer = RecordAs<CCallAnswer>(event);
        if (!answer)
            return false;
        const std::u16string caller = answer->m_SenderId;
        CObjPtr<CVCUserInfo> record = mgr.FindCallUser(caller);
        const bool applet = record && record->pUser && record->pUser->GetUserType() == USER_APPLET;
        if (applet)
            mgr.RemoveFromList(caller, false);
        const bool outside = answer->m_bOutside != 0;
        if (answer->m_Answer != vcAccept) {
            mgr.SendAnswer(mgr.m_PeerId, static_cast<BYTE>(answer->m_Answer), outside);
            mgr.EndCall();
            return true;
        }
        if (!applet)
            mgr.AddUserToCall(caller, false, 0);
        else if (record)
            mgr.AddUserToCall(answer->m_OutsideUserId, false, 0);
        mgr.m_bAccepted = 1;
        if (!mgr.ShowDlg(false)) {
            LogWrite(CALLEE_LOG(LOG_ERROR), u"VCALL: Can't to  create VideoCall window");
            mgr.EndCall();
            return true;
        }
        if (mgr.m_VCallProtocol < 1) {
            mgr.SendAnswer(mgr.m_PeerId, vcAccept, outside);
        } else {
            // The address exchange was held back until the answer.
            LogWrite(CALLEE_LOG(LOG_INFO), u"VCALL: Start connect procedure");
            mgr.SendCalleeInfo(mgr.m_PeerId);
            mgr.SendAnswer(mgr.m_PeerId, vcAccept, outside);
            StartJoin(mgr);
        }
        if (mgr.m_bConnected) {
            try {
                mgr.CreateMedia();
            } catch (...) {
                LogWrite(CALLEE_LOG(LOG_ERROR), u"VCALL: CreateMedia failed");
            }
            m_pCommands->SwitchTo(InCallState(mgr));
        }
        return true;
    }
    case vcConnectOK: {
        CJoinSessionParams* params = CurrentJoinResult(code, event);
        if (!params)
            return false;
        mgr.ReportConnectResult(static_cast<int16_t>(mgr.GetServerKind(params)), true);
        return true;
    }
    case vcConnectFail: {
        CJoinSessionParams* params = CurrentJoinResult(code, event);
        if (!params)
            return false;
        if (mgr.m_CalleeInfos.GetCount() == 0) {
            mgr.ConnectStep(3);
            return true;
        }
        if (RetryPeerJoin(params))
            return true;
        const bool central = mgr.m_nServerKind == kServerCentral;
        mgr.ReportConnectResult(static_cast<int16_t>(mgr.GetServerKind(params)), false);
        if (central)
            mgr.EndCall();
        return true;
    }
    case vcConnectToServer: {
        auto* move = RecordAs<CConnectToSrv>(event);
        if (!move)
            return false;
        if (!TakeMoveRequest(*move))
            return true;
        mgr.ConnectTo(move->m_ServerKind);
        mgr.SetCallWindowState(1, 0);
        mgr.GetRenderMgr().StartConnect();
        return true;
    }
    case vcConnected:
        LogWrite(CALLEE_LOG(LOG_INFO), u"VCALL: Connected");
        if (mgr.m_OwnConnectState == kJoined)
            mgr.m_bConnected = 1;
        if (mgr.m_bConnected && mgr.m_bAccepted) {
            m_pCommands->SwitchTo(InCallState(mgr));
            mgr.CreateMedia();
            mgr.SetCallWindowState(2, 0);
            CallRender().StopConnect();
        }
        return true;
    case vcDlgCreated:
        CallWindowCreated();
        return true;
    case vcCallQuery:
    case vcCallQueryAlien:
        AnswerQueryBusy(code, event);
        return true;
    case vcCallCancel: {
        auto* cancel = RecordAs<CCancelCall>(event);
        if (!cancel)
            return false;
        LogWrite(CALLEE_LOG(LOG_INFO), u"VCALL: Cancel %s->%s", cancel->m_SenderId.c_str(), cancel->m_AddresseeId.c_str());
        if (cancel->m_AddresseeId != OwnFullJid())
            return false;
        if (!mgr.IsIdInCall(cancel->m_SenderId)) {
            LogWrite(CALLEE_LOG(LOG_INFO), u"VCALL: %s not in our call, ignored", cancel->m_SenderId.c_str());
            return false;
        }
        TakeCallerCancel(cancel->m_SenderId);
        return true;
    }
    case vcClientUp: {
        auto* up = RecordAs<CClientUpDown>(event);
        if (up)
            mgr.ClientUp(up->m_Id, up->m_RemoteId, up->m_bFlag != 0);
        return true;
    }
    case vcAVSError:
        return TakeSessionError(event);
    case vcEndOfCall: {
        auto* end = RecordAs<CEndCall>(event);
        LogWrite(CALLEE_LOG(LOG_INFO), u"VCALL: CalleeOneOneOne:EndOfCall");
        if (!UserOfCallLeft(end))
            return true;
        mgr.ClosePopup();
        mgr.RemoveFromCall(end->m_SenderId, false);
        return true;
    }
    default:
        return true;
    }
}
