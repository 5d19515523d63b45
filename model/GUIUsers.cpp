#include "model/GUIUsers.h"

#include "model/MsgCatalog.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"
#include "services/Soap.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>

using contact_text::ToLower;

namespace {

// The directory, its lock and the signed-in user: made on first use (the application makes them at
// start-up) and released at process exit.
struct ContactModel {
    ContactModel() : signedIn(new CGUIUser) { current.store(this, std::memory_order_release); }
    ~ContactModel()
    {
        current.store(nullptr, std::memory_order_release);
        directory.RemoveAll();
    }
    CriticalSection directoryLock;
    UserMap directory;
    CObjPtr<CGUIUser> signedIn;
    static inline std::atomic<ContactModel*> current{nullptr};
};

ContactModel& Model()
{
    static ContactModel model;
    return model;
}

} // namespace

namespace {

bool HasUserOfType(const CGUIUsers* users, std::initializer_list<int> types)
{
    if (!users)
        return false;
    for (size_t i = 0; i < users->GetCount(); ++i) {
        CObjPtr<CGUIUser> user = users->GetAt(i);
        if (user && std::find(types.begin(), types.end(), user->GetUserType()) != types.end())
            return true;
    }
    return false;
}

} // namespace

bool HasPlaceholderEntries(const CGUIUsers* users)
{
    return HasUserOfType(users, {USER_BUDDY, USER_CONNECT_FACEBOOK});
}

bool HasPhoneBookEntries(const CGUIUsers* users) { return HasUserOfType(users, {USER_PHONEBOOK}); }

bool HasNonPhoneBookUsers(const CGUIUsers* users)
{
    if (!users)
        return false;
    for (size_t i = 0; i < users->GetCount(); ++i) {
        CObjPtr<CGUIUser> user = users->GetAt(i);
        if (user && user->GetUserType() != USER_PHONEBOOK)
            return true;
    }
    return false;
}

bool HasFacebookChatUsers(const CGUIUsers* users) { return HasUserOfType(users, {USER_FACEBOOK}); }

bool CanChatWithUsers(const CGUIUsers* users, bool strict)
{
    if (!users || users->GetCount() == 0)
        return false;
    for (size_t i = 0; i < users->GetCount(); ++i) {
        CObjPtr<CGUIUser> user = users->GetAt(i);
        if (!user || !user->IsOnline(!strict))
            return false;
    }
    return true;
}

bool HasUnknownPresenceUsers(const CGUIUsers* users)
{
    if (!users)
        return false;
    for (size_t i = 0; i < users->GetCount(); ++i) {
        CObjPtr<CGUIUser> user = users->GetAt(i);
        if (user && user->m_nPresence == PRESENCE_UNKNOWN && user->GetUserType() != USER_PHONEBOOK)
            return true;
    }
    return false;
}

CObjPtr<CGUIUsers> CGUIUsers::Clone() const
{
    CObjPtr<CGUIUsers> copy(new CGUIUsers);
    // The source's count is read afresh at every step: users added or removed meanwhile may or may
    // not appear in the copy.
    for (size_t i = 0; i < GetCount(); ++i) {
        CObjPtr<CGUIUser> user = GetAt(i);
        if (user)
            copy->SetAt(user->GetUserName(), user);
    }
    return copy;
}

UserMap& GetUserDirectory() { return Model().directory; }

CriticalSection& GetUserDirectoryLock() { return Model().directoryLock; }

CObjPtr<CGUIUser> GetSignedInUser() { return Model().signedIn; }

std::u16string GetSignedInUserNameOfModel()
{
    ContactModel* model = ContactModel::current.load(std::memory_order_acquire);
    return model ? model->signedIn->GetUserName() : std::u16string();
}

namespace {

// The web-service requests' view of the signed-in user's account.
class CModelCredentials final : public ISignedInCredentials {
public:
    void GetSignedInCredentials(std::u16string& userName, std::u16string& password, std::u16string& authKey) override
    {
        ContactModel* model = ContactModel::current.load(std::memory_order_acquire);
        if (!model)
            return;
        userName = model->signedIn->GetUserName();
        password = model->signedIn->GetPassword();
        authKey = model->signedIn->GetAuthKey();
    }
};

CModelCredentials g_modelCredentials;

} // namespace

void InitContactModel()
{
    Model();
    SetSignedInCredentials(&g_modelCredentials);
    RegisterUsageUserData();
}

CObjPtr<CGUIUser> GetOrCreateUser(std::u16string_view address, int& created, bool allowCreate)
{
    ContactModel& model = Model();
    CriticalSectionLock g(model.directoryLock);
    created = 0;
    const std::u16string lower = ToLower(address);
    const std::u16string me = ToLower(model.signedIn->GetUserName());
    if (!allowCreate) {
        CObjPtr<CGUIUser> found = model.directory.Lookup(lower);
        if (!found && !me.empty() && lower == me)
            return model.signedIn;
        return found;
    }
    const std::u16string key = CGUIUser::UserNameFromJid(lower);
    if (key.empty())
        return {}; // an address without a user name names nobody
    CObjPtr<CGUIUser> user = model.directory.Lookup(key);
    if (user)
        return user;
    if (!me.empty() && key == me) {
        user = model.signedIn;
    } else {
        user = new CGUIUser;
        user->SetJid(lower);
        created = 1;
    }
    model.directory.SetAt(key, user);
    return user;
}

CObjPtr<CGUIUser> CGUIUser::Create(bool viaDirectory, bool isPhoneBook, std::u16string_view text, int32_t phoneBookId,
                                   std::u16string_view phoneBookGuid)
{
    const std::u16string address = isPhoneBook ? MakePhoneBookJid(phoneBookId) : std::u16string(text);
    CObjPtr<CGUIUser> user;
    if (viaDirectory) {
        int created = 0;
        user = GetOrCreateUser(address, created, true);
        if (!user)
            return {};
        user->SetPhoneBookGuid(phoneBookGuid);
    } else {
        user = new CGUIUser;
        user->SetJid(address);
        user->SetPhoneBookGuid(phoneBookGuid.empty() ? MakeUniqueName() : std::u16string(phoneBookGuid));
    }
    user->m_nPhoneBookId = phoneBookId;
    if (isPhoneBook) {
        user->SetDisplayName(text);
        const std::u16string phone = i18n::MsgCatalog::GetText(u"Phone");
        if (user->m_arrGroups.empty())
            user->m_arrGroups.push_back(phone);
        else
            user->m_arrGroups[0] = phone;
    }
    return user;
}

CObjPtr<CGUIUser> MainDlgUserById(const std::u16string& id)
{
    IMainDlgHost* host = GetMainDlgHost();
    CGUIUser* raw = host ? host->GetUserById(id) : nullptr;
    CObjPtr<CGUIUser> user(raw);
    if (raw)
        raw->ReleaseObj(); // the host added one for us; the holder keeps its own
    return user;
}
