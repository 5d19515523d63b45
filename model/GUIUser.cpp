#include "model/GUIUser.h"

#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/MainDlg.h"

#include <algorithm>
#include <mutex>
#include <random>

using contact_text::EqualsNoCase;
using contact_text::StartsWithNoCase;
using contact_text::ToLower;

namespace {

constexpr const WCHAR* kDefaultSocialChatDomain = u"chat.facebook.com";

struct SocialDomainSetting {
    std::mutex lock;
    bool loaded = false;
    std::u16string value;
};

SocialDomainSetting& SocialDomain()
{
    static SocialDomainSetting setting;
    return setting;
}

// Typed prefixes, in the order they are tested, with the type each gives.
struct PrefixRule {
    const WCHAR* prefix;
    int type;
};
constexpr PrefixRule kPrefixRules[] = {
    {kPrefixEmail, USER_EMAIL},     {kPrefixMobile, USER_MOBILE},
    {kPrefixApplet, USER_APPLET},   {kPrefixSkype, USER_SKYPE},
    {kPrefixBuddy, USER_BUDDY},     {kPrefixConnectFacebook, USER_CONNECT_FACEBOOK},
    {kPrefixPhoneBook, USER_PHONEBOOK}, {kPrefixYouTube, USER_YOUTUBE},
};

// Whether `needle` occurs in `text` at a position after the first character.
bool ContainsAfterFirst(std::u16string_view text, std::u16string_view needle)
{
    return text.size() > 1 && text.find(needle, 1) != std::u16string_view::npos;
}

// Types whose user name is the text before the '@' and whose domain and resource follow it.
bool HasDomainPart(int type)
{
    return type == USER_REGULAR || type == USER_PHONE_NUMBER || type == USER_APPLET || type == USER_FACEBOOK;
}

// Splits "user@domain/resource" (or "\resource"). The resource begins at the first '/' (a user name never
// holds one), so an '@' inside a resource does not move the user name.
void SplitAddress(std::u16string_view text, ParsedJid& out)
{
    const size_t bareEnd = text.find(u'/');
    const std::u16string_view bare = text.substr(0, bareEnd);
    const size_t at = bare.rfind(u'@');
    if (at == std::u16string_view::npos) {
        out.userName = std::u16string(text);
        return;
    }
    out.userName = std::u16string(text.substr(0, at));
    const std::u16string_view rest = text.substr(at + 1);
    const size_t sep = rest.find_first_of(u"\\/");
    out.domain = std::u16string(rest.substr(0, sep));
    if (sep != std::u16string_view::npos)
        out.resource = std::u16string(rest.substr(sep + 1));
}

// The fields of a ':'-separated text, empty ones skipped.
std::vector<std::u16string_view> ColonFields(std::u16string_view text)
{
    std::vector<std::u16string_view> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u':', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        if (end > start)
            fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

unsigned RandomDialledNumber()
{
    thread_local std::mt19937 rng{std::random_device{}()};
    return static_cast<unsigned>(rng()) & 0xFFFFu;
}

} // namespace

std::u16string GetSocialChatDomain()
{
    SocialDomainSetting& s = SocialDomain();
    std::lock_guard g(s.lock);
    if (!s.loaded) {
        CRegSettings reg;
        reg.OpenSection(u"Conn", false, KEY_QUERY_VALUE);
        reg.ReadString(u"Social Chat Domain", s.value, kDefaultSocialChatDomain);
        s.loaded = true;
    }
    return s.value;
}

void SetSocialChatDomain(std::u16string domain)
{
    SocialDomainSetting& s = SocialDomain();
    std::lock_guard g(s.lock);
    s.value = std::move(domain);
    s.loaded = true;
}

std::u16string UserChangeKindsToText(DWORD kinds)
{
    static constexpr struct {
        DWORD bit;
        const WCHAR* name;
    } kNames[] = {
        {USER_CHANGE_ID, u"ID"},
        {USER_CHANGE_NAME, u"NAME"},
        {USER_CHANGE_STATUS, u"STATUS"},
        {USER_CHANGE_STATUS_STR, u"STATUS_STR"},
        {USER_CHANGE_PLACE, u"PLACE"},
        {USER_CHANGE_PHOTO, u"PHOTO"},
        {USER_CHANGE_LOGGEDIN, u"LOGGEDIN"},
        {USER_CHANGE_CAMERA, u"CAMERA"},
        {USER_CHANGE_SUBS, u"SUBS"},
        {USER_CHANGE_FAVORITE, u"FAVORITE"},
        {USER_CHANGE_DELAYED, u"DELAYED"},
        {USER_CHANGE_VERSION, u"VERSION"},
        {USER_CHANGE_SCREENSHOT, u"SCREENSHOT"},
        {USER_CHANGE_GROUP, u"GROUP"},
        {USER_CHANGE_PHONENUMBER, u"PHONENUMBER"},
        {USER_CHANGE_CUSER_SIGNIN, u"CUSER_SIGNIN"},
        {USER_CHANGE_CUSER_SIGNOUT, u"CUSER_SIGNOUT"},
    };
    constexpr DWORD kAllLow = 0x1FFFFF;
    if ((kinds & kAllLow) == kAllLow)
        return u"ALL";
    std::u16string text;
    DWORD named = 0;
    for (const auto& n : kNames) {
        named |= n.bit;
        if (kinds & n.bit) {
            if (!text.empty())
                text += u',';
            text += n.name;
        }
    }
    if (const DWORD rest = kinds & ~named) {
        if (!text.empty())
            text += u',';
        text += win::FormatW(u"%x", rest);
    }
    return text;
}

// ---- CVectorUserExtraData ----

int32_t CGUIUser::CVectorUserExtraData::Add(CObjPtr<CUserExtraData> item)
{
    CriticalSectionLock g(Lock());
    if (!item)
        return -1;
    const int32_t type = item->m_nType;
    if (type >= 0 && type <= 3)
        m_dwKindMask |= 1u << type;
    // One entry object is one element, however often it is handed in.
    for (size_t i = 0; i < GetCount(); ++i)
        if (GetAt(i).Get() == item.Get())
            return type;
    vector_object_t<CUserExtraData>::Add(std::move(item));
    return type;
}

void CGUIUser::CVectorUserExtraData::Clear()
{
    CriticalSectionLock g(Lock());
    RemoveAll();
    m_dwKindMask = 0;
}

DWORD CGUIUser::CVectorUserExtraData::GetKindMask() const
{
    CriticalSectionLock g(Lock());
    return m_dwKindMask;
}

// ---- CGUIUser ----

CGUIUser::CGUIUser() { m_arrGroups.push_back(i18n::MsgCatalog::GetText(u"All")); }

CGUIUser::~CGUIUser() = default;

int CGUIUser::UserTypeFromJid(std::u16string_view text)
{
    if (ContainsAfterFirst(text, u"@phone"))
        return USER_PHONE_NUMBER;
    const std::u16string social = GetSocialChatDomain();
    if (!social.empty() && ContainsAfterFirst(text, u"@" + social))
        return USER_FACEBOOK;
    for (const PrefixRule& rule : kPrefixRules) {
        if (StartsWithNoCase(text, rule.prefix))
            return rule.type;
    }
    return USER_REGULAR;
}

ParsedJid CGUIUser::ParseJid(std::u16string_view text, bool lowerCase)
{
    const std::u16string lowered = lowerCase ? ToLower(text) : std::u16string();
    const std::u16string_view s = lowerCase ? std::u16string_view(lowered) : text;
    ParsedJid out;
    out.type = UserTypeFromJid(s);
    if (HasDomainPart(out.type)) {
        SplitAddress(s, out);
        return out;
    }
    for (const PrefixRule& rule : kPrefixRules) {
        if (rule.type == out.type) {
            out.userName = std::u16string(s.substr(std::char_traits<char16_t>::length(rule.prefix)));
            break;
        }
    }
    return out;
}

int IsSameUserId(std::u16string_view a, std::u16string_view b)
{
    if (a == b)
        return 0;
    const ParsedJid x = CGUIUser::ParseJid(a, true);
    const ParsedJid y = CGUIUser::ParseJid(b, true);
    if (x.type == y.type && x.userName == y.userName && x.domain == y.domain &&
        (x.resource.empty() || y.resource.empty()))
        return 1;
    return -1;
}

std::u16string CGUIUser::UserNameFromJid(std::u16string_view text) { return ParseJid(text, true).userName; }

std::u16string CGUIUser::NameFromJid(std::u16string_view text)
{
    const ParsedJid p = ParseJid(text, false);
    return MakeNameFromId(p.type, p.userName);
}

std::u16string CGUIUser::MakeNameFromId(int type, std::u16string_view userName)
{
    if (type == USER_PHONE_NUMBER || type == USER_MOBILE) {
        if (userName.size() < 2 || userName.find(u':', 1) == std::u16string_view::npos)
            return std::u16string(userName);
        std::u16string_view r = userName.substr(userName.rfind(u':') + 1);
        const size_t at = r.rfind(u'@');
        if (at != std::u16string_view::npos)
            r = r.substr(0, at);
        return std::u16string(r);
    }
    if (type == USER_APPLET) {
        const size_t first = userName.size() < 2 ? std::u16string_view::npos : userName.find(u':', 1);
        const size_t second = first == std::u16string_view::npos ? first : userName.find(u':', first + 1);
        if (second != std::u16string_view::npos)
            return std::u16string(userName.substr(second + 1));
    }
    return std::u16string(userName);
}

std::u16string CGUIUser::MakePhoneEntryJid(std::u16string_view prefix, int kind, std::u16string_view owner,
                                           std::u16string_view contact)
{
    const std::u16string p(prefix), o(owner), c(contact);
    return win::FormatW(u"%s%d:%s:%s", p.c_str(), kind, o.c_str(), c.c_str());
}

std::u16string CGUIUser::MakeDialledNumberJid(unsigned number)
{
    return win::FormatW(u"%s%u@", kPrefixMobile, number) + kPhoneDomain;
}

std::u16string CGUIUser::MakePhoneBookJid(int32_t phoneBookId)
{
    return win::FormatW(u"%s%d%s", kPrefixPhoneBook, phoneBookId, kPhoneBookDomain);
}

void CGUIUser::SetJid(std::u16string_view text)
{
    ParsedJid p = ParseJid(text, true);
    CriticalSectionLock g(m_lock);
    m_sUserName = std::move(p.userName);
    m_nUserTypeCache = p.type;
    if (HasDomainPart(p.type))
        m_sDomain = p.domain;
    m_sJid = p.domain.empty() ? std::u16string(text) : m_sUserName + u"@" + p.domain;
    if (!p.resource.empty() &&
        std::find(m_lstResources.begin(), m_lstResources.end(), p.resource) == m_lstResources.end())
        m_lstResources.push_back(std::move(p.resource));
}

int CGUIUser::GetUserType()
{
    CriticalSectionLock g(m_lock);
    if (m_nUserTypeCache == -1)
        m_nUserTypeCache = UserTypeFromJid(m_sJid);
    return m_nUserTypeCache;
}

std::u16string CGUIUser::GetUserName() const
{
    CriticalSectionLock g(m_lock);
    return m_sUserName;
}

std::u16string CGUIUser::GetPassword() const
{
    CriticalSectionLock g(m_lock);
    return m_sPassword;
}

std::u16string CGUIUser::GetAuthKey() const
{
    CriticalSectionLock g(m_lock);
    return m_sAuthKey;
}

std::u16string CGUIUser::GetDomain() const
{
    CriticalSectionLock g(m_lock);
    return m_sDomain;
}

std::u16string CGUIUser::GetResource() const
{
    CriticalSectionLock g(m_lock);
    return m_sResource;
}

void CGUIUser::SetResource(std::u16string_view resource)
{
    CriticalSectionLock g(m_lock);
    m_sResource = resource;
}

std::u16string CGUIUser::GetFullJid() const
{
    CriticalSectionLock g(m_lock);
    return m_sResource.empty() ? m_sJid : m_sJid + u"/" + m_sResource;
}

std::vector<std::u16string> CGUIUser::GetResources() const
{
    CriticalSectionLock g(m_lock);
    return m_lstResources;
}

void CGUIUser::UpdateResource(std::u16string_view resource, bool add)
{
    if (resource.empty())
        return;
    const std::u16string lower = ToLower(resource);
    CriticalSectionLock g(m_lock);
    auto it = std::find(m_lstResources.begin(), m_lstResources.end(), lower);
    if (add && it == m_lstResources.end())
        m_lstResources.push_back(lower);
    else if (!add && it != m_lstResources.end())
        m_lstResources.erase(it);
}

void CGUIUser::ClearResources()
{
    CriticalSectionLock g(m_lock);
    m_lstResources.clear();
}

bool CGUIUser::IsFacebookXmppUser() const
{
    const std::u16string& domain = CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain;
    return !domain.empty() && ContainsAfterFirst(GetJid(), domain);
}

bool CGUIUser::IsSignedInUser() const
{
    // Nobody is signed in while the signed-in user's name is empty; no user matches then.
    const std::u16string me = GetSignedInUserNameOfModel();
    return !me.empty() && EqualsNoCase(GetUserName(), me);
}

bool CGUIUser::IsContactOrSelf() const { return (m_dwSubscription & 0x3) != 0 || IsSignedInUser(); }

bool CGUIUser::IsContact()
{
    return (m_dwSubscription & 0x3) != 0 || GetUserType() == USER_PHONEBOOK || GetUserType() == USER_FACEBOOK;
}

void CGUIUser::SetSubscriptionFlags(DWORD flags)
{
    if (!IsSignedInUser())
        m_dwSubscription = flags;
}

std::u16string CGUIUser::GetGuiName()
{
    CriticalSectionLock g(m_lock);
    CObjPtr<CGUIUser> base = GetBaseUser();
    if (base && base.Get() != this && base->GetUserName() != m_sUserName)
        return base->GetGuiName();
    if (!m_sRosterName.empty())
        return m_sRosterName;
    if (!m_sDisplayName.empty())
        return m_sDisplayName;
    return MakeNameFromId(GetUserType(), m_sUserName);
}

CObjPtr<CGUIUser> CGUIUser::GetBaseUser()
{
    const int type = GetUserType();
    if (type == USER_PHONE_NUMBER)
        return {};
    if (type != USER_MOBILE)
        return CObjPtr<CGUIUser>(this);
    const std::u16string name = GetUserName();
    std::u16string owner = name;
    if (name.size() > 1 && name.find(u':', 1) != std::u16string::npos)
        owner = name.substr(name.rfind(u':') + 1);
    if (owner.empty())
        return {};
    const std::u16string me = GetSignedInUserNameOfModel();
    if (!me.empty() && EqualsNoCase(owner, me))
        return GetSignedInUser();
    return GetUserDirectory().Lookup(owner);
}

int CGUIUser::GetPhoneKind()
{
    if (GetUserType() != USER_MOBILE)
        return PHONE_OTHER;
    const std::u16string jid = GetJid();
    // The second ':'-separated field: "MOBILE:<kind>:<owner>:<contact>".
    const size_t first = jid.find(u':');
    if (first == std::u16string::npos)
        return PHONE_OTHER;
    const size_t second = jid.find(u':', first + 1);
    const std::u16string_view field = std::u16string_view(jid).substr(
        first + 1, second == std::u16string::npos ? std::u16string::npos : second - first - 1);
    return field.empty() ? PHONE_OTHER : win::LeadingInt(field);
}

std::u16string CGUIUser::GetPhoneKindLabel()
{
    switch (GetPhoneKind()) {
    case PHONE_MOBILE:
        return i18n::MsgCatalog::GetText(u"(mobile phone)");
    case PHONE_HOME:
        return i18n::MsgCatalog::GetText(u"(home phone)");
    case PHONE_OFFICE:
        return i18n::MsgCatalog::GetText(u"(office phone)");
    default:
        return {};
    }
}

std::u16string CGUIUser::GetPhoneCallId()
{
    if (GetUserType() != USER_PHONE_NUMBER)
        return GetJid();
    const std::u16string name = GetDisplayName();
    if (m_sStatusText.empty())
        return win::FormatW(u"%s@phone:%s", kPrefixMobile, name.c_str());
    return win::FormatW(u"%s@phone:%s:%s", kPrefixMobile, m_sStatusText.c_str(), name.c_str());
}

CObjPtr<CGUIUser> CGUIUser::FromPhoneCallId(std::u16string_view text)
{
    const std::vector<std::u16string_view> fields = ColonFields(text);
    const std::u16string number = fields.size() > 2 ? std::u16string(fields[2]) : std::u16string();
    const std::u16string name = fields.size() > 3 ? std::u16string(fields[3]) : std::u16string();
    CObjPtr<CGUIUser> user(new CGUIUser);
    user->SetDisplayName(name.empty() ? number : name);
    user->m_sStatusText = number;
    user->SetJid(MakeDialledNumberJid(RandomDialledNumber()));
    return user;
}

CObjPtr<CGUIUser::CUserExtraData> CGUIUser::GetExtraData(int type) const
{
    for (size_t i = 0; i < m_ExtraData.GetCount(); ++i) {
        CObjPtr<CUserExtraData> e = m_ExtraData.GetAt(i);
        if (e && e->m_nType == type)
            return e;
    }
    return {};
}

CObjPtr<CGUIUser::CUserExtraData> CGUIUser::GetDefaultExtraData()
{
    CriticalSectionLock g(m_ExtraData.Lock());
    for (size_t i = 0; i < m_ExtraData.GetCount(); ++i) {
        CObjPtr<CUserExtraData> e = m_ExtraData.GetAt(i);
        if (e && e->m_bIsDefault == 1)
            return e;
    }
    CObjPtr<CUserExtraData> first = m_ExtraData.GetAt(0);
    if (first)
        first->m_bIsDefault = 1;
    return first;
}

size_t CGUIUser::CountPhoneExtraData() const
{
    size_t count = 0;
    for (size_t i = 0; i < m_ExtraData.GetCount(); ++i) {
        CObjPtr<CUserExtraData> e = m_ExtraData.GetAt(i);
        if (e && e->m_nType >= PHONE_MOBILE && e->m_nType <= PHONE_OFFICE)
            ++count;
    }
    return count;
}

void CGUIUser::SetPhoneBookGuid(std::u16string_view guid) { m_sPhoneBookGuid = ToLower(guid); }

bool CGUIUser::IsInGroup(std::u16string_view name) const
{
    CriticalSectionLock lock(GetCardLock());
    return std::any_of(m_arrGroups.begin(), m_arrGroups.end(),
                       [&](const std::u16string& g) { return EqualsNoCase(g, name); });
}

std::vector<std::u16string> CGUIUser::GetGroups() const
{
    CriticalSectionLock lock(GetCardLock());
    return m_arrGroups;
}

void CGUIUser::AddGroup(std::u16string_view name)
{
    CriticalSectionLock lock(GetCardLock());
    if (!IsInGroup(name))
        m_arrGroups.emplace_back(name);
}

void CGUIUser::SetGroups(std::vector<std::u16string> groups)
{
    CriticalSectionLock lock(GetCardLock());
    m_arrGroups = std::move(groups);
}

bool CGUIUser::IsFacebookFriend(bool checkGroup) const
{
    if (m_sSocialId.empty())
        return false;
    if (!checkGroup)
        return true;
    return IsInGroup(i18n::MsgCatalog::GetText(u"Facebook friends on Velmo"));
}

bool CGUIUser::IsOnline(bool allowPush) const
{
    if (m_nPresence == PRESENCE_BUSY || m_nPresence == PRESENCE_ONLINE || m_nPresence == PRESENCE_AWAY)
        return true;
    return allowPush && IsMobilePushReachable();
}

bool CGUIUser::IsMobilePushReachable() const
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->IsXmppConnected() || !m_bOnMobilePushable)
        return false;
    return m_nPresence == PRESENCE_OFFLINE || m_nPresence == PRESENCE_INVISIBLE ||
           m_nPresence == PRESENCE_OFFLINE_UNSEEN;
}

bool CGUIUser::IsOfflinePresence(int value)
{
    return value == PRESENCE_OFFLINE || value == PRESENCE_INVISIBLE || value == PRESENCE_UNKNOWN ||
           value == PRESENCE_OFFLINE_UNSEEN;
}

std::u16string CGUIUser::PresenceToText(int value)
{
    switch (value) {
    case PRESENCE_OFFLINE_UNSEEN:
    case PRESENCE_OFFLINE:
        return u"offline";
    case PRESENCE_BUSY:
        return u"busy";
    case PRESENCE_ONLINE:
        return u"online";
    case PRESENCE_INVISIBLE:
        return u"invisible";
    case PRESENCE_AWAY:
        return u"away";
    case PRESENCE_UNKNOWN:
        return u"unknown";
    default:
        return win::FormatW(u"Unknown (%d)", value);
    }
}

void CGUIUser::SetVCard(const CVCard& card)
{
    if (card.GetJid() != GetJid())
        return;
    const std::u16string before = GetGuiName();
    const std::u16string name = card.GetDisplayName();
    {
        CriticalSectionLock g(m_lock);
        m_sDisplayName = name;
    }
    DWORD kinds = GetGuiName() != before ? DWORD(USER_CHANGE_NAME) : DWORD(0);
    m_sHomePhone = card.m_sHomePhone;
    m_sOfficePhone = card.m_sOfficePhone;
    m_sMobilePhone = card.m_sMobilePhone;
    auto take = [&kinds](auto& mine, const auto& theirs, DWORD kind) {
        if (mine != theirs) {
            mine = theirs;
            kinds |= kind;
        }
    };
    take(m_dwPrivacyFlag0, card.m_dwPrivacyFlag0, USER_CHANGE_SCREENSHOT);
    take(m_bPictureVisible, card.m_bPictureVisible, USER_CHANGE_PHOTO);
    take(m_dwPrivacyFlag8, card.m_dwPrivacyFlag8, USER_CHANGE_PHONENUMBER);
    take(m_dwDefaultPhone, card.m_dwDefaultPhone, USER_CHANGE_PHONENUMBER);
    take(m_sPictureId, card.m_sPictureId, USER_CHANGE_PHOTO);
    take(m_bOnMobilePushable, card.m_bOnMobilePushable, USER_CHANGE_STATUS);
    m_nRevision = card.m_nRevision;
    if (kinds)
        NotifyChanged(kinds);
}

void CGUIUser::NotifyChanged(DWORD kinds)
{
    Notify(CObjPtr<CEvtUserChange>(new CEvtUserChange(kinds)).Get());
    if (GetUserType() != USER_REGULAR)
        return;
    const std::u16string key = MakePhoneEntryJid(u"", PHONE_OTHER, GetSignedInUserNameOfModel(), GetUserName());
    CObjPtr<CGUIUser> entry = GetUserDirectory().Lookup(key);
    if (entry && entry.Get() != this)
        entry->Notify(CObjPtr<CEvtUserChange>(new CEvtUserChange(kinds)).Get());
}

CObjPtr<CGUIUser> CGUIUser::Clone()
{
    CObjPtr<CGUIUser> copy = GetUserType() == USER_PHONEBOOK
                                 ? Create(false, true, GetDisplayName(), m_nPhoneBookId, m_sPhoneBookGuid)
                                 : Create(false, false, GetJid(), m_nPhoneBookId, m_sPhoneBookGuid);
    for (size_t i = 0; i < m_ExtraData.GetCount(); ++i) {
        CObjPtr<CUserExtraData> e = m_ExtraData.GetAt(i);
        if (!e)
            continue;
        CObjPtr<CUserExtraData> c(new CUserExtraData);
        c->m_nType = e->m_nType;
        c->m_bIsDefault = e->m_bIsDefault;
        c->m_sNumber = e->m_sNumber;
        copy->m_ExtraData.Add(c);
    }
    return copy;
}
