// Snapshot collections of the call's users and participants for the main window, the call window and
// its players, and the call window's request to call further users.
#include "vcall/VideoCallMgr.h"

#include "model/GUIUsers.h"

namespace {

// Visits the entries of `source` by index until `visit` answers false. The count is taken under the
// source's lock; an entry removed meanwhile reads as none and is skipped.
template <class Source, class Visit>
void WalkByIndex(const Source& source, Visit visit)
{
    size_t count;
    {
        CriticalSectionLock g(source.Lock());
        count = source.GetCount();
    }
    for (size_t i = 0; i < count; ++i) {
        auto entry = source.GetAt(i);
        if (entry && !visit(entry))
            return;
    }
}

// A new collection of `Out` filled from the entries of `source` that `add` files into it.
template <class Out, class Source, class Add>
CObjPtr<Out> Collect(const Source& source, Add add)
{
    CObjPtr<Out> out(new Out);
    WalkByIndex(source, [&](const auto& entry) {
        add(*out, entry);
        return true;
    });
    return out;
}

// The contacts of the call-user records chosen by `keep`, in record order, keyed by lower-case user name.
template <class Keep>
CObjPtr<CGUIUsers> CollectCallUsers(const map_object_t<std::u16string, CVCUserInfo>& records, Keep keep)
{
    return Collect<CGUIUsers>(records, [&](CGUIUsers& users, const CObjPtr<CVCUserInfo>& info) {
        if (keep(*info))
            users.SetAt(info->pUser ? CGUIUser::UserNameFromJid(info->strId) : std::u16string(), info->pUser);
    });
}

// The relay participants chosen by `keep` (never the watch-together player), keyed by remote id.
template <class Keep>
CObjPtr<CVCUsers> CollectParticipants(const CVCUsers& participants, Keep keep)
{
    return Collect<CVCUsers>(participants, [&](CVCUsers& users, const CObjPtr<CVCUser>& user) {
        if (!user->IsWatchTogetherUser() && keep(*user))
            users.SetAt(user->GetRemoteId(), user);
    });
}

// The participants chosen by `keep` (never the watch-together player), counted under the list's lock.
template <class Keep>
int CountParticipants(const CVCUsers& participants, Keep keep)
{
    CriticalSectionLock lock(participants.Lock());
    int count = 0;
    for (size_t i = 0, n = participants.GetCount(); i < n; ++i)
        if (CObjPtr<CVCUser> user = participants.GetAt(i); user && !user->IsWatchTogetherUser() && keep(*user))
            ++count;
    return count;
}

bool IsOnlinePresence(int presence)
{
    return presence == PRESENCE_BUSY || presence == PRESENCE_ONLINE || presence == PRESENCE_AWAY;
}

} // namespace

CObjPtr<CGUIUsers> CVideoCallMgr::GetCallUsers()
{
    return CollectCallUsers(m_UserInfos, [](const CVCUserInfo&) { return true; });
}

CObjPtr<CGUIUsers> CVideoCallMgr::GetInCallUsers()
{
    return CollectCallUsers(m_UserInfos, [](const CVCUserInfo& info) { return info.bRegularInCall != 0; });
}

CObjPtr<CVCUsers> CVideoCallMgr::GetClientUsers()
{
    return CollectParticipants(m_AVSUsers, [](CVCUser& user) { return user.m_Status.IsTelephone() == 0; });
}

CObjPtr<CVCUsers> CVideoCallMgr::GetConnectedPhoneLines()
{
    return CollectParticipants(m_AVSUsers,
                               [](CVCUser& user) { return user.m_Status.IsTelephone() != 0 && user.m_bClientUp; });
}

int CVideoCallMgr::GetConnectedPhoneLinesCount() { return CountPhoneParticipants(); }

int CVideoCallMgr::CountFlaggedParticipants() const
{
    return CountParticipants(m_AVSUsers, [](const CVCUser& user) {
        return !user.m_bSelf && user.m_bClientUp && user.m_Status.IsTelephone() == 0;
    });
}

int CVideoCallMgr::CountPhoneParticipants() const
{
    return CountParticipants(m_AVSUsers,
                             [](const CVCUser& user) { return user.m_Status.IsTelephone() != 0 && user.m_bClientUp; });
}

void CVideoCallMgr::InviteToCall(CGUIUsers* users, int reportCode)
{
    CallTo(users, nullptr, 0, static_cast<DWORD>(reportCode));
}

bool HasOnlineContacts()
{
    bool found = false;
    WalkByIndex(GetUserDirectory(), [&](const CObjPtr<CGUIUser>& user) {
        found = user->IsContact() && IsOnlinePresence(user->m_nPresence);
        return !found;
    });
    return found;
}
