// The share browser: the modal window in which the user shares the invitation on Facebook or Twitter
// through a page of the service. A spinner and "Waiting for ..." show while the page loads hidden;
// the loaded page fills the window above the button bar; a page that cannot be reached is removed and
// "Failed to connect to ..." shows; the page's own close report ends the window with IDOK. The page
// loads only http and https addresses: any other address fails at once. The close button leaves with
// IDCANCEL. GUI thread only.
#pragma once

#include "guidlgs/EventBrowserSocial.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/VelmoRoundBaseDlg.h"
#include "model/BitmapCore.h"

#include <memory>
#include <string>

class CBrowserShareDlg : public CAddFriendsBaseDlg {
public:
    static constexpr UINT IDD = 14044;
    static constexpr UINT IDC_SHARE_SPINNER = 14511, kSpinnerGif = 17034, kFailureIcon = 14036;
    static constexpr int kWidth = 580, kHeight = 420, kBarHeight = 48, kSpinnerSize = 43;
    static constexpr COLORREF kBar = RGB(26, 28, 27);
    enum Network : DWORD { NETWORK_FACEBOOK = 0, NETWORK_TWITTER = 1 };

    CBrowserShareDlg(win::ui::Window* parent, std::u16string pageUrl, DWORD network);
    ~CBrowserShareDlg() override;

    // The page's address; an empty one marks the window failed.
    std::u16string GetPageUrl();
    void CreatePage();
    void DestroyPage();

    void ArrangeControls() override;
    void InitData() override;
    void OnDraw(HDC dc) override;

    bool IsFailed() const { return m_bFailed != 0; }
    CEventBrowserMail* GetPage() const { return m_pPage.get(); }
    CAnimGifCntrl& GetSpinner() { return m_Spinner; }
    // The texts the window shows while waiting and after a failure (translated).
    std::u16string GetWaitingText() const;
    std::u16string GetFailureText() const;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnNavigateError(WPARAM, LPARAM);
    LRESULT OnPageClosed(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void StopSpinner();

    DWORD m_bFailed = 0;
    std::unique_ptr<CEventBrowserMail> m_pPage;
    CAnimGifCntrl m_Spinner;
    BitmapCore m_picFailure;
    std::u16string m_sPageUrl;
    DWORD m_nNetwork = NETWORK_FACEBOOK;
};
