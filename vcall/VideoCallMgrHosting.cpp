// Where a call's relay session is hosted and how it is joined: the own embedded relay server, the
// peer's embedded one or a central server of the service; the one-on-one connect procedure that
// converges the own join and the peer's join, the joins on the central server, the results told to the
// peer, and the credit check of a telephone call once its session is up.
#include "vcall/VideoCallMgr.h"

#include "model/GlobalParams.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/JoinKinds.h"
#include "vcall/VCallMgrEvents.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

using namespace join_kinds;

constexpr int kSoundConnectFailed = 11;
// The call-info code that tells the users of a call that the own central join failed.
constexpr BYTE kCallInfoJoinFailed = 35;
// Credits at or below this cannot pay a telephone call.
constexpr float kMinPhoneCredits = 0.001f;

const char16_t* ServerKindName(int16_t kind, const char16_t* own)
{
    return kind == kServerOwn ? own : kind == kServerPeer ? u"other" : u"center";
}

} // namespace

void CVideoCallMgr::ConnectTo(int16_t kind)
{
    CObjPtr<CJoinSessionParams> params(new CJoinSessionParams);
    const std::u16string own = GetLocalCallId();
    params->SetUser(own);
    params->SetConnectionId(NewSessionId());
    params->SetSession(m_ConfId);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Connecting to %s, jid=%s", ServerKindName(kind, u"local"), own.c_str());
    if (m_OwnConnectState == kJoining && kind == m_nServerKind)
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: We connecting in same server now");

    // A join that cannot start is reported as a failed one of this join, so the states move on.
    auto noAddress = [&](int16_t failedKind) {
        m_JoinStamp = params->m_Stamp;
        m_nServerKind = failedKind;
        ProcessEvent(vcConnectFail, params.Get());
    };
    if (kind == kServerOwn) {
        params->m_Host = u"127.0.0.1";
        params->m_Port = m_LocalPorts[0] != 0 ? m_LocalPorts[0] : m_LocalPorts[1];
    } else if (kind == kServerPeer) {
        if (m_CalleeInfos.GetCount() == 0)
            return;
        CObjPtr<CCalleeInfo> info = m_CalleeInfos.GetAt(0);
        if (!info)
            return;
        params->m_Host = !info->m_ExternalHost.empty() ? info->m_ExternalHost : info->m_LocalHost;
        params->m_Port = info->m_Port1 != 0 ? info->m_Port1 : info->m_Port2;
        // A peer's address or port 0 means it hosts nothing there.
        if (params->m_Host.empty() || params->m_Port == 0) {
            noAddress(kServerPeer);
            return;
        }
    } else {
        if (m_CenterServer.empty()) {
            noAddress(kServerCentral);
            return;
        }
        params->SetCentralServer(m_CenterServer);
        CallRender().SetHighQualitySender(m_pViewUser.Get(), 0, 0);
    }
    m_nServerKind = kind;
    m_OwnConnectState = kJoinNone;
    m_bConnected = 0;
    m_CaptureReport = 0;
    // The delay of a repeated custom message is measured within one join.
    m_LastCustomMsgTick = 0;
    m_bSendStable = 0;
    m_bReceiveStable = 0;
    zJoinSession(params.Get());
}

void CVideoCallMgr::ConnectStep(int16_t step)
{
    switch (step) {
    case 1: {
        const bool canHost = m_bPeerCanHost || m_bSelfCanHost;
        const bool peerFirst =
            m_bPeerCanHost && (m_CalleeConnectState == kJoinNone ||
                               (m_CalleeConnectState == kJoinFailed && m_CalleeServerKind == kServerOwn));
        const int16_t kind = peerFirst ? kServerPeer : kServerOwn;
        m_nServerKind = kind;
        if (canHost) {
            ConnectTo(kind);
        } else {
            m_OwnConnectState = kJoinFailed;
            m_nServerKind = 0;
        }
        break;
    }
    case 2: {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Connect successful");
        m_OwnConnectState = kJoined;
        // Both in one session: the call is connected, and media start once it is accepted.
        auto bothIn = [this](int state, bool needAccepted) {
            m_bConnected = 1;
            SendConnected(m_PeerId);
            if (!needAccepted || m_bAccepted) {
                m_CommandHandler.SwitchTo(state);
                CreateMedia();
            }
        };
        if (m_nServerKind == kServerOwn) {
            if (m_CalleeServerKind != kServerOwn)
                break;
            if (m_CalleeConnectState == kJoined) {
                bothIn(kInCallOneOnOne, true);
            } else if (m_CalleeConnectState == kJoinFailed && m_bAccepted) {
                ConnectTo(kServerCentral);
                SendConnectToServer(kServerCentral);
            }
        } else if (m_nServerKind == kServerPeer) {
            if (m_CalleeServerKind != kServerPeer) {
                SendConnectToServer(kServerPeer);
            } else if (m_CalleeConnectState == kJoined) {
                bothIn(kInCallOneOnOne, true);
            } else if (m_CalleeConnectState == kJoinFailed && m_bAccepted) {
                m_nServerKind = kServerCentral;
                ConnectTo(kServerCentral);
                SendConnectToServer(kServerCentral);
            }
        } else if (m_nServerKind == kServerCentral && m_CalleeServerKind == kServerCentral) {
            ReorderServerList();
            if (m_CalleeConnectState == kJoined)
                bothIn(kInCallConference, false);
            else if (m_CalleeConnectState == kJoinFailed)
                EndCall();
        }
        break;
    }
    case 3:
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Connect failed");
        m_OwnConnectState = kJoinFailed;
        if (m_CalleeInfos.GetCount() == 0) {
            LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Can't to find callee!");
            break;
        }
        if (m_nServerKind == kServerOwn) {
            m_bSelfCanHost = 0;
            if (m_bPeerCanHost) {
                ConnectTo(kServerPeer);
            } else if (m_bAccepted) {
                ConnectTo(kServerCentral);
                SendConnectToServer(kServerCentral);
            }
        } else if (m_nServerKind == kServerPeer) {
            m_bPeerCanHost = 0;
            const bool peerFailedOnOurs = m_CalleeConnectState == kJoinFailed && m_CalleeServerKind == kServerOwn;
            if (m_bSelfCanHost && m_CalleeConnectState != kJoinFailed && m_CalleeServerKind == kServerOwn) {
                ConnectTo(kServerOwn);
            } else if (m_bAccepted && (!m_bSelfCanHost || peerFailedOnOurs)) {
                ConnectTo(kServerCentral);
                SendConnectToServer(kServerCentral);
            }
        } else if (m_nServerKind == kServerCentral) {
            CentralSessionFailed(false);
        }
        break;
    case 6:
        if (m_OwnConnectState == kJoinFailed || m_CalleeConnectState == kJoinFailed) {
            ConnectTo(kServerCentral);
            SendConnectToServer(kServerCentral);
        }
        break;
    default:
        break;
    }
}

void CVideoCallMgr::OnConnect(int16_t step)
{
    switch (step) {
    case 2:
        m_OwnConnectState = kJoined;
        ReorderServerList();
        if (!m_PeerId.empty())
            SendConnected(m_PeerId);
        CentralSessionUp(false);
        break;
    case 3:
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Connect failed");
        CentralSessionFailed(true);
        break;
    case 6:
        ConnectTo(kServerCentral);
        break;
    default:
        break;
    }
}

void CVideoCallMgr::OnJoinResult(int16_t step)
{
    if (step == 2) {
        m_OwnConnectState = kJoined;
        CentralSessionUp(true);
    } else if (step == 3) {
        CentralSessionFailed(false);
    }
}

void CVideoCallMgr::CentralSessionUp(bool supportNumberIsFree)
{
    SetCallWindowState(2, 0);
    CallRender().StopConnect();
    m_CommandHandler.SwitchTo(kInCallConference);
    CreateMedia();
    CheckPhoneCredits(supportNumberIsFree);
}

void CVideoCallMgr::CentralSessionFailed(bool tellUsers)
{
    m_OwnConnectState = kJoinFailed;
    SetCallWindowState(0, 0);
    CallRender().ConnectFailed();
    SoundGuard guard;
    guard.Play(this, kSoundConnectFailed);
    DropFailedCentralServer();
    if (tellUsers) {
        CObjPtr<CGUIUser> self = GetSignedInUser();
        SendCallInfo(self ? BareId(self->GetJid()) : std::u16string(), u"", kCallInfoJoinFailed);
    }
    EndCall();
}

// The central server that failed stands first in the list: the next call tries the next one.
void CVideoCallMgr::DropFailedCentralServer()
{
    if (!m_AvsServers.empty() && m_AvsServers.front() == m_CenterServer)
        m_AvsServers.erase(m_AvsServers.begin());
}

void CVideoCallMgr::CheckPhoneCredits(bool supportNumberIsFree)
{
    if (!m_PhoneCall.IsActive() || m_bRatePending)
        return;
    bool free = false;
    if (supportNumberIsFree) {
        const CGlobalParams* params = CGlobalParams::PeekInstance();
        free = params && !params->m_sSupportPhone.empty() && params->m_sSupportPhone == m_PhoneCall.m_Number;
    }
    if (m_bPhoneBilling && !free && GetCredits() <= kMinPhoneCredits) {
        // Two spellings of this line exist in the field logs; each caller keeps its own.
        LogWrite(VC_LOG(LOG_INFO), supportNumberIsFree
                                       ? u"VCALL: Billing: I can't use credits fot this call beacuse cretits is out"
                                       : u"VCALL: Billing: I can't use credits fot this call because cretits is out");
        RejectPhoneCall(m_PhoneCall.m_pUser.Get());
        CallWindows().ShowCreditPurchase();
        return;
    }
    CObjPtr<CCallParams> call(new CCallParams);
    const std::u16string contact = m_PhoneCall.m_pUser ? BareId(m_PhoneCall.m_pUser->GetJid()) : std::u16string();
    call->m_ContactId = contact;
    call->m_Number = m_PhoneCall.m_Number;
    call->m_ContactId2 = contact;
    m_pAvsClient->MakeCall(call.Get());
}

void CVideoCallMgr::ReportConnectResult(int16_t kind, bool connected)
{
    LogWrite(VC_LOG(LOG_INFO),
             connected ? u"VCALL: Report connect succeeded to %s" : u"VCALL: Report connect failed to %s",
             ServerKindName(kind, u"self"));
    auto msg = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_RESULT));
    msg->SetServerKind(static_cast<BYTE>(kind));
    msg->SetResult(connected ? 1 : 0);
    m_OwnConnectState = connected ? kJoined : kJoinFailed;
    SendAIMsgToUser(m_PeerId, msg.Get());
}

void CVideoCallMgr::SendConnected(const std::u16string& peerId)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Send connected to %s", peerId.c_str());
    ComPtr<CImplAIMsg> msg = CreateAIMsg(AIMSGID_VIDEO_CONNECTED);
    SendAIMsgToUser(peerId, msg.Get());
    if (CallWindows().HasCallWindow())
        SetCallWindowState(2, 0);
    CallRender().StopConnect();
}
