// The welcome window (module 38): a web page of the service over a black body, the box "Don't show
// this screen at startup." and Close. The main window hands it the page address and makes it
// navigate; the page shows once it loaded cleanly, a failed page leaves the placeholder picture. A
// proxy that asks for authentication gets one more try per navigation. Its closing tells the main
// window whether the box was checked. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "guiutils/web/BannerDlg.h"
#include "model/BitmapCore.h"

#include <memory>
#include <string>

class CWelcomeDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6678;
    static constexpr int kModule = 38;
    static constexpr UINT IDC_WELCOME_DONT_SHOW = 6679, IDC_WELCOME_CLOSE = 6682, IDC_WELCOME_BROWSER = 6006;
    static constexpr UINT kCheckStrip = 6925, kButtonStrip = 2017, kPlaceholderPicture = 149;
    static constexpr int kBodyWidth = 675, kBodyHeight = 505, kBarHeight = 50;

    CWelcomeDlg();
    ~CWelcomeDlg() override;

    void SetAddress(const std::u16string& address) { m_strAddress = address; }
    const std::u16string& GetAddress() const { return m_strAddress; }
    // Loads the page (hidden until it completed).
    void Navigate();
    void OnBrowserEvent(WPARAM code, LPARAM status);

    bool IsPageShown() const { return m_bPageShown; }
    bool HasNavigationFailed() const { return m_bNavigationFailed; }
    // How many navigations the window made since the main window's last Navigate.
    int NavigationsSinceNavigate() const { return m_nNavigations; }
    CWebBrowser2* Browser() const { return m_pBrowser.get(); }
    CCheckBoxMulti& DontShowBox() { return m_chkDontShow; }
    CBtnEx& CloseButton() { return m_btnClose; }
    RECT TextRect() const { return m_rcText; }

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter is ignored.
    void OnOK() override {}
    void OnCloseButton();
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    void CreateBrowser();
    void ApplyTexts();
    void Load();
    RECT BodyRect(int left, int top, int right, int bottom) const;

    std::u16string m_strAddress;
    std::unique_ptr<CWebBrowser2> m_pBrowser;
    std::unique_ptr<CWBEventSink> m_pSink;
    bool m_bPageShown = false;
    bool m_bNavigationFailed = false;
    bool m_bRetry = false;
    bool m_bRetried = false;
    int m_nNavigations = 0;
    RECT m_rcText{}; // client coordinates
    CCheckBoxMulti m_chkDontShow;
    CBtnEx m_btnClose;
    BitmapCore m_placeholder;
};
