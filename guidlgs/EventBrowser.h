// The embedded web pages of the client: a child window showing one service page, which tells its owner
// window what happens with posted messages. The page's loading (loaded, failed) reaches the owner with
// the page kind; clicks on the page's elements that a page kind binds by id reach it as that kind's
// messages; the in-call ad page also signals through the addresses it asks to navigate to.
//
// A page is a hostile peer: only documents of the origin (scheme, host, port) of the address the
// program last gave the page may raise element events or drive the ad protocol; a page may keep at
// most kMaxPendingEvents messages waiting at its owner (a window of the same thread, whose queue
// also carries the page's own delivery marks); a posted text or record is the message's
// payload (win::CurrentPayloadAs in the receiver's handler, lParam points at it) and is freed whether
// or not the message is delivered. Page values are never logged. GUI thread only.
#pragma once

#include "guidlgs/PageEvents.h"
#include "platform/ui/Window.h"

#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace win::ui {
class WebView;
struct WebLoadResult;
struct WebNavigation;
struct WebBridgeMessage;
} // namespace win::ui

// ---- Messages a page posts to its owner ---------------------------------------------------------
// wParam the page kind: the document completed without a navigation error / a navigation failed.
inline constexpr UINT WM_BROWSER_PAGE_LOADED = 4235;
inline constexpr UINT WM_BROWSER_NAVIGATE_ERROR = 4236;
inline constexpr UINT WM_PAGE_DOCUMENT_COMPLETE = WM_BROWSER_PAGE_LOADED;
inline constexpr UINT WM_PAGE_NAVIGATE_ERROR = WM_BROWSER_NAVIGATE_ERROR;
// The watch-together player page.
inline constexpr UINT WM_WT_PLAYER_EVENT = 1088;     // payload std::u16string: the "player_event" value
inline constexpr UINT WM_WT_START_SEARCH = 1089;     // (0, 0)
inline constexpr UINT WM_WT_PLAYER_VOLUME = 1094;    // wParam the volume times 100
inline constexpr UINT WM_WT_PLAYER_RTM_STATE = 1095; // payload CPlayerRtmState
inline constexpr UINT WM_WT_UNMUTE = 1096;           // (0, 0)
inline constexpr UINT WM_VC_PLAYER_COMMAND_TEXT = 4298; // payload std::u16string: the story id
inline constexpr UINT WM_WT_CLOSE = 4300;            // (0, 0)
// The watch-together search page.
inline constexpr UINT WM_WT_VIDEO_CHOSEN = 1090;     // payload CWatchTogetherVideo
inline constexpr UINT WM_WT_FACEBOOK_LOGIN = 4294;   // (0, 0): the page asks for a Facebook sign-in
inline constexpr UINT WM_AD_STATUS = 4302;           // wParam 1 the ad completed, 0 it was shared
inline constexpr UINT WM_AD_STARTED = 4303;
inline constexpr UINT WM_AD_NONE = 4304;
// The report-abuse page's cancel.
inline constexpr UINT WM_REPORT_ABUSE_CANCEL = 4246;
// The Facebook page.
inline constexpr UINT WM_FACEBOOK_INFO = 0x108A;          // payload CFacebookInfo
inline constexpr UINT WM_FACEBOOK_LOGOUT = 0x108D;        // wParam 0 logged out, 1 cancelled
inline constexpr UINT WM_FACEBOOK_INVITE_COUNT = 0x1095;  // wParam the count
inline constexpr UINT WM_FACEBOOK_STEP = 0x10A7;          // wParam the step; step 3: lParam 1 for "true"
inline constexpr UINT WM_FACEBOOK_DETAILS_ERROR = 0x10AE;
// The Twitter page.
inline constexpr UINT WM_TWITTER_STEP = 0x10AA;   // wParam the step
inline constexpr UINT WM_TWITTER_ERROR = 0x10AC;
inline constexpr UINT WM_TWITTER_CHUNKS = 0x10BB; // wParam the number of chunks to come
// The web-mail page.
inline constexpr UINT WM_MAIL_STEP = 0x10B7; // wParam the step
inline constexpr UINT WM_MAIL_ERROR = 0x10B8;
inline constexpr UINT WM_MAIL_CLOSED = 0x10B9;

// The payload of WM_WT_PLAYER_RTM_STATE.
struct CPlayerRtmState {
    std::u16string state, code, movieId;
};
// The payload of WM_WT_VIDEO_CHOSEN: the video the user picked on the search page. It travels as
// the message's payload from the search window to the main window and on to the call window.
struct CWatchTogetherVideo {
    std::u16string movieId, movieUrl, movieName, openGraph;
};
// The payload of WM_FACEBOOK_INFO.
struct CFacebookInfo {
    bool m_bResult = false; // the page's "Result" was "1"
    std::u16string m_sToken;
    std::u16string m_sErrorReason;
};

// Page kinds: the wParam of the loading messages, and what decides which navigation requests the page
// intercepts (10 and 12).
enum : int {
    PAGE_KIND_GENERIC = 0,
    PAGE_KIND_FACEBOOK = 1,
    PAGE_KIND_TWITTER = 2,
    PAGE_KIND_SIDE_CAR = 3,
    PAGE_KIND_WATCH_TOGETHER_SEARCH = 4,
    PAGE_KIND_PRE_ROLL = 5,
    PAGE_KIND_REPORT_ABUSE = 7,
    PAGE_KIND_MAIL = 8,
    PAGE_KIND_GMAIL = 9,
    PAGE_KIND_WATCH_TOGETHER_PLAYER = 10,
    PAGE_KIND_SHARED_AD = 12,
};

class CEventBrowser : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    enum { IDD = 6982 };
    static constexpr int kMaxPendingEvents = 64;

    // The page for `owner` (the window its messages go to) with its start address.
    CEventBrowser(win::ui::Window* owner, std::u16string address, int kind = PAGE_KIND_GENERIC);
    ~CEventBrowser() override;

    // Makes the page a child window of `parent` and loads the start address. FALSE when it exists
    // already.
    BOOL Create(win::ui::Window* parent);
    // Loads an address; the page's origin of trust becomes the address's. Clears the failed mark.
    void Navigate(const std::u16string& address);
    int GetPageKind() const { return m_nKind; }
    void SetPageKind(int kind) { m_nKind = kind; }
    bool IsFailed() const { return m_bFailed; }
    std::u16string GetStartAddress() const { return m_sAddress; }
    // The address of the shown document, empty before the first.
    std::u16string GetLocationURL() const;
    void SetScrollBars(bool show);

    // Calls the page's script function `name` with the arguments (PageEvents.h MakeJsCall) and logs
    // whether it ran. S_OK when the call was handed to the page (`result` then gets whether the
    // function ran and its value as text), an error when there is no page or the name is no script
    // name.
    HRESULT ExecuteJSFunction(const std::u16string& name, const CJsArg* args, int count,
                              std::function<void(bool ran, const std::u16string& value)> result = {});

    HWND GetOwnerHwnd() const { return m_hOwner; }

protected:
    using ElementHandler = std::function<void(const CPageElementEvent&)>;
    // Binds clicks on the element `id` (before Create): the handler gets the element's value, its
    // attributes named in `attributes` and the values of the elements named in `otherValues`.
    void BindElement(const std::u16string& id, ElementHandler handler, std::vector<std::u16string> attributes = {},
                     std::vector<std::u16string> otherValues = {});

    // Posts to the owner, within the bound on waiting messages; false when dropped.
    bool PostToOwner(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostPayloadToOwner(UINT message, WPARAM wParam, std::shared_ptr<void> payload);

    // A navigation request of an http or https address; false cancels it. `trusted`: the program's
    // own, or asked for by a document of the page's origin. The base runs the ad protocol of kinds 10
    // and 12.
    virtual bool OnNavigationRequest(const std::u16string& url, bool trusted);

    LRESULT OnEventDelivered(WPARAM, LPARAM);
    void OnSize(UINT type, int cx, int cy);

private:
    void OnLoadFinished(const win::ui::WebLoadResult& r);
    void OnBridgeMessage(const win::ui::WebBridgeMessage& m);
    bool IsTrustedDocument(const std::u16string& url) const;
    std::u16string BindingsScript() const;
    bool CanPost();

    struct Binding {
        std::u16string id;
        ElementHandler handler;
        std::vector<std::u16string> attributes;
        std::vector<std::u16string> otherValues;
    };

    HWND m_hOwner = nullptr;
    std::u16string m_sAddress;
    int m_nKind = PAGE_KIND_GENERIC;
    bool m_bFailed = false;
    int m_nPending = 0;
    std::vector<Binding> m_bindings;
    std::unique_ptr<win::ui::WebView> m_pView;
};
