// Participants made from contacts and kept up to date from them, the id the local user takes part
// under, the outgoing video's start, and the reset of a call's state.
#include "vcall/VideoCallMgr.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VCUserBitmap.h"
#include "vcall/VCallMgrEvents.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {
constexpr DWORD kCodecH264 = 1;
constexpr DWORD kCodecVP8 = 11;
constexpr DWORD kStatisticH264Used = 214;
constexpr DWORD kStatisticVp8Used = 240;
constexpr int kRenderModeSmall = 3;
// The watch-together notification of a closed player.
constexpr int kWatchTogetherClosed = 6;

// The picture a participant shows for a contact: the one the contact holds, else its cached picture
// file (the user's own choice first); none when neither gives one.
std::unique_ptr<IVCUserPicture> PictureOf(CGUIUser& contact)
{
    if (!contact.m_Picture.IsEmpty())
        return std::make_unique<CVCUserBitmap>(contact.m_Picture);
    BitmapCore cached;
    bool custom = true;
    CGUIUser::LoadCachedPicture(contact.GetUserName(), cached, custom, false, nullptr, false);
    if (cached.IsEmpty())
        return nullptr;
    return std::make_unique<CVCUserBitmap>(cached);
}

// Whether a contact has a picture: one held, or a picture id of its card.
bool HasPicture(CGUIUser& contact) { return !contact.m_Picture.IsEmpty() || !contact.m_sPictureId.empty(); }
} // namespace

CObjPtr<CVCUsers> CVideoCallMgr::GetActiveParticipants() const
{
    CObjPtr<CVCUsers> active(new CVCUsers);
    for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
        CObjPtr<CVCUser> user = m_AVSUsers.GetAt(i);
        if (user && user->m_bClientUp.load())
            active->SetAt(user->GetRemoteId(), user);
    }
    return active;
}

CObjPtr<CVCUser> CVideoCallMgr::GetCVCUser(const std::u16string& id, bool quiet)
{
    if (id.empty())
        return {};
    auto it = m_ParticipantsById.find(id);
    if (it != m_ParticipantsById.end())
        return it->second;
    // The call window learns of a new participant from the call's events (client up, status), so
    // nothing more is told here, quiet or not.
    (void)quiet;
    return AddVCUser(id);
}

CObjPtr<CVCUser> CVideoCallMgr::AddVCUser(const std::u16string& id)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    m_ParticipantsById[id] = user;
    CObjPtr<CGUIUser> self = GetSignedInUser();
    if (self)
        user->m_bSelf = !id.empty() && (id == self->GetJid() || id == self->GetFullJid()) ? 1 : 0;
    if (user->m_bSelf) {
        // The own participant takes its name and picture from the signed-in user, whom the contact
        // list does not hold.
        self->Attach(this);
        UpdateParticipantFromContact(self.Get(), user.Get(), 0xFFFFFFFF);
    } else if (IMainDlgHost* host = GetMainDlgHost()) {
        if (CGUIUser* raw = host->GetUserById(id)) {
            CObjPtr<CGUIUser> contact(raw);
            raw->ReleaseObj();
            contact->Attach(this);
            UpdateParticipantFromContact(contact.Get(), user.Get(), 0xFFFFFFFF);
        }
    }
    return user;
}

void CVideoCallMgr::OnContactChanged(CGUIUser* contact, DWORD changeMask)
{
    if (!contact)
        return;
    if (changeMask & USER_CHANGE_STATUS)
        OnUserStatusChanged(contact);
    const std::u16string fullId = contact->GetFullJid();
    CObjPtr<CVCUser> user = FindParticipantByImId(fullId, false);
    if (!user)
        user = GetCVCUser(fullId);
    if (user)
        UpdateParticipantFromContact(contact, user.Get(), changeMask);
}

void CVideoCallMgr::UpdateParticipantFromContact(CGUIUser* contact, CVCUser* user, DWORD changeMask)
{
    if (!contact || !user)
        return;
    const int type = contact->GetUserType();
    const bool isContact = contact->IsContact();
    const std::u16string name = contact->GetGuiName();
    const int phoneKind = contact->GetPhoneKind();
    const bool pictureStep = (changeMask & (USER_CHANGE_STATUS | USER_CHANGE_PHOTO)) && !m_bCallEnding;
    std::unique_ptr<IVCUserPicture> picture;
    if (pictureStep && (user->m_bSelf || HasPicture(*contact))) {
        // A telephone line shows the picture of the contact it belongs to.
        CObjPtr<CGUIUser> source(contact);
        if (type == USER_PHONE_NUMBER || type == USER_MOBILE) {
            if (CObjPtr<CGUIUser> owner = contact->GetBaseUser())
                source = owner;
        }
        picture = PictureOf(*source);
    }
    {
        CriticalSectionLock g(user->m_StateLock);
        user->m_bPhoneContact = type == USER_PHONE_NUMBER || type == USER_MOBILE ? 1 : 0;
        user->m_bSocialContact = type == USER_FACEBOOK ? 1 : 0;
        user->m_bPhoneNumber = type == USER_PHONE_NUMBER ? 1 : 0;
        user->m_Status.SetByte(CVCUserStatus::kTelephone, user->m_bPhoneContact);
        user->m_nPhoneKind = phoneKind;
        user->m_bMutualContact = user->m_bSelf || (contact->m_dwSubscription & 1) ? 1 : 0;
        user->m_bPrivacyFlag = user->m_bSelf || contact->m_dwPrivacyFlag0 ? 1 : 0;
        user->m_bIsContact = isContact ? 1 : 0;
        user->m_DisplayName = name;
        if (pictureStep) {
            // A new version of the picture, which the running recording has not stored yet.
            user->m_pPicture = std::move(picture);
            ++user->m_nPictureVersion;
            user->m_nPictureRecorded = 0;
        }
    }
    UpdateUserState(user, false);
}

void CVideoCallMgr::SetParticipantPicture(const std::u16string& fileName, CGUIUser* contact)
{
    if (!contact)
        return;
    CObjPtr<CVCUserInfo> info = FindCallUser(contact->GetJid());
    CObjPtr<CVCUser> user = info && info->nRegularRelayId ? m_AVSUsers.Lookup(info->nRegularRelayId) : CObjPtr<CVCUser>();
    if (!user)
        return;
    bool custom = true;
    CGUIUser::LoadCachedPicture(fileName, contact->m_Picture, custom, false, nullptr, false);
    user->ReloadPicture(contact->m_Picture.IsEmpty() ? nullptr : std::make_unique<CVCUserBitmap>(contact->m_Picture));
    UpdateUserState(user.Get(), false);
}

CObjPtr<CVCUserInfo> CVideoCallMgr::StoreLinkedId(const std::u16string& id, const std::u16string& linkedId)
{
    if (linkedId.empty())
        return {};
    CObjPtr<CVCUserInfo> record = FindCallUser(id);
    if (record)
        record->m_LinkedId = linkedId;
    return record;
}

void CVideoCallMgr::UpdateCallUserPicture(CVCUserInfo* record)
{
    if (!record || !record->pUser || record->m_LinkedId.empty())
        return;
    // The cache file is opened by user name only: the identity comes from the peer's message.
    const std::u16string userName = CGUIUser::UserNameFromJid(record->m_LinkedId);
    if (userName.empty())
        return;
    BitmapCore picture;
    bool custom = false;
    CGUIUser::LoadCachedPicture(userName, picture, custom, false, nullptr, false);
    if (picture.IsEmpty())
        return;
    CGUIUser* contact = record->pUser.Get();
    picture.CopyTo(contact->m_Picture);
    CObjPtr<CVCUser> user = record->nRegularRelayId ? m_AVSUsers.Lookup(record->nRegularRelayId) : CObjPtr<CVCUser>();
    if (user)
        UpdateParticipantFromContact(contact, user.Get(), USER_CHANGE_PHOTO);
}

std::u16string CVideoCallMgr::GetLocalCallId()
{
    CObjPtr<CGUIUser> self = GetSignedInUser();
    if (!self)
        return {};
    return m_VCallProtocol > 0 && !m_bRoomCall ? self->GetFullJid() : self->GetJid();
}

IVCallRender& CVideoCallMgr::GetRenderMgr()
{
    if (!m_pRenderMgr) {
        m_pRenderMgr = &CallRender();
        InstallRenderEvents(*m_pRenderMgr);
    }
    return *m_pRenderMgr;
}

void CVideoCallMgr::InstallRenderEvents(IVCallRender& render)
{
    CObjPtr<VCRenderEvents> events(new VCRenderEvents);
    render.SetRenderEvents(events.Get());
    ++m_nRenderTakes;
}

void CVideoCallMgr::OnRenderChanged(BYTE a, BYTE b, BYTE c)
{
    CObjPtr<CEvt_RENDER_CHANGED> changed(new CEvt_RENDER_CHANGED);
    changed->m_Values[0] = a;
    changed->m_Values[1] = b;
    changed->m_Values[2] = c;
    Notify(changed.Get());
}

void CVideoCallMgr::StartVideoOut(bool restartTimers)
{
    CVideoOutParams* out = m_pMediaParams->m_pVideoOut.Get();
    if (!out)
        return;
    int width = 0;
    int height = 0;
    GetVideoFormatSize(out->m_VideoFormat, width, height);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: VideoOutOn codec: '%s' fps: %d frame: %dx%d",
             VideoTypeToString(static_cast<int>(out->m_EncoderCodec)).c_str(), static_cast<int>(out->m_Value2), width,
             height);
    if (out->m_EncoderCodec == kCodecH264)
        m_bH264Used = 1;
    if (out->m_EncoderCodec == kCodecVP8)
        m_bVp8Used = 1;
    m_pAvsClient->VideoOutOn(out);
    CallQuality().DelayAdaptation(restartTimers);
}

void CVideoCallMgr::ResetCallState()
{
    NotifyWatchTogether(kWatchTogetherClosed, u"");
    m_CommandHandler.SwitchTo(kIdleCall);
    if (CallWindows().HasCallWindow()) {
        CallWindows().CloseSidePanel();
        CallWindows().SetRoomText(m_ConfId, m_bConfRoom != 0);
    }
    if (m_pPhoneUser) {
        if (m_nPhoneCallId)
            m_pAvsClient->DropCall(m_nPhoneCallId);
        m_pPhoneUser = nullptr;
    }
    m_nPhoneCallId = 0;
    m_pLastCallQuery = nullptr;
    m_bAccepted = 0;
    m_bConnected = 0;
    m_bRoomCall = 0;
    m_bMediaActive = 0;
    m_bQueryVideoFlag = 0;
    m_bRecording = 0;
    m_RecordingCount = 0;
    m_bRecordingCounted = 0;
    m_CallStartTick = 0;
    m_nRenderMode = GetDefaultRenderMode();
    m_pViewUser = nullptr;
    m_pDesktopSharer = nullptr;
    if (m_pSelfUser)
        m_pSelfUser->m_Status.SetByte(CVCUserStatus::kSharingFlags, 0);
    GetRenderMgr().CleanFrameMgr();
    // The capability set the client announces goes back to the default, whatever the call options
    // restricted during the call; the client gets the default text as it is written.
    m_VideoCaps.Parse(kDefaultCodecInfo);
    m_pAvsClient->SetCodecInfo(kDefaultCodecInfo);
    if (m_bH264Used)
        CallUsage().SetStatistic(kStatisticH264Used, 0);
    if (m_bVp8Used)
        CallUsage().SetStatistic(kStatisticVp8Used, 0);
    m_bH264Used = 0;
    m_bVp8Used = 0;
    ResetPhoneCall();
    m_PeerId.clear();
    // A call to a social-network contact whose account detection failed or found no account must not
    // leave the detection running into the next call (a room could never be entered again).
    m_pSendCall = nullptr;
    m_bDetectingId = 0;
    m_RoomId.clear();
    m_ConfId.clear();
    m_bConfRoom = 0;
    m_CenterServer.clear();
    m_nRoomMaxUsers = 0;
    m_CalleeInfos.RemoveAll();
    // The next take installs the render callbacks again.
    m_pRenderMgr = nullptr;
}
