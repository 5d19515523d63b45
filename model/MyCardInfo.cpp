#include "model/MyCardInfo.h"

#include "model/XmlChildReaders.h"

#include <iterator>

namespace {

template <class C>
struct Field {
    const WCHAR* name;
    std::u16string C::*member;
};

using M = CMyCardInfo;
const Field<M> kCardFields[] = {
    {u"gender", &M::m_strGender},
    {u"companyname", &M::m_strCompanyName},
    {u"jobfunction", &M::m_strJobFunction},
    {u"uid", &M::m_strUid},
    {u"displayname", &M::m_strDisplayName},
    {u"country", &M::m_strCountry},
    {u"st", &M::m_strSt},
    {u"city", &M::m_strCity},
    {u"mail", &M::m_strMail},
    {u"mobile", &M::m_strMobile},
    {u"telephonenumber", &M::m_strTelephoneNumber},
    {u"homephone", &M::m_strHomePhone},
    {u"birthday", &M::m_strBirthday},
    {u"preferredlanguage", &M::m_strPreferredLanguage},
    {u"VelmoRecommend", &M::m_strVelmoRecommend},
    {u"VelmoRecommendFriendID", &M::m_strVelmoRecommendFriendID},
    {u"setup_by", &M::m_strSetupBy},
    {u"searchable", &M::m_strSearchable},
    {u"imgvisible", &M::m_strImgVisible},
    {u"wildcard", &M::m_strWildcard},
    {u"emaillang", &M::m_strEmailLang},
    {u"interests", &M::m_strInterests},
    {u"network", &M::m_strNetwork},
    {u"partnernick", &M::m_strPartnerNick},
    {u"pid", &M::m_strPid},
    {u"restricted", &M::m_strRestricted},
    {u"visiblenetwork", &M::m_strVisibleNetwork},
    {u"intereststxt", &M::m_strInterestsTxt},
    {u"visiblebirthday", &M::m_strVisibleBirthday},
    {u"visiblegender", &M::m_strVisibleGender},
    {u"firstname", &M::m_strFirstName},
    {u"lastname", &M::m_strLastName},
    {u"jabberdomain", &M::m_strJabberDomain},
    {u"campaignid", &M::m_strCampaignId},
    {u"editing_mail", &M::m_strEditingMail},
    {u"visibleid", &M::m_strVisibleId},
};
static_assert(std::size(kCardFields) == 36);

using N = CMailNotifySettings;
const Field<N> kMailFields[] = {
    {u"uid", &N::m_strUid},
    {u"vodnotify", &N::m_strVodNotify},
    {u"emaillang", &N::m_strEmailLang},
    {u"marketnotify", &N::m_strMarketNotify},
};

using R = CRegistrationCard;
const Field<R> kRegistrationFields[] = {
    {u"gender", &R::m_strGender},
    {u"uid", &R::m_strUid},
    {u"regmail", &R::m_strRegMail},
    {u"displayname", &R::m_strDisplayName},
    {u"country", &R::m_strCountry},
    {u"st", &R::m_strSt},
    {u"city", &R::m_strCity},
    {u"mail", &R::m_strMail},
    {u"mobile", &R::m_strMobile},
    {u"telephonenumber", &R::m_strTelephoneNumber},
    {u"homephone", &R::m_strHomePhone},
    {u"birthday", &R::m_strBirthday},
    {u"preferredlanguage", &R::m_strPreferredLanguage},
    {u"VelmoRecommend", &R::m_strVelmoRecommend},
    {u"VelmoRecommendFriendID", &R::m_strVelmoRecommendFriendID},
    {u"setup_by", &R::m_strSetupBy},
    {u"mail_by", &R::m_strMailBy},
    {u"searchable", &R::m_strSearchable},
    {u"imgvisible", &R::m_strImgVisible},
    {u"wildcard", &R::m_strWildcard},
    {u"vodnotify", &R::m_strVodNotify},
    {u"macaddress", &R::m_strMacAddress},
    {u"version", &R::m_strVersion},
    {u"interests", &R::m_strInterests},
    {u"intereststxt", &R::m_strInterestsTxt},
    {u"marketnotify", &R::m_strMarketNotify},
    {u"visiblebirthday", &R::m_strVisibleBirthday},
    {u"visiblegender", &R::m_strVisibleGender},
    {u"roomid", &R::m_strRoomId},
    {u"usedfor", &R::m_strUsedFor},
    {u"companyname", &R::m_strCompanyName},
    {u"firstname", &R::m_strFirstName},
    {u"lastname", &R::m_strLastName},
    {u"guid", &R::m_strGuid},
    {u"clientType", &R::m_strClientType},
    {u"sct", &R::m_strSct},
    {u"operatingsystem", &R::m_strOperatingSystem},
    {u"dmguid", &R::m_strDmGuid},
    {u"lang", &R::m_strLang},
    {u"affiliatecookie", &R::m_strAffiliateCookie},
    {u"regphone", &R::m_strRegPhone},
    {u"sendmobileupdates", &R::m_strSendMobileUpdates},
    {u"reg_guid", &R::m_strRegGuid},
};
static_assert(std::size(kRegistrationFields) == 43);

template <class C, size_t N>
void WriteVCard(const C& record, const Field<C> (&fields)[N], NETUtils::IXmlElement** out)
{
    ComPtr<NETUtils::IXmlElement> element = NewXmlElement(u"vcard");
    CXmlAttributeBuilder builder(element);
    for (const auto& f : fields)
        AppendAttribute(builder, f.name, record.*f.member);
    if (NETUtils::IXmlElement* old = *out)
        old->Release();
    *out = element.Detach();
}

template <class C, size_t N>
void ReadVCard(C& record, const Field<C> (&fields)[N], IUnknown* node)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    if (!element)
        return;
    NETUtils::IXmlAttribute* first = element->GetFirstAttribute();
    for (const auto& f : fields)
        ReadAttributeText(first, f.name, record.*f.member);
}

// The card as both reply forms carry it: each field from the attribute of its name when the element
// has one, else from the text of its child element of that name; a field neither names keeps its value.
void ReadCardFields(CMyCardInfo& card, IUnknown* node)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    if (!element)
        return;
    NETUtils::IXmlAttribute* first = element->GetFirstAttribute();
    ComQIPtr<NETUtils::IXmlNamedNode> named(node);
    for (const auto& f : kCardFields) {
        if (NETUtils::FindObjectByName(first, f.name))
            ReadAttributeText(first, f.name, card.*f.member);
        else if (NETUtils::IXmlNamedNode* child = FindChildElement(named, f.name))
            card.*f.member = XmlElementText(child);
    }
}

} // namespace

void CMyCardInfo::WriteXml(NETUtils::IXmlElement** out) const { WriteVCard(*this, kCardFields, out); }
void CMyCardInfo::ReadXml(IUnknown* element) { ReadCardFields(*this, element); }
void CMyCardInfo::Clear()
{
    for (const auto& f : kCardFields)
        (this->*f.member).clear();
}

void CMailNotifySettings::WriteXml(NETUtils::IXmlElement** out) const { WriteVCard(*this, kMailFields, out); }
void CMailNotifySettings::ReadXml(IUnknown* element) { ReadVCard(*this, kMailFields, element); }

void CRegistrationCard::WriteXml(NETUtils::IXmlElement** out) const { WriteVCard(*this, kRegistrationFields, out); }
