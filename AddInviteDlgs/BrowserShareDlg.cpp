#include "AddInviteDlgs/BrowserShareDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WebAddress.h"
#include "platform/win/Format.h"
#include "platform/win/Rect.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"

namespace {

using i18n::Tr;

bool IsShareHttpAddress(const std::u16string& url) { return HasUrlScheme(url, u"https://") || HasUrlScheme(url, u"http://"); }

} // namespace

BEGIN_MESSAGE_MAP(CBrowserShareDlg, CAddFriendsBaseDlg)
ON_MESSAGE(WM_CREATE, &CBrowserShareDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CBrowserShareDlg::OnDestroyMsg)
ON_MESSAGE(WM_BROWSER_PAGE_LOADED, &CBrowserShareDlg::OnPageLoaded)
ON_MESSAGE(WM_BROWSER_NAVIGATE_ERROR, &CBrowserShareDlg::OnNavigateError)
ON_MESSAGE(WM_MAIL_CLOSED, &CBrowserShareDlg::OnPageClosed)
END_MESSAGE_MAP()

CBrowserShareDlg::CBrowserShareDlg(win::ui::Window* parent, std::u16string pageUrl, DWORD network)
    : CAddFriendsBaseDlg(IDD, parent), m_sPageUrl(std::move(pageUrl)), m_nNetwork(network)
{
    m_bShowCloseBtn = TRUE;
    m_picFailure.LoadPngResource(nullptr, kFailureIcon);
}

CBrowserShareDlg::~CBrowserShareDlg()
{
    DestroyPage();
    m_Spinner.m_bRunning = false;
    m_Spinner.DestroyWindow();
    m_picFailure.Destroy();
}

LRESULT CBrowserShareDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CAddFriendsBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    return 0;
}

BOOL CBrowserShareDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    SetWindowText(Tr(u"ADD FRIENDS"));
    CreatePage();
    ArrangeControls();
    return TRUE;
}

void CBrowserShareDlg::InitData()
{
    m_Spinner.m_nResId = kSpinnerGif;
    m_Spinner.m_crBack = 0xFFFFFF;
    m_Spinner.m_nFrameDelay = 200;
    m_Spinner.m_bRunning = true;
    if (m_Spinner.parentWidget() != this)
        m_Spinner.Create(u"", RECT{0, 0, 44, 44}, this, IDC_SHARE_SPINNER);
    m_Spinner.show();
    m_Spinner.Play();
}

std::u16string CBrowserShareDlg::GetPageUrl()
{
    if (m_sPageUrl.empty())
        m_bFailed = 1;
    return m_sPageUrl;
}

void CBrowserShareDlg::CreatePage()
{
    const std::u16string url = GetPageUrl();
    // The page layer shows only web addresses: any other one fails as an unreachable page would.
    if (!IsShareHttpAddress(url)) {
        m_bFailed = 1;
        StopSpinner();
        Invalidate();
        return;
    }
    try {
        auto page = std::make_unique<CEventBrowserMail>(this, TRUE, url);
        if (!page->Create(this))
            return;
        // Invisible until it has loaded.
        page->setGeometry(0, 0, 0, 0);
        RegisterBrowserFocusWindow(page->GetSafeHwnd());
        m_pPage = std::move(page);
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("addf", u"BrowserShareDlg", LOG_ERROR), u"CBrowserShareDlg::CreatePage");
        m_pPage.reset();
    }
}

void CBrowserShareDlg::DestroyPage()
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed()) {
            UnregisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
            m_pPage->DestroyWindow();
        }
        m_pPage.reset();
        StopSpinner();
    } catch (...) {
        m_pPage.reset();
    }
}

void CBrowserShareDlg::StopSpinner()
{
    if (m_Spinner.parentWidget() != this)
        return;
    m_Spinner.m_bRunning = false;
    m_Spinner.Play();
    m_Spinner.hide();
}

void CBrowserShareDlg::ArrangeControls()
{
    CAddFriendsBaseDlg::ArrangeControls();
    if (m_Spinner.parentWidget() != this)
        return;
    // Children sit in the window's coordinates: the client area begins after the frame's insets.
    const RECT c = GetClientRect();
    const QMargins in = NonClientInsets();
    m_Spinner.setGeometry(in.left() + (RectWidth(c) - kSpinnerSize) / 2, in.top() + (RectHeight(c) - 129) / 2,
                          kSpinnerSize, kSpinnerSize);
}

LRESULT CBrowserShareDlg::OnPageLoaded(WPARAM, LPARAM)
{
    if (m_pPage && !m_pPage->IsDestroyed()) {
        const RECT c = GetClientRect();
        const QMargins in = NonClientInsets();
        m_pPage->setGeometry(in.left(), in.top(), RectWidth(c), std::max(0, RectHeight(c) - kBarHeight));
        m_pPage->show();
    }
    StopSpinner();
    return 0;
}

LRESULT CBrowserShareDlg::OnNavigateError(WPARAM, LPARAM)
{
    m_bFailed = 1;
    DestroyPage();
    Invalidate();
    return 0;
}

LRESULT CBrowserShareDlg::OnPageClosed(WPARAM, LPARAM)
{
    EndDialog(win::ui::IDOK);
    return 0;
}

LRESULT CBrowserShareDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    DestroyPage();
    return CVelmoRoundBaseDlg::OnDestroy(wParam, lParam);
}

std::u16string CBrowserShareDlg::GetWaitingText() const
{
    return Tr(u"Waiting for ") + Tr(m_nNetwork == NETWORK_TWITTER ? u"Twitter..." : u"Facebook...");
}

std::u16string CBrowserShareDlg::GetFailureText() const
{
    const std::u16string network = Tr(m_nNetwork == NETWORK_TWITTER ? u"Twitter" : u"Facebook");
    return win::FormatW(Tr(u"Failed to connect to %s.\nPlease try again later.").c_str(), network.c_str());
}

void CBrowserShareDlg::OnDraw(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    const int w = RectWidth(c), h = RectHeight(c);
    out.FillSolidRect(0xFFFFFF, c);
    if (m_bFailed) {
        const std::u16string text = GetFailureText();
        GdiTFont font(u"Arial", 14, 1);
        const SIZE size = out.MeasureText(text.c_str(), static_cast<int>(text.size()), font, w);
        const int iconWidth = m_picFailure.IsEmpty() ? 0 : m_picFailure.GetWidth();
        const int iconHeight = m_picFailure.IsEmpty() ? 0 : m_picFailure.GetHeight();
        const int top = c.top + (h - iconHeight - 10 - size.cy) / 2;
        if (!m_picFailure.IsEmpty())
            m_picFailure.DrawAt(dc, c.left + (w - iconWidth) / 2, top);
        out.DrawText(text, font, RECT{c.left, top + iconHeight + 10, c.right, top + iconHeight + 10 + size.cy},
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX, 0x000000);
    } else {
        GdiTFont italic(u"Arial", 12, 2);
        const int left = c.left + (w - 200) / 2, top = c.top + h / 2;
        out.DrawText(GetWaitingText(), italic, RECT{left, top, left + 200, top + 60}, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX,
                     0x000000);
    }
    out.FillSolidRect(kBar, RECT{c.left, c.bottom - kBarHeight, c.right, c.bottom});
}
