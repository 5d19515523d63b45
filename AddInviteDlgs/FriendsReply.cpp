#include "AddInviteDlgs/FriendsReply.h"

#include "model/UrlEncoding.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"

#include <Poco/URI.h>

#include <algorithm>
#include <cctype>

namespace {

bool EndsWithHost(const std::string& host, const std::string& domain)
{
    return host == domain || (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                              host[host.size() - domain.size() - 1] == '.');
}

} // namespace

std::vector<CObjPtr<CAddFriendsUser>> ReadGetFriendsReply(NETUtils::IXmlNamedNode* reply, AddFriendsSource source,
                                                          bool* hasQuery, size_t limit)
{
    std::vector<CObjPtr<CAddFriendsUser>> people;
    NETUtils::IXmlElement* query = NETUtils::JabberXml::FindElement(reply, u"query");
    if (hasQuery)
        *hasQuery = query != nullptr;
    if (!query)
        return people;
    for (NETUtils::IXmlNamedNode* item = query->GetFirstChild(); item && people.size() < limit; item = item->GetNext()) {
        if (!ComQIPtr<NETUtils::IXmlElement>(item))
            break;
        CObjPtr<CAddFriendsUser> user = ParseAddFriendsUser(item, source, false);
        if (!user || (user->m_bServiceUser && CAddFriendsTree::IsOwnOrContact(user->GetKey())))
            continue;
        people.push_back(std::move(user));
    }
    return people;
}

void FillFriendsGroups(CAddFriendsTree& tree, const std::vector<CObjPtr<CAddFriendsUser>>& people,
                       const std::u16string& members, const std::u16string& others, const std::u16string& emptyText)
{
    tree.FindOrCreateGroup(members, nullptr, TRUE);
    tree.FindOrCreateGroup(others, nullptr, FALSE);
    tree.BeginUpdate();
    for (const CObjPtr<CAddFriendsUser>& user : people) {
        user->m_sGroupName = user->m_bServiceUser ? members : others;
        tree.AddUser(user.Get(), user->m_sGroupName);
    }
    tree.EndUpdate(members, emptyText);
}

ComPtr<NETUtils::IXmlElement> ReadFriendDetails(const std::u16string& text)
{
    std::string bytes = win::Utf16ToUtf8(text);
    if (bytes.empty())
        return {};
    try {
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
        ComPtr<NETUtils::IXmlNamedNode> root;
        if (!reader->ReadElement(&root) || !root)
            return {};
        return ComQIPtr<NETUtils::IXmlElement>(root.Get());
    } catch (...) {
        return {};
    }
}

std::u16string DetailText(NETUtils::IXmlNamedNode* element, const char16_t* name)
{
    ComQIPtr<NETUtils::IXmlElement> parent(element);
    if (!parent)
        return {};
    return std::u16string(NETUtils::JabberXml::TextOf(NETUtils::JabberXml::ChildElement(parent.Get(), name)).View());
}

std::u16string PictureWithGoogleToken(const std::u16string& picture, const std::u16string& token)
{
    if (picture.empty() || token.empty())
        return picture;
    try {
        const Poco::URI uri(win::Utf16ToUtf8(picture));
        std::string host = uri.getHost();
        std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
        if (uri.getScheme() != "https" || !(EndsWithHost(host, "google.com") || EndsWithHost(host, "googleusercontent.com")))
            return picture;
    } catch (...) {
        return picture;
    }
    const char16_t joint = picture.find(u'?') == std::u16string::npos ? u'?' : u'&';
    return picture + joint + u"access_token=" + win::Utf8ToUtf16(UrlPercentEncodeUnreserved(token));
}
