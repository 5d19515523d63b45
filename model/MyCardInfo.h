// The "vcard" payloads with which the client sends and receives its own profile: the profile record,
// the e-mail notification settings and the registration card of a new account. Each is one element
// named "vcard" whose attributes carry the values as texts, in a fixed order.
#pragma once

#include "runtime/ObjPtr.h"
#include "netutils/Xml.h"

#include <string>

// The own profile (sent with ModifyUserInformation, read from GetUserInformation replies).
class CMyCardInfo : public CAObject {
public:
    // A new "vcard" element with the 36 attributes in order, empty ones included.
    void WriteXml(NETUtils::IXmlElement** out) const;
    // Takes every field the element names: its attribute, or, without one, the text of its child element
    // of that name (the privacy reply's form); fields it does not name keep their values. A node that is
    // not an element leaves the card unchanged.
    void ReadXml(IUnknown* element);
    void Clear();

    std::u16string m_strGender, m_strCompanyName, m_strJobFunction, m_strUid, m_strDisplayName, m_strCountry,
        m_strSt, m_strCity, m_strMail, m_strMobile, m_strTelephoneNumber, m_strHomePhone, m_strBirthday,
        m_strPreferredLanguage, m_strVelmoRecommend, m_strVelmoRecommendFriendID, m_strSetupBy, m_strSearchable,
        m_strImgVisible, m_strWildcard, m_strEmailLang, m_strInterests, m_strNetwork, m_strPartnerNick, m_strPid,
        m_strRestricted, m_strVisibleNetwork, m_strInterestsTxt, m_strVisibleBirthday, m_strVisibleGender,
        m_strFirstName, m_strLastName, m_strJabberDomain, m_strCampaignId, m_strEditingMail, m_strVisibleId;
};

// The e-mail notification settings page's payload.
struct CMailNotifySettings {
    void WriteXml(NETUtils::IXmlElement** out) const;
    void ReadXml(IUnknown* element);

    std::u16string m_strUid, m_strVodNotify, m_strEmailLang, m_strMarketNotify;
};

// The registration card of a new account (written only).
struct CRegistrationCard {
    void WriteXml(NETUtils::IXmlElement** out) const;

    std::u16string m_strGender, m_strUid, m_strRegMail, m_strDisplayName, m_strCountry, m_strSt, m_strCity,
        m_strMail, m_strMobile, m_strTelephoneNumber, m_strHomePhone, m_strBirthday, m_strPreferredLanguage,
        m_strVelmoRecommend, m_strVelmoRecommendFriendID, m_strSetupBy, m_strMailBy, m_strSearchable,
        m_strImgVisible, m_strWildcard, m_strVodNotify, m_strMacAddress, m_strVersion, m_strInterests,
        m_strInterestsTxt, m_strMarketNotify, m_strVisibleBirthday, m_strVisibleGender, m_strRoomId, m_strUsedFor,
        m_strCompanyName, m_strFirstName, m_strLastName, m_strGuid, m_strClientType, m_strSct,
        m_strOperatingSystem, m_strDmGuid, m_strLang, m_strAffiliateCookie, m_strRegPhone, m_strSendMobileUpdates,
        m_strRegGuid;
};
