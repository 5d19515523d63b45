// The banner pane: a child dialog that shows a page of the service (chosen by a selector) in a fixed
// area of its owner window, laid out for that owner (the layout kinds below), blanked while the owner
// is minimised or hidden and while the session is locked, and loaded again when they end. The page's
// events reach the pane as WM_BANNER_BROWSER_EVENT posted by its event sink; a page's request for a
// new window opens web addresses in the user's browser and never a window here. GUI thread only.
#pragma once

#include "platform/ui/Window.h"
#include "platform/ui/web/WebView.h"
#include "runtime/Observer.h"

#include <memory>
#include <string>

// The browser control: a child window that shows the web view over its whole area.
class CWebBrowser2 : public win::ui::Window {
public:
    CWebBrowser2();
    ~CWebBrowser2() override;
    BOOL Create(DWORD style, const RECT& rect, win::ui::Window* parent, UINT id);
    void Navigate2(const std::u16string& url);
    void Blank();
    win::ui::WebView* View() const { return m_view.get(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    std::unique_ptr<win::ui::WebView> m_view;
};

// Posts the browser's events to the pane: 1 a navigation starts, 2 a document completed, 3 and 4 a
// download began and ended, 5 a navigation failed (lParam 407 for a proxy-authentication answer;
// other failures on the service's own addresses are not posted), 6 the browser quit.
class CWBEventSink {
public:
    explicit CWBEventSink(HWND owner) : m_hOwner(owner) {}
    ~CWBEventSink() { Disconnect(); }
    CWBEventSink(const CWBEventSink&) = delete;
    CWBEventSink& operator=(const CWBEventSink&) = delete;

    BOOL Connect(CWebBrowser2* browser);
    void Disconnect();

private:
    void Post(WPARAM event, LPARAM value);

    HWND m_hOwner;
    CWebBrowser2* m_pBrowser = nullptr;
};

inline constexpr UINT IDD_BANNER = 2275;
inline constexpr UINT IDC_BANNER_BROWSER = 2276;

class CBannerDlg : public win::ui::Dialog, public CObserver {
public:
    enum Event : WPARAM { EVT_BEFORE_NAVIGATE = 1, EVT_DOCUMENT_COMPLETE = 2, EVT_DOWNLOAD_BEGIN = 3,
                          EVT_DOWNLOAD_END = 4, EVT_NAVIGATE_ERROR = 5, EVT_QUIT = 6 };
    static constexpr int kSelectorGlobalParams = 61; // '=': the global parameters' banner address
    static constexpr int kSelectorContactList = 43;

    // `layout`: 1 the call and render windows (728 x 90 centred, 3 pixels down), 2-4 the chat,
    // send-files and video-message windows (300 x 250 at 1, 1), 6 the contact list (160 x 600 at 1, 1
    // once a page loaded).
    CBannerDlg(win::ui::Window* parent, int layout);
    ~CBannerDlg() override;

    // The child pane at `rect` of its parent: WM_INITDIALOG makes the browser, registers for the
    // session's lock and attaches the pane to its owning dialog's events.
    BOOL Create(const RECT& rect);

    void InitWB();
    void ReleaseWB();
    void SetBanner(int selector);
    void Navigate();
    void Blank();
    void Layout();
    // The browser's rectangle in the pane for the layout and state (empty when it is not shown).
    RECT BrowserRect() const;

    void OnNotify(CEvtBase* event) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CWebBrowser2* Browser() const { return m_pBrowser.get(); }
    const std::u16string& Address() const { return m_sUrl; }
    int Selector() const { return m_nSelector; }
    bool IsHidden() const { return m_bHidden; }
    bool IsSessionLocked() const { return m_bSessionLocked; }
    bool IsLoaded() const { return m_bLoaded; }
    bool HasError() const { return m_bError; }
    bool IsProxyRetry() const { return m_bProxyRetry; }

protected:
    BOOL OnInitDialog() override;

private:
    // The nearest skinned dialog among the parents, whose events the pane follows.
    CSubject* FindOwnerDialog() const;
    void NavigateTo(const std::u16string& url);
    LRESULT OnBrowserEvent(WPARAM event, LPARAM value);
    LRESULT OnWtsSessionChange(WPARAM code, LPARAM session);
    void Paint(HDC dc);

    int m_nSelector = kSelectorContactList;
    std::u16string m_sUrl;
    std::unique_ptr<CWebBrowser2> m_pBrowser;
    std::unique_ptr<CWBEventSink> m_pSink;
    int m_nLayout;
    bool m_bSessionApi = true; // the session notifications are there
    bool m_bSessionRegistered = false;
    bool m_bHidden = false;
    bool m_bSessionLocked = false;
    bool m_bProxyRetry = false;
    bool m_bLoaded = false;
    bool m_bError = false;
    WPARAM m_nLastEvent = 0;
};
