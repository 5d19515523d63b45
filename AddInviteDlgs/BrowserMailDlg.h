// The web-mail sign-in window the add-friends hub runs before it shows the Gmail, Yahoo or AOL
// friends: the service's mail page at the address the hub gives, in which the user signs in and lets
// the contact list be read. The page may scroll. It ends with IDOK once the steps the mail service
// needs have arrived (Gmail: own id, contacts and access token; Yahoo and AOL: own id and contacts),
// or when the page's close element fires; the Close buttons cancel. GUI thread only.
#pragma once

#include "AddInviteDlgs/BrowserSignInDlg.h"

class CBrowserMailDlg : public CBrowserSignInBaseDlg {
public:
    static constexpr UINT IDD = 14038;
    static constexpr int kWidth = 650, kHeight = 678;
    enum MailKind : int { MAIL_GMAIL = 0, MAIL_YAHOO = 1, MAIL_AOL = 2 };

    CBrowserMailDlg(win::ui::Window* parent, std::u16string startUrl, int mailKind);

    // The hub's start address; an empty one marks the window failed.
    std::u16string GetPageUrl();
    std::u16string GetFailureText() const override;
    std::u16string GetConnectingText() const override;
    int GetMailKind() const { return m_nMailKind; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::unique_ptr<CEventBrowser> MakePage(const std::u16string& address) override;

private:
    LRESULT OnStep(WPARAM, LPARAM);
    LRESULT OnMailError(WPARAM, LPARAM);
    LRESULT OnMailClosed(WPARAM, LPARAM);

    BOOL m_bGotOwnId = FALSE, m_bGotContacts = FALSE, m_bGotToken = FALSE;
    std::u16string m_sStartUrl;
    int m_nMailKind = MAIL_GMAIL;
};
