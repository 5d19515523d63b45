// The Twitter page of the add-friends hub: after the Twitter authorisation page has left the tokens,
// the Twitter id, the friend list and the friend details, it links the Twitter account when the token
// secret is known, then finds (GetFriends, source "2") whatever the link answered, and lists the people
// in two groups completed from the friend details (name, screen name, picture). "Tweet about it" opens
// the service's Twitter share page. GUI thread only.
#pragma once

#include "AddInviteDlgs/FriendsReply.h"
#include "AddInviteDlgs/ShareLinkFriendsDlg.h"
#include "netutils/Xml.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <cstddef>
#include <map>
#include <string>

struct TwitterFriend {
    std::u16string name, screenName, picture;
};

// The friend details text read into the map (entries added or replaced; friends without a uid share
// the empty key; a new key only while the map holds fewer than `limit`, as it lives as long as its
// page); the number of friend elements read, 0 when the text does not read.
int ReadTwitterFriendDetails(const std::u16string& text, std::map<std::u16string, TwitterFriend>& friends,
                             size_t limit = kMaxFoundFriends);

class CAddTwitterFriendsDlg : public CShareLinkFriendsDlg {
public:
    static constexpr UINT IDD = 14004, kLinkPicture = 14022;

    class CLinkTwtitter : public SOAPUtils::CEvents {
    public:
        explicit CLinkTwtitter(CAddTwitterFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CAddTwitterFriendsDlg& m_owner;
    };
    class CFindTwitterFriends : public SOAPUtils::CEvents {
    public:
        explicit CFindTwitterFriends(CAddTwitterFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CAddTwitterFriendsDlg& m_owner;
    };

    CAddTwitterFriendsDlg();
    ~CAddTwitterFriendsDlg() override;

    void CallLinkTwitterAccount();
    void FindTwitterFriends();
    void OpenSharePage() override;

    void GetCueText(std::u16string& text) override;
    void GetMessageText(std::u16string& text) override;
    const std::map<std::u16string, TwitterFriend>& GetFriendDetails() const { return m_mapFriends; }

protected:
    BOOL OnInitDialog() override;

private:
    void ShowPeople(NETUtils::IXmlNamedNode* result);

    std::map<std::u16string, TwitterFriend> m_mapFriends;
    CFindTwitterFriends m_FindTwitterFriends{*this};
    NetUsage m_FindUsage;
    CLinkTwtitter m_LinkTwitter{*this};
    NetUsage m_LinkUsage;
};
