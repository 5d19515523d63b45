#include "guidlgs/NewForgotPasswordDlg.h"

#include "guidlgs/HelpTopics.h"
#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "platform/ui/Messages.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/HttpEng.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <QTimer>

namespace {

constexpr COLORREF kNewForgotPasswordWhite = 0xFFFFFF, kNewForgotPasswordLinkColour = 0x1EA5F8, kNewForgotPasswordErrorText = 0x2D27C1, kNewForgotPasswordNoteText = 0xE6E6E6,
                   kDoneNote = 0x999999;
constexpr RECT kErrorRect{60, 224, 540, 284};
constexpr int kErrorTextWidth = 460;

using i18n::Tr;

SIZE NewForgotPasswordMeasure(const std::u16string& text, GdiTFont& font, int maxWidth = 0)
{
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font, maxWidth);
    win::ui::ReleaseDC(nullptr, screen);
    return size;
}

std::u16string LocalErrorText(int code)
{
    switch (code) {
    case CNewForgotPasswordDlg::kBadEmail: return Tr(u"The e-mail you entered is not valid.");
    case CNewForgotPasswordDlg::kNotFound:
        return Tr(u"The e-mail you entered does not match\nthe e-mail you used during registration.\nPlease enter the "
                  u"correct e-mail address.");
    case CNewForgotPasswordDlg::kTooShort: return Tr(u"The Velmo ID must include between 6-29 letters/numbers.");
    case CNewForgotPasswordDlg::kEmpty: return Tr(u"Please enter your Velmo ID/email address.");
    default: return {};
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CNewForgotPasswordDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CNewForgotPasswordDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CNewForgotPasswordDlg::OnDestroyMsg)
ON_COMMAND(IDC_FP_SEND, &CNewForgotPasswordDlg::SendRequest)
ON_CONTROL(EN_CHANGE, IDC_FP_EDIT, &CNewForgotPasswordDlg::OnEditChange)
END_MESSAGE_MAP()

CNewForgotPasswordDlg::CNewForgotPasswordDlg(win::ui::Window* parent) : CVelmoBaseDlg(IDD, parent)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CNewForgotPasswordDlg::~CNewForgotPasswordDlg() { AbortQuietly(m_usage); }

RECT CNewForgotPasswordDlg::BodyRect(int left, int top, int right, int bottom) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    return RECT{x + left, y + top, x + right, y + bottom};
}

LRESULT CNewForgotPasswordDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    CenterOnMonitor();
    return 0;
}

BOOL CNewForgotPasswordDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_back.LoadPngResource(nullptr, kBackPicture);
    m_logo.LoadPngResource(nullptr, kLogoPicture);
    m_frame.LoadPngResource(nullptr, kEditFrame);
    m_errorIcon.LoadPngResource(nullptr, kErrorIcon);
    m_edit.m_nTextLimit = kTextLimit;
    m_edit.m_crBack = m_edit.m_crDisabledBack = 0x333333;
    m_edit.m_crText = kNewForgotPasswordWhite;
    m_edit.m_crFrame = m_edit.m_crInnerFrame = 0x6B6B6B;
    m_edit.m_crCueText = 0x999999;
    m_edit.CreateSubclassed(0x50010080, BodyRect(50, 178, 50 + 285, 178 + 22), this, IDC_FP_EDIT);
    m_edit.RecreateBrushes();
    m_edit.SetLimitText(kTextLimit);
    m_btnSend.m_strFontFace = u"Arial";
    m_btnSend.m_nFontHeight = 15;
    m_btnSend.m_nFontStyle = 1;
    m_btnSend.m_crText = kNewForgotPasswordLinkColour;
    const RECT send = BodyRect(kBodyWidth - 165, kBodyHeight - 145, kBodyWidth, kBodyHeight);
    m_btnSend.Create(u"", kButtonStrip, this, IDC_FP_SEND, send.left, send.top, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    GdiTFont help(u"Arial", 12, 0);
    const SIZE h = NewForgotPasswordMeasure(Tr(u"Need help?"), help);
    m_rcHelp = BodyRect(38, 145, 38 + h.cx, 145 + h.cy);
    m_bErrorShown = false;
    ApplyTexts();
    QTimer::singleShot(0, this, [this] {
        if (!IsDestroyed() && windowHandle())
            BringWindowToForeground(windowHandle());
    });
    m_btnSend.setFocus();
    return FALSE;
}

void CNewForgotPasswordDlg::ApplyTexts()
{
    SetCaption(Tr(u"Forgot your Velmo login details?"));
    m_edit.SetCueText(Tr(u"Email or Velmo ID"));
    m_btnSend.SetWindowText(Tr(m_bDone ? u"OK" : u"Send"));
}

void CNewForgotPasswordDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    if (m_nErrorCode != kNoError) {
        m_strError.clear();
        ShowError(m_nErrorCode);
    }
    Invalidate();
}

std::u16string CNewForgotPasswordDlg::SupportAddress(bool article)
{
    const std::u16string site = CSettingsReg::CConn::LoadText(kHelpAddressValue, kDefaultHelpAddress);
    return article ? site + u"/" + kHelpArticle : site;
}

void CNewForgotPasswordDlg::SendRequest()
{
    if (m_bDone) {
        SendMessage(WM_CLOSE);
        return;
    }
    m_strTyped = m_edit.GetWindowText();
    m_strError.clear();
    if (!ValidateInput(m_strTyped))
        return;
    try {
        SOAPUtils::VCard::CInput_RecoverPassword request;
        request.Group("vcard")["uid"] = m_bIsEmail ? std::u16string() : m_strTyped;
        request.Group("vcard")["mail"] = m_bIsEmail ? m_strTyped : std::u16string();
        // Whoever forgot the password is not signed in: no account goes with the request.
        request.anonymous = 1;
        m_usage.Init(GUID{});
        m_btnSend.setEnabled(false);
        request.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CNewForgotPasswordDlg::SendRequest()");
        OnWebErr(nullptr);
    }
}

bool CNewForgotPasswordDlg::ValidateInput(const std::u16string& text)
{
    if (text.empty()) {
        ShowError(kEmpty);
        return false;
    }
    if (text.find(u'@') != std::u16string::npos) {
        if (IsValidEmailAddress(text)) {
            m_bIsEmail = true;
            return true;
        }
        ShowError(kBadEmail);
        return false;
    }
    if (text.size() >= 6) {
        if (CheckUserIdSyntax(text, false) == 0) {
            m_bIsEmail = false;
            return true;
        }
        m_strError = Tr(u"The Velmo ID you entered was not found.");
        ShowError(kNotFound);
        return false;
    }
    ShowError(kTooShort);
    return false;
}

void CNewForgotPasswordDlg::ShowError(int code)
{
    if (m_strError.empty())
        m_strError = LocalErrorText(code);
    m_bErrorShown = true;
    if (IsRectEmpty(m_rcSupport))
        m_rcError = kErrorRect;
    m_nErrorCode = code;
    RepaintError();
}

void CNewForgotPasswordDlg::RepaintError() { Invalidate(); }

void CNewForgotPasswordDlg::OnEditChange()
{
    if (!m_bErrorShown && m_nErrorCode == kNoError)
        return;
    m_bErrorShown = false;
    m_rcSupport = RECT{};
    m_nErrorCode = kNoError;
    RepaintError();
}

void CNewForgotPasswordDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_bDone = true;
    m_bErrorShown = false;
    m_rcSupport = RECT{};
    const RECT at = BodyRect(kBodyWidth - 330, kBodyHeight - 95, kBodyWidth, kBodyHeight);
    m_btnSend.move(at.left, at.top);
    m_btnSend.SetWindowText(Tr(u"OK"));
    m_btnSend.setEnabled(true);
    m_edit.hide();
    Invalidate();
}

void CNewForgotPasswordDlg::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    m_strError.clear();
    m_rcSupport = RECT{};
    GUID id{};
    if (error)
        error->GetGUID(id);
    if (error && id == SOAPUtils::kSoapServiceErrorId) {
        bool link = false;
        int wider = 0;
        switch (error->GetHResult()) {
        case -100: m_strError = Tr(u"The Velmo ID you entered was not found. Please try again."); break;
        case -102: m_strError = Tr(u"The e-mail you entered was not found. Please try again"); break;
        case -104:
            m_strError = Tr(u"Several Velmo IDs were found with the same e-mail address.\nPlease enter a Velmo ID to "
                            u"retrieve your password or  ");
            link = true;
            wider = 4;
            break;
        case -105:
            m_strError = Tr(u"Velmo did not find a match for the Velmo ID\nand the e-mail address you entered. Please "
                            u"try again or  ");
            link = true;
            break;
        default: m_strError = Tr(u"The operation has failed. please try again"); break;
        }
        if (link) {
            GdiTFont text(u"Tahoma", 12, 0), underlined(u"Tahoma", 12, 4);
            const SIZE t = NewForgotPasswordMeasure(m_strError, text, kErrorTextWidth);
            const SIZE l = NewForgotPasswordMeasure(Tr(u"contact support."), underlined);
            m_rcError = RECT{60, 224, 60 + t.cx + wider, 224 + t.cy};
            m_rcSupport = BodyRect(60, m_rcError.bottom, 60 + l.cx + wider, m_rcError.bottom + l.cy);
        }
    } else if (IsNetworkFailure(error)) {
        m_strError = Tr(u"Your computer is currently unable to connect to the internet. Please try again later.");
    }
    m_btnSend.setEnabled(true);
    ShowError(kNotFound);
}

LRESULT CNewForgotPasswordDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        if (IsModalRunning())
            EndDialog(win::ui::IDCANCEL);
        DestroyWindow();
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        const bool support = !IsRectEmpty(m_rcSupport) && PtInRect(&m_rcSupport, x, y);
        const bool help = !m_bDone && PtInRect(&m_rcHelp, x, y);
        if (support || help)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        if (message == WM_LBUTTONDOWN && (support || help))
            OpenUrl(SupportAddress(help));
        break;
    }
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

LRESULT CNewForgotPasswordDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        AbortQuietly(m_usage);
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, 0);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CNewForgotPasswordDlg::OnDestroy()");
    }
    return 0;
}

void CNewForgotPasswordDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx out(dc);
    out.FillSolidRect(kNewForgotPasswordWhite, body);
    if (!m_back.IsEmpty())
        m_back.DrawAt(dc, body.left, body.top);
    if (!m_logo.IsEmpty())
        m_logo.DrawAt(dc, body.left + 38, body.top + 23);
    const UINT wrap = DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX;
    if (!m_bDone) {
        if (!m_frame.IsEmpty())
            m_frame.DrawAt(dc, body.left + 36, body.top + 168);
        GdiTFont title(u"Arial", 21, 0), note(u"Arial", 12, 0);
        out.DrawText(Tr(u"Forgot your Velmo login details?"), title, at(38, 83, 523, 107), wrap, kNewForgotPasswordWhite);
        out.DrawText(Tr(u"Please enter your Velmo ID or the email address used to create your account. You should "
                        u"receive an email from us within a few minutes."),
                     note, at(38, 115, 478, 169), wrap, kNewForgotPasswordNoteText);
        const int w = m_rcHelp.right - m_rcHelp.left, h = m_rcHelp.bottom - m_rcHelp.top;
        out.DrawText(Tr(u"Need help?"), note, at(38, 145, 38 + w, 145 + h), wrap, kNewForgotPasswordLinkColour);
    } else {
        GdiTFont title(u"Arial", 21, 0), note(u"Arial", 14, 0);
        out.DrawText(Tr(u"Your request was accepted."), title, at(0, 112, kBodyWidth, 138), DT_CENTER | DT_SINGLELINE,
                     kNewForgotPasswordWhite);
        out.DrawText(Tr(u"The password will be sent to your E-mail shortly."), note, at(0, 145, kBodyWidth, 160),
                     DT_CENTER | DT_SINGLELINE, kDoneNote);
    }
    if (m_bErrorShown) {
        if (!m_errorIcon.IsEmpty())
            m_errorIcon.DrawAt(dc, body.left + m_rcError.left - 22, body.top + m_rcError.top);
        GdiTFont text(u"Arial", 12, 0), underlined(u"Arial", 12, 4);
        out.DrawText(m_strError, text, at(m_rcError.left, m_rcError.top, m_rcError.right, m_rcError.bottom),
                     DT_WORDBREAK | DT_NOPREFIX, kNewForgotPasswordErrorText);
        if (!IsRectEmpty(m_rcSupport)) {
            const int w = m_rcSupport.right - m_rcSupport.left, h = m_rcSupport.bottom - m_rcSupport.top;
            out.DrawText(Tr(u"contact support"), underlined, at(60, m_rcError.bottom, 60 + w, m_rcError.bottom + h),
                         DT_SINGLELINE | DT_NOPREFIX, kNewForgotPasswordWhite);
        }
    }
}
