// The referral values that the service's web pages leave in the web player's local shared object:
// the campaign that brought the user, the inviting friend, a room, the web registration, a display name.
#pragma once

#include "model/CookieMgr.h"

#include <string>

class CVelmoCookieClient : public CCookieMgr {
public:
    enum Kind : int {
        kCampaignId = 0,
        kFriendId = 1,
        kRoomId = 2,
        kMail = 3,
        kWebRegId = 4,
        kDisplayName = 5,
        kExtra1 = 6,
        kExtra2 = 7,
        kExtra3 = 8,
        kKinds = 9,
    };

    // Empty fields, then Load.
    CVelmoCookieClient();

    // Reads the newest "user_data.sol" below the player's shared-object folder and parses its text.
    void Load() override;
    // Fields separated by ';' in the order campaign, friend, mail, room, web registration, display name
    // and three extras; parsing stops at the first field without its closing ';'.
    void Parse(const std::u16string& text) override;
    // Kinds 1, 3 and 4 come from the "DM" settings group when it can be opened (empty when the value is
    // missing); every other kind from the cookie. Unknown kinds give the empty text.
    std::u16string GetValue(int kind) const;

    // The player's shared-object folder below the home folder.
    static std::u16string GetSharedObjectsFolder();
    // The site folder inside each of its sub-folders: the web portal's host of the Conn settings group.
    static std::u16string GetSiteFolder();

    std::u16string m_sCampaignID;
    std::u16string m_sFriendID;
    std::u16string m_sRoomID;
    std::u16string m_sMail;
    std::u16string m_sWebRegID;
    std::u16string m_sDisplayName;
    std::u16string m_sExtra1;
    std::u16string m_sExtra2;
    std::u16string m_sExtra3;

private:
    void Clear();
};
