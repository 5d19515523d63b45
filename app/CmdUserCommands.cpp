// The desktop command API's user commands: a user's presence and card properties, the removal of a
// contact, and a contact's display name.
#include "app/CmdWnd.h"

#include "app/CmdText.h"
#include "app/CmdUsers.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/MyCardInfo.h"
#include "model/VCard.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <string>

CObjPtr<CGUIUser> CmdLookUpUser(const std::u16string& id)
{
    IMainDlgHost* host = GetMainDlgHost();
    CGUIUser* raw = host ? host->GetUserByIdAndDomain(id, {}) : nullptr;
    CObjPtr<CGUIUser> user(raw);
    if (raw)
        raw->ReleaseObj(); // the host added one for us; the holder keeps its own
    return user;
}

bool CmdForEachListItem(const std::u16string& list, const char16_t* separators,
                        const std::function<bool(const std::u16string& item)>& visit)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(separators, start);
        if (end == std::u16string::npos)
            end = list.size();
        const std::u16string item = contact_text::Trim(std::u16string_view(list).substr(start, end - start));
        start = end + 1;
        if (!item.empty() && !visit(item))
            return false;
    }
    return true;
}

IMainDlgHost* CmdSignedInHost(ICmdClientReplies& client, const std::u16string& rest)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (rest.empty()) {
        client.SendError(3);
        return nullptr;
    }
    if (!host || !host->WasSignedIn()) {
        client.SendError(4);
        return nullptr;
    }
    return host;
}

namespace {

// The signed-in user for its own user name, else the user of the id.
CObjPtr<CGUIUser> OwnOrCmdLookUpUser(const std::u16string& id)
{
    const std::u16string own = GetSignedInUserNameOfModel();
    if (!own.empty() && id == own)
        return GetSignedInUser();
    return CmdLookUpUser(id);
}

// Whether a user is subscribed to (bit 0x1 of its subscription flags).
bool Subscribed(const CGUIUser* user) { return user && (user->m_dwSubscription.load() & 0x1) != 0; }
// Whether a user is blocked (bit 0x8 of its subscription flags).
bool CmdUserCommandsBlocked(const CGUIUser* user) { return (user->m_dwSubscription.load() & 0x8) != 0; }

// The English word of a presence in the contact list of SEARCH CONTACTS.
const char16_t* PresenceText(int presence)
{
    switch (presence) {
    case PRESENCE_OFFLINE_UNSEEN:
    case PRESENCE_OFFLINE: return u"Offline";
    case PRESENCE_BUSY: return u"Busy";
    case PRESENCE_ONLINE: return u"Online";
    case PRESENCE_INVISIBLE: return u"Invisible";
    case PRESENCE_AWAY: return u"Away";
    default: return u"Unknown";
    }
}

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
    const CObjPtr<CGUIUser> user = CmdLookUpUser(argument);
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
        const CObjPtr<CGUIUser> user = OwnOrCmdLookUpUser(argument);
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
            return;
        }
        // A whole card is asked of the service; it comes through the card sink.
        userProp.requestId = MakeCallId();
        try {
            SOAPUtils::VCard2::CInput_GetUserInformation request;
            SOAPUtils::CSoapElement& card = request.Group("vcard");
            card["uid"] = argument == u"SELF" ? GetSignedInUserNameOfModel() : argument;
            card["type"] = u"1";
            request.Send(&userProp, SOAPUtils::COwner{userProp.usage});
        } catch (...) {
            userProp.OnWebErr(nullptr);
        }
        return;
    }
    if (!UserPropertyToCardField(property)) {
        SendError(3);
        return;
    }
    const CObjPtr<CGUIUser> user = OwnOrCmdLookUpUser(argument);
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
    const CObjPtr<CGUIUser> user = CmdLookUpUser(argument);
    if (!Subscribed(user.Get())) {
        SendError(2);
        return;
    }
    SendReply(u"DISPLAYNAME", argument, u"DISPLAYNAME:" + user->GetDisplayName());
}

void CCmdWnd::ClientState::OnCreate(const std::u16string& rest)
{
    IMainDlgHost* host = CmdSignedInHost(*this, rest);
    if (!host)
        return;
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
    const bool complete = CmdForEachListItem(list, u", ", [&](const std::u16string& item) {
        if (item == own)
            return true;
        const CObjPtr<CGUIUser> user = CmdLookUpUser(item);
        if (!user || !user->IsContact())
            return true;
        const int presence = user->m_nPresence;
        if (presence == PRESENCE_UNKNOWN)
            return false;
        if (!CmdIsReachable(presence))
            ++offline;
        users->SetAt(user->GetUserName(), user);
        return true;
    });
    if (!complete) {
        SendError(13);
        return;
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

void CCmdWnd::ClientState::UserProp::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    CMyCardInfo card;
    if (result)
        card.ReadXml(result);
    const std::u16string id = contact_text::ToLower(card.m_strUid);
    if (!id.empty()) {
        const std::pair<const char16_t*, const std::u16string*> fields[] = {
            {u"HANDLE", &card.m_strUid},       {u"DISPLAYNAME", &card.m_strDisplayName},
            {u"COUNTRY", &card.m_strCountry},  {u"CITY", &card.m_strCity},
            {u"STATE", &card.m_strSt},         {u"LANGUAGE", &card.m_strPreferredLanguage},
            {u"GENDER", &card.m_strGender},    {u"BIRTHDAY", &card.m_strBirthday},
            {u"LANGUAGE", &card.m_strPreferredLanguage},
        };
        std::u16string text;
        for (const auto& [property, value] : fields)
            if (!value->empty())
                text += property + (u":" + *value) + u":";
        m_client.SendReply(u"USER", id, text);
    }
    End();
}

void CCmdWnd::ClientState::UserProp::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    m_client.SendReply(u"USER", requestId, u"STATUS ABORTED");
    End();
}

void CCmdWnd::ClientState::UserProp::End()
{
    try {
        usage.Abort();
    } catch (...) {
        // Only the worker context's clean-up could not be queued; the token is dead already.
    }
    requestId.clear();
}

void CCmdWnd::ClientState::OnSearch(const std::u16string& rest)
{
    size_t pos = 0;
    if (CmdNextWord(rest, pos) != u"CONTACTS")
        return;
    const UserMap& directory = GetUserDirectory();
    size_t count = 0;
    {
        CriticalSectionLock lock(directory.Lock());
        count = directory.GetCount();
    }
    std::u16string list;
    for (size_t i = 0; i < count; ++i) {
        const CObjPtr<CGUIUser> user = directory.GetAt(i);
        if (!user || !user->IsContact())
            continue;
        if (!list.empty())
            list += u",";
        list += user->GetUserName() + u":" + PresenceText(user->m_nPresence) + (CmdUserCommandsBlocked(user.Get()) ? u":B" : u":UB");
    }
    SendReply(u"CONTACTS", {}, list);
}

void CCmdWnd::ClientState::OnBlock(const std::u16string& rest)
{
    const CObjPtr<CGUIUser> user = CmdLookUpUser(rest);
    IMainDlgHost* host = GetMainDlgHost();
    if (!user || !host)
        return;
    host->ShowMainWindow(true);
    host->BlockOrUnblockContact(user.Get());
    SendReply(u"BLOCK", rest, CmdUserCommandsBlocked(user.Get()) ? u"TRUE" : u"FALSE");
}

void CCmdWnd::ClientState::OnManageBlockContacts(const std::u16string& /*rest*/)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    if (host->WasSignedIn())
        host->OnManageBlockedContacts();
    else
        host->CheckSignedIn();
}

void CCmdWnd::ClientState::OnSearchContact(const std::u16string& /*rest*/)
{
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnCommandSearchContact({});
}
