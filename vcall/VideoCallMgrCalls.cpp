// The user's commands on a running call: a call to a telephone number, dropping one participant or
// telephone line with the report of the call's length and the credit left, and pausing and resuming the
// reception of one participant's video.
#include "vcall/VideoCallMgr.h"

#include "model/VCard.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#include <cmath>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// The sound of a participant or telephone line dropped from the call.
constexpr int kSoundParticipantDropped = 17;

std::u16string OwnBareId()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    return self ? BareId(self->GetJid()) : std::u16string();
}

} // namespace

LPARAM CreditInHundredths(float credit)
{
    if (!(credit > 0))
        return 0;
    return static_cast<LPARAM>(std::floor(double(credit) * 100.0 + 0.5));
}

void CVideoCallMgr::MakeCall(CGUIUser* contact, const std::u16string& number, DWORD mode, CObserver* owner)
{
    const std::u16string contactId = contact ? BareId(contact->GetJid()) : std::u16string();
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone Call %s(%s)", contactId.c_str(), number.c_str());
    const std::u16string dialled = contact_text::Trim(number);
    if (m_PhoneCall.IsActive() || dialled.empty() || !contact) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: MakeCall when other MakeCall active");
        return;
    }
    m_PhoneCall.m_pUser = contact;
    m_PhoneCall.m_Number = dialled;
    m_PhoneCallMode = mode;
    // The line to be dialled: the gateway's answer and the line's arrival in the session are matched
    // against it.
    m_pPhoneUser = contact;
    m_strPhoneNumber = dialled;
    CObjPtr<CGUIUsers> users = MakeUserCollection(contactId);
    CallTo(users.Get(), owner, 1, 0);
    if (!m_PhoneCall.IsActive()) {
        // The call was refused: no line is being dialled.
        m_pPhoneUser = nullptr;
        m_strPhoneNumber.clear();
    }
}

void CVideoCallMgr::DropCall(DWORD remoteId)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DropCall  %lu", static_cast<unsigned long>(remoteId));
    if (remoteId == 0)
        return;
    if (m_PhoneCall.IsActive() && m_PhoneCallRid == remoteId) {
        // The others learn that the telephone leaves before it goes.
        const std::u16string line = m_PhoneCall.m_pUser ? BareId(m_PhoneCall.m_pUser->GetJid()) : std::u16string();
        SendCallInfo(OwnBareId(), line, vcPhoneReject);
        ResetPhoneCall();
    }
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(remoteId)) {
        SoundGuard guard;
        guard.Play(this, kSoundParticipantDropped);
        RemoveFromCall(user->GetId(), true);
    }
    if (IMainDlgHost* host = GetMainDlgHost())
        host->PostToMainDlg(kMainDlgMsgBillingTick, static_cast<WPARAM>(GetCallDuration()),
                            CreditInHundredths(GetAvailableCredits()));
}

void CVideoCallMgr::UserPauseVideo(DWORD remoteId)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: UserPauseVideo  %lu", static_cast<unsigned long>(remoteId));
    if (remoteId == 0)
        return;
    CObjPtr<CVCUser> user = m_AVSUsers.Lookup(remoteId);
    if (!user)
        return;
    user->m_bVideoPaused = 1;
    user->m_bVideoSuspended = 0;
    FlushParticipantStatus(user.Get());
    if (!user->m_Status.IncomingVideoOn())
        return;
    m_pAvsClient->VideoInOff(remoteId);
    if (!m_pSelfUser || m_pSelfUser->GetRemoteId() != remoteId)
        m_pQocMgr->SetUserPaused(remoteId, 1);
    StopParticipantVideo(user.Get());
}

void CVideoCallMgr::UserResumeVideo(DWORD remoteId)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: UserResumeVideo  %lu", static_cast<unsigned long>(remoteId));
    if (remoteId == 0)
        return;
    CObjPtr<CVCUser> user = m_AVSUsers.Lookup(remoteId);
    if (!user)
        return;
    user->m_bVideoPaused = 0;
    FlushParticipantStatus(user.Get());
    if (!user->m_Status.IncomingVideoOn())
        return;
    m_pAvsClient->VideoInOn(remoteId);
    m_pQocMgr->SetUserPaused(remoteId, 0);
}

bool CVideoCallMgr::UserEndedCall(const CEndCall* end)
{
    if (!end || end->m_SenderId.empty()) {
        EndCall();
        return true;
    }
    if (!IsIdInCall(end->m_SenderId))
        return false;
    ClosePopup();
    RemoveFromCall(end->m_SenderId, false);
    return true;
}

bool CVideoCallMgr::IsCancelForThisCall(const CCancelCall& cancel)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Cancel %s->%s", cancel.m_SenderId.c_str(), cancel.m_AddresseeId.c_str());
    CObjPtr<CGUIUser> self = GetSignedInUser();
    if (IsSameUserId(self ? self->GetJid() : std::u16string(), cancel.m_AddresseeId) < 0)
        return false;
    if (!IsIdInCall(cancel.m_SenderId)) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: %s not in our call, ignored", cancel.m_SenderId.c_str());
        return false;
    }
    return true;
}
