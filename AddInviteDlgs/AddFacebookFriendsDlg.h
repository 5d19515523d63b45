// The Facebook page of the add-friends hub: after the Facebook sign-in page has left the user's
// Facebook id, the friend id list and the friend details, it asks the service which friends have an
// account (the matching method; nothing is asked for an empty list) and lists the friends in two
// groups from the details, members completed with their account and chat domain. "Post to your wall"
// opens the Facebook share page with the user's Call Me link. GUI thread only.
#pragma once

#include "AddInviteDlgs/FriendsReply.h"
#include "AddInviteDlgs/ShareLinkFriendsDlg.h"
#include "netutils/Xml.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <map>
#include <string>

// The matching answer: its "contacts" element among the top-level elements, each child element up to
// the first that is no element giving fbid -> velmoid and velmoid -> domain when all three are there
// (a later entry replaces an earlier one), the first `limit` entries only. False without "contacts".
bool ReadFacebookMatching(NETUtils::IXmlNamedNode* reply, std::map<std::u16string, std::u16string>& ids,
                          std::map<std::u16string, std::u16string>& domains, size_t limit = kMaxFoundFriends);

class CAddFacebookFriendsDlg : public CShareLinkFriendsDlg {
public:
    static constexpr UINT IDD = 14003, kLinkPicture = 14021;

    class CFindFacebookVelmoFriends : public SOAPUtils::CEvents {
    public:
        explicit CFindFacebookVelmoFriends(CAddFacebookFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CAddFacebookFriendsDlg& m_owner;
    };

    CAddFacebookFriendsDlg();
    ~CAddFacebookFriendsDlg() override;

    void FindFacebookFriends();
    void BuildFriendsTree();
    void OpenSharePage() override;
    // The share page's address: the Facebook share link, "?new=1&link=" and the Call Me link encoded.
    static std::u16string WallAddress(const std::u16string& shareLink, const std::u16string& callMeLink);

    void GetCueText(std::u16string& text) override;
    void GetMessageText(std::u16string& text) override;

protected:
    BOOL OnInitDialog() override;

private:
    std::map<std::u16string, std::u16string> m_mapVelmoIds;
    std::map<std::u16string, std::u16string> m_mapDomains;
    CFindFacebookVelmoFriends m_FindFacebookVelmoFriends{*this};
    NetUsage m_FindUsage;
};
