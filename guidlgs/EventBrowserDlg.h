// The sign-out page window: a window that is never shown and holds one embedded page, which loads
// its address on its own and lives until a navigation error or until the window goes. The main
// window makes one, hidden, for the social network's sign-out address. GUI thread only.
#pragma once

#include "guidlgs/EventBrowser.h"
#include "guiutils/VelmoBaseDlg.h"

#include <memory>
#include <string>

// What the page tells its owner: the document completed / the navigation failed.
inline constexpr UINT WM_EVENTBROWSER_LOADED = WM_BROWSER_PAGE_LOADED;
inline constexpr UINT WM_EVENTBROWSER_NAVERROR = WM_BROWSER_NAVIGATE_ERROR;

class CEventBrowserDlg : public CVelmoBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 7079;

    CEventBrowserDlg(win::ui::Window* parent, std::u16string address);
    ~CEventBrowserDlg() override;

    // The page, as a child at an empty rectangle, loading the address; a failure leaves no page.
    void CreatePage();
    // Destroys the page's window when it exists and forgets the page.
    void DestroyPage();

    const std::u16string& GetAddress() const { return m_sAddress; }
    CEventBrowser* GetPage() const { return m_pPage.get(); }

protected:
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(HDC dc);

private:
    LRESULT OnLoaded(WPARAM, LPARAM) { return 0; }
    LRESULT OnNavError(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

    std::u16string m_sAddress;
    std::unique_ptr<CEventBrowser> m_pPage;
};
