#include "AddInviteDlgs/BrowserSignInDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/WebAddress.h"
#include "platform/win/Rect.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"

#include <algorithm>

namespace {

bool IsSignInHttpAddress(const std::u16string& url) { return HasUrlScheme(url, u"https://") || HasUrlScheme(url, u"http://"); }

} // namespace

BEGIN_MESSAGE_MAP(CBrowserSignInBaseDlg, CAddFriendsBaseDlg)
ON_MESSAGE(WM_CREATE, &CBrowserSignInBaseDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CBrowserSignInBaseDlg::OnDestroyMsg)
ON_MESSAGE(WM_PAGE_DOCUMENT_COMPLETE, &CBrowserSignInBaseDlg::OnPageLoaded)
ON_MESSAGE(WM_PAGE_NAVIGATE_ERROR, &CBrowserSignInBaseDlg::OnPageError)
END_MESSAGE_MAP()

CBrowserSignInBaseDlg::CBrowserSignInBaseDlg(UINT templateId, win::ui::Window* parent, int width, int height)
    : CAddFriendsBaseDlg(templateId, parent), m_nWidth(width), m_nHeight(height)
{
    m_bShowCloseBtn = TRUE;
    m_imgError.LoadPngResource(nullptr, kFailureIcon);
}

CBrowserSignInBaseDlg::~CBrowserSignInBaseDlg()
{
    ClosePage();
    m_spinner.m_bRunning = false;
    m_spinner.DestroyWindow();
    m_imgError.Destroy();
}

LRESULT CBrowserSignInBaseDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CAddFriendsBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    move(0, 0);
    setMinimumSize(m_nWidth, m_nHeight);
    resize(m_nWidth, m_nHeight);
    return 0;
}

void CBrowserSignInBaseDlg::InitData()
{
    m_spinner.m_nResId = kSpinnerGif;
    m_spinner.m_crBack = 0xFFFFFF;
    m_spinner.m_nFrameDelay = 200;
    m_spinner.m_bRunning = true;
    if (m_spinner.parentWidget() != this)
        m_spinner.Create(u"", RECT{0, 0, kSpinnerSize, kSpinnerSize}, this, IDC_SIGNIN_SPINNER);
    // A page that failed before the window was ready leaves the spinner off.
    if (m_bError || m_bPageShown) {
        StopSpinner();
        return;
    }
    m_spinner.show();
    m_spinner.Play();
}

void CBrowserSignInBaseDlg::OpenPage(const std::u16string& address)
{
    if (!IsSignInHttpAddress(address)) {
        LogWrite(LOG_SITE_NAMED("addf", u"BrowserSignInDlg", LOG_INFO), u"CBrowserSignInBaseDlg::OpenPage - no web address");
        ShowFailure();
        return;
    }
    try {
        std::unique_ptr<CEventBrowser> page = MakePage(address);
        if (!page || !page->Create(this))
            return;
        // Out of sight until it has loaded.
        page->setGeometry(0, 0, 0, 0);
        RegisterBrowserFocusWindow(page->GetSafeHwnd());
        m_pPage = std::move(page);
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("addf", u"BrowserSignInDlg", LOG_ERROR), u"CBrowserSignInBaseDlg::OpenPage");
    }
}

void CBrowserSignInBaseDlg::FitPage()
{
    const RECT c = GetClientRect();
    const QMargins in = NonClientInsets();
    m_pPage->setGeometry(in.left(), in.top(), RectWidth(c), std::max(0, RectHeight(c) - kBarHeight));
}

void CBrowserSignInBaseDlg::ShowPage()
{
    if (!m_pPage || m_pPage->IsDestroyed())
        return;
    FitPage();
    m_pPage->show();
    m_bPageShown = true;
    StopSpinner();
}

void CBrowserSignInBaseDlg::HidePage()
{
    m_bPageShown = false;
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->setGeometry(0, 0, 0, 0);
}

void CBrowserSignInBaseDlg::ClosePage()
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed()) {
            UnregisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
            m_pPage->DestroyWindow();
        }
        m_pPage.reset();
        m_bPageShown = false;
        StopSpinner();
    } catch (...) {
        m_pPage.reset();
    }
}

void CBrowserSignInBaseDlg::ShowFailure()
{
    m_bError = TRUE;
    ClosePage();
    Invalidate();
}

void CBrowserSignInBaseDlg::StopSpinner()
{
    if (m_spinner.parentWidget() != this)
        return;
    m_spinner.m_bRunning = false;
    m_spinner.Play();
    m_spinner.hide();
}

void CBrowserSignInBaseDlg::ArrangeControls()
{
    CAddFriendsBaseDlg::ArrangeControls();
    if (m_bPageShown && m_pPage && !m_pPage->IsDestroyed())
        FitPage();
    if (m_spinner.parentWidget() != this)
        return;
    // Children sit in the window's coordinates: the client area begins after the frame's insets.
    const RECT c = GetClientRect();
    const QMargins in = NonClientInsets();
    m_spinner.setGeometry(in.left() + (RectWidth(c) - kSpinnerSize) / 2, in.top() + (RectHeight(c) - 129) / 2,
                          kSpinnerSize, kSpinnerSize);
}

LRESULT CBrowserSignInBaseDlg::OnPageLoaded(WPARAM, LPARAM)
{
    ShowPage();
    return 0;
}

LRESULT CBrowserSignInBaseDlg::OnPageError(WPARAM, LPARAM)
{
    ShowFailure();
    return 0;
}

LRESULT CBrowserSignInBaseDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    ClosePage();
    return CVelmoRoundBaseDlg::OnDestroy(wParam, lParam);
}

void CBrowserSignInBaseDlg::OnDraw(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    const int w = RectWidth(c), h = RectHeight(c);
    out.FillSolidRect(0xFFFFFF, c);
    if (m_bError) {
        const std::u16string text = GetFailureText();
        GdiTFont font(u"Arial", 14, 1);
        const SIZE size = out.MeasureText(text.c_str(), static_cast<int>(text.size()), font, w);
        const int iconWidth = m_imgError.IsEmpty() ? 0 : m_imgError.GetWidth();
        const int iconHeight = m_imgError.IsEmpty() ? 0 : m_imgError.GetHeight();
        const int top = c.top + (h - size.cy - iconHeight) / 2;
        if (!m_imgError.IsEmpty())
            m_imgError.DrawAt(dc, c.left + (w - iconWidth) / 2, top);
        const int textTop = top + iconHeight + 10;
        out.DrawText(text, font, RECT{c.left, textTop, c.right, textTop + size.cy}, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX,
                     0x000000);
    } else {
        GdiTFont italic(u"Arial", 12, 2);
        const int left = c.left + (w - 200) / 2, top = c.top + h / 2;
        out.DrawText(GetConnectingText(), italic, RECT{left, top, left + 200, top + 60},
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX, 0x000000);
    }
    out.FillSolidRect(kBar, RECT{c.left, c.bottom - kBarHeight, c.right, c.bottom});
}
