#include "guidlgs/LinkVelmoFBAccountDlg.h"

#include "guidlgs/AccountLinkParts.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "model/WindowHelpers.h"
#include "netutils/Xml.h"
#include "platform/ui/Messages.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <QTimer>

#include <utility>

namespace {

constexpr COLORREF kLinkVelmoFBAccountWhite = 0xFFFFFF, kLinkVelmoFBAccountButtonBack = 0x1F1F1F, kLinkVelmoFBAccountNoteText = 0xE6E6E6,
                   kCancelText = 0xB3B3B3, kLinkVelmoFBAccountErrorText = 0x2D27CF, kEditBack = 0x333333, kEditDisabledText = 0x6B6B6B,
                   kCueText = 0x999999;
constexpr int kEditLeft = 63, kIdTop = 184, kPasswordTop = 229, kEditWidth = 240, kEditHeight = 20;
constexpr int kFieldHeight = 40, kFieldHeightWithError = 55;
// The button's text is drawn smaller when its translation is wide.
constexpr int kLinkVelmoFBAccountButtonTextLimit = 212;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CLinkVelmoFBAccountDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CLinkVelmoFBAccountDlg::OnCreate)
ON_COMMAND(IDC_LINK, &CLinkVelmoFBAccountDlg::OnBtnLink)
ON_CONTROL(EN_CHANGE, IDC_ID_EDIT, &CLinkVelmoFBAccountDlg::OnIdChanged)
ON_CONTROL(EN_CHANGE, IDC_PASSWORD_EDIT, &CLinkVelmoFBAccountDlg::OnPasswordChanged)
END_MESSAGE_MAP()

CLinkVelmoFBAccountDlg::CLinkVelmoFBAccountDlg(win::ui::Window* parent) : CVelmoBaseDlg(IDD, parent)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CLinkVelmoFBAccountDlg::~CLinkVelmoFBAccountDlg() { AbortQuietly(m_usage); }

RECT CLinkVelmoFBAccountDlg::ClientRect(int left, int top, int right, int bottom) const
{
    return account_link::ClientRect(*this, left, top, right, bottom);
}

LRESULT CLinkVelmoFBAccountDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CLinkVelmoFBAccountDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_back.LoadPngResource(nullptr, kBackPicture);
    m_logo.LoadPngResource(nullptr, kLogoPicture);
    m_fieldsTop.LoadPngResource(nullptr, kFieldsTop);
    m_fieldPattern.LoadPngResource(nullptr, kFieldPattern);
    m_fieldsBottom.LoadPngResource(nullptr, kFieldsBottom);
    m_fieldEdge.LoadPngResource(nullptr, kFieldEdge);
    m_errorIcon.LoadPngResource(nullptr, kErrorIcon);
    SetupButton();
    SetupEdits();
    Refresh();
    QTimer::singleShot(0, this, [this] {
        if (!IsDestroyed() && windowHandle())
            BringWindowToForeground(windowHandle());
    });
    m_btnLink.setFocus();
    CenterOnMonitor();
    return FALSE;
}

void CLinkVelmoFBAccountDlg::SetupButton() { account_link::SetupButton(m_btnLink, this, IDC_LINK, kLinkVelmoFBAccountButtonBack); }

void CLinkVelmoFBAccountDlg::SetupEdits()
{
    const struct {
        CEditMsg& edit;
        UINT id;
        int top;
        int limit;
    } edits[] = {{m_editId, IDC_ID_EDIT, kIdTop, kIdLimit}, {m_editPassword, IDC_PASSWORD_EDIT, kPasswordTop, kPasswordLimit}};
    for (const auto& e : edits) {
        e.edit.SetFontFace(u"Arial");
        e.edit.SetFontHeight(-13);
        e.edit.SetFontWeight(400);
        e.edit.m_crText = kLinkVelmoFBAccountWhite;
        e.edit.m_crBack = kEditBack;
        e.edit.m_crDisabledText = kEditDisabledText;
        e.edit.m_crDisabledBack = kEditBack;
        // Frames in the background's colour: none shows.
        e.edit.m_crFrame = e.edit.m_crInnerFrame = e.edit.m_crDisabledInnerFrame = kEditBack;
        e.edit.m_strCueFontFace = u"Arial";
        e.edit.m_nCueFontHeight = 13;
        e.edit.m_nCueFontStyle = 0;
        e.edit.m_crCueText = kCueText;
        e.edit.m_bNoRtl = true;
        e.edit.m_nTextLimit = static_cast<UINT>(e.limit);
        e.edit.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                ClientRect(kEditLeft, e.top, kEditLeft + kEditWidth, e.top + kEditHeight), this, e.id);
        e.edit.RecreateBrushes();
        e.edit.SetLimitText(static_cast<UINT>(e.limit));
    }
    // Typed characters other than letters, digits and backspace are dropped.
    m_editPassword.m_bLettersDigits = true;
}

void CLinkVelmoFBAccountDlg::UpdateTexts()
{
    SetCaption(Tr(u"Velmo"));
    m_editId.SetCueText(Tr(u"Email or Velmo ID"));
    m_editPassword.SetCueText(Tr(u"Password"));
    m_btnLink.SetText(Tr(u"Link and restart Velmo"));
}

void CLinkVelmoFBAccountDlg::LayoutControls()
{
    const int w = m_btnLink.width(), h = m_btnLink.height();
    const int left = (kBodyWidth - w) / 2, top = kBodyHeight - 101;
    const RECT at = ClientRect(left, top, left + w, top + h);
    m_btnLink.MoveTo(at.left, at.top);
    for (auto [edit, y] : {std::pair{&m_editId, kIdTop}, std::pair{&m_editPassword, kPasswordTop}}) {
        const RECT place = ClientRect(kEditLeft, y, kEditLeft + kEditWidth, y + kEditHeight);
        edit->setGeometry(place.left, place.top, kEditWidth, kEditHeight);
    }
    const int bottom = top + h;
    m_rcError = RECT{65, bottom + 22, w + 59, bottom + 49};
    m_rcCancel = account_link::CancelLinkUnder(at);
    m_btnLink.m_nFontHeight = account_link::ButtonTextHeight(Tr(u"Link and restart Velmo"), kLinkVelmoFBAccountButtonTextLimit, 21, 12);
    m_btnLink.Invalidate();
}

void CLinkVelmoFBAccountDlg::Refresh()
{
    if (IsDestroyed() || !m_btnLink.GetStrip())
        return;
    UpdateTexts();
    LayoutControls();
    Invalidate();
}

std::u16string CLinkVelmoFBAccountDlg::FieldError(int field) const
{
    const auto found = m_fieldErrors.find(field);
    return found == m_fieldErrors.end() ? std::u16string() : found->second;
}

int CLinkVelmoFBAccountDlg::DrawField(HDC dc, int index, int x, int y, bool error)
{
    const int width = m_fieldPattern.IsEmpty() ? kEditWidth + 20 : m_fieldPattern.GetWidth();
    const int height = error ? kFieldHeightWithError : kFieldHeight;
    CDCEx out(dc);
    const RECT box{x, y, x + width, y + height};
    if (HBITMAP pattern = MakePatternBitmap(m_fieldPattern)) {
        out.TilePattern(pattern, box, POINT{x, y});
        DeleteObject(pattern);
    } else {
        out.FillSolidRect(kEditBack, box);
    }
    if (!m_fieldEdge.IsEmpty())
        m_fieldEdge.Draw(dc, x, y + height - 1, width, 1);
    if (error) {
        if (!m_errorIcon.IsEmpty())
            m_errorIcon.DrawAt(dc, x + width + 2, y + 8);
        GdiTFont text(u"Arial", 11, 0);
        out.DrawText(FieldError(index), text, RECT{x + 15, y + 28, x + 255, y + 53}, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX,
                     kLinkVelmoFBAccountErrorText);
    }
    return y + height;
}

void CLinkVelmoFBAccountDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top;
    auto at = [&](int left, int top, int right, int bottom) { return RECT{L + left, T + top, L + right, T + bottom}; };
    CDCEx out(dc);
    out.FillSolidRect(kLinkVelmoFBAccountWhite, body);
    if (!m_back.IsEmpty())
        m_back.DrawAt(dc, L, T);
    if (!m_logo.IsEmpty())
        m_logo.DrawAt(dc, L + 30, T + 20);
    const int w = m_btnLink.width();
    const int left = (kBodyWidth - w) / 2;
    const UINT wrap = DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX;
    GdiTFont title(u"Arial", 16, 1), note(u"Arial", 12, 0);
    out.DrawText(Tr(u"Link your Velmo and Facebook accounts"), title, at(left + 2, 70, left + w - 2, 110), wrap, kLinkVelmoFBAccountWhite);
    out.DrawText(Tr(u"Enter your Velmo ID below to see your friends. You will need to login again."), note,
                 at(left + 2, 120, left + w - 2, 166), wrap, kLinkVelmoFBAccountNoteText);
    if (!m_fieldsTop.IsEmpty())
        m_fieldsTop.DrawAt(dc, L + 53, T + 171);
    const int fieldsTop = 171 + (m_fieldsTop.IsEmpty() ? 4 : m_fieldsTop.GetHeight());
    const int idEnd = DrawField(dc, kFieldId, L + 53, T + fieldsTop, m_bFieldError[kFieldId]);
    const int passwordEnd = DrawField(dc, kFieldPassword, L + 53, idEnd, m_bFieldError[kFieldPassword]);
    if (!m_fieldsBottom.IsEmpty())
        m_fieldsBottom.DrawAt(dc, L + 53, passwordEnd - 3);

    GdiTFont link(u"Arial", 12, 4);
    const QMargins in = NonClientInsets();
    const RECT cancel{m_rcCancel.left - in.left(), m_rcCancel.top - in.top(), m_rcCancel.right - in.left(),
                      m_rcCancel.bottom - in.top()};
    out.DrawText(Tr(u"Cancel"), link, cancel, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, m_bCancelHot ? kLinkVelmoFBAccountWhite : kCancelText);
    if (!m_strError.empty()) {
        if (!m_errorIcon.IsEmpty())
            m_errorIcon.DrawAt(dc, L + m_rcError.left, T + m_rcError.top);
        GdiTFont text(u"Arial", 11, 0);
        out.DrawText(m_strError, text, at(m_rcError.left + 30, m_rcError.top + 2, m_rcError.right + 30, m_rcError.bottom + 2),
                     DT_LEFT | DT_WORDBREAK | DT_NOPREFIX, kLinkVelmoFBAccountErrorText);
    }
}

void CLinkVelmoFBAccountDlg::OnIdChanged() { ClearErrors(); }

void CLinkVelmoFBAccountDlg::OnPasswordChanged()
{
    // Bullets only while there is a password, so that the cue text reads plainly.
    const bool bullets = m_editPassword.GetWindowTextLength() > 0;
    if (bullets != ((m_editPassword.GetStyle() & ES_PASSWORD) != 0))
        m_editPassword.SendMessage(EM_SETPASSWORDCHAR, bullets ? 0x25CF : 0);
    ClearErrors();
}

void CLinkVelmoFBAccountDlg::ClearErrors()
{
    if (!m_bFieldError[kFieldId] && !m_bFieldError[kFieldPassword] && m_strError.empty())
        return;
    m_bFieldError[kFieldId] = m_bFieldError[kFieldPassword] = false;
    m_fieldErrors.clear();
    m_strError.clear();
    Invalidate();
    LayoutControls();
}

void CLinkVelmoFBAccountDlg::SetPasswordError(const std::u16string& text)
{
    m_fieldErrors[kFieldPassword] = text;
    m_bFieldError[kFieldPassword] = true;
    Invalidate();
    LayoutControls();
}

bool CLinkVelmoFBAccountDlg::CheckPassword()
{
    const std::u16string password = m_editPassword.GetWindowText();
    switch (CheckUserIdSyntax(password, true)) {
    case 2:
        SetPasswordError(password.empty() ? Tr(u"Please enter a password.")
                                          : Tr(u"Your password must contain at least 6 characters."));
        return false;
    case 1:
    case 3: SetPasswordError(Tr(u"You can only use Latin letters for your new password.")); return false;
    default: return true;
    }
}

void CLinkVelmoFBAccountDlg::OnBtnLink()
{
    if (m_bWaiting || m_bFieldError[kFieldId] || m_bFieldError[kFieldPassword])
        return;
    ClearErrors();
    if (!CheckPassword())
        return;
    const std::u16string id = contact_text::Trim(m_editId.GetWindowText());
    if (id.find(u'@') != std::u16string::npos) {
        if (!IsValidEmailAddress(id))
            m_strError = Tr(u"The e-mail address is not in a standard format.");
    } else if (id.empty()) {
        m_strError = Tr(u"Please enter your email or Velmo ID.");
    } else if (id.size() < 6 || id[0] == u'-' || id[0] == u'.' || id[0] == u'_' || CheckUserIdSyntax(id, false) != 0) {
        m_strError = Tr(u"The email/Velmo ID or password are incorrect.");
    }
    if (!m_strError.empty()) {
        Invalidate();
        return;
    }
    SendLink();
}

void CLinkVelmoFBAccountDlg::SendLink()
{
    try {
        m_btnLink.setEnabled(false);
        m_btnLink.Animate(true);
        if (IMainDlgHost* host = GetMainDlgHost())
            host->ResetSocialSignUpMarks();
        // The edits as they stand: the password goes exactly as typed.
        const FacebookParams& social = CGlobalParams::GetInstance()->m_Facebook;
        ComPtr<NETUtils::IXmlElement> id = NETUtils::XmlAddTextElement(nullptr, u"velmoid", m_editId.GetWindowText());
        NETUtils::XmlAddTextElement(id, u"password", m_editPassword.GetWindowText());
        ComPtr<NETUtils::IXmlElement> socialId = NETUtils::XmlAddTextElement(nullptr, u"id", social.m_sFacebookId);
        ComPtr<NETUtils::IXmlElement> mail = NETUtils::XmlAddTextElement(socialId, u"mail", social.m_sEmail);
        NETUtils::XmlAddTextElement(mail, u"fbJson", social.m_sJson);
        const std::u16string text = account_link::Payload(account_link::NewGroup(u"vcard", id).Get(),
                                                          account_link::NewGroup(u"fbUsr", socialId).Get());
        SOAPUtils::Common4::CInput_MapByFaceboook request;
        request.text() = text;
        m_usage.Init(GUID{});
        m_bWaiting = true;
        request.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CLinkVelmoFBAccountDlg::OnBtnLink()");
        OnWebErr(nullptr);
    }
}

void CLinkVelmoFBAccountDlg::OnCancel()
{
    // Ends at once; the request still on its way is dropped with its owner.
    AbortQuietly(m_usage);
    m_bWaiting = false;
    m_btnLink.Animate(false);
    CVelmoBaseDlg::OnCancel();
}

void CLinkVelmoFBAccountDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_bWaiting = false;
    m_btnLink.Animate(false);
    m_btnLink.setEnabled(true);
    if (IsModalRunning())
        EndDialog(win::ui::IDOK);
}

void CLinkVelmoFBAccountDlg::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    m_bWaiting = false;
    GUID kind{};
    if (error)
        error->GetGUID(kind);
    const long code = error && kind == SOAPUtils::kSoapServiceErrorId ? error->GetHResult() : 0;
    if (code == -10)
        m_strError = Tr(u"The email/Velmo ID or password are incorrect.");
    else if (code == -104)
        m_strError = Tr(u"There are several Velmo ID's using this email, please login using your Velmo ID.");
    else
        m_strError = Tr(u"The operation has failed. please try again");
    Invalidate();
    m_btnLink.Animate(false);
    m_btnLink.setEnabled(true);
}

LRESULT CLinkVelmoFBAccountDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        const bool over = PtInRect(&m_rcCancel, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if (over != m_bCancelHot) {
            m_bCancelHot = over;
            if (over)
                setCursor(Qt::PointingHandCursor);
            else
                unsetCursor();
            Invalidate();
        }
        if (message == WM_LBUTTONDOWN && over) {
            OnCancel();
            return 0;
        }
        break;
    }
    case WM_DESTROY:
        // A reply after the dialog ended changes nothing.
        AbortQuietly(m_usage);
        break;
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}
