// The call manager's time-outs: client down, telephone line unanswered, and the sharing change phase.
#include "vcall/CallTimeouts.h"

#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

void ClientDownTimeout::OnTimer()
{
    KillTimer();
    CVideoCallMgr& owner = m_Owner;
    const std::u16string id = GetWatched() ? GetWatched()->GetId() : std::u16string();
    // The removal destroys this node.
    owner.OnClientDownTimeout(id);
}

void PhoneCallTimeout::OnTimer()
{
    KillTimer();
    CObjPtr<CGUIUser> contact(GetWatched());
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone call timeout for %s", contact ? contact->GetJid().c_str() : u"");
    m_Owner.RejectPhoneCall(contact.Get());
}

void SharingTimeout::OnTimer()
{
    KillTimer();
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: Sharing timeout");
    m_Owner.OnSharingTimeout();
}

// ---- Client down ----------------------------------------------------------------------------------

void CVideoCallMgr::StartClientDownTimeout(CVCUser* user)
{
    if (!user || !m_pSelfUser || user->GetId() == m_pSelfUser->GetId())
        return;
    const std::u16string id = user->GetId();
    auto& list = m_pTimeouts->clientDown;
    ClientDownTimeout* node = list.Find([&](const CVCUser& watched) { return IsSameUserId(watched.GetId(), id) >= 0; });
    if (!node)
        node = list.CreateAtFront(*this);
    node->SetWatched(user);
    node->SetTimer(kClientDownTimeoutMs);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Client down timeout start for %s", id.c_str());
}

void CVideoCallMgr::StopClientDownTimeout(const std::u16string& id)
{
    auto& list = m_pTimeouts->clientDown;
    if (id.empty()) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Client down timeout stop for all");
        list.Clear();
        return;
    }
    if (ClientDownTimeout* node =
            list.Find([&](const CVCUser& watched) { return IsSameUserId(watched.GetId(), id) >= 0; })) {
        list.Destroy(node);
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Client down timeout stop for %s", id.c_str());
    }
}

void CVideoCallMgr::OnClientDownTimeout(const std::u16string& id)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Client down timeout for %s", id.c_str());
    RemoveFromCall(id, false);
    // The removal stops the time-out of the user; one still left (the call goes on) goes now, quietly.
    if (ClientDownTimeout* node = FindClientDownNode(id))
        m_pTimeouts->clientDown.Destroy(node);
}

ClientDownTimeout* CVideoCallMgr::FindClientDownNode(const std::u16string& id) const
{
    return m_pTimeouts->clientDown.Find(
        [&](const CVCUser& watched) { return IsSameUserId(watched.GetId(), id) >= 0; });
}

CTimerNode* CVideoCallMgr::FindClientDownTimer(const std::u16string& id) const { return FindClientDownNode(id); }

// ---- Telephone lines ------------------------------------------------------------------------------

void CVideoCallMgr::StartPhoneCallTimeout(CGUIUser* contact)
{
    if (!contact || !m_pSelfUser)
        return;
    const std::u16string id = contact->GetJid();
    if (id == m_pSelfUser->GetId())
        return;
    auto& list = m_pTimeouts->phoneCall;
    PhoneCallTimeout* node = list.Find([&](CGUIUser& watched) { return watched.GetJid() == id; });
    if (!node)
        node = list.CreateAtFront(*this);
    node->SetWatched(contact);
    node->SetTimer(kPhoneCallTimeoutMs);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone call timeout start for %s", id.c_str());
}

void CVideoCallMgr::StopPhoneCallTimeout(const std::u16string& id)
{
    auto& list = m_pTimeouts->phoneCall;
    if (id.empty()) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone call timeouts stop for all");
        list.Clear();
        return;
    }
    if (PhoneCallTimeout* node = list.Find([&](CGUIUser& watched) { return watched.GetJid() == id; })) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone call timeout stop for %s", id.c_str());
        list.Destroy(node);
    }
}

CTimerNode* CVideoCallMgr::FindPhoneCallTimer(const std::u16string& id) const
{
    return m_pTimeouts->phoneCall.Find([&](CGUIUser& watched) { return watched.GetJid() == id; });
}

void CVideoCallMgr::RejectPhoneCall(CGUIUser* contact)
{
    // The answer concerns the current telephone line, whichever contact timed out.
    CObjPtr<CGUIUser> hold(contact);
    const std::u16string current = m_PhoneCall.m_pUser ? m_PhoneCall.m_pUser->GetJid() : std::u16string();
    CObjPtr<CCallAnswer> answer(new CCallAnswer);
    answer->m_Answer = vcReject;
    answer->m_SenderId = current;
    // Flag word 256: its high byte, the telephone flag.
    answer->m_bTimeout = 0;
    answer->m_bPhone = 1;
    zDelCallTo(current);
    SoundChange(vcCallAnswer);
    ProcessEvent(vcCallAnswer, answer.Get());
}

// ---- Desktop sharing ------------------------------------------------------------------------------

void CVideoCallMgr::StartSharingTimeout()
{
    if (!m_pTimeouts->sharing)
        m_pTimeouts->sharing = std::make_unique<SharingTimeout>(*this);
    m_pTimeouts->sharing->SetTimer(kSharingTimeoutMs);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: Sharing timeout start");
}

void CVideoCallMgr::StopSharingTimeout()
{
    m_pTimeouts->sharing.reset();
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: Sharing timeout stop");
}

bool CVideoCallMgr::IsSharingTimeoutArmed() const
{
    return m_pTimeouts->sharing && m_pTimeouts->sharing->IsArmed();
}

void CVideoCallMgr::OnSharingTimeout()
{
    if (!m_pSelfUser)
        return;
    const BYTE flags = static_cast<BYTE>(m_pSelfUser->m_Status.SharingFlags() & ~0x04);
    m_pSelfUser->m_Status.SetSharingFlags(flags);
    SendStatus(0);
    CObjPtr<CEvt_SHARING_MODE_CHANGED> changed(new CEvt_SHARING_MODE_CHANGED(m_pSelfUser.Get(), flags));
    Notify(changed.Get());
    UpdateUserState(m_pSelfUser.Get(), false);
    CallRender().UpdateState();
}
