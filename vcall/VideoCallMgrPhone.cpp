// Telephone lines of a call: the gateway's results for a dialled number, the line coming up and going
// down, names for unnamed telephone participants, and the call credits.
#include "vcall/VideoCallMgr.h"

#include "model/MsgCatalog.h"
#include "platform/threads/Tick.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {
// SIP status numbers of the gateway's results.
constexpr DWORD kSipTrying = 100;
constexpr DWORD kSipRinging = 101;
constexpr DWORD kSipProgress = 183;
constexpr DWORD kSipOk = 200;
constexpr DWORD kSipFirstFailure = 400;
constexpr DWORD kSipNotFound = 404;
constexpr DWORD kSipMethodNotAllowed = 405;
constexpr DWORD kSipBusyHere = 486;
// The answer of a telephone line: flag word 0x100, its second byte set.
constexpr BYTE kPhoneAnswerFlags = 1;
} // namespace

void CVideoCallMgr::OnPhoneMakeCallRes(const std::u16string& number, DWORD callId, DWORD code)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: MakeCallRes %s, %u, %u", number.c_str(), callId, code);
    if (code == kSipTrying || code == kSipRinging) {
        if (m_nPhoneCallId != 0)
            return;
        m_nPhoneCallId = callId;
        // The gateway's id of the line is its relay id once it comes up in the session.
        m_PhoneCallRid = callId;
        if (m_pPhoneUser)
            StartPhoneCallTimeout(m_pPhoneUser.Get());
        else if (!IsIdInCall(number))
            RemoveFromCall(number, true);
        return;
    }
    if (code == kSipProgress) {
        StopPhoneCallTimeout(number);
        return;
    }
    if (code == kSipOk) {
        const std::u16string id = m_pPhoneUser ? m_pPhoneUser->GetJid() : number;
        if (m_pCreditsTracker)
            m_pCreditsTracker->StartTracking(timeGetTime(), id, m_strPhoneNumber, 1, m_fPhoneRate,
                                             m_bPhoneFromCredits != 0);
        m_pPhoneUser = nullptr;
        if (CObjPtr<CGUIUser> self = GetSignedInUser())
            SendCallInfo(self->GetJid(), number, vcPhoneAccept);
        if (GetLegsInCallCount() > 1)
            CallSounds().PlaySound(kSoundPhoneAnswered);
        return;
    }
    if (code < kSipFirstFailure || code == kSipMethodNotAllowed)
        return;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone: reject");
    if (m_nPhoneCallId != 0) {
        m_pAvsClient->DropCall(m_nPhoneCallId);
        m_nPhoneCallId = 0;
    }
    CObjPtr<CCallAnswer> answer(new CCallAnswer);
    answer->m_Answer = code == kSipBusyHere ? vcBusy : vcReject;
    answer->m_SenderId = m_pPhoneUser ? m_pPhoneUser->GetJid() : std::u16string();
    answer->m_bPhone = kPhoneAnswerFlags;
    zDelCallTo(answer->m_SenderId);
    const bool playSound = m_nPhoneSoundGuard == 0;
    m_nPhoneSoundGuard = 1;
    struct Release {
        int& guard;
        bool owner;
        ~Release()
        {
            if (owner)
                guard = 0;
        }
    } release{m_nPhoneSoundGuard, playSound};
    if (playSound && code == kSipNotFound)
        CallSounds().PlaySound(kSoundPhoneNotFound);
    else if (playSound && code == kSipBusyHere)
        CallSounds().PlaySound(kSoundPhoneBusy);
    SoundChange(6);
    m_pPhoneUser = nullptr;
    ProcessEvent(vcCallAnswer, answer.Get());
}

void CVideoCallMgr::OnPhoneClientUp(DWORD callId, const std::u16string& number)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone ClientUp %s (%u)", number.c_str(), callId);
    CObjPtr<CClientUpDown> up(new CClientUpDown);
    up->m_Id = contact_text::ToLower(number);
    up->m_RemoteId = callId;
    up->m_bFlag = 1;
    ProcessEvent(vcClientUp, up.Get());
}

void CVideoCallMgr::OnPhoneClientDown(DWORD callId)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone ClientDown %u", callId);
    CObjPtr<CClientUpDown> down(new CClientUpDown);
    down->m_RemoteId = callId;
    down->m_bFlag = 1;
    std::u16string name;
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(callId)) {
        CallHistory().OnConnected(user->GetId(), false);
        name = user->GetId();
    }
    if (!name.empty()) {
        if (CObjPtr<CVCUserForStatistics> record = GetParticipantTime(CGUIUser::UserNameFromJid(name))) {
            const DWORD seconds = record->AddSpan(win::UtcNowFileTime());
            m_nPhoneSeconds += static_cast<LONG>(seconds);
        }
    }
    down->m_Id = name;
    ProcessEvent(vcClientDown, down.Get());
}

void CVideoCallMgr::SetPhoneUserName(CGUIUser* contact)
{
    if (!contact)
        return;
    const int type = contact->GetUserType();
    if (!(type == USER_PHONE_NUMBER || (type == USER_MOBILE && !contact->IsContact())))
        return;
    if (contact->IsSignedInUser() || !contact->GetDisplayName().empty())
        return;
    std::u16string name = i18n::Locale::Translate(u"Phone user (%d)");
    const size_t at = name.find(u"%d");
    if (at != std::u16string::npos)
        name.replace(at, 2, win::FormatW(u"%d", static_cast<int>(m_PhoneUserCounter)));
    ++m_PhoneUserCounter;
    contact->SetDisplayName(name);
    contact->NotifyChanged(USER_CHANGE_NAME);
}

void CVideoCallMgr::SetCredits(float total, float added)
{
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::SetCredits() - received fTotal : %f, fAdd : %f", double(total),
             double(added));
    if (!m_bNoCall && added > 0) {
        m_fCreditsBalance += added;
        m_fCallCredit += added;
    } else {
        m_fCreditsBalance = total;
        m_fCallCredit = total;
    }
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::SetCredits() - after increment  m_fCreditsBalance is %f",
             double(m_fCreditsBalance));
}

float CVideoCallMgr::GetAvailableCredits()
{
    const float left = m_fCallCredit - CallUsage().SpentCredits();
    return left > 0 ? left : 0.0f;
}

LONG CVideoCallMgr::GetCallDuration() const
{
    if (static_cast<LONG>(m_PhoneLatestTick - m_PhoneStartTick) <= 0)
        return 0;
    return static_cast<LONG>((m_PhoneLatestTick - m_PhoneStartTick) / 1000);
}
