#include "guidlgs/PublishMsgSocialNetworkDlg.h"

#include "guidlgs/EventBrowserSocial.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/FacebookConfig.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/XmlChildReaders.h"
#include "rosterui/DialerPages.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <QGuiApplication>
#include <QScreen>

BEGIN_MESSAGE_MAP(CPublishMsgSocialNetworkDlg, win::ui::Dialog)
ON_MESSAGE(WM_PAGE_DOCUMENT_COMPLETE, &CPublishMsgSocialNetworkDlg::OnPageLoaded)
ON_MESSAGE(WM_PAGE_NAVIGATE_ERROR, &CPublishMsgSocialNetworkDlg::OnPageError)
ON_MESSAGE(WM_FACEBOOK_INFO, &CPublishMsgSocialNetworkDlg::OnFacebookInfo)
ON_MESSAGE(WM_FACEBOOK_STEP, &CPublishMsgSocialNetworkDlg::OnFacebookStep)
ON_MESSAGE(WM_FACEBOOK_LOGOUT, &CPublishMsgSocialNetworkDlg::OnFacebookLogout)
ON_MESSAGE(WM_FACEBOOK_DETAILS_ERROR, &CPublishMsgSocialNetworkDlg::OnDetailsError)
ON_MESSAGE(WM_DESTROY, &CPublishMsgSocialNetworkDlg::OnDestroy)
ON_WM_SIZE()
ON_WM_PAINT()
END_MESSAGE_MAP()

CPublishMsgSocialNetworkDlg::CPublishMsgSocialNetworkDlg(win::ui::Window* parent, int mode)
    : win::ui::Dialog(parent), m_nMode(mode)
{
    resize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Facebook"));
}

CPublishMsgSocialNetworkDlg::~CPublishMsgSocialNetworkDlg()
{
    m_usage.Abort();
    DestroyWindow();
}

BOOL CPublishMsgSocialNetworkDlg::Create()
{
    WindowProc(WM_INITDIALOG, 0, 0);
    if (IsDestroyed())
        return FALSE;
    if (m_nMode == kModeShowAtOnce)
        ShowCentred();
    return TRUE;
}

HWND CPublishMsgSocialNetworkDlg::GetPageHwnd() const { return m_pPage ? m_pPage->GetSafeHwnd() : nullptr; }

BOOL CPublishMsgSocialNetworkDlg::OnInitDialog()
{
    const FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
    if (!fb.m_sAppLink.empty() && !fb.m_sAppId.empty()) {
        OpenPage();
        return TRUE;
    }
    LogWrite(LOG_SITE("guts", LOG_INFO), u"CPublishMsgSocialNetworkDlg::OnInitDialog CInput_FaceboookConfig");
    try {
        SOAPUtils::Common4::CInput_FaceboookConfig request;
        request.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"Unknown exception in %s", u"CPublishMsgSocialNetworkDlg::OnInitDialog()");
    }
    return TRUE;
}

void CPublishMsgSocialNetworkDlg::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(LOG_SITE("guts", LOG_INFO), u"CPublishMsgSocialNetworkDlg::OnSoapRes");
    ReadFacebookConfigReply(result, CGlobalParams::GetInstance()->m_Facebook);
    OpenPage();
}

void CPublishMsgSocialNetworkDlg::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(LOG_SITE("guts", LOG_INFO),
             u"CPublishMsgSocialNetworkDlg::OnWebErr() - retrieve web service initialize input error!");
    Fail();
}

void CPublishMsgSocialNetworkDlg::OpenPage()
{
    ClosePage();
    try {
        m_pPage = std::make_unique<CEventBrowserFacebook>(this, CGlobalParams::GetInstance()->m_Facebook.m_sAppLink);
        m_pPage->Create(this);
        const RECT rc = GetClientRect();
        m_pPage->setGeometry(0, 0, rc.right - rc.left, rc.bottom - rc.top);
        RegisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"Unknown exception in %s", u"CPublishMsgSocialNetworkDlg::OpenPage()");
    }
}

void CPublishMsgSocialNetworkDlg::ClosePage()
{
    if (!m_pPage)
        return;
    UnregisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
    m_pPage->DestroyWindow();
    m_pPage.reset();
}

void CPublishMsgSocialNetworkDlg::ShowCentred()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    show();
    raise();
}

LRESULT CPublishMsgSocialNetworkDlg::OnPageLoaded(WPARAM, LPARAM)
{
    // A hidden window shows once its page is there for the user.
    if (!isVisible() && !IsModalRunning() && m_nState != kStateSignedIn)
        ShowCentred();
    return 0;
}

LRESULT CPublishMsgSocialNetworkDlg::OnPageError(WPARAM, LPARAM)
{
    LogWrite(LOG_SITE("guts", LOG_INFO), u"CPublishMsgSocialNetworkDlg::OnPageError() - the page failed to load");
    Fail();
    return 0;
}

LRESULT CPublishMsgSocialNetworkDlg::OnFacebookInfo(WPARAM, LPARAM)
{
    const auto info = win::CurrentPayloadAs<CFacebookInfo>();
    if (!info)
        return 0;
    if (!info->m_bResult || info->m_sToken.empty()) {
        LogWrite(LOG_SITE("guts", LOG_INFO), u"CPublishMsgSocialNetworkDlg::OnFacebookInfo() - facebook returned error");
        Finish(win::ui::IDCANCEL);
        return 0;
    }
    CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken = info->m_sToken;
    OnTokenArrived();
    return 0;
}

LRESULT CPublishMsgSocialNetworkDlg::OnFacebookStep(WPARAM step, LPARAM)
{
    const FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
    if (step == 1 && !fb.m_sAccessToken.empty()) {
        OnTokenArrived();
    } else if (step == 2) {
        m_bGotFriends = true;
        if (m_nState == kStateSignedIn)
            Finish(kStateSignedIn);
    }
    return 0;
}

LRESULT CPublishMsgSocialNetworkDlg::OnFacebookLogout(WPARAM cancelled, LPARAM)
{
    if (cancelled == 1)
        Finish(win::ui::IDCANCEL);
    return 0;
}

LRESULT CPublishMsgSocialNetworkDlg::OnDetailsError(WPARAM, LPARAM)
{
    CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken.clear();
    Finish(win::ui::IDCANCEL);
    return 0;
}

void CPublishMsgSocialNetworkDlg::OnTokenArrived()
{
    if (m_nState == kStateSignedIn)
        return;
    m_nState = kStateSignedIn;
    LogWrite(LOG_SITE("guts", LOG_INFO), u"CPublishMsgSocialNetworkDlg::OnTokenArrived() - the page handed back a token");
    // A window that refreshes the friend list waits for the list as well.
    if (m_bModal || IsModalRunning() || m_nCloseMode != 0 || m_bGotFriends)
        Finish(kStateSignedIn);
}

void CPublishMsgSocialNetworkDlg::Fail()
{
    if (m_bModal || IsModalRunning() || !isVisible()) {
        Finish(win::ui::IDCANCEL);
        return;
    }
    m_bFailed = true;
    ClosePage();
    Invalidate();
}

std::u16string CPublishMsgSocialNetworkDlg::GetFailureText() const
{
    return i18n::Locale::Translate(u"Failed to connect to Facebook.\nPlease try again later.");
}

void CPublishMsgSocialNetworkDlg::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC target = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    {
        CDCEx out(target);
        const RECT c = GetClientRect();
        out.FillSolidRect(0xFFFFFF, c);
        if (m_bFailed) {
            const std::u16string text = GetFailureText();
            GdiTFont font(u"Arial", 14, 1);
            const SIZE size = out.MeasureText(text.c_str(), static_cast<int>(text.size()), font, c.right - c.left);
            const int top = c.top + (c.bottom - c.top - size.cy) / 2;
            out.DrawText(text, font, RECT{c.left, top, c.right, top + size.cy}, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX,
                         0x000000);
        }
    }
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

void CPublishMsgSocialNetworkDlg::Finish(int result)
{
    if (IsModalRunning())
        EndDialog(result);
    else
        DestroyWindow();
}

void CPublishMsgSocialNetworkDlg::OnSize(UINT, int cx, int cy)
{
    if (m_pPage)
        m_pPage->setGeometry(0, 0, cx, cy);
}

LRESULT CPublishMsgSocialNetworkDlg::OnDestroy(WPARAM, LPARAM)
{
    m_usage.Abort();
    ClosePage();
    if (!m_bReported) {
        m_bReported = true;
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(MODULE_PUBLISH_TO_SOCIAL_NETWORK, m_nCloseMode);
    }
    return 0;
}

namespace {

// The dialog as the call-me link panel runs it: modally, with its entry point and switches set.
class CPublishLinkDialog final : public IPublishLinkDialog {
public:
    CPublishLinkDialog(win::ui::Window* parent, int mode, int entryPoint, bool linkOnly, bool modal) : m_dlg(parent, mode)
    {
        m_dlg.m_nSource = entryPoint;
        m_dlg.m_bLinkOnly = linkOnly ? TRUE : FALSE;
        m_dlg.m_bModal = modal ? TRUE : FALSE;
    }
    ~CPublishLinkDialog() override
    {
        if (!m_dlg.IsDestroyed())
            m_dlg.DestroyWindow();
    }
    int DoModal() override { return static_cast<int>(m_dlg.DoModal()); }
    int GetState() const override { return m_dlg.GetState(); }

private:
    CPublishMsgSocialNetworkDlg m_dlg;
};

} // namespace

void RegisterPublishLinkDialog()
{
    RegisterPublishLinkDialogMaker([](win::ui::Window* parent, int mode, int entryPoint, bool linkOnly, bool modal) {
        return std::make_unique<CPublishLinkDialog>(parent, mode, entryPoint, linkOnly, modal);
    });
}
