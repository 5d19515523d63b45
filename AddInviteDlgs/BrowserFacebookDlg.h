// The Facebook sign-in window the add-friends hub runs before it shows the Facebook friends: the
// service's Facebook page, in which the user signs in and grants access. The page hands over the
// user's Facebook details and friend lists; once the details, the friends and the friends without an
// account here have all arrived, the account is linked with the Facebook account (unless the Facebook
// chat is connected already) and the window ends with IDOK. The page shows no sooner than 1.5 seconds
// after the window is ready, so the spinner does not flash. The Facebook application link and id come
// from the service once per process. GUI thread only.
#pragma once

#include "AddInviteDlgs/BrowserSignInDlg.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

class CBrowserFacebookDlg : public CBrowserSignInBaseDlg, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 14035;
    static constexpr int kWidth = 657, kHeight = 486;
    static constexpr UINT_PTR kMinTimeTimer = 1;
    static constexpr UINT kMinTimeMs = 1500;
    static constexpr DWORD kInviteCountStatistic = 275;

    explicit CBrowserFacebookDlg(win::ui::Window* parent);
    ~CBrowserFacebookDlg() override;

    // The application link, with "?access_token=" and the held token (percent-encoded) when the link
    // is https and a token is held.
    std::u16string GetPageUrl() const;

    void InitData() override;
    void OnCloseButton() override;
    std::u16string GetFailureText() const override;
    std::u16string GetConnectingText() const override;

    bool GotAllSteps() const { return m_bGotDetails && m_bGotFriends && m_bGotNonUsers; }
    bool IsMinTimeDone() const { return m_bMinTimeDone != 0; }
    // Whether the next shown page of this process is navigated once more (right-to-left languages).
    static bool& RenavigateOnShow();

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::unique_ptr<CEventBrowser> MakePage(const std::u16string& address) override;
    LRESULT OnPageLoaded(WPARAM, LPARAM) override;

    // The configuration reply.
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

private:
    // The account-link reply: both answers end the window.
    class CLinkAccounts : public SOAPUtils::CEvents {
    public:
        explicit CLinkAccounts(CBrowserFacebookDlg& owner) : m_owner(owner) {}
        void OnSoapRes(NETUtils::IXmlNamedNode*) override { m_owner.Finish(); }
        void OnWebErr(SYSUtils::IErrorInfoEx*) override { m_owner.Finish(); }
        NetUsage m_usage;

    private:
        CBrowserFacebookDlg& m_owner;
    };

    void OnTimer(UINT_PTR id);
    LRESULT OnFacebookInfo(WPARAM, LPARAM);
    LRESULT OnFacebookLogout(WPARAM, LPARAM);
    LRESULT OnInviteCount(WPARAM, LPARAM);
    LRESULT OnStep(WPARAM, LPARAM);
    LRESULT OnDetailsError(WPARAM, LPARAM);
    void ShowPageWhenReady();
    void LinkAccounts();
    void Finish();

    BOOL m_bGotDetails = FALSE, m_bGotFriends = FALSE, m_bGotNonUsers = FALSE;
    BOOL m_bPageLoaded = FALSE, m_bMinTimeDone = FALSE;
    NetUsage m_usage;
    CLinkAccounts m_LinkAccounts{*this};
};

// The account-link request's body: "iq" rv="2" holding "vcard" (the signed-in user's name and
// password) and "fbUsr" (Facebook id, e-mail and the raw user JSON as the page stored them).
std::u16string BuildFacebookLinkRequest(const std::u16string& user, const std::u16string& password);
