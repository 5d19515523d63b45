#include "guiutils/web/BannerDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GlobalParams.h"
#include "platform/threads/Tick.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/SessionLock.h"
#include "runtime/EventTypes.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QString>
#include <QWidget>

#include <cstdlib>

#define BANNER_INFO LOG_SITE("guts", LOG_INFO)
#define BANNER_ERROR LOG_SITE("guts", LOG_ERROR)

namespace {

constexpr const char16_t* kBlank = u"about:blank";
constexpr int kUnexpectedProxyAuth = -323;

bool HasVelmo(const std::u16string& url)
{
    return QString::fromUtf16(url.data(), static_cast<qsizetype>(url.size())).toLower().contains(QLatin1String("velmo"));
}

} // namespace

// ---- CWebBrowser2 --------------------------------------------------------------------------------

CWebBrowser2::CWebBrowser2() = default;

CWebBrowser2::~CWebBrowser2() { m_view.reset(); }

BOOL CWebBrowser2::Create(DWORD style, const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, (style | WS_CHILD) & ~WS_VISIBLE);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    m_view = std::make_unique<win::ui::WebView>(this);
    m_view->Widget()->setGeometry(QWidget::rect());
    if (style & WS_VISIBLE)
        show();
    return TRUE;
}

void CWebBrowser2::Navigate2(const std::u16string& url)
{
    if (m_view)
        m_view->Navigate(url);
}

void CWebBrowser2::Blank()
{
    if (m_view)
        m_view->Blank();
}

void CWebBrowser2::resizeEvent(QResizeEvent* e)
{
    if (m_view && m_view->Widget())
        m_view->Widget()->setGeometry(QWidget::rect());
    Window::resizeEvent(e);
}

// ---- CWBEventSink --------------------------------------------------------------------------------

BOOL CWBEventSink::Connect(CWebBrowser2* browser)
{
    Disconnect();
    m_pBrowser = browser;
    win::ui::WebView* view = browser ? browser->View() : nullptr;
    if (!view)
        return TRUE;
    view->onNavigationRequest = [this](const win::ui::WebNavigation& n) {
        if (n.mainFrame)
            Post(CBannerDlg::EVT_BEFORE_NAVIGATE, 0);
        return true;
    };
    view->onLoadStarted = [this](const std::u16string&) { Post(CBannerDlg::EVT_DOWNLOAD_BEGIN, 0); };
    view->onLoadFinished = [this](const win::ui::WebLoadResult& r) {
        Post(CBannerDlg::EVT_DOWNLOAD_END, 0);
        if (r.ok) {
            Post(CBannerDlg::EVT_DOCUMENT_COMPLETE, 0);
            return;
        }
        // 407 from a proxy, or from a server that is none (which the engine reports as its own error).
        if (r.httpStatus == 407 || r.netError == kUnexpectedProxyAuth) {
            Post(CBannerDlg::EVT_NAVIGATE_ERROR, 407);
            return;
        }
        // The failure is cancelled (the view shows no error page); the service's own addresses fail
        // quietly.
        if (!HasVelmo(r.url))
            Post(CBannerDlg::EVT_NAVIGATE_ERROR, 0);
    };
    view->onNewWindow = [](const std::u16string& url) {
        // Never a window here: web addresses go to the user's browser, anything else nowhere.
        if (win::ui::WebView::IsWebAddress(url))
            win::ui::OpenAddress(url);
    };
    return TRUE;
}

void CWBEventSink::Disconnect()
{
    if (m_pBrowser && m_pBrowser->View()) {
        win::ui::WebView* view = m_pBrowser->View();
        view->onNavigationRequest = nullptr;
        view->onLoadStarted = nullptr;
        view->onLoadFinished = nullptr;
        view->onNewWindow = nullptr;
    }
    m_pBrowser = nullptr;
}

void CWBEventSink::Post(WPARAM event, LPARAM value)
{
    if (m_hOwner)
        PostMessageW(m_hOwner, WM_BANNER_BROWSER_EVENT, event, value);
}

// ---- CBannerDlg ----------------------------------------------------------------------------------

CBannerDlg::CBannerDlg(win::ui::Window* parent, int layout) : Dialog(parent), m_nLayout(layout)
{
    // The session notifications are the platform's own here: always there.
    LogWrite(BANNER_INFO, u"CBannerDlg::CBannerDlg() - m_hModule is %ld", 1);
}

CBannerDlg::~CBannerDlg()
{
    m_pSink.reset();
    if (m_bSessionRegistered)
        WTSUnRegisterSessionNotification(GetSafeHwnd());
    DetachAll();
}

BOOL CBannerDlg::Create(const RECT& rect)
{
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

BOOL CBannerDlg::OnInitDialog()
{
    InitWB();
    if (CSubject* owner = FindOwnerDialog())
        owner->Attach(this);
    std::srand(GetTickCount());
    return TRUE;
}

CSubject* CBannerDlg::FindOwnerDialog() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* dlg = dynamic_cast<CVelmoBaseDlg*>(w))
            return dlg;
    return nullptr;
}

void CBannerDlg::InitWB()
{
    try {
        if (!m_pBrowser) {
            auto browser = std::make_unique<CWebBrowser2>();
            if (!browser->Create(WS_CHILD | WS_VISIBLE, RECT{}, this, IDC_BANNER_BROWSER))
                return;
            browser->View()->SetAcceptDrops(false); // RegisterAsDropTarget off
            browser->View()->SetErrorPages(false);  // Silent
            m_pBrowser = std::move(browser);
        }
        if (m_bSessionApi) {
            LogWrite(BANNER_INFO, u"CBannerDlg::InitWB() - calling WTSRegisterSessionNotification");
            if (WTSRegisterSessionNotification(GetSafeHwnd(), NOTIFY_FOR_THIS_SESSION)) {
                m_bSessionRegistered = true;
                LogWrite(BANNER_INFO, u"CBannerDlg::InitWB() - calling WTSRegisterSessionNotification result ok");
            } else {
                LogWrite(BANNER_ERROR, u"CBannerDlg::InitWB() - calling _WTSRegisterSessionNotification error code [%ld]",
                         GetLastError());
            }
        }
        m_pSink = std::make_unique<CWBEventSink>(GetSafeHwnd());
        m_pSink->Connect(m_pBrowser.get());
    } catch (...) {
    }
}

void CBannerDlg::ReleaseWB()
{
    try {
        m_pSink.reset();
        if (m_pBrowser) {
            m_pBrowser->DestroyWindow();
            m_pBrowser.reset();
        }
        if (m_bSessionRegistered) {
            WTSUnRegisterSessionNotification(GetSafeHwnd());
            m_bSessionRegistered = false;
        }
    } catch (...) {
    }
}

void CBannerDlg::SetBanner(int selector)
{
    m_nSelector = selector;
    if (!m_bSessionLocked)
        Navigate();
}

void CBannerDlg::NavigateTo(const std::u16string& url)
{
    if (!m_pBrowser)
        return;
    if (url.empty() || url == kBlank)
        m_pBrowser->Blank();
    else
        m_pBrowser->Navigate2(url);
}

void CBannerDlg::Navigate()
{
    LogWrite(BANNER_INFO, u"<<<<<<<<<<<BANNER DIALOG NAVIGATE >>>>>>>>>>>>>>>>>");
    m_bProxyRetry = false;
    m_bLoaded = false;
    m_bError = false;
    m_nLastEvent = 0;
    try {
        if (m_nSelector == kSelectorGlobalParams)
            m_sUrl = CGlobalParams::GetInstance()->m_InCallAd.m_sBannerSrc;
        else if (IMainDlgHost* host = GetMainDlgHost())
            m_sUrl = host->GetBannerUrl(m_nSelector);
        else
            m_sUrl.clear();
        // An address the view refuses (not http or https) fails as a navigation error of its own.
        NavigateTo(m_sUrl.empty() ? kBlank : m_sUrl);
    } catch (...) {
        NavigateTo(kBlank);
    }
}

void CBannerDlg::Blank()
{
    NavigateTo(kBlank);
    if (m_nLayout == 6 && m_pBrowser)
        m_pBrowser->setGeometry(1, 1, 0, 0);
}

RECT CBannerDlg::BrowserRect() const
{
    switch (m_nLayout) {
    case 1: {
        const RECT client = GetClientRect();
        const int left = (RectWidth(client) - 728) / 2;
        return RECT{left, 3, left + 728, 3 + 90};
    }
    case 2:
    case 3:
    case 4:
        return RECT{1, 1, 301, 251};
    case 6:
        return m_bLoaded && !m_bError ? RECT{1, 1, 161, 601} : RECT{1, 1, 1, 1};
    default:
        return RECT{};
    }
}

void CBannerDlg::Layout()
{
    if (!m_pBrowser)
        return;
    const RECT r = BrowserRect();
    m_pBrowser->setGeometry(r.left, r.top, RectWidth(r), RectHeight(r));
    Invalidate();
}

void CBannerDlg::OnNotify(CEvtBase* event)
{
    if (event) {
        switch (event->GetType()) {
        case EvtId::CEvtDlgEx_Minimized:
        case EvtId::CEvtDlgEx_Hide:
            Blank();
            m_bHidden = true;
            break;
        case EvtId::CEvtDlgEx_Restored:
        case EvtId::CEvtDlgEx_Maximized:
        case EvtId::CEvtDlgEx_Show:
            if (m_bHidden) {
                if (m_nSelector == kSelectorContactList)
                    if (IMainDlgHost* host = GetMainDlgHost())
                        host->WidenForBanner();
                Navigate();
            }
            m_bHidden = false;
            break;
        default:
            break;
        }
    }
    CObserver::OnNotify(event);
}

LRESULT CBannerDlg::OnBrowserEvent(WPARAM event, LPARAM value)
{
    if (m_nLayout == 1) {
        if (event == EVT_DOCUMENT_COMPLETE && m_nSelector == kSelectorGlobalParams && m_pBrowser)
            m_pBrowser->View()->RunJavaScript(u"if (document.body) document.body.style.overflow='hidden';");
        return 0;
    }
    if (m_nLayout != 6)
        return 0;
    if (event == EVT_DOCUMENT_COMPLETE) {
        if (m_bProxyRetry) {
            Navigate();
        } else if (m_nLastEvent != EVT_DOCUMENT_COMPLETE) {
            m_bLoaded = true;
            m_nLastEvent = EVT_DOCUMENT_COMPLETE;
            Layout();
        }
    } else if (event == EVT_NAVIGATE_ERROR) {
        if (value == 407) {
            m_bProxyRetry = true;
        } else if (m_nLastEvent != EVT_NAVIGATE_ERROR) {
            m_bError = true;
            m_nLastEvent = EVT_NAVIGATE_ERROR;
            Layout();
        }
    }
    return 0;
}

LRESULT CBannerDlg::OnWtsSessionChange(WPARAM code, LPARAM)
{
    LogWrite(BANNER_INFO, u"CBannerDlg::OnWtsSessionChange() - session changed : %ld, this : %p", static_cast<long>(code),
             static_cast<void*>(this));
    if (code == WTS_SESSION_LOCK) {
        LogWrite(BANNER_INFO, u"CBannerDlg::OnWtsSessionChange() - on lock going to about:blank");
        NavigateTo(kBlank);
        m_bSessionLocked = true;
    } else if (code == WTS_SESSION_UNLOCK) {
        LogWrite(BANNER_INFO, u"CBannerDlg::OnWtsSessionChange() - on unlock navigate again");
        if (m_bSessionLocked)
            Navigate();
        m_bSessionLocked = false;
    }
    return 0;
}

void CBannerDlg::Paint(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    const bool browser = m_pBrowser != nullptr;
    const RECT b = browser ? RECT{m_pBrowser->x(), m_pBrowser->y(), m_pBrowser->x() + m_pBrowser->width(),
                                  m_pBrowser->y() + m_pBrowser->height()}
                           : RECT{};
    const RECT around{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1};
    switch (m_nLayout) {
    case 1:
        dc.FillSolidRect(0x000000, client);
        if (browser) {
            GdiTPen pen(0x707070, 1);
            dc.FrameRect(pen, around);
        }
        break;
    case 6: {
        dc.FillSolidRect(0x1A1A1A, client);
        GdiTPen pen(0x989898, 1);
        dc.FrameRect(pen, RECT{0, 0, 162, 602});
        break;
    }
    default:
        dc.FillSolidRect(0x343434, client);
        if (browser && RectWidth(b) > 0 && RectHeight(b) > 0) {
            GdiTPen pen(0x989898, 1);
            dc.FrameRect(pen, around);
        }
        break;
    }
}

LRESULT CBannerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: {
        const LRESULT r = Dialog::WindowProc(message, wParam, lParam);
        if (m_pBrowser) {
            Layout();
            Invalidate();
        }
        return r;
    }
    case WM_ERASEBKGND:
        Paint(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_PAINT: {
        win::ui::PAINTSTRUCT ps;
        win::ui::BeginPaint(GetSafeHwnd(), &ps);
        win::ui::EndPaint(GetSafeHwnd(), &ps);
        return 0;
    }
    case WM_WTSSESSION_CHANGE:
        return OnWtsSessionChange(wParam, lParam);
    case WM_BANNER_BROWSER_EVENT:
        return OnBrowserEvent(wParam, lParam);
    default:
        return Dialog::WindowProc(message, wParam, lParam);
    }
}
