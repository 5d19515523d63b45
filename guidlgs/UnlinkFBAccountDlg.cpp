#include "guidlgs/UnlinkFBAccountDlg.h"

#include "guidlgs/AccountLinkParts.h"

#include "guidlgs/HelpTopics.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "netutils/Xml.h"
#include "platform/ui/Messages.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/HttpEng.h"
#include "services/SoapMethods.h"

#include <QTimer>

namespace {

constexpr COLORREF kUnlinkFBAccountWhite = 0xFFFFFF, kUnlinkFBAccountButtonBack = 0x292929, kGreyText = 0x979797,
                   kUnlinkFBAccountErrorText = 0x2D27CF;
// The button's text is drawn smaller when its translation is wide.
constexpr int kUnlinkFBAccountButtonTextLimit = 221;
// The explanation's measured height on one line.
constexpr int kOneLineHeight = 18;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CUnlinkFBAccountDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CUnlinkFBAccountDlg::OnCreate)
ON_COMMAND(IDC_UNLINK, &CUnlinkFBAccountDlg::OnBtnUnlink)
END_MESSAGE_MAP()

CUnlinkFBAccountDlg::CUnlinkFBAccountDlg(win::ui::Window* parent) : CVelmoBaseDlg(IDD, parent)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CUnlinkFBAccountDlg::~CUnlinkFBAccountDlg() { AbortQuietly(m_usage); }

std::u16string CUnlinkFBAccountDlg::SupportAddress()
{
    return CSettingsReg::CConn::LoadText(kHelpAddressValue, kDefaultHelpAddress);
}

RECT CUnlinkFBAccountDlg::ClientRect(int left, int top, int right, int bottom) const
{
    return account_link::ClientRect(*this, left, top, right, bottom);
}

RECT CUnlinkFBAccountDlg::ButtonRect() const
{
    const int w = m_btnUnlink.width(), h = m_btnUnlink.height();
    const int left = (kBodyWidth - w) / 2, top = kBodyHeight - 96;
    return RECT{left, top, left + w, top + h};
}

LRESULT CUnlinkFBAccountDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CUnlinkFBAccountDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_back.LoadPngResource(nullptr, kBackPicture);
    m_logo.LoadPngResource(nullptr, kLogoPicture);
    m_errorIcon.LoadPngResource(nullptr, kErrorIcon);
    account_link::SetupButton(m_btnUnlink, this, IDC_UNLINK, kUnlinkFBAccountButtonBack);
    Refresh();
    QTimer::singleShot(0, this, [this] {
        if (!IsDestroyed() && windowHandle())
            BringWindowToForeground(windowHandle());
    });
    m_btnUnlink.setFocus();
    CenterOnMonitor();
    return FALSE;
}

void CUnlinkFBAccountDlg::UpdateTexts()
{
    SetCaption(Tr(u"Unlink Account"));
    m_btnUnlink.SetText(Tr(u"Unlink and Log Out"));
}

void CUnlinkFBAccountDlg::LayoutControls()
{
    const RECT button = ButtonRect();
    const RECT at = ClientRect(button.left, button.top, button.right, button.bottom);
    m_btnUnlink.MoveTo(at.left, at.top);
    m_rcCancel = account_link::CancelLinkUnder(at);
    m_btnUnlink.m_nFontHeight = account_link::ButtonTextHeight(Tr(u"Unlink and Log Out"), kUnlinkFBAccountButtonTextLimit, 21, 13);
    m_btnUnlink.Invalidate();
}

void CUnlinkFBAccountDlg::Refresh()
{
    if (IsDestroyed() || !m_btnUnlink.GetStrip())
        return;
    UpdateTexts();
    LayoutControls();
    Invalidate();
}

bool CUnlinkFBAccountDlg::ExplanationFitsOneLine() const
{
    GdiTFont note(u"Arial", 12, 0);
    return account_link::MeasureText(Tr(u"To unlink accounts you need to logout."), note, kBodyWidth - 140).cy <= kOneLineHeight;
}

int CUnlinkFBAccountDlg::ExplanationTop() const { return ExplanationFitsOneLine() ? 124 : 100; }

void CUnlinkFBAccountDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top;
    auto at = [&](int left, int top, int right, int bottom) { return RECT{L + left, T + top, L + right, T + bottom}; };
    CDCEx out(dc);
    out.FillSolidRect(kUnlinkFBAccountWhite, body);
    if (!m_back.IsEmpty())
        m_back.DrawAt(dc, L, T);
    if (!m_logo.IsEmpty())
        m_logo.DrawAt(dc, L + 30, T + 20);
    const bool oneLine = ExplanationFitsOneLine();
    const int top = oneLine ? 124 : 100;
    GdiTFont note(u"Arial", 12, 0), link(u"Arial", 12, 4);
    out.DrawText(Tr(u"To unlink accounts you need to logout."), note, at(70, top, kBodyWidth - 70, top + 40),
                 DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, kGreyText);
    const QMargins in = NonClientInsets();
    auto toBody = [&](const RECT& r) {
        return RECT{r.left - in.left(), r.top - in.top(), r.right - in.left(), r.bottom - in.top()};
    };
    out.DrawText(Tr(u"Cancel"), link, toBody(m_rcCancel), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
                 m_bCancelHot ? kUnlinkFBAccountWhite : kGreyText);
    if (!m_bError)
        return;
    const RECT button = ButtonRect();
    const int centre = kBodyWidth / 2;
    const int iconX = centre - 130, iconY = button.top - 40 + (oneLine ? 11 : 0);
    if (!m_errorIcon.IsEmpty())
        m_errorIcon.DrawAt(dc, L + iconX, T + iconY);
    GdiTFont text(u"Arial", 11, 0);
    const int textRight = (button.right - button.left) - 136 + centre;
    out.DrawText(m_strError, text, at(iconX + 30, iconY - 2, textRight, iconY + 40), DT_LEFT | DT_WORDBREAK | DT_NOPREFIX,
                 kUnlinkFBAccountErrorText);
    if (!IsRectEmpty(m_rcSupport)) {
        GdiTFont underlined(u"Arial", 11, 4);
        out.DrawText(Tr(u"contact support"), underlined, toBody(m_rcSupport), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
                     m_bSupportHot ? kUnlinkFBAccountWhite : kGreyText);
    }
}

void CUnlinkFBAccountDlg::OnBtnUnlink()
{
    if (m_bWaiting)
        return;
    m_btnUnlink.setEnabled(false);
    m_btnUnlink.Animate(true);
    m_bError = false;
    m_rcSupport = RECT{};
    Invalidate();
    try {
        std::u16string user, password, key;
        GetSignedInCredentials(user, password, key);
        ComPtr<NETUtils::IXmlElement> id = NETUtils::XmlAddTextElement(nullptr, u"velmoid", user);
        ComPtr<NETUtils::IXmlElement> pwd = NETUtils::XmlAddTextElement(id, u"password", password);
        NETUtils::XmlAddTextElement(pwd, u"authkey", key);
        ComPtr<NETUtils::IXmlElement> linked =
            NETUtils::XmlAddTextElement(nullptr, u"id", CGlobalParams::GetInstance()->GetLinkedFacebookId());
        const std::u16string text = account_link::Payload(account_link::NewGroup(u"vcard", id).Get(),
                                                          account_link::NewGroup(u"fbUsr", linked).Get());
        SOAPUtils::Common4::CInput_UnlinkFacebookFromVelmo request;
        request.text() = text;
        m_usage.Init(GUID{});
        m_bWaiting = true;
        request.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CUnlinkFBAccountDlg::OnBtnUnlink()");
        OnWebErr(nullptr);
    }
}

void CUnlinkFBAccountDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_bWaiting = false;
    m_btnUnlink.Animate(false);
    m_btnUnlink.setEnabled(true);
    if (IsModalRunning())
        EndDialog(win::ui::IDOK);
}

void CUnlinkFBAccountDlg::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    m_bWaiting = false;
    Invalidate();
    m_bError = true;
    m_btnUnlink.Animate(false);
    m_btnUnlink.setEnabled(true);
    if (IsNetworkFailure(error)) {
        m_strError = Tr(u"The operation has failed. please try again");
        m_rcSupport = RECT{};
        return;
    }
    m_strError = Tr(u"Failed to unlink your account.");
    GdiTFont underlined(u"Tahoma", 12, 4);
    const SIZE size = account_link::MeasureText(Tr(u"contact support."), underlined);
    const int x = kBodyWidth / 2 - 100, y = ButtonRect().top - 15;
    m_rcSupport = ClientRect(x, y, x + size.cx, y + size.cy);
}

void CUnlinkFBAccountDlg::OnCancel()
{
    // Ends at once; the request still on its way is dropped with its owner.
    AbortQuietly(m_usage);
    m_bWaiting = false;
    m_btnUnlink.Animate(false);
    CVelmoBaseDlg::OnCancel();
}

LRESULT CUnlinkFBAccountDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        const bool cancel = PtInRect(&m_rcCancel, x, y);
        const bool support = !IsRectEmpty(m_rcSupport) && PtInRect(&m_rcSupport, x, y);
        if (cancel || support)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        if (cancel != m_bCancelHot || support != m_bSupportHot) {
            m_bCancelHot = cancel;
            m_bSupportHot = support;
            Invalidate();
        }
        if (message == WM_LBUTTONDOWN && cancel) {
            OnCancel();
            return 0;
        }
        if (message == WM_LBUTTONDOWN && support) {
            OpenUrl(SupportAddress());
            return 0;
        }
        break;
    }
    case WM_DESTROY: AbortQuietly(m_usage); break;
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}
