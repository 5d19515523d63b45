// Joining a call's relay session: the earlier session left, the per-session state reset, the local
// participant brought up to date, the outgoing video, proxy and device parameters prepared, and the join
// queued on the media-session client. Also the messages around a join that go over IM: the own
// embedded server's addresses to a caller, in-call custom messages relayed when the relay cannot carry
// them, and the invitation that ends a call to a social-network contact without an account.
#include "vcall/VideoCallMgr.h"

#include "model/GlobalParams.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/JoinKinds.h"
#include "vcall/RenderModes.h"
#include "vcall/VCallMgrEvents.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

using namespace join_kinds;

constexpr UINT kDirOraTimeoutMs = 2000;
// The own join is under way.

// The invitation time-out of a call to a social-network contact; it belongs to the call manager, which
// destroys it when it fires.
class DirOraTimeout final : public CTimerNode {
public:
    explicit DirOraTimeout(CVideoCallMgr& owner) : m_Owner(owner) {}
    void OnTimer() override
    {
        KillTimer();
        // Destroys this node: nothing of it is touched afterwards.
        m_Owner.OnDirOraTimeout();
    }

private:
    CVideoCallMgr& m_Owner;
};

} // namespace

void CVideoCallMgr::zJoinSession(CJoinSessionParams* params)
{
    if (!params)
        return;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Connecting to %s:%d %s", params->m_Host.c_str(), int(params->m_Port),
             params->m_Session.c_str());
    LeaveSession();

    m_OwnConnectState = kJoining;
    m_bConnected = 0;
    m_bMediaCreated = 0;
    m_bVideoOutStarted = 0;
    m_bMediaActive = 0;
    m_JoinStamp = params->m_Stamp;

    // A high local mode is dropped while another participant is viewed in a high mode.
    const bool dropHighMode = m_pViewUser && m_pSelfUser && IsHighRenderMode(m_pSelfUser->m_Status.VideoQuality());
    // Counted before the relay ids are forgotten: the size of the call decides the mode it falls back to.
    const DWORD connected = GetConnectedRegularCount();

    LogWrite(VC_LOG(LOG_INFO), u"m_CM_UserID2MsgIDMap.RemoveAll()");
    m_CM_UserID2MsgIDMap.clear();
    LogWrite(VC_LOG(LOG_INFO), u"m_AVSUsers.Clear()");
    m_AVSUsers.RemoveAll();
    for (const auto& info : GetCallUsersSnapshot()) {
        if (info) {
            info->nPhoneRelayId = 0;
            info->nRegularRelayId = 0;
        }
    }

    CObjPtr<CEvt_CLIENT_DOWN> down(new CEvt_CLIENT_DOWN);
    LogWrite(VC_LOG(LOG_INFO), u"Notify CLIENT_DOWN all");
    Notify(down.Get());
    CallRender().ClientDown(0);

    // The local participant of this session keeps the sharing state of the previous one.
    const BYTE sharing = m_pSelfUser ? m_pSelfUser->m_Status.SharingFlags() : 0;
    if (CObjPtr<CVCUser> self = GetCVCUser(GetLocalCallId(), true))
        m_pSelfUser = self;
    m_pSelfUser->m_Status.SetSharingFlags(sharing);
    if (sharing & (kSharingOn | kSharingChanging)) {
        m_pDesktopSharer = m_pSelfUser;
        LogWrite(VC_LOG(LOG_INFO), u" zJoinSession: ===========DesktopSharing. Sender is %s===========",
                 m_pSelfUser->GetId().c_str());
    }
    if (!dropHighMode)
        m_pSelfUser->m_Status.SetVideoQuality(static_cast<BYTE>(m_nRenderMode));
    if (m_bMicOff)
        m_pSelfUser->m_Status.SetMicState(0);
    if (m_bSpeakerOff)
        m_pSelfUser->m_Status.SetSpeakerState(0);

    LogWrite(VC_LOG(LOG_INFO), u"Get video settings");
    CSettingsReg settings;
    const std::u16string camera = settings.Video.Camera;
    LogWrite(VC_LOG(LOG_INFO), u"AfxGetMDevMgr().GetVideoDevInfo");
    std::u16string found;
    bool hdFound = false;
    CallDevices().FindVideoDevice(camera, found, hdFound);

    if (dropHighMode) {
        m_nRenderMode = connected > 7 ? kRenderSmall : m_nDefaultRenderMode;
        m_pSelfUser->m_Status.SetVideoQuality(static_cast<BYTE>(m_nRenderMode));
        if (m_pViewUser)
            SetViewRenderMode(m_pViewUser.Get(), m_pViewUser->m_Status.VideoQuality());
    }

    CVideoOutParams& out = *m_pMediaParams->m_pVideoOut;
    out.m_VideoFormat = VideoFormatOfRenderMode(m_nRenderMode);
    out.m_Bitrate = GetVideoBitrate(m_nRenderMode, IsCameraHD());
    const int frameRate = GetFrameRateForFormat(out.m_VideoFormat);
    out.m_Value2 = static_cast<DWORD>(frameRate);
    out.m_Value3 = static_cast<DWORD>(frameRate) * 3;
    out.m_ProcessorValue = IsFastCpu() ? CVideoOutParams::kProcessorValueMulti : CVideoOutParams::kProcessorValueSingle;
    out.m_bKSStreaming = settings.Video.KSStreaming != 0 ? 1 : 0;

    m_pProxyParams = new CProxyParams;
    LogWrite(VC_LOG(LOG_INFO), u"Detect the proxy settings for this connection.");
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    conn.DetectProxy(params->m_Host, params->m_Port);
    if (conn.ProxyType != CSettingsReg::CConn::kProxyNone) {
        m_pProxyParams->m_bUse = 1;
        m_pProxyParams->m_Host = conn.Proxy.Host;
        m_pProxyParams->m_Port = conn.Proxy.Port;
        m_pProxyParams->SetUser(conn.ProxyUser);
        m_pProxyParams->SetPassword(conn.ProxyPassword);
        m_pProxyParams->SetRealm(conn.ProxyRealm);
    }
    m_pAvsClient->SetProxy(m_pProxyParams.Get());

    params->m_LocalUdpPort = m_LocalPorts[2];

    // Results of this join reach the GUI thread through a sink of its own; the quality manager's sink
    // follows it to the new GUI marshal.
    LogWrite(VC_LOG(LOG_INFO), u"new AvsClientEvents())");
    params->m_pEvents = NewSessionEvents().Get();
    m_pQocMgr->RemoveUser(0);

    m_pMediaParams->m_SpeakerDevice = settings.AudioDevices.SpkDeviceNameDS;
    m_pMediaParams->m_MicDevice = settings.AudioDevices.MicDeviceNameDS;
    m_pMediaParams->SetCamera(camera);
    m_pAvsClient->SetAudioOption(settings.AudioDevices.Valid ? 1 : 0);
    bool udp = false;
    {
        CriticalSectionLock lock(m_pQocMgr->GetLock());
        udp = m_pQocMgr->m_Params.m_bUDPEnable != 0;
    }
    m_pAvsClient->SetUdpEnabled(udp);

    LogWrite(VC_LOG(LOG_INFO), u"m_pAVSClient.JoinSession");
    m_pAvsClient->JoinSession(params);
}

// ---- Messages over IM around a join -----------------------------------------------------------------

void CVideoCallMgr::SendCalleeInfo(const std::u16string& userId)
{
    auto msg = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_INFO>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_INFO));
    msg->SetLocalAddress(m_LocalAddress);
    msg->SetExternalAddress(m_ExternalAddress);
    msg->SetPort1(m_LocalPorts[0]);
    msg->SetPort2(m_LocalPorts[1]);
    SendAIMsgToUser(userId, msg.Get());
}

void CVideoCallMgr::SendCustomMsgOverIM(const std::u16string& text, const std::u16string& targetId)
{
    auto msg = AIMsgAs<CImplAIMsg_VIDEO_AVS_CM>(CreateAIMsg(AIMSGID_VIDEO_AVS_CM));
    if (!msg)
        return;
    msg->SetText(text);
    auto sendTo = [&](const std::u16string& id) {
        CObjPtr<CGUIUser> contact = MainDlgUserById(id);
        SetPhoneUserName(contact.Get());
        if ((contact && contact->IsPhoneUser()) || IsLocalUserId(id))
            return;
        SendAIMsgToUser(id, msg.Get());
    };
    if (!targetId.empty()) {
        sendTo(targetId);
        return;
    }
    std::vector<std::u16string> ids;
    for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
        CObjPtr<CVCUser> user = m_AVSUsers.GetAt(i);
        if (user && user.Get() != m_pSelfUser.Get())
            ids.push_back(user->GetId());
    }
    for (const auto& id : ids)
        sendTo(id);
}

void CVideoCallMgr::StartDirOraTimeout()
{
    if (!m_pDirOraTimeout)
        m_pDirOraTimeout = std::make_unique<DirOraTimeout>(*this);
    m_pDirOraTimeout->SetTimer(kDirOraTimeoutMs);
}

void CVideoCallMgr::OnDirOraTimeout()
{
    CObjPtr<CGUIUser> contact;
    if (m_pSendCall && m_pSendCall->m_pUsers && m_pSendCall->m_pUsers->GetCount() > 0)
        contact = m_pSendCall->m_pUsers->GetAt(0);
    if (!contact)
        return;
    CallRender().CallAccepted(m_pSelfUser ? m_pSelfUser->GetId() : std::u16string(), contact->GetJid(), false);
    const DWORD regular = GetRegularUsersCount();
    if (regular == 2 || regular == 0)
        ProcessEvent(vcEndOfCall, nullptr);
    // The contact is invited to the service from the chat module instead.
    CObjPtr<CGUIUsers> invited(new CGUIUsers);
    invited->SetAt(contact->GetUserName(), contact);
    CallWindows().PostObjectsToMainDlg(WM_INVITE_TO_CHAT, invited.Get(), nullptr);
    m_pDirOraTimeout.reset();
    m_pSendCall = nullptr;
}
