// The call user list: one record per user id with its telephone and regular legs, the lookups that find
// a record from the several forms of an id, the counts, and taking users into and out of the call.
#include "vcall/VideoCallMgr.h"

#include "im/AIMsg.h"
#include "model/GlobalParams.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#include <algorithm>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

std::u16string Lower(const std::u16string& text) { return contact_text::ToLower(text); }

// The id before its resource: cut at the first "\\" or "/".
std::u16string WithoutResource(const std::u16string& id) { return id.substr(0, id.find_first_of(u"\\/")); }

bool StartsWith(const std::u16string& text, const std::u16string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A presence that counts as reachable: busy, online, away, or a value outside the known range.
bool IsReachablePresence(int presence)
{
    return presence == PRESENCE_BUSY || presence == PRESENCE_ONLINE || presence == PRESENCE_AWAY || presence < -1 ||
           presence > PRESENCE_UNKNOWN;
}

bool IsGonePresence(int presence)
{
    return presence == PRESENCE_OFFLINE || presence == PRESENCE_OFFLINE_UNSEEN || presence == PRESENCE_INVISIBLE ||
           presence == PRESENCE_UNKNOWN;
}

} // namespace

// ---- Lookups ---------------------------------------------------------------------------------------

CObjPtr<CVCUserInfo> CVideoCallMgr::FindCallUser(const std::u16string& id, bool keepResource)
{
    if (id.empty())
        return {};
    if (CObjPtr<CVCUserInfo> info = m_UserInfos.Lookup(id))
        return info;
    const std::u16string lower = Lower(id);
    if (CObjPtr<CVCUserInfo> info = m_UserInfos.Lookup(lower))
        return info;
    const std::u16string bare = WithoutResource(lower);
    if (CObjPtr<CVCUserInfo> info = m_UserInfos.Lookup(bare)) {
        if (keepResource)
            info->SetJid(id);
        return info;
    }
    // The records with their keys in list order: the walks below never hold the list's lock.
    const auto keyed = m_UserInfos.Entries();
    if (bare == lower) {
        // A part of a name finds the first record it begins; an id with its domain names an account
        // and finds only that account's records (ben@velmo.co is not ben@velmo.com).
        const bool account = id.find(u'@') != std::u16string::npos;
        for (const auto& [key, info] : keyed) {
            const std::u16string lowerKey = Lower(key);
            if (account ? WithoutResource(lowerKey) == id : StartsWith(lowerKey, id))
                return info;
        }
        for (const auto& [key, info] : m_AliasMap.Entries()) {
            if (info && info->pUser && info->pUser->GetJid() == id && m_UserInfos.Lookup(key))
                return info;
        }
        return {};
    }
    for (const auto& [key, info] : keyed) {
        if (win::WStrICmp(key.c_str(), id.c_str()) == 0)
            return info;
    }
    return {};
}

std::u16string CVideoCallMgr::KeyOf(const CVCUserInfo& info) const
{
    // A record stays filed under the id it was made for, also after its own id took a resource.
    for (const auto& [key, listed] : m_UserInfos.Entries()) {
        if (listed == &info)
            return key;
    }
    return info.strId;
}

bool CVideoCallMgr::IsLegInCall(const std::u16string& id, bool phone)
{
    CObjPtr<CVCUserInfo> info = FindCallUser(id);
    return info && (phone ? info->bPhoneInCall : info->bRegularInCall) != 0;
}

bool CVideoCallMgr::IsLegConnected(const std::u16string& id, bool phone)
{
    CObjPtr<CVCUserInfo> info = FindCallUser(id);
    return info && (phone ? info->nPhoneRelayId : info->nRegularRelayId) != 0;
}

bool CVideoCallMgr::IsUserInCall(CGUIUser* contact) { return contact && IsIdInCall(contact->GetJid()); }

CObjPtr<CVCUserInfo> CVideoCallMgr::GetOrCreateCallUser(const std::u16string& id)
{
    if (CObjPtr<CVCUserInfo> info = FindCallUser(id))
        return info;
    CObjPtr<CGUIUser> contact = MainDlgUserById(id);
    CObjPtr<CVCUserInfo> info(new CVCUserInfo(contact.Get()));
    info->strId = id;
    m_UserInfos.SetAt(id, info);
    return info;
}

CObjPtr<CVCUserInfo> CVideoCallMgr::AddPhoneCallUser(const std::u16string& id, const std::u16string& text, BYTE flag)
{
    CObjPtr<CVCUserInfo> info = GetOrCreateCallUser(id);
    info->bPhone = 1;
    info->bPhoneFlag = flag;
    if (!text.empty())
        info->strPhoneName = text;
    return info;
}

CObjPtr<CVCUserInfo> CVideoCallMgr::AddRegularCallUser(const std::u16string& id, BYTE alien)
{
    CObjPtr<CVCUserInfo> info = GetOrCreateCallUser(id);
    info->bRegular = 1;
    info->bAlien = alien;
    if (alien)
        info->bAlienByte = alien;
    return info;
}

void CVideoCallMgr::DeleteCallUser(CVCUserInfo& info)
{
    m_UserInfos.SetAt(KeyOf(info), nullptr);
}

void CVideoCallMgr::RemovePhoneCallUser(const std::u16string& id)
{
    if (CObjPtr<CVCUserInfo> info = FindCallUser(id)) {
        info->bPhone = 0;
        if (!info->bRegular)
            DeleteCallUser(*info);
    }
}

void CVideoCallMgr::RemoveRegularCallUser(const std::u16string& id)
{
    if (CObjPtr<CVCUserInfo> info = FindCallUser(id)) {
        info->bRegular = 0;
        if (!info->bPhone)
            DeleteCallUser(*info);
    }
}

CObjPtr<CGUIUsers> CVideoCallMgr::MakeUserCollection(const std::u16string& id)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    if (!id.empty()) {
        if (CObjPtr<CGUIUser> contact = MainDlgUserById(id))
            users->SetAt(contact->GetUserName(), contact);
    }
    return users;
}

std::vector<CObjPtr<CVCUserInfo>> CVideoCallMgr::GetCallUsersSnapshot() const
{
    CriticalSectionLock g(m_UserInfos.Lock());
    std::vector<CObjPtr<CVCUserInfo>> all;
    all.reserve(m_UserInfos.GetCount());
    for (size_t i = 0; i < m_UserInfos.GetCount(); ++i)
        all.push_back(m_UserInfos.GetAt(i));
    return all;
}

// ---- Counts ---------------------------------------------------------------------------------------
// Each takes the count under the list's lock and then reads the records by index without it; a record
// removed meanwhile reads as none and is skipped.

template <class Pred>
DWORD CVideoCallMgr::CountCallUsers(Pred pred) const
{
    size_t count;
    {
        CriticalSectionLock g(m_UserInfos.Lock());
        count = m_UserInfos.GetCount();
    }
    DWORD n = 0;
    for (size_t i = 0; i < count; ++i) {
        CObjPtr<CVCUserInfo> info = m_UserInfos.GetAt(i);
        if (info)
            n += pred(*info);
    }
    return n;
}

DWORD CVideoCallMgr::GetCallUsersCount(bool withSelf)
{
    const DWORD count = CountCallUsers([](const CVCUserInfo&) { return 1u; });
    return withSelf && CallWindows().HasCallWindow() && CallWindows().ParticipantViewActive() ? count + 1 : count;
}

DWORD CVideoCallMgr::GetPhoneUsersCount()
{
    return CountCallUsers([](const CVCUserInfo& i) { return i.bPhone ? 1u : 0u; });
}

DWORD CVideoCallMgr::GetRegularUsersCount()
{
    return CountCallUsers([](const CVCUserInfo& i) { return i.bRegular ? 1u : 0u; });
}

DWORD CVideoCallMgr::GetConnectedRegularCount()
{
    return CountCallUsers([](const CVCUserInfo& i) { return i.bRegular && i.nRegularRelayId ? 1u : 0u; });
}

DWORD CVideoCallMgr::GetConnectedAlienCount()
{
    return CountCallUsers([](const CVCUserInfo& i) { return i.bRegular && i.nRegularRelayId && i.bAlien ? 1u : 0u; });
}

DWORD CVideoCallMgr::GetLegsInCallCount()
{
    return CountCallUsers(
        [](const CVCUserInfo& i) { return (i.bPhoneInCall ? 1u : 0u) + (i.bRegularInCall ? 1u : 0u); });
}

// ---- The list -------------------------------------------------------------------------------------

void CVideoCallMgr::AddUserToList(const std::u16string& id, bool phone, BYTE billing)
{
    CObjPtr<CGUIUser> contact = MainDlgUserById(id);
    if (!contact)
        return;
    const int type = contact->GetUserType();
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: AddUserToList %s, %s", id.c_str(),
             phone ? u"phone" : type == USER_APPLET ? u"alien" : u"regular");
    if (phone) {
        std::u16string name;
        if (type == USER_PHONE_NUMBER)
            name = contact->GetGuiName();
        else if (m_PhoneCall.IsActive())
            name = m_PhoneCall.m_Number;
        else if (CObjPtr<CGUIUser> owner = contact->GetBaseUser())
            name = owner->GetGuiName();
        else
            name = contact->GetGuiName();
        AddPhoneCallUser(id, name, billing);
    } else {
        AddRegularCallUser(id, type == USER_APPLET ? 1 : 0);
        contact->Attach(this);
    }
    DumpUsers();
    CallWindows().RefreshParticipants();
}

void CVideoCallMgr::AddUserToCall(const std::u16string& id, bool phone, BYTE billing)
{
    if (m_bCallEnding)
        return;
    if (phone)
        SetPhoneUserName(MainDlgUserById(id).Get());
    AddUserToList(id, phone, billing);
    if (CObjPtr<CVCUserInfo> info = FindCallUser(id)) {
        (phone ? info->bPhoneInCall : info->bRegularInCall) = 1;
        if (info->pUser)
            m_pCallContacts->SetAt(info->pUser->GetUserName(), info->pUser);
    }
    DumpUsers();
}

void CVideoCallMgr::RemoveFromList(const std::u16string& id, bool phone)
{
    LogWrite(VC_LOG(LOG_INFO), phone ? u"VCALL: Remove PHONE From List %s" : u"VCALL: Remove USER From List %s",
             id.c_str());
    CObjPtr<CVCUserInfo> info = FindCallUser(id);
    if (info && !(phone ? info->bPhoneInCall : info->bRegularInCall)) {
        if (phone)
            RemovePhoneCallUser(id);
        else
            RemoveRegularCallUser(id);
        if (!FindCallUser(id) && info->pUser) {
            info->pUser->Detach(this);
            m_pCallContacts->SetAt(info->pUser->GetUserName(), nullptr);
        }
    }
    CallWindows().RefreshParticipants();
    DumpUsers();
}

void CVideoCallMgr::RemoveFromCall(const std::u16string& id, bool phone)
{
    if (!m_pPopInfo && !(m_pAnsweredQuery && win::WStrICmp(m_pAnsweredQuery->m_CallerId.c_str(), id.c_str()) == 0))
        CallHistory().OnIncoming(id, u"Timeout");
    LogWrite(VC_LOG(LOG_INFO), phone ? u"VCALL: Remove PHONE From Call %s" : u"VCALL: Remove USER From Call %s",
             id.c_str());
    CObjPtr<CVCUserInfo> info = FindCallUser(id);
    if (!info)
        return;
    DWORD relayId;
    if (phone) {
        relayId = info->nPhoneRelayId;
    } else {
        if (info->bRecording) {
            info->bRecording = 0;
            if (--m_RecordingCount < 1) {
                m_RecordingCount = 0;
                SetCallWindowState(8, 0);
                CallRender().SetRecordingIndicator(false, true);
            }
        }
        relayId = info->nRegularRelayId;
    }
    CObjPtr<CVCUser> user = relayId ? m_AVSUsers.Lookup(relayId) : CObjPtr<CVCUser>();
    StopClientDownTimeout(id);
    StopPhoneCallTimeout(id);
    if (user) {
        if (m_pDesktopSharer == user.Get())
            EndDesktopView(user.Get());
        CallRender().RenderModeChangeInfo(user.Get(), 0);
        // A view user that leaves is one no longer: the windows and the quality manager hear it. Other
        // participants keep their status as it is (it still goes out while the session lasts).
        if (m_pViewUser && m_pViewUser.Get() == user.Get())
            SetViewRenderMode(user.Get(), 0);
        m_CM_UserID2MsgIDMap.erase(user->GetRemoteId());
        if (user->m_Status.IsTelephone() && user->m_bClientUp) {
            if (m_pCreditsTracker)
                m_pCreditsTracker->StopTracking(timeGetTime(), id, 1);
            m_pAvsClient->DropCall(user->GetRemoteId());
        }
        user->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
        UpdateUserState(user.Get(), false);
        CallQuality().RemoveUser(user->GetRemoteId());
        m_AVSUsers.SetAt(user->GetRemoteId(), nullptr);
        CObjPtr<CEvt_CLIENT_DOWN> down(new CEvt_CLIENT_DOWN);
        down->m_RemoteId = user->GetRemoteId();
        Notify(down.Get());
        CallRender().ClientDown(user->GetRemoteId());
    } else {
        if (m_PhoneCall.m_pUser && win::WStrICmp(m_PhoneCall.m_pUser->GetJid().c_str(), id.c_str()) == 0) {
            if (m_PhoneCallRid)
                m_pAvsClient->DropCall(m_PhoneCallRid);
            ResetPhoneCall();
        }
        // A view user whose participant is gone is one no longer.
        if (m_pViewUser && m_pViewUser->GetId() == id)
            SetViewRenderMode(CObjPtr<CVCUser>(m_pViewUser).Get(), 0);
        if (m_pDesktopSharer && m_pDesktopSharer->GetId() == id)
            EndDesktopView(CObjPtr<CVCUser>(m_pDesktopSharer).Get());
    }
    DropCallsPlacedBy(id);
    (phone ? info->bPhoneInCall : info->bRegularInCall) = 0;
    (phone ? info->nPhoneRelayId : info->nRegularRelayId) = 0;
    RemoveFromList(id, phone);
    if (m_bRoomCall || m_bLocalServerCall)
        return;
    if (m_UserInfos.GetCount() == 0)
        ProcessEvent(vcEndOfCall, nullptr);
    else if (m_pPopInfo && m_bAccepted && GetLegsInCallCount() == 0 && m_UserInfos.GetCount() < 2)
        ProcessEvent(vcEndOfCall, nullptr);
}

void CVideoCallMgr::RemoveAllFromCall()
{
    // Each pass takes the list's first record anew: a removal never shifts a position still to be read.
    for (;;) {
        CObjPtr<CVCUserInfo> first = m_UserInfos.GetAt(0);
        if (!first)
            break;
        const std::u16string id = KeyOf(*first);
        RemoveFromCall(id, true);
        RemoveFromCall(id, false);
        if (m_UserInfos.GetAt(0) == first.Get()) {
            // Still listed (its contact is gone or it is in a leg that cannot be cleared): drop it.
            DeleteCallUser(*first);
        }
    }
    ResetPhoneCall();
    m_PhoneUserCounter = 1;
}

void CVideoCallMgr::OnUserStatusChanged(CGUIUser* contact)
{
    if (!contact)
        return;
    const std::u16string id = contact->GetJid();
    const int before = contact->m_nPreviousPresence;
    const int now = contact->m_nPresence;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Status of user %s changed to %s (%s -> %s)", id.c_str(),
             CGUIUser::PresenceToText(now).c_str(), CGUIUser::PresenceToText(before).c_str(),
             CGUIUser::PresenceToText(now).c_str());
    if (!IsReachablePresence(before) || !IsGonePresence(now))
        return;
    CObjPtr<CVCUserInfo> info = FindCallUser(id);
    CObjPtr<CGUIUser> self = GetSignedInUser();
    const std::u16string selfId = self ? self->GetJid() : std::u16string();
    const bool calledByUs = std::any_of(m_Calls.begin(), m_Calls.end(), [&](const CObjPtr<CCallInfo>& c) {
        return c && IsLocalUserId(c->m_From) && c->m_To == id;
    });
    if (info && !info->bRegularInCall && calledByUs) {
        // The user was being called: that call is over.
        CallRender().CallAccepted(selfId, id, false);
        SetRejectedUsers(!m_bAccepted, id);
    }
    if (m_pPopInfo && m_pPopInfo->m_pQuery &&
        win::WStrICmp(WithoutResource(m_pPopInfo->m_pQuery->m_CallerId).c_str(), id.c_str()) == 0)
        ClosePopup();
    if (info && !(info->bRegularInCall && info->nRegularRelayId))
        RemoveFromCall(KeyOf(*info), false);
    for (const auto& call : std::vector<CObjPtr<CCallInfo>>(m_Calls)) {
        if (call->m_From == id || call->m_To == id)
            CallRender().CallAccepted(call->m_From, call->m_To, false);
    }
    zDelCallFrom(id);
    zDelCallTo(id);
    if (!m_bCallEnding)
        SoundChange(6);
}

bool CVideoCallMgr::CanAddUserToCall(bool phone)
{
    if (CallWindows().BlockingChildShown())
        return false;
    const bool noPhoneCall = !m_PhoneCall.IsActive();
    const bool term = m_bAccepted && m_bConnected && (!phone || noPhoneCall);
    const bool result = term || m_bNoCall;
    LogWrite(VC_LOG(LOG_INFO),
             u"VCALL: **** CanAddUserToCall: %d **** (Accepted: %d & Connected: %d & (Phone(%d),!PhoneCallActive: "
             u"%d):%d(%s)) | !CallActive: %d",
             result ? 1 : 0, int(m_bAccepted), int(m_bConnected), phone ? 1 : 0, noPhoneCall ? 1 : 0, term ? 1 : 0,
             m_PhoneCall.m_pUser ? m_PhoneCall.m_pUser->GetJid().c_str() : u"", int(m_bNoCall));
    return result;
}

bool CVideoCallMgr::IsCallerAccepted(const std::u16string& id)
{
    CObjPtr<CGUIUser> contact = MainDlgUserById(id);
    if (!contact)
        return false;
    if (contact->GetUserType() == USER_APPLET)
        return true;
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if ((params && (params->m_nPrivacyFlags & 1)) || (contact->IsContact() && contact->m_nPresence != PRESENCE_UNKNOWN))
        return true;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: User not in buddy list, call ignored");
    ComPtr<CImplAIMsg_VIDEO_CALL_ANSWER> answer(new CImplAIMsg_VIDEO_CALL_ANSWER);
    answer->SetAnswer(vcReject);
    SendAIMsgToUser(id, answer.Get());
    return false;
}

void CVideoCallMgr::RemoveListedUsers(CGUIUsers* users, bool phone)
{
    if (!users)
        return;
    std::vector<std::u16string> listed;
    {
        CriticalSectionLock g(users->Lock());
        for (size_t i = 0; i < users->GetCount(); ++i) {
            CObjPtr<CGUIUser> user = users->GetAt(i);
            if (!user)
                continue;
            CObjPtr<CVCUserInfo> info = FindCallUser(user->GetJid());
            if (info && (phone ? info->bPhone : info->bRegular))
                listed.push_back(user->GetUserName());
        }
    }
    for (const auto& key : listed)
        users->SetAt(key, nullptr);
}

CObjPtr<CVCUser> CVideoCallMgr::FindParticipantById(const std::u16string& id, bool phone)
{
    CriticalSectionLock g(m_AVSUsers.Lock());
    for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
        CObjPtr<CVCUser> user = m_AVSUsers.GetAt(i);
        if (user && user->GetId() == id && (user->m_Status.IsTelephone() != 0) == phone)
            return user;
    }
    return {};
}

CObjPtr<CVCUser> CVideoCallMgr::FindParticipantByImId(const std::u16string& imId, bool inSession)
{
    if (imId.empty())
        return {};
    CriticalSectionLock g(m_AVSUsers.Lock());
    for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
        CObjPtr<CVCUser> user = m_AVSUsers.GetAt(i);
        if (user && (!inSession || user->GetRemoteId() != 0) && IsSameUserId(user->GetId(), imId) >= 0)
            return user;
    }
    return {};
}

bool CVideoCallMgr::IsUserNotConnected(const std::u16string& id)
{
    if (m_bAccepted && IsLegInCall(id, false))
        return !FindParticipantById(id, false);
    return true;
}

void CVideoCallMgr::SetRejectedUsers(bool add, const std::u16string& id)
{
    m_bRejectedInUse = add ? 1 : 0;
    if (!add) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Clean rejected users list");
        m_pRejectedUsers->RemoveAll();
        return;
    }
    if (CObjPtr<CGUIUser> contact = MainDlgUserById(id)) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Add %s to rejected users list", id.c_str());
        m_pRejectedUsers->SetAt(id, contact);
    }
}

void CVideoCallMgr::ClosePopup()
{
    CObjPtr<CPopInfo> pop = std::move(m_pPopInfo);
    if (IMainDlgHost* host = GetMainDlgHost())
        host->PostToMainDlg(WM_CLOSE_CALL_POPUP, pop ? pop->m_nId : 0, 0);
}

void CVideoCallMgr::DumpUsers()
{
    const auto all = m_UserInfos.Entries();
    if (all.empty())
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Users list is empty");
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Users list:");
    for (const auto& [key, info] : all) {
        if (info->bPhone)
            LogWrite(VC_LOG(LOG_INFO), u"VCALL:    %s phone   %s", key.c_str(), info->bPhoneInCall ? u"in call" : u"");
        if (info->bRegular)
            LogWrite(VC_LOG(LOG_INFO), u"VCALL:    %s regular %s", key.c_str(),
                     info->bRegularInCall ? u"in call" : u"");
    }
}

void CVideoCallMgr::ClearCallUsers()
{
    m_UserInfos.RemoveAll();
    m_AliasMap.RemoveAll();
    m_PhoneCall.m_Number.clear();
}
