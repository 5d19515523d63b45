// The web-mail pages of the add-friends hub: Gmail, Yahoo! and AOL. Once the user has signed in on the
// service's page (which leaves the contact list, the own account id there and, for Gmail, an access
// token in the parameters), the page links that account to the user's own when its id is known, then
// asks the service which contacts have an account (GetFriends) and lists them in two groups. The find
// always follows the link, whatever the link's answer; a page shown again finds again without a
// second link. The three differ only in the data of their source (one table). GUI thread only.
#pragma once

#include "AddInviteDlgs/SearchBaseDlg.h"
#include "model/EMail.h"
#include "netutils/Xml.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

// What one web-mail source is: its page, its requests, its texts and its log lines.
struct MailFriendsSource {
    UINT templateId;
    DWORD searchMode;
    AddFriendsSource kind;
    const char* linkMethod;     // the catalogue's class of the link method
    const char16_t* linkElement; // "gmailUsr" ...
    const char16_t* findSource;  // GetFriends "source"
    DWORD statistic;             // counted with every find (0: none)
    bool spinner;                // the find shows the progress animation
    const char16_t* cue;
    const char16_t* failure;
    const char16_t* members;
    const char16_t* others;
    const char16_t* membersEmpty;
    const char16_t* logLinkSent;
    const char16_t* logLinkRes;
    const char16_t* logLinkErr;
    const char16_t* logFindSent; // null: not logged
    const char16_t* logFindRes;
    const char16_t* logFindErr;
    // The source's record in the parameters.
    CEMail& (*record)();
};

extern const MailFriendsSource kGmailFriends, kYahooFriends, kAolFriends;

// The link request: "iq" without attributes holding "vcard" (velmoid, password, authkey) and the
// service element with the own account id as "id".
std::u16string BuildMailLinkRequest(const std::u16string& linkElement, const std::u16string& ownId);
// The find request: "iq" with the user's account holding "data" with the source code and the contact
// list text as received.
std::u16string BuildFindFriendsRequest(const std::u16string& source, const std::u16string& contacts);

class CAddMailFriendsDlg : public CSearchBaseDlg {
public:
    class CLink : public SOAPUtils::CEvents {
    public:
        explicit CLink(CAddMailFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CAddMailFriendsDlg& m_owner;
    };
    class CFind : public SOAPUtils::CEvents {
    public:
        explicit CFind(CAddMailFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CAddMailFriendsDlg& m_owner;
    };

    explicit CAddMailFriendsDlg(const MailFriendsSource& source);
    ~CAddMailFriendsDlg() override;

    void CallLinkAccount();
    void FindFriends();

    void DrawExtra(HDC) override {}
    void GetCueText(std::u16string& text) override;
    void GetMessageText(std::u16string& text) override;
    const MailFriendsSource& Source() const { return m_source; }

protected:
    BOOL OnInitDialog() override;

private:
    void ShowPeople(NETUtils::IXmlNamedNode* result);

    const MailFriendsSource& m_source;
    CFind m_Find{*this};
    NetUsage m_FindUsage;
    CLink m_Link{*this};
    NetUsage m_LinkUsage;
};

class CAddGmailFriendsDlg : public CAddMailFriendsDlg {
public:
    static constexpr UINT IDD = 14024;
    CAddGmailFriendsDlg() : CAddMailFriendsDlg(kGmailFriends) {}
    void CallLinkGmailAccount() { CallLinkAccount(); }
    void FindGmailFriends() { FindFriends(); }
};

class CAddYahooFriendsDlg : public CAddMailFriendsDlg {
public:
    static constexpr UINT IDD = 14025;
    CAddYahooFriendsDlg() : CAddMailFriendsDlg(kYahooFriends) {}
    void CallLinkYahooAccount() { CallLinkAccount(); }
    void FindYahooFriends() { FindFriends(); }
};

class CAddAOLFriendsDlg : public CAddMailFriendsDlg {
public:
    static constexpr UINT IDD = 14026;
    CAddAOLFriendsDlg() : CAddMailFriendsDlg(kAolFriends) {}
    void CallLinkAOLAccount() { CallLinkAccount(); }
    void FindAOLFriends() { FindFriends(); }
};
