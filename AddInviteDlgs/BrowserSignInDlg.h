// The sign-in windows of the friend finder: a modal window that hosts one page of the service in which
// the user signs in to Facebook, Twitter or a web-mail service. A spinner and a "Connecting to ..."
// text show while the page loads out of sight; the loaded page covers the window above the dark
// 48-pixel bar that holds the Close button; a page that fails (or an address that is not a web
// address) is removed and the failure text with its picture shows instead. The page's own events
// decide when the window ends (in the derived windows). GUI thread only.
#pragma once

#include "guidlgs/EventBrowserSocial.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/VelmoRoundBaseDlg.h"
#include "model/BitmapCore.h"

#include <memory>
#include <string>

class CBrowserSignInBaseDlg : public CAddFriendsBaseDlg {
public:
    static constexpr UINT IDC_SIGNIN_SPINNER = 14511, kSpinnerGif = 17034, kFailureIcon = 14036;
    static constexpr int kBarHeight = 48, kSpinnerSize = 43;
    static constexpr COLORREF kBar = RGB(26, 28, 27);

    CBrowserSignInBaseDlg(UINT templateId, win::ui::Window* parent, int width, int height);
    ~CBrowserSignInBaseDlg() override;

    void ArrangeControls() override;
    void InitData() override;
    void OnDraw(HDC dc) override;
    // The Close buttons cancel.
    void OnCloseButton() override { End(win::ui::IDCANCEL); }

    bool IsFailed() const { return m_bError != 0; }
    CEventBrowser* GetPage() const { return m_pPage.get(); }
    // The page covers the window above the bar (it loaded and nothing hid it since).
    bool IsPageShown() const { return m_bPageShown; }
    CAnimGifCntrl& GetSpinner() { return m_spinner; }
    // What the window was last ended with; 0 while nothing ended it.
    int GetEndResult() const { return m_nEndResult; }
    // The texts the window shows after a failure and while it connects (translated).
    virtual std::u16string GetFailureText() const = 0;
    virtual std::u16string GetConnectingText() const = 0;

    DECLARE_MESSAGE_MAP()

protected:
    // The page object for the address, owned by this window.
    virtual std::unique_ptr<CEventBrowser> MakePage(const std::u16string& address) = 0;
    // The document completed: the common window shows the page at once.
    virtual LRESULT OnPageLoaded(WPARAM, LPARAM);

    // Makes the page and loads the address out of sight. Only http and https addresses are loaded:
    // any other one (an empty one too) shows the failure view at once.
    void OpenPage(const std::u16string& address);
    void ShowPage();
    // Moves the page out of sight (it keeps running).
    void HidePage();
    void ClosePage();
    void ShowFailure();
    void StopSpinner();
    void End(int result)
    {
        m_nEndResult = result;
        EndDialog(result);
    }

    BOOL m_bError = FALSE;
    std::unique_ptr<CEventBrowser> m_pPage;
    CAnimGifCntrl m_spinner;
    BitmapCore m_imgError;

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnPageError(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void FitPage();

    int m_nWidth, m_nHeight;
    bool m_bPageShown = false;
    int m_nEndResult = 0;
};
