#include "guidlgs/SendLinkPhoneUserDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

namespace {

using i18n::Tr;

constexpr COLORREF kSendLinkPhoneUserBodyColour = 0xF0F0F0;
// The invitation kind of a Call Me link.
constexpr char16_t kSendLinkPhoneUserCallMeLinkInvitation[] = u"2";

#define SENDLINK_LOG(level) LOG_SITE_NAMED("gdgs", u"SendLinkPhoneUserDlg", level)

} // namespace

BEGIN_MESSAGE_MAP(CSendLinkPhoneUserDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CSendLinkPhoneUserDlg::OnCreate)
ON_COMMAND(IDC_SAVE_SEND, &CSendLinkPhoneUserDlg::OnBtnSaveSend)
ON_COMMAND(IDC_CANCEL_SEND, &CSendLinkPhoneUserDlg::OnBtnCancel)
ON_CONTROL(EN_CHANGE, IDC_EMAIL, &CSendLinkPhoneUserDlg::OnEmailChanged)
END_MESSAGE_MAP()

CSendLinkPhoneUserDlg::CSendLinkPhoneUserDlg(win::ui::Window* parent, CGUIUser* contact)
    : CVelmoBaseDlg(IDD, parent), m_pContact(contact)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CSendLinkPhoneUserDlg::~CSendLinkPhoneUserDlg()
{
    // A reply that comes after the dialog went reaches nobody.
    try {
        m_usage.Abort();
    } catch (...) {
    }
}

LRESULT CSendLinkPhoneUserDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CSendLinkPhoneUserDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    m_btnSaveSend.Create(u"", kSaveStrip, this, IDC_SAVE_SEND, x + 310, y + 90, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnCancel.Create(u"", kCancelStrip, this, IDC_CANCEL_SEND, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnCancel.MoveTo(x + (body.right - body.left) - 90, y + (body.bottom - body.top) - 23);
    m_btnSaveSend.setEnabled(false);
    m_editEmail.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{x + 49, y + 90, x + 299, y + 113}, this,
                       IDC_EMAIL);
    m_editEmail.SetLimitText(kAddressLimit);
    ApplyTexts();
    m_editEmail.setFocus();
    return FALSE;
}

void CSendLinkPhoneUserDlg::ApplyTexts()
{
    SetCaption(Tr(u"Add email"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_btnSaveSend.SetText(Tr(u"Save & send"));
    Invalidate();
}

void CSendLinkPhoneUserDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top;
    CDCEx out(dc);
    out.FillSolidRect(kSendLinkPhoneUserBodyColour, body);
    try {
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            if (QPainter* painter = win::gdi::PreparePainter(dc))
                host->DrawIconFromStrip(*painter, L + 3, T + 17, kStripCell);
    } catch (...) {
    }
    const std::u16string name = m_pContact ? m_pContact->GetGuiName() : std::u16string();
    GdiTFont font(u"Tahoma", 14, 0);
    out.DrawPlainText(
        win::FormatW(Tr(u"To email your Call Me link to %s,\nplease enter his/her email address.").c_str(), name.c_str()),
        font, RECT{L + 50, T + 20, L + 410, T + 70}, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX, 0x000000);
    out.GradientFillV(RECT{L, body.bottom - 26, body.right, body.bottom - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, body.bottom - 13, body.right, body.bottom}, 0x525252, 0x6D6D6D);
}

void CSendLinkPhoneUserDlg::OnEmailChanged() { m_btnSaveSend.setEnabled(!m_editEmail.GetWindowText().empty()); }

// Enter is Save & send, and only while the user can press that button: the main window takes the
// dialog's OK as an invitation sent.
void CSendLinkPhoneUserDlg::OnOK()
{
    if (m_btnSaveSend.isEnabled() && !m_bWaiting)
        OnBtnSaveSend();
}

void CSendLinkPhoneUserDlg::OnBtnSaveSend()
{
    if (!m_pContact || m_bWaiting)
        return;
    const std::u16string address = m_editEmail.GetWindowText();
    if (!IsValidEmailAddress(address)) {
        CMessageBoxDlg(GetSafeHwnd(), kMsgBoxOk, Tr(u"Add email"), Tr(u"The e-mail address is not in a standard format."),
                       false)
            .DoModal();
        return;
    }
    try {
        StoreAddress(address);
        SendInvitation(address);
        m_bWaiting = true;
        m_btnSaveSend.setEnabled(false);
    } catch (...) {
        LogWrite(SENDLINK_LOG(LOG_ERROR), u"CSendLinkPhoneUserDlg::OnBtnSaveSend");
        EndDialog(win::ui::IDCANCEL);
    }
}

void CSendLinkPhoneUserDlg::StoreAddress(const std::u16string& address)
{
    const CObjPtr<CGUIUser> copy = m_pContact->Clone();
    CObjPtr<CGUIUser::CUserExtraData> mail = copy->GetExtraData(PHONE_OTHER);
    if (!mail) {
        mail = new CGUIUser::CUserExtraData;
        mail->m_nType = PHONE_OTHER;
        copy->m_ExtraData.Add(mail);
    }
    mail->m_sNumber = address;
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    contacts->SetAt(copy->GetPhoneBookGuid(), copy);
    if (CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance())
        store->PhoneBookUpdate(contacts.Get(), false, true);
}

void CSendLinkPhoneUserDlg::SendInvitation(const std::u16string& address)
{
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    SOAPUtils::Common::CInput_Invitations request;
    SOAPUtils::CSoapElement& invite = request.Group("invite");
    invite["type"] = kSendLinkPhoneUserCallMeLinkInvitation;
    invite["dn"] = me ? me->GetDisplayName() : std::u16string();
    invite["subj"] = win::FormatW(Tr(u"%s wants you to call on Velmo.").c_str(), me ? me->GetGuiName().c_str() : u"");
    invite["txt"] = u"";
    invite["lang"] = i18n::Locale::Get().GetLanguageCode(false);
    invite["ver"] = GetAppVersionString();
    request.AppendAddressEntry({address, u"", u"-1"});
    m_usage.Init(GUID{});
    request.Send(this, SOAPUtils::COwner{m_usage});
}

void CSendLinkPhoneUserDlg::OnSoapRes(NETUtils::IXmlNamedNode* /*result*/)
{
    m_bWaiting = false;
    EndDialog(win::ui::IDOK);
}

void CSendLinkPhoneUserDlg::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    m_bWaiting = false;
    LogWrite(SENDLINK_LOG(LOG_ERROR), u"CSendLinkPhoneUserDlg::OnWebErr");
    EndDialog(win::ui::IDCANCEL);
}

void CSendLinkPhoneUserDlg::OnBtnCancel()
{
    try {
        m_usage.Abort();
    } catch (...) {
    }
    m_bWaiting = false;
    EndDialog(win::ui::IDCANCEL);
}

void CSendLinkPhoneUserDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnCancel.GetStrip())
        return;
    ApplyTexts();
    PaintFrame();
}
