// The call side of watch-together (a video the participants watch together in an embedded player):
// the player's commands to the participants, the status requests to participants that run it, one
// every 3 seconds, the local watch-together flag of the own status record and the notification of
// every change of the player; and the sharing of an in-call advert.
#include "vcall/CallWebRequests.h"

#include "model/GlobalParams.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "vcall/CallHosts.h"
#include "vcall/CustomMessages.h"

#include <algorithm>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

constexpr UINT kStatusRequestPeriodMs = 3000;
constexpr DWORD kWatchTogetherBit = 1;
constexpr DWORD kWatchTogetherRemoteId = 0xFFFFFFFF;

enum : int {
    kWatchPause = 0,
    kWatchPlay = 1,
    kWatchEnd = 2,
    kWatchSharedAd = 4,
    kWatchSilentAd = 5,
    kWatchClosed = 6,
};

} // namespace

void WatchTogetherGetStatusTimeout::OnTimer()
{
    KillTimer();
    m_Owner.OnWatchTogetherGetStatusTimer();
}

// The participant id a message to `remoteId` is addressed to over IM; empty for all or an unknown one.
static std::u16string WatchTarget(CVCUsers& participants, DWORD remoteId)
{
    if (remoteId == 0)
        return {};
    CObjPtr<CVCUser> user = participants.Lookup(remoteId);
    return user ? user->GetId() : std::u16string();
}

void CVideoCallMgr::SendWatchTogetherCommand(const std::u16string& command, DWORD remoteId)
{
    if (!m_pSelfUser || m_pSelfUser->GetRemoteId() == 0)
        return;
    const std::u16string target = WatchTarget(m_AVSUsers, remoteId);
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::SendWatchTogetherCommand - [%s] , RemoteId - [%d]", command.c_str(),
             static_cast<int>(remoteId));
    CM_WatchTogetherCommand message(m_pSelfUser->GetRemoteId(), command, CM_WatchTogetherCommand::kCommand);
    m_pQocMgr->SendCustomMessage(message, remoteId, target);
}

void CVideoCallMgr::SendWatchTogetherStatusReq(DWORD remoteId)
{
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::SendWatchTogetherStatusReq - Sent Status to RemoteId - [%d]",
             static_cast<int>(remoteId));
    if (!m_pSelfUser || m_pSelfUser->GetRemoteId() == 0)
        return;
    const std::u16string target = WatchTarget(m_AVSUsers, remoteId);
    CM_WatchTogetherCommand message(m_pSelfUser->GetRemoteId(), u"", CM_WatchTogetherCommand::kStatusRequest);
    m_pQocMgr->SendCustomMessage(message, remoteId, target);
}

void CVideoCallMgr::GetWatchTogetherStatus(DWORD remoteId)
{
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::GetWatchTogetherStatus - RemoteId - [%d]", static_cast<int>(remoteId));
    if (std::find(m_WatchTogetherPending.begin(), m_WatchTogetherPending.end(), remoteId) !=
        m_WatchTogetherPending.end()) {
        LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::GetWatchTogetherStatus - RemoteId already in list - [%d]",
                 static_cast<int>(remoteId));
        return;
    }
    m_WatchTogetherPending.push_back(remoteId);
    // A running cycle takes the new entry; the first request goes out when the timer fires.
    if (!m_pWatchTogetherTimeout) {
        m_pWatchTogetherTimeout = std::make_unique<WatchTogetherGetStatusTimeout>(*this);
        m_pWatchTogetherTimeout->SetTimer(kStatusRequestPeriodMs);
    }
}

void CVideoCallMgr::OnWatchTogetherGetStatusTimer()
{
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::OnWatchTogetherGetStatusTimer");
    if (m_pSelfUser && (m_pSelfUser->m_Status.WatchFlags() & kWatchTogetherBit)) {
        // The local user runs watch-together now: nobody needs to be asked.
        std::vector<DWORD>().swap(m_WatchTogetherPending);
        LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::OnWatchTogetherGetStatusTimer - OK!!!");
        m_pWatchTogetherTimeout.reset();
        return;
    }
    if (m_WatchTogetherPending.empty()) {
        m_pWatchTogetherTimeout.reset();
        return;
    }
    const DWORD remoteId = m_WatchTogetherPending.front();
    m_WatchTogetherPending.erase(m_WatchTogetherPending.begin());
    SendWatchTogetherStatusReq(remoteId);
    if (m_pWatchTogetherTimeout) {
        m_pWatchTogetherTimeout->SetTimer(kStatusRequestPeriodMs);
        LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::OnWatchTogetherGetStatusTimer - sending new request to [%d]!!!",
                 static_cast<int>(remoteId));
    }
}

void CVideoCallMgr::NotifyWatchTogether(int kind, const std::u16string& text)
{
    if (!m_pSelfUser)
        return;
    BYTE active = 1;
    BYTE playing = 1;
    bool updateFlags = true;
    switch (kind) {
    case kWatchPause:
    case kWatchEnd: playing = 0; break;
    case kWatchPlay: break;
    case kWatchSharedAd: updateFlags = false; break;
    case kWatchSilentAd:
        active = playing = 0;
        updateFlags = false;
        break;
    case kWatchClosed: active = playing = 0; break;
    default: break;
    }
    if (updateFlags) {
        CObjPtr<CVCUser> player = GetWatchTogetherUser();
        if (!player)
            return;
        CVCUserStatus& own = m_pSelfUser->m_Status;
        if (active || playing) {
            own.SetWatchFlags(own.WatchFlags() | kWatchTogetherBit);
            const DWORD bits = player->m_Status.WatchFlags() & ~kWatchTogetherBit;
            player->m_Status.SetWatchFlags(kind == kWatchEnd ? bits : bits | kWatchTogetherBit);
        } else {
            own.SetWatchFlags(own.WatchFlags() & ~kWatchTogetherBit);
            player->m_Status.SetWatchFlags(player->m_Status.WatchFlags() & ~kWatchTogetherBit);
        }
        m_nWatchTogetherBits = own.WatchFlags();
        // While a shared video is paused or plays, the microphone sends only when the call window allows.
        if (kind == kWatchPause || kind == kWatchPlay)
            m_bSharingView = 1;
        else if (kind == kWatchEnd || kind == kWatchClosed)
            m_bSharingView = 0;
    }
    CObjPtr<CEvt_WATCH_TOGETHER_NOTIFICATION> event(new CEvt_WATCH_TOGETHER_NOTIFICATION);
    event->bActive = active;
    event->bPlaying = playing;
    event->nKind = static_cast<int16_t>(kind);
    event->strText = text;
    Notify(event.Get());
}

CObjPtr<CVCUser> CVideoCallMgr::GetWatchTogetherUser()
{
    CObjPtr<CVCUser> user = GetCVCUser(std::u16string(CVCUser::kWatchTogetherId), false);
    if (user)
        user->SetRemoteId(kWatchTogetherRemoteId);
    return user;
}

void CVideoCallMgr::ShareInCallAd()
{
    if (!m_pSelfUser || m_pSelfUser->GetRemoteId() == 0)
        return;
    const std::u16string campaign = CGlobalParams::GetInstance()->m_InCallAd.m_sAdCampaignId;
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::ShareInCallAd - vcamp id[%s]", campaign.c_str());
    CM_ShowVideoAdCommand message(m_pSelfUser->GetRemoteId(), campaign);
    m_pQocMgr->SendCustomMessage(message, 0, u"");
    CallWindows().ShowInCallAd(campaign, u"You", false);
}

void EndInCallAd()
{
    if (!GetMainDlg() || !CallWindows().HasCallWindow())
        return;
    CallWindows().EndInCallAd(true, true);
}
