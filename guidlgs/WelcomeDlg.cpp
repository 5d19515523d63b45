#include "guidlgs/WelcomeDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Messages.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

namespace {

using i18n::Tr;

constexpr const char16_t* kDontShowText = u"Don't show this screen at startup.";

} // namespace

BEGIN_MESSAGE_MAP(CWelcomeDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CWelcomeDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CWelcomeDlg::OnDestroyMsg)
ON_COMMAND(IDC_WELCOME_CLOSE, &CWelcomeDlg::OnCloseButton)
END_MESSAGE_MAP()

CWelcomeDlg::CWelcomeDlg() : CVelmoBaseDlg(IDD, nullptr), m_chkDontShow(kCheckStrip)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CWelcomeDlg::~CWelcomeDlg()
{
    if (m_pSink)
        m_pSink->Disconnect();
}

RECT CWelcomeDlg::BodyRect(int left, int top, int right, int bottom) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    return RECT{x + left, y + top, x + right, y + bottom};
}

LRESULT CWelcomeDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CWelcomeDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_placeholder.LoadPngResource(nullptr, kPlaceholderPicture);
    const RECT close = BodyRect(kBodyWidth - 85, kBodyHeight - 22, kBodyWidth - 5, kBodyHeight - 1);
    m_btnClose.Create(u"", kButtonStrip, this, IDC_WELCOME_CLOSE, close.left, close.top, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_chkDontShow.m_crBack = 0x000000;
    m_chkDontShow.Create(u"", this, IDC_WELCOME_DONT_SHOW, BodyRect(15, kBodyHeight - 44, 28, kBodyHeight - 31),
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    CreateBrowser();
    ApplyTexts();
    return FALSE;
}

void CWelcomeDlg::CreateBrowser()
{
    m_pBrowser = std::make_unique<CWebBrowser2>();
    m_pBrowser->Create(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, this, IDC_WELCOME_BROWSER);
    m_pSink = std::make_unique<CWBEventSink>(GetSafeHwnd());
    m_pSink->Connect(m_pBrowser.get());
}

void CWelcomeDlg::ApplyTexts()
{
    SetCaption(Tr(u"Velmo"));
    m_chkDontShow.SetState(0);
    GdiTFont font(u"Tahoma", 12, 0);
    const std::u16string text = Tr(kDontShowText);
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    m_rcText = BodyRect(33, kBodyHeight - 45, 33 + size.cx, kBodyHeight - 30);
    m_btnClose.SetWindowText(Tr(u"Close"));
}

void CWelcomeDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    Invalidate();
}

void CWelcomeDlg::Navigate()
{
    // A new navigation from the main window: its own single retry.
    m_bRetried = false;
    m_nNavigations = 0;
    Load();
}

void CWelcomeDlg::Load()
{
    LogWrite(LOG_SITE("gdgs", LOG_INFO), u"<<<<<<<<<<<WELCOME DIALOG NAVIGATE >>>>>>>>>>>>>>>>>");
    m_bPageShown = false;
    m_bNavigationFailed = false;
    m_bRetry = false;
    ++m_nNavigations;
    if (!m_pBrowser)
        return;
    m_pBrowser->setGeometry(0, 0, 0, 0);
    m_pBrowser->Navigate2(m_strAddress);
    Invalidate();
}

void CWelcomeDlg::OnBrowserEvent(WPARAM code, LPARAM status)
{
    switch (code) {
    case CBannerDlg::EVT_DOCUMENT_COMPLETE:
        if (m_bRetry) {
            // A proxy that keeps asking is given one more try, not a loop of them.
            if (!m_bRetried) {
                m_bRetried = true;
                Load();
            } else {
                m_bRetry = false;
                m_bNavigationFailed = true;
            }
            return;
        }
        if (m_bNavigationFailed)
            return;
        m_bPageShown = true;
        if (m_pBrowser) {
            const RECT r = BodyRect(0, 0, kBodyWidth, kBodyHeight - kBarHeight);
            m_pBrowser->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        Invalidate();
        break;
    case CBannerDlg::EVT_NAVIGATE_ERROR:
        if (status == 407) {
            m_bRetry = true;
            // The browser engine completes no document after a failed load: the proxy's answer ends
            // this navigation, as that completion would.
            OnBrowserEvent(CBannerDlg::EVT_DOCUMENT_COMPLETE, 0);
        } else {
            m_bNavigationFailed = true;
        }
        break;
    default: break;
    }
}

void CWelcomeDlg::OnCloseButton() { SendMessage(WM_CLOSE); }

LRESULT CWelcomeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_BANNER_BROWSER_EVENT: OnBrowserEvent(wParam, lParam); return 0;
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_LBUTTONDOWN: {
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        if (PtInRect(&m_rcText, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) {
            m_chkDontShow.SetState(m_chkDontShow.IsChecked() ? 0 : 2);
            m_chkDontShow.Invalidate();
        }
        return result;
    }
    default: return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
    }
}

LRESULT CWelcomeDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (m_pSink) {
            m_pSink->Disconnect();
            m_pSink.reset();
        }
        if (m_pBrowser && !m_pBrowser->IsDestroyed())
            m_pBrowser->DestroyWindow();
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, m_chkDontShow.IsChecked() ? 1 : 0);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CWelcomeDlg::OnDestroy()");
    }
    return 0;
}

void CWelcomeDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx out(dc);
    out.FillSolidRect(0x000000, body);
    if (!m_bPageShown && !m_placeholder.IsEmpty())
        m_placeholder.DrawAt(dc, body.left + (kBodyWidth - m_placeholder.GetWidth()) / 2,
                             body.top + (kBodyHeight - m_placeholder.GetHeight()) / 2);
    GdiTFont font(u"Tahoma", 12, 0);
    const int w = m_rcText.right - m_rcText.left;
    out.DrawText(Tr(kDontShowText), font, at(33, kBodyHeight - 45, 33 + w, kBodyHeight - 30),
                 DT_VCENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, 0xCCCCCC);
    out.GradientFillV(at(0, 479, kBodyWidth, 492), 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(at(0, 492, kBodyWidth, 505), 0x525252, 0x6D6D6D);
}
