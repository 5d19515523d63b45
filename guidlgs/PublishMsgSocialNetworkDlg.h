// The social sign-in page window: it shows the service's Facebook page, through which the user signs
// in to Facebook; the page hands back the access token, the profile picture and the friend list, which
// the global parameters keep. The page's address and the application id come from the web method
// FaceboookConfig when the global parameters do not know them yet.
//
// The main window opens it without an owner (the desktop's), either shown at once, centred on its
// monitor (mode 1), or hidden until its page has loaded (mode 0), with its source and close mode; the
// window then closes itself once the page handed back the token (close modes 1 and 2) or the friend
// list (close mode 0). Mode 23 with the link-only and modal flags is the modal sign-in form, run with
// DoModal, which ends with kStateSignedIn once the page handed back a token. However it ends, the
// destroyed window reports module 57 with its close mode to the main window. A window the user sees
// that cannot reach the service or its page (mode 1, not modal) stays with a failure text until the
// user closes it, rather than vanishing without a word. GUI thread only.
#pragma once

#include "platform/ui/Window.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <memory>

class CEventBrowserFacebook;

class CPublishMsgSocialNetworkDlg : public win::ui::Dialog, public SOAPUtils::CEvents {
    DECLARE_MESSAGE_MAP()
public:
    enum { IDD = 6956 };
    static constexpr int kModeHidden = 0;
    static constexpr int kModeShowAtOnce = 1;
    static constexpr int kModeSignInForm = 23;
    // The state (and the modal result) once the page handed back a token.
    static constexpr int kStateSignedIn = 3;
    static constexpr int kWidth = 660;
    static constexpr int kHeight = 500;

    CPublishMsgSocialNetworkDlg(win::ui::Window* parent, int mode);
    ~CPublishMsgSocialNetworkDlg() override;

    // The modeless window, owned by the desktop: shown at once in mode 1, else when its page loaded.
    BOOL Create();
    int GetState() const { return m_nState; }
    HWND GetPageHwnd() const;
    bool IsFailed() const { return m_bFailed; }
    std::u16string GetFailureText() const;

    BOOL m_bOpenedByMain = FALSE;
    int m_nSource = -1;
    int m_nCloseMode = 0; // 0 refresh friends, 1 connect chat, 2 connect from a toggle
    BOOL m_bLinkOnly = TRUE;
    BOOL m_bModal = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnPageError(WPARAM, LPARAM);
    LRESULT OnFacebookInfo(WPARAM, LPARAM);
    LRESULT OnFacebookStep(WPARAM, LPARAM);
    LRESULT OnFacebookLogout(WPARAM, LPARAM);
    LRESULT OnDetailsError(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();

private:
    // The service or the page could not be reached: the failure view in a window the user sees, else
    // the end of the window.
    void Fail();
    void OpenPage();
    void ClosePage();
    void ShowCentred();
    void OnTokenArrived();
    // Ends the form (modal) or closes the window (modeless); `result` is the modal result.
    void Finish(int result);

    int m_nMode;
    int m_nState = 0;
    bool m_bReported = false;
    bool m_bGotFriends = false;
    bool m_bFailed = false;
    NetUsage m_usage;
    std::unique_ptr<CEventBrowserFacebook> m_pPage;
};

// Registers the dialog as the call-me link panel's publish dialog.
void RegisterPublishLinkDialog();
