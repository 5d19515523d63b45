// The incoming-call pop-up, the drop of the calls paid from credits, and two questions of the call
// window: the connection quality and the users of the current call.
#include "vcall/PopInfo.h"

#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// How long a pop-up that does not answer may hold the call manager up.
constexpr DWORD kPopupUpdateTimeoutMs = 500;

} // namespace

void CVideoCallMgr::ShowIncomingPopup(CCallQuery* query, int kind)
{
    CObjPtr<CPopInfo> pop(new CPopInfo(query));
    const std::u16string caller = query ? query->m_CallerId : std::u16string();
    pop->m_nId = static_cast<WPARAM>(CallWindows().SendToMainDlg(WM_SHOW_CALL_POPUP, &caller, kind));
    m_pPopInfo = pop;
}

void CVideoCallMgr::UpdateIncomingPopup(const std::u16string& callerId, int kind)
{
    if (!m_pPopInfo)
        return;
    CallWindows().SendToPopup(m_pPopInfo->m_nId, WM_UPDATE_CALL_POPUP, callerId, kind, kPopupUpdateTimeoutMs);
    SoundChange(vcCallQuery);
}

void CVideoCallMgr::DropAllCalls()
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DropAllCalls");
    const DWORD now = timeGetTime();
    // Removing a leg shrinks the list: the walk goes over a copy taken first.
    for (const CObjPtr<CVCUserInfo>& info : GetCallUsersSnapshot()) {
        if (info && info->bPhone && info->bPhoneFlag)
            RemoveFromCall(info->strId, true);
    }
    if (m_pCreditsTracker)
        m_pCreditsTracker->StopAllTracks(now);
    if (m_pPhoneUser)
        RejectPhoneCall(m_pPhoneUser.Get());
}

int CVideoCallMgr::GetQuality() { return m_pQocMgr ? m_pQocMgr->GetQuality() : -1; }

CObjPtr<CGUIUsers> CVideoCallMgr::GetCurrentCallUsers()
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    if (CObjPtr<CGUIUsers> listed = CallHistory().CurrentCallUsers()) {
        const size_t count = listed->GetCount();
        for (size_t i = 0; i < count; ++i) {
            if (CObjPtr<CGUIUser> user = listed->GetAt(i))
                users->SetAt(user->GetUserName(), user.Get());
        }
    }
    return users;
}
