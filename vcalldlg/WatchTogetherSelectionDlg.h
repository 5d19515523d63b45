// The watch-together video picker: a fixed-size window beside the call window that shows the
// service's video search page. The video the user picks there goes to the main window, which hands it
// to the call window's player; the page may ask for a Facebook sign-in, which the window runs and whose
// outcome it tells the page. Closing the window tells the call window that the search is over.
// GUI thread only.
#pragma once

#include "guidlgs/EventBrowserPages.h"
#include "guiutils/VelmoBaseDlg.h"

#include <memory>
#include <string>

class CWatchTogetherSelectionDlg : public CVelmoBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 9456;
    static constexpr int kWidth = 348, kHeight = 611;
    // Posted to the main window when a Facebook sign-in succeeded while its Facebook session is down.
    static constexpr UINT kMsgConnectFacebook = 4248;

    // `callWindow` owns the window and hears of its closing; `mainWindow` gets the chosen videos.
    CWatchTogetherSelectionDlg(win::ui::Window* callWindow, HWND mainWindow);
    ~CWatchTogetherSelectionDlg() override;

    // The search page's address from the sign-in parameters; empty without them. The values are
    // percent-encoded; the Facebook token is given only to an https page.
    static std::u16string BuildPageAddress();

    CEventBrowserWatchTogetherSearch* GetPage() const { return m_pPage.get(); }

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    LRESULT OnEraseBkgnd(HDC dc);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnVideoChosen(WPARAM, LPARAM);
    LRESULT OnFacebookLogin(WPARAM, LPARAM);
    // Esc closes the window the way its close button does.
    void OnCancel() override { SendMessage(WM_CLOSE); }

    // Runs the Facebook sign-in modally: true when the user signed in (the token is then held in the
    // sign-in parameters).
    virtual bool RunFacebookSignIn();

private:
    void FitPage();
    void ClosePage();

    HWND m_hMainWindow = nullptr;
    std::unique_ptr<CEventBrowserWatchTogetherSearch> m_pPage;
};
