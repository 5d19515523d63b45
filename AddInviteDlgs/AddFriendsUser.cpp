#include "AddInviteDlgs/AddFriendsUser.h"

#include "model/CountryTable.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/XmlChildReaders.h"
#include "platform/win/LocalTime.h"

#include <QDate>
#include <QLocale>

#include <limits>

CAddFriendsUser::CAddFriendsUser(std::u16string groupName, std::u16string displayName, std::u16string shownId,
                                 std::u16string serviceUserId, std::u16string contactValue, AddFriendsSource source,
                                 DWORD isServiceUser)
    : m_sDisplayName(std::move(displayName)), m_sShownId(std::move(shownId)),
      m_sKey(isServiceUser ? serviceUserId : contactValue), m_sServiceUserId(std::move(serviceUserId)),
      m_sContactValue(std::move(contactValue)), m_sGroupName(std::move(groupName)), m_bServiceUser(isServiceUser),
      m_nSource(source)
{
}

CAddFriendsUser::~CAddFriendsUser() { m_Picture.Destroy(); }

void CAddFriendsUser::SetBirthday(std::u16string_view text)
{
    if (text.empty())
        return;
    // The leading digits (none: the file-time origin); a count that overflows is no date.
    ULONGLONG utc = 0;
    bool overflow = false;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        const ULONGLONG digit = static_cast<ULONGLONG>(c - u'0');
        if (utc > (std::numeric_limits<ULONGLONG>::max() - digit) / 10) {
            overflow = true;
            break;
        }
        utc = utc * 10 + digit;
    }
    ULONGLONG local = 0;
    if (overflow || !win::UtcFileTimeToLocal(utc, local)) {
        m_sBirthday.clear();
        return;
    }
    constexpr ULONGLONG kPerDay = 864000000000ULL;
    const QDate date = QDate(1601, 1, 1).addDays(static_cast<qint64>(local / kPerDay));
    const QString shown = QLocale::system().toString(date, QLocale::ShortFormat).left(256);
    m_sBirthday.assign(reinterpret_cast<const char16_t*>(shown.utf16()), static_cast<size_t>(shown.size()));
}

namespace {

std::u16string Read(IUnknown* element, const char16_t* name)
{
    std::u16string value;
    ReadXmlChildText(element, name, value);
    return value;
}

// A detail that the person shows to contacts only ("1") is read for a mutual contact or with all
// details; one shown to everybody ("0") always; any other visibility never.
bool DetailVisible(const std::u16string& visibility, bool allDetails, const std::u16string& uid,
                   const std::u16string& domain)
{
    if (visibility == u"0")
        return true;
    if (visibility != u"1")
        return false;
    if (allDetails)
        return true;
    if (uid.empty())
        return false;
    // The directory is keyed by user name: a look-up without creating asks for the address's user name.
    int created = 0;
    const std::u16string address = domain.empty() ? uid : uid + u"@" + domain;
    const CObjPtr<CGUIUser> contact = GetOrCreateUser(CGUIUser::UserNameFromJid(address), created, false);
    return contact && contact->IsContact() && (contact->m_dwSubscription & 0x1) != 0;
}

} // namespace

CObjPtr<CAddFriendsUser> ParseAddFriendsUser(IUnknown* element, AddFriendsSource source, bool allDetails)
{
    if (!element)
        return {};
    const std::u16string value = Read(element, u"value");
    const std::u16string uid = Read(element, u"uid");
    const std::u16string displayName = Read(element, u"displayname");
    const std::u16string domain = Read(element, u"jabberdomain");
    const std::u16string socialName = Read(element, u"socialdn");
    const std::u16string birthday =
        DetailVisible(Read(element, u"visiblebirthday"), allDetails, uid, domain) ? Read(element, u"birthday")
                                                                                  : std::u16string();
    const std::u16string gender =
        DetailVisible(Read(element, u"visiblegender"), allDetails, uid, domain) ? Read(element, u"gender")
                                                                                : std::u16string();
    const std::u16string city = Read(element, u"city");
    std::u16string country = Read(element, u"country");
    const std::u16string pictureUrl = Read(element, u"picture_url");
    const std::u16string state = Read(element, u"st");

    const bool serviceUser = !uid.empty();
    if (!country.empty())
        country = GetCountryNameByCode(country);
    CObjPtr<CAddFriendsUser> user(new CAddFriendsUser(
        std::u16string(), serviceUser ? (displayName.empty() ? value : displayName) : socialName,
        serviceUser ? uid : value, serviceUser ? uid : std::u16string(), value, source, serviceUser ? 1 : 0));
    user->m_sXmppDomain = domain;
    user->SetBirthday(birthday);
    if (gender == u"female")
        user->m_sGender = i18n::Locale::Translate(u"Female");
    else if (gender == u"male")
        user->m_sGender = i18n::Locale::Translate(u"Male");
    else
        user->m_sGender = gender;
    std::u16string location = city;
    if (!location.empty() && !state.empty())
        location += u", ";
    location += state;
    if (!location.empty() && !country.empty())
        location += u", ";
    location += country;
    user->m_sLocation = std::move(location);
    user->m_sPictureUrl = pictureUrl;
    return user;
}
