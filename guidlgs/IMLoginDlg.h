// The sign-in pane of the main window, over the main window's client area below its menu bar, shown
// while nobody is signed in.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/PaneDlg.h"
#include "platform/ui/Edit.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <map>
#include <string>

struct IMainDlgHost;

class CIMLoginDlg : public CPaneDlg, public SOAPUtils::CEvents {
    DECLARE_MESSAGE_MAP()
public:
    // The pane's controls: the id and password boxes, the keep-signed-in box, its two buttons and the
    // forgotten-password link.
    static constexpr UINT IDC_LOGIN_ID = 1000, IDC_LOGIN_PASSWORD = 1001, IDC_KEEP_SIGNED_IN = 1002,
                          IDC_LOG_IN = 107, IDC_CONNECT_FACEBOOK = 585, IDC_FORGOT_PASSWORD = 1003;
    // The check box's eight-frame strip (the message box's).
    static constexpr UINT kKeepSignedInStrip = 2154;
    // The partner page a partner's installation shows for a forgotten password.
    static constexpr int kPartnerLinkForgotPassword = 7;
    static constexpr UINT IDD = 107;
    // The face and text colours of the pane's buttons.
    static constexpr COLORREF kButtonFace = 0xC8C8C8, kButtonText = 0x000000;
    // The pane's wait-for-internet timer, which signs in again when it fires.
    static constexpr UINT_PTR IDT_GET_INTERNET_CONNECTION = 3;
    // The installation's vendor id goes into the global parameters as the pane is made.
    explicit CIMLoginDlg(QWidget* parent);

    // Whether the User settings group holds no web registration, user, password or sign-in-as value:
    // no account was ever remembered on this installation.
    static bool NoAccountEverRemembered();
    // Whether this is the installation's first run: no account was remembered when the pane was made.
    bool IsFirstRun() const { return m_bFirstRun; }

    // How the pane signs in: 2 to 5 keep the password (the keep-me-logged-in choices).
    int m_nSignInMode = 0;
    bool StoresPassword() const { return m_nSignInMode >= 2 && m_nSignInMode <= 5; }

    // The pane's idle state after a sign-out: its controls usable again (or not).
    void EnableControls(BOOL enable)
    {
        m_bControlsEnabled = enable;
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setEnabled(enable != FALSE);
    }
    BOOL m_bControlsEnabled = TRUE;
    // The automatic-sign-in check box, checked while the General settings' "SignAuto" is on; read
    // again from the settings when they change.
    void ReloadSignAutoState();
    BOOL m_bSignAuto = FALSE;
    // The status the pane shows: 0 connection lost, 1 failed to log in, 2 wrong id or password, 4
    // logged in from another location (-1 none yet).
    // A failed sign-in (1) and a wrong id or password (2) show on the main window's tray icon; the
    // wrong password also opens the main window's sign-in failure command (243) while it is hidden.
    void SetLoginStatus(int status);
    int m_nLoginStatus = -1;
    // The line the pane shows for a status (empty for none); `retrying` while the retry timer runs.
    static std::u16string StatusText(int status, bool retrying);
    std::u16string GetStatusLine() const { return StatusText(m_nLoginStatus, m_bRetryTimerRunning); }
    bool m_bRetryTimerRunning = false;
    // Arms the wait-for-internet timer: 2000 ms after a resume from standby, else a random delay from
    // 301 s up to the sign-in reply's reconnect value plus 300 s.
    void PrepareConnectionTimer();
    UINT m_nConnectionTimerDelay = 0;
    BOOL m_bResumedFromStandby = FALSE;
    DWORD m_dwReconnectMs = 3600000;
    // The whole password box selected, with the focus.
    void SelectPassword()
    {
        m_bPasswordSelected = TRUE;
        m_editPassword.SetSel(0, -1);
        m_editPassword.setFocus();
    }
    BOOL m_bPasswordSelected = FALSE;
    // A sign-in runs (non-zero) and the social-network sign-in states: the flag of a sign-in through
    // the social network, and the main window's request for one.
    int m_bSigningIn = 0;
    int m_bSocialSignIn = 0;
    int m_bSocialSignInRequest = 0;
    // The pane's drawing state (2: signing in for a given account).
    int m_nDrawState = 0;
    // The account the pane was last asked to sign in, and how many sign-ins and social sign-ins it
    // started.
    std::u16string m_strSignInId;
    int m_nSignInsStarted = 0;
    int m_nSocialSignInsStarted = 0;
    // Stops a running sign-in.
    void StopSignIn() { m_bSigningIn = 0; }
    // Starts a sign-in for the account (its password as stored).
    void SignInFor(const std::u16string& id)
    {
        m_strSignInId = id;
        m_bSigningIn = 1;
        ++m_nSignInsStarted;
    }
    // The "Connect with Facebook" button's sign-in through the social network.
    void OnConnectWithFacebook() { ++m_nSocialSignInsStarted; }
    // The "Log In" button: while a sign-in runs it is cancelled, otherwise the entered id and password
    // sign in.
    void OnLoginButton();
    // Enter in the pane signs in as the button does; while a sign-in runs it cancels nothing.
    void OnOK() override;
    // Cancels the running sign-in: its request is aborted, so no late reply arrives.
    void OnBtnCancel();
    win::ui::Edit& IdBox() { return m_editId; }
    win::ui::Edit& PasswordBox() { return m_editPassword; }
    CBtnEx& LogInButton() { return m_btnLogIn; }
    CBtnEx& ConnectFacebookButton() { return m_btnConnectFacebook; }
    CBtnEx& ForgotPasswordLink() { return m_btnForgotPassword; }
    // The forgotten-password link: the main window runs the forgotten-password dialog (module 28).
    void OnForgotPassword();
    // "Keep me logged in": its state is the sign-in mode (2 to 5 remember the password).
    CCheckBoxMulti& KeepSignedInBox() { return m_chkKeepSignedIn; }

    // The sign-in with the pane's stored id and password: the InitializeLogin request. A running one
    // is aborted first; without an id nothing is sent.
    void DoLoginInternal(int reserved);
    // Signs in with the given id and password (the desktop command's and the sign-up's sign-in).
    void SignInWith(const std::u16string& id, const std::u16string& password);
    // The sign-in reply: read whole, the XMPP context started with the account, the main window told
    // the sign-in completed. A reply that cannot be read counts as a failed sign-in (status 1).
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    // Reads the reply element by element into the global parameters; false when a reader raised.
    bool ReadLoginReply(NETUtils::IXmlNamedNode* reply);
    // The reply's "callme" element: link, enable text, password and visibility.
    void ReadCallMeLinkTag(NETUtils::IXmlNamedNode* reply);
    // The name of a room of the sign-in reply's room list by its id, empty when unknown.
    std::u16string GetRoomName(const std::u16string& roomId) const
    {
        auto it = m_roomNames.find(roomId);
        return it == m_roomNames.end() ? std::u16string() : it->second;
    }
    std::map<std::u16string, std::u16string> m_roomNames;
    // The reply's "default_xml" of its params element: the service gave its default configuration
    // (a negative value counts as 0).
    BOOL m_bDefaultConfig = FALSE;
    // The phone book after a sign-in reply: with the default configuration (and not `force`) the
    // local one is loaded; otherwise it is fetched from the service when `force` is set or the
    // service's phone-book version differs from the stored one, else loaded from the database.
    // Nothing without an open extended-roster store.
    void SyncPhoneBook(bool force);
    // The service's phone-book version, from the params element's "phone_version" (-1 none given).
    int32_t m_nPhoneBookVersion = -1;
    // The reply's "UPnP" value of its params element: false only for 0.
    static bool ReadUseRouterLibrary(NETUtils::IXmlNamedNode* reply);
    // Hands the main window the reply's session values of its params element: the reconnect bounds
    // and the refresh and grace periods (which arm its timers 12 and 13).
    static void HandSessionValues(NETUtils::IXmlNamedNode* reply, IMainDlgHost& host);
    // Keeps the password in the signed-in user and starts the main XMPP context with resource "home".
    bool InitJabber(const std::u16string& user, const std::u16string& password);
    // Stores the user and the remembered password (enciphered, never in clear) under Settings\User.
    void WriteRegistryParams();
    // The password this client just changed: kept, shown masked in the password box and stored when
    // the pane remembers the password.
    void TakeChangedPassword(const std::u16string& password);
    // Reads them back (the password deciphered) into the pane and its id and password boxes (the
    // password box only while the sign-in mode remembers it).
    void ReadRegistryParams();
    // At start: signs the remembered account in when the General settings ask for it ("SignAuto") and
    // the password is remembered; true when a sign-in started.
    bool SignInAutomatically();
    // The own presence shown while the XMPP connection is down.
    void SetStatus(const std::u16string& text, int presence)
    {
        m_strStatusText = text;
        m_nStatusPresence = presence;
    }
    std::u16string m_strStatusText;
    int m_nStatusPresence = 0;
    // The stored account and the values the reply gave.
    std::u16string m_strUser;
    std::u16string m_strPassword;
    std::u16string m_strCallMePassword;
    DWORD m_dwCallMeVisible = 0;
    // The reply's call-protocol version, -1 when it gave none.
    LONG m_nVCallProtocol = -1;
    std::u16string m_strXmppServers;
    int m_nFailures = 0;
    NetUsage m_usage;

    // The sign-in reply's call-me link: its address and its enable text ("1" enabled).
    std::u16string m_strCallMeLink;
    std::u16string m_strCallMeEnable;

    // The sign-in reply's version element: the installer's base address ("path") and the newest and
    // oldest versions the service names ("verMax", "verMin"); the update notice after the sign-in and
    // the forced upgrade take them from here.
    std::u16string m_strVersionPath;
    std::u16string m_strVerMax;
    std::u16string m_strVerMin;
    // Reads them from the reply and compares the program's own version with them: 1 below "verMax"
    // and not below "verMin" (the update notice follows the sign-in), -1 below "verMin" (the sign-in is
    // abandoned for the forced upgrade), else 0. A reply without the element gives 0.
    int ReadVersionTag(NETUtils::IXmlNamedNode* reply);
    // The last reply's result of ReadVersionTag.
    int m_nVersionCheck = 0;
    // The address of the rooms settings page, the "setting_url" of the reply's rooms element.
    std::u16string m_strRoomSettingUrl;

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT kind, int cx, int cy);
    // The wait-for-internet timer's expiry signs in again with the stored account.
    LRESULT OnTimerMsg(WPARAM id, LPARAM);
    void LayoutControls();
    void OnPaint();
    LRESULT OnKeepSignedInToggled(WPARAM, LPARAM id);
    // Return in either box: the boxes keep every key to themselves, so the pane takes it first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_bFirstRun = false;
    bool m_bControlsMade = false;
    win::ui::Edit m_editId;
    win::ui::Edit m_editPassword;
    CBtnEx m_btnLogIn;
    CBtnEx m_btnConnectFacebook;
    CBtnEx m_btnForgotPassword;
    CCheckBoxMulti m_chkKeepSignedIn{kKeepSignedInStrip};
};
