// The pre-roll page window: a modal window over its parent that shows one page of the service (the
// pre-call video, the group-call opt-in and opt-out pages) filling its body. While it runs it takes
// another address, which its page loads in place of the first. GUI thread only.
#pragma once

#include "guidlgs/EventBrowser.h"
#include "guiutils/VelmoBaseDlg.h"

#include <memory>
#include <string>

class CPreRollDlg : public CVelmoBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 9225;
    // The body's size.
    static constexpr int kBodyWidth = 640, kBodyHeight = 480;

    CPreRollDlg(win::ui::Window* parent, std::u16string address);
    ~CPreRollDlg() override;

    // The page loads `address` (the page is made first when it is not there yet).
    void Navigate(const std::u16string& address);
    // The address handed last.
    const std::u16string& GetAddress() const { return m_sAddress; }
    CEventBrowser* GetPage() const { return m_pPage.get(); }

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

    // Makes the page as a child filling the body, loading the address (tests make none).
    virtual void CreatePage();
    void PlacePage();

    std::unique_ptr<CEventBrowser> m_pPage;

private:
    std::u16string m_sAddress;
};
