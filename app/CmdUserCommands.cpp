// The desktop command API's user commands: a user's presence and card properties, the removal of a
// contact, and a contact's display name.
#include "app/CmdWnd.h"

#include "app/CmdText.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "services/MainDlg.h"

#include <string>

namespace {

// The user of an id (no domain) through the main window, or none.
CObjPtr<CGUIUser> LookUp(const std::u16string& id)
{
    IMainDlgHost* host = GetMainDlgHost();
    CGUIUser* raw = host ? host->GetUserByIdAndDomain(id, {}) : nullptr;
    CObjPtr<CGUIUser> user(raw);
    if (raw)
        raw->ReleaseObj(); // the host added one for us; the holder keeps its own
    return user;
}

// The signed-in user for its own user name, else the user of the id.
CObjPtr<CGUIUser> OwnOrLookUp(const std::u16string& id)
{
    const std::u16string own = GetSignedInUserNameOfModel();
    if (!own.empty() && id == own)
        return GetSignedInUser();
    return LookUp(id);
}

// Whether a user is subscribed to (bit 0x1 of its subscription flags).
bool Subscribed(const CGUIUser* user) { return user && (user->m_dwSubscription.load() & 0x1) != 0; }

// The card field that a user property names, or null for a property outside the table.
const char16_t* UserPropertyToCardField(const std::u16string& property)
{
    static const std::pair<const char16_t*, const char16_t*> table[] = {
        {u"HANDLE", u"uid"},       {u"DISPLAYNAME", u"displayname"}, {u"COUNTRY", u"country"},
        {u"CITY", u"city"},        {u"STATE", u"st"},                {u"LANGUAGE", u"preferredlanguage"},
        {u"GENDER", u"gender"},    {u"BIRTHDAY", u"birthday"},
    };
    for (const auto& [name, field] : table)
        if (property == name)
            return field;
    return nullptr;
}

// The word of a user's state in a STATUS reply.
std::u16string StatusWord(CGUIUser* user)
{
    if (!user)
        return u"UNKNOWN";
    switch (user->m_nPresence) {
    case PRESENCE_OFFLINE: return u"OFFLINE";
    case PRESENCE_BUSY: return u"BUSY";
    case PRESENCE_ONLINE: return u"ONLINE";
    case PRESENCE_INVISIBLE: return u"INVISIBLE";
    case PRESENCE_AWAY: return u"AWAY";
    default: break;
    }
    const DWORD flags = user->m_dwSubscription.load();
    if (flags & 0x8)
        return u"BLOCKED";
    if (flags & 0x40)
        return u"PENDING";
    return u"UNKNOWN";
}

} // namespace

void CCmdWnd::ClientState::OnUser(const std::u16string& argument, const std::u16string& rest, bool get)
{
    if (get) {
        GetUser(argument, rest);
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->WasSignedIn()) {
        SendError(4);
        return;
    }
    if (argument == GetSignedInUserNameOfModel()) {
        SendError(2);
        return;
    }
    const CObjPtr<CGUIUser> user = LookUp(argument);
    if (!user) {
        SendError(2);
        return;
    }
    if (rest.empty()) {
        SendError(1);
        return;
    }
    size_t pos = 0;
    if (CmdNextWord(rest, pos) != u"DELETE") {
        SendError(3);
        return;
    }
    if (!user->IsContact()) {
        SendError(2);
        return;
    }
    // The main window asks the user before the contact and its phone-book numbers go.
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(user->GetUserName(), user);
    host->RemoveContacts(users.Get());
}

void CCmdWnd::ClientState::GetUser(const std::u16string& argument, const std::u16string& property)
{
    if (argument.empty() || property.empty()) {
        SendError(3);
        return;
    }
    if (property == u"STATUS") {
        const CObjPtr<CGUIUser> user = OwnOrLookUp(argument);
        SendReply(u"USER", argument, u"STATUS " + StatusWord(user.Get()));
        return;
    }
    if (property == u"CARD") {
        if (!userProp.requestId.empty()) {
            SendError(10);
            return;
        }
        if (argument == u"SHORT") {
            const CObjPtr<CGUIUser> own = GetSignedInUser();
            const std::u16string name = own->GetUserName();
            SendReply(u"USER", name, u"HANDLE:" + name + u":DISPLAYNAME:" + own->GetGuiName());
        }
        // A whole card is asked of the service through the card sink.
        return;
    }
    if (!UserPropertyToCardField(property)) {
        SendError(3);
        return;
    }
    const CObjPtr<CGUIUser> user = OwnOrLookUp(argument);
    if (!Subscribed(user.Get())) {
        SendError(2);
        return;
    }
    std::u16string value;
    if (property == u"HANDLE") {
        value = user->GetUserName();
    } else if (property == u"DISPLAYNAME") {
        value = user->GetDisplayName();
    } else {
        SendError(8);
        return;
    }
    SendReply(u"USER", argument, property + u" " + value);
}

void CCmdWnd::ClientState::OnDisplayName(const std::u16string& argument, const std::u16string& /*rest*/, bool /*get*/)
{
    const CObjPtr<CGUIUser> user = LookUp(argument);
    if (!Subscribed(user.Get())) {
        SendError(2);
        return;
    }
    SendReply(u"DISPLAYNAME", argument, u"DISPLAYNAME:" + user->GetDisplayName());
}

void CCmdWnd::ClientState::OnCreate(const std::u16string& rest)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (rest.empty()) {
        SendError(3);
        return;
    }
    if (!host || !host->WasSignedIn()) {
        SendError(4);
        return;
    }
    size_t pos = 0;
    const std::u16string what = CmdNextWord(rest, pos);
    if (what == u"GROUP")
        return;
    if (what != u"CHAT") {
        SendError(3);
        return;
    }
    // The users after the word, separated by commas and blanks; the own user is not invited.
    const std::u16string list = CmdRestFrom(rest, pos);
    const std::u16string own = GetSignedInUserNameOfModel();
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    size_t offline = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(u", ", start);
        if (end == std::u16string::npos)
            end = list.size();
        const std::u16string item = contact_text::Trim(std::u16string_view(list).substr(start, end - start));
        start = end + 1;
        if (item.empty() || item == own)
            continue;
        const CObjPtr<CGUIUser> user = LookUp(item);
        if (!user || !user->IsContact())
            continue;
        const int presence = user->m_nPresence;
        if (presence == PRESENCE_UNKNOWN) {
            SendError(13);
            return;
        }
        if (presence != PRESENCE_BUSY && presence != PRESENCE_ONLINE && presence != PRESENCE_AWAY)
            ++offline;
        users->SetAt(user->GetUserName(), user);
    }
    if (users->GetCount() == 0) {
        SendError(3);
        return;
    }
    if (users->GetCount() >= 2 && offline > 0) {
        SendError(14);
        return;
    }
    host->ShowModule(MODULE_CHAT, users.Get(), {}, nullptr, 0, {}, 0);
}
