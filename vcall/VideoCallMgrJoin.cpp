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
#include "vcall/RenderModes.h"
#include "vcall/VCallMgrEvents.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

constexpr UINT kDirOraTimeoutMs = 2000;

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
