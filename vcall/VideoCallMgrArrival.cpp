// A client coming up in the call's relay session: the local client itself, a remote participant or a
// telephone line that the relay's gateway brought in. Each is filed by its relay id, recorded for the
// call statistics and made visible; a line for the dialled number completes the telephone call. Also
// the merge of a contact that takes part in the call under two ids.
#include "vcall/VideoCallMgr.h"

#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#include <algorithm>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// The result the dialled telephone line reports as its callee result.
constexpr DWORD kPhoneLineConnected = 65539;
// A line without a matching dialled contact is shown in this client-up mode.
constexpr BYTE kUnknownLineUpMode = 3;
// Call-window command: waiting for a participant is over.
constexpr int kCmdStopWaiting = 11;
// Bit of the global parameters' flags: calls start with the camera on.
constexpr uint32_t kStartWithCamera = 2;

// Participant kinds of the call statistics.
constexpr int kStatRegular = 0;
constexpr int kStatApplet = 1;
constexpr int kStatPhone = 2;

bool SameId(const std::u16string& a, const std::u16string& b)
{
    return !a.empty() && win::WStrICmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

void CVideoCallMgr::NoteArrival(const std::u16string& id, CGUIUser* contact, bool isPhone)
{
    const int type = contact ? contact->GetUserType() : -1;
    const int kind = type == USER_APPLET || type == USER_FACEBOOK ? kStatApplet : isPhone ? kStatPhone : kStatRegular;
    CObjPtr<CVCUserForStatistics> record = GetParticipantTime(CGUIUser::UserNameFromJid(id));
    if (!record) {
        FileParticipantTime(id, kind, FileTimeNow());
        return;
    }
    // A participant that comes back: its record is open again, and so is its kind's span.
    if (record->End() == 0)
        return;
    record->m_Values[2] = 0;
    record->m_Values[3] = 0;
    KindSpan& span = SpanOf(record->Kind());
    if (span.start == 0 || span.end != 0) {
        span.start = FileTimeNow();
        span.end = 0;
    }
}

void CVideoCallMgr::ClientUp(const std::u16string& id, DWORD remoteId, bool isPhone)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: ClientUp %s (rid: %ld)", id.c_str(), static_cast<long>(LONG(remoteId)));
    if (!isPhone)
        zDelCallTo(id);

    CObjPtr<CVCUser> user;
    if (isPhone || !m_pSelfUser || !SameId(id, m_pSelfUser->GetId())) {
        user = GetCVCUser(id, true);
        if (!user)
            return;
        m_pQocMgr->SetUserVideo(remoteId, 0, false);
        user->SetRemoteId(remoteId);
        m_bConnected = 1;
    } else {
        user = m_pSelfUser;
        user->m_Status.SetRecording(m_bRecording);
        user->m_Status.SetDword(CVCUserStatus::kExtensionBits, m_nWatchTogetherBits);
        user->SetRemoteId(remoteId);
        {
            CriticalSectionLock lock(m_pQocMgr->GetLock());
            m_pQocMgr->m_nOwnId = remoteId;
        }
        if (m_bRoomCall)
            m_bConnected = 1;
    }
    m_nMaxRelayUsers = std::max<LONG>(m_nMaxRelayUsers, static_cast<LONG>(m_AVSUsers.GetCount()) + 1);
    m_AVSUsers.SetAt(remoteId, user);

    CObjPtr<CGUIUser> contact = MainDlgUserById(id);
    NoteArrival(id, contact.Get(), isPhone);

    CObjPtr<CVCUserInfo> record;
    bool keep = false;
    const bool local = !isPhone && SameId(id, GetLocalCallId());
    if (local) {
        SendQueryStatus();
    } else {
        SetPhoneUserName(contact.Get());
        CObjPtr<CVCUserInfo> arrival(new CVCUserInfo(contact.Get()));
        if (CObjPtr<CVCUserInfo> listed = FindCallUser(id))
            arrival->strPhoneName = listed->strPhoneName;
        AddConnectedUserInfo(arrival.Get());

        if (m_bAccepted) {
            CObjPtr<CVCUserInfo> listed = FindCallUser(id);
            keep = listed && !isPhone && listed->bAlienByte;
            const BYTE flag = !listed ? 0 : isPhone ? listed->bPhoneFlag : listed->bAlien;
            AddUserToCall(id, isPhone, flag);
            if (listed && !keep)
                listed->bAlienByte = 0;
            record = FindCallUser(id);
            if (record)
                (isPhone ? record->nPhoneRelayId : record->nRegularRelayId) = remoteId;
        }

        if (isPhone && user->GetId() == id) {
            StopPhoneCallTimeout(id);
            {
                CVCUserStatus& status = user->m_Status;
                status.SetCameraPresent(0);
                status.SetMicPresent(1);
                status.SetCameraState(0);
                status.SetMicState(1);
                status.SetSpeakerState(1);
                status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
                status.SetByte(CVCUserStatus::kTelephone, 1);
            }
            if (m_pPhoneUser && m_pPhoneUser->GetJid() == id) {
                // The line of the dialled number: the telephone call is answered.
                CObjPtr<CGUIUser> dialled = m_pPhoneUser;
                record = AddPhoneCallUser(id, m_strPhoneNumber, 1);
                if (record)
                    record->nPhoneRelayId = remoteId;
                user->m_bClientUpMode = m_nPhoneUpMode;
                user->m_bClientUp = 1;
                RefreshCallPanels();
                NotifyCallAccepted(GetLocalCallId(), id, true);
                m_bAccepted = 1;
                CObjPtr<CCallAnswer> answer(new CCallAnswer);
                answer->m_Answer = vcAccept;
                answer->m_SenderId = id;
                answer->m_bTimeout = 0;
                answer->m_bPhone = 1;
                CallHistory().OnOutgoing(BareId(dialled->GetJid()), 0);
                LogWrite(VC_LOG(LOG_INFO), u"VCALL: Phone: Connected");
                zDelCallTo(dialled->GetJid());
                SoundChange(vcCallAnswer);
                ProcessEvent(vcCallAnswer, answer.Get());
                CObjPtr<CCalleeResult> result(new CCalleeResult);
                result->m_SenderId = id;
                result->m_Value = kPhoneLineConnected;
                result->m_Result = 1;
                ProcessEvent(vcCaleeConnectOK, result.Get());
            } else {
                record = AddPhoneCallUser(id, u"", 0);
                if (record)
                    record->nPhoneRelayId = remoteId;
                user->m_bClientUp = 0;
                user->m_bClientUpMode = kUnknownLineUpMode;
            }
            StopParticipantVideo(user.Get());
        }
        CallWindowCommand(kCmdStopWaiting, 0);
        CallRender().StopWaiting();
        StopParticipantVideo(user.Get());
    }

    if (!isPhone && GetPhoneUsersCount() > 0) {
        const DWORD regular = GetRegularUsersCount();
        if (regular == 1 || (regular == 2 && contact && contact->GetUserType() == USER_APPLET))
            m_bCamOffAtStart = (CGlobalParams::GetInstance()->m_nPrivacyFlags & kStartWithCamera) == 0 ? 1 : 0;
    }
    Activate();

    std::u16string mergedId = id;
    if (CObjPtr<CVCUserInfo> merged = MergeAliasRecord(mergedId, keep))
        record = merged;
    if (record && keep && record->pUser)
        CallHistory().PutAccepted(record->pUser.Get());
    if (!local)
        CallHistory().OnConnected(id, true);
}

CObjPtr<CVCUserInfo> CVideoCallMgr::MergeAliasRecord(std::u16string& id, bool& keep)
{
    for (const auto& carrier : GetCallUsersSnapshot()) {
        if (!carrier || carrier->strAlias.empty())
            continue;
        CObjPtr<CVCUserInfo> other = FindCallUser(carrier->strAlias);
        if (!other || other.Get() == carrier.Get())
            continue;
        CGUIUser* from = carrier->pUser.Get();
        CGUIUser* to = other->pUser.Get();
        if (from && to) {
            const std::u16string name = from->GetDisplayName();
            if (!name.empty()) {
                to->SetDisplayName(name);
                to->NotifyChanged(USER_CHANGE_NAME);
            }
            MergeAliasPicture(from, to);
        }
        m_AliasMap.SetAt(contact_text::ToLower(other->strId), carrier);
        RemoveFromCall(carrier->strId, false);
        if (from)
            id = from->GetJid();
        return keep ? carrier : nullptr;
    }
    return nullptr;
}

// The contact under the other id shows the picture of the contact that carried the alias: the one it
// has loaded, else its cached "_Pic.bin" (opened through the user data files, which take only an id
// that is one file name); when neither is there the main window fetches it.
void CVideoCallMgr::MergeAliasPicture(CGUIUser* from, CGUIUser* to)
{
    if (from->m_Picture.IsEmpty()) {
        if (from->m_sPictureId.empty())
            return;
        bool custom = false;
        CGUIUser::LoadCachedPicture(from->GetUserName(), from->m_Picture, custom, false, nullptr, false);
        if (from->m_Picture.IsEmpty()) {
            CallWindows().PostObjectsToMainDlg(WM_FETCH_ALIAS_PICTURE, from, to);
            return;
        }
    }
    RefreshParticipantPicture(from, to);
}

void CVideoCallMgr::RefreshParticipantPicture(CGUIUser* from, CGUIUser* to)
{
    if (!from || !to || from->m_Picture.IsEmpty())
        return;
    from->m_Picture.CopyTo(to->m_Picture);
    if (CObjPtr<CVCUser> participant = GetCVCUser(to->GetJid(), true))
        UpdateParticipantFromContact(to, participant.Get(), USER_CHANGE_PHOTO);
}

void CVideoCallMgr::MergeAliasFor(CVCUserInfo* record)
{
    if (!record)
        return;
    std::u16string id = record->strId;
    bool keep = IsLocalUserId(id) && m_bAccepted;
    MergeAliasRecord(id, keep);
}
