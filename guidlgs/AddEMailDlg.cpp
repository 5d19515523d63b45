#include "guidlgs/AddEMailDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <vector>

using namespace win::ui;

namespace {

using i18n::Tr;

constexpr COLORREF kAddEMailBodyColour = 0xF0F0F0, kAddEMailListFrame = 0xD3C2A9, kNoticeBack = 0xE8FFFF, kNoticeText = 0x000099;
constexpr DWORD kAddEMailButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kAddEMailEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr char16_t kAddEMailCallMeLinkInvitation[] = u"2";
constexpr int kDefaultInviteMax = 1000;

#define ADDEMAIL_LOG(level) LOG_SITE_NAMED("gdgs", u"AddEMailDlg", level)

std::u16string SignedInGuiName()
{
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    return me ? me->GetGuiName() : std::u16string();
}

} // namespace

std::vector<std::u16string> SplitEMailAddresses(const std::u16string& text)
{
    std::vector<std::u16string> tokens;
    std::u16string token;
    for (char16_t c : text) {
        if (c == u',' || c == u' ' || c == u';') {
            if (!token.empty())
                tokens.push_back(std::move(token));
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(std::move(token));
    return tokens;
}

BEGIN_MESSAGE_MAP(CAddEMailDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddEMailDlg::OnCreate)
ON_MESSAGE(WM_CLOSE, &CAddEMailDlg::OnClose)
ON_COMMAND(IDC_ADD, &CAddEMailDlg::OnBtnAdd)
ON_COMMAND(IDC_OK, &CAddEMailDlg::OnBtnOK)
ON_COMMAND(IDC_CANCEL, &CAddEMailDlg::OnBtnCancel)
ON_COMMAND(IDC_REMOVE, &CAddEMailDlg::OnBtnRemove)
ON_CONTROL(EN_CHANGE, IDC_ADDRESS, &CAddEMailDlg::OnAddressChange)
ON_CONTROL(EN_CHANGE, IDC_SUBJECT, &CAddEMailDlg::OnOptionsChange)
ON_CONTROL(CBN_SELCHANGE, IDC_LANGUAGE, &CAddEMailDlg::OnOptionsChange)
ON_MESSAGE(WM_NOTIFY, &CAddEMailDlg::OnNotify)
ON_MESSAGE(WM_LISTCTRL_KEY, &CAddEMailDlg::OnListKey)
END_MESSAGE_MAP()

CAddEMailDlg::CAddEMailDlg(Window* parent, CObjPtr<CGUIUsers> users, int mode)
    : CVelmoBaseDlg(IDD, parent), m_nMode(mode), m_pUsers(std::move(users))
{
    EnsureSkinPictures();
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    m_list.LoadRowIcon(kRowIcon);
    m_top.LoadPngResource(nullptr, kTopPicture);
    m_modePicture.LoadPngResource(nullptr, mode == kModeRecipients ? kRecipientsPicture : kCallMeLinkPicture);
    m_listBand.LoadPngResource(nullptr, kListBand);
    m_bandEnd.LoadPngResource(nullptr, kBandEnd);
    m_bullet.LoadPngResource(nullptr, kBullet);
}

CAddEMailDlg::~CAddEMailDlg()
{
    // A reply that comes after the dialog went reaches nobody.
    try {
        m_usage.Abort();
    } catch (...) {
    }
}

LRESULT CAddEMailDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, BodyHeight() + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

RECT CAddEMailDlg::At(int left, int top, int width, int height) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left() + left, y = body.top + in.top() + top;
    return RECT{x, y, x + width, y + height};
}

BOOL CAddEMailDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    PlaceButtons();
    SetupList();
    SetupStatics();
    m_editAddress.SetLimitText(kAddressLimit);
    SetTexts(true);
    SetupNotice();
    FillLanguages();
    LayoutControls();
    if (!m_pUsers)
        m_pUsers = new CGUIUsers;
    for (const auto& [key, contact] : m_pUsers->Entries())
        if (contact)
            m_list.AppendContact(contact.Get());
    m_editAddress.setFocus();
    return FALSE;
}

void CAddEMailDlg::PlaceButtons()
{
    m_btnAdd.Create(u"", kAddStrip, this, IDC_ADD, 0, 0, kAddEMailButtonStyle);
    m_btnRemove.Create(u"", kRemoveStrip, this, IDC_REMOVE, 0, 0, kAddEMailButtonStyle);
    m_btnOK.Create(u"", kOkStrip, this, IDC_OK, 0, 0, kAddEMailButtonStyle);
    m_btnCancel.Create(u"", kOkStrip, this, IDC_CANCEL, 0, 0, kAddEMailButtonStyle);
    m_btnAdd.m_nTextXOffset = kTextIndent;
    m_btnOK.setEnabled(false);
    m_btnAdd.setEnabled(false);
    m_btnRemove.setEnabled(false);
}

void CAddEMailDlg::SetupList()
{
    m_list.Create(At(10, 187, 423, 100), this, IDC_LIST);
    while (m_list.GetColumnCount() > 0)
        m_list.DeleteColumn(0);
    m_list.InsertColumn(0, u"", LVCFMT_LEFT, 28);
    m_list.InsertColumn(1, u"", LVCFMT_LEFT, 157);
    m_list.InsertColumn(2, u"", LVCFMT_LEFT, 210);
}

void CAddEMailDlg::SetupStatics()
{
    const RECT none{0, 0, 10, 10};
    const struct {
        CStaticEx* label;
        UINT id;
    } labels[] = {{&m_lblAddress, IDC_ADDRESS_LABEL},   {&m_lblSubjectTitle, IDC_SUBJECT_TITLE},
                  {&m_lblSubject, IDC_SUBJECT_LABEL},   {&m_lblTextTitle, IDC_TEXT_TITLE},
                  {&m_lblLanguageTitle, IDC_LANGUAGE_TITLE}, {&m_lblLanguage, IDC_LANGUAGE_LABEL}};
    for (const auto& l : labels) {
        l.label->m_crBack = kAddEMailBodyColour;
        l.label->m_crText = 0x000000;
        l.label->Create(u"", WS_CHILD | WS_VISIBLE, none, this, l.id);
    }
    m_editAddress.Create(kAddEMailEditStyle, none, this, IDC_ADDRESS);
    m_editSubject.Create(kAddEMailEditStyle, none, this, IDC_SUBJECT);
    m_editText.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, none, this,
                      IDC_TEXT);
    m_caption.Create(u"", none, this, IDC_CAPTION_STRIP);
    // A light box on the light body, as the edits.
    m_cmbLanguage.m_crBox = 0xFFFFFF;
    m_cmbLanguage.m_crText = 0x000000;
    m_cmbLanguage.m_crList = 0xFFFFFF;
    m_cmbLanguage.m_crListText = 0x000000;
    m_cmbLanguage.m_crHighlight = CItemsListCtrl::kSelectedRow;
    m_cmbLanguage.m_crHighlightText = 0x000000;
    m_cmbLanguage.m_BoxFont = {u"Tahoma", 11, 0};
    m_cmbLanguage.m_ListFont = {u"Tahoma", 11, 0};
    m_cmbLanguage.Create(0, RECT{0, 0, 200, 200}, this, IDC_LANGUAGE);
    // The language box of the invitation pages, with its arrow.
    m_cmbLanguage.SetImages(kLanguageBox, kLanguageArrow, 0, 0);
}

void CAddEMailDlg::SetTexts(bool withSubject)
{
    const bool recipients = m_nMode == kModeRecipients;
    SetCaption(recipients ? Tr(u"Add recipients") : Tr(u"Send Call Me link"));
    m_btnOK.SetText(recipients ? Tr(u"OK") : Tr(u"Send"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_btnAdd.SetText(Tr(u"Add"));
    m_btnRemove.SetText(u"  " + Tr(u"Remove"));
    m_lblAddress.SetWindowText(Tr(u"E-mail:"));
    m_lblSubjectTitle.SetWindowText(Tr(u"Edit the e-mail subject"));
    m_lblSubject.SetWindowText(Tr(u"Subject:"));
    m_lblTextTitle.SetWindowText(Tr(u"Add your own text to the e-mail body"));
    m_lblLanguageTitle.SetWindowText(Tr(u"You can select the language of the e-mail invitation."));
    m_lblLanguage.SetWindowText(Tr(u"Language:"));
    m_editText.SetLimitText(kTextLimit);
    m_lblTextTitle.setVisible(!recipients);
    m_editText.setVisible(!recipients);
    // The subject box is filled once: a language change keeps what the user wrote there.
    if (withSubject) {
        const std::u16string fallback = recipients ? Tr(u"%s sent you an Velmo video message.")
                                                   : Tr(u"%s's waiting for your call.");
        m_editSubject.SetWindowText(!m_strSubject.empty() ? m_strSubject
                                                          : win::FormatW(fallback.c_str(), SignedInGuiName().c_str()));
    }
}

void CAddEMailDlg::SetupNotice()
{
    m_notice.m_crBack = kNoticeBack;
    m_notice.m_crText = kNoticeText;
    m_notice.m_bFrame = true;
    m_notice.Create(u"", At(9, 138, 425, 24), this, IDC_NOTICE);
    m_notice.SetIcon(LoadSkinIcon(kNoticeIcon));
    m_notice.hide();
}

void CAddEMailDlg::FillLanguages()
{
    m_cmbLanguage.ResetContent();
    if (m_strLanguage.empty())
        m_strLanguage = i18n::Locale::Get().GetLanguage();
    const std::vector<std::u16string>& table = GetUiLanguageTable();
    for (size_t i = 0; i + 1 < table.size(); i += 2) {
        const int item = m_cmbLanguage.AddString(table[i].empty() ? std::u16string() : Tr(table[i]));
        m_cmbLanguage.SetItemData(item, static_cast<LPARAM>(i + 1));
        if (table[i + 1] == m_strLanguage)
            m_cmbLanguage.SetCurSel(item);
    }
}

std::u16string CAddEMailDlg::GetSelectedLanguage() const
{
    const int item = m_cmbLanguage.GetCurSel();
    if (item < 0)
        return m_strLanguage;
    const LPARAM index = m_cmbLanguage.GetItemData(item);
    const std::vector<std::u16string>& table = GetUiLanguageTable();
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : m_strLanguage;
}

void CAddEMailDlg::LayoutControls()
{
    const bool recipients = m_nMode == kModeRecipients;
    const auto place = [this](Window& w, int x, int y, int width, int height) {
        const RECT r = At(x, y, width, height);
        w.setGeometry(r.left, r.top, width, height);
    };
    place(m_lblAddress, 10, 119, 85, 15);
    place(m_editAddress, 95, 115, 197, 20);
    place(m_notice, 9, 138, 425, 24);
    place(m_caption, 10, 167, 412, 19);
    place(m_list, 10, 187, 423, 100);
    place(m_lblSubjectTitle, 10, 342, 424, 15);
    place(m_lblSubject, 10, 361, 85, 15);
    place(m_editSubject, 128, 360, 305, 20);
    place(m_lblTextTitle, 10, 389, 424, 15);
    place(m_editText, 128, 406, 305, 45);
    const int languageTop = recipients ? 393 : 453;
    place(m_lblLanguageTitle, 10, languageTop, 424, 15);
    place(m_lblLanguage, 10, languageTop + 22, 85, 15);
    place(m_cmbLanguage, 128, languageTop + 22, 200, 19);
    m_caption.hide();
    RECT body;
    GetBodyRect(&body);
    const int w = body.right - body.left, h = body.bottom - body.top;
    const auto move = [this](CBtnEx& button, int x, int y) {
        const RECT r = At(x, y, 0, 0);
        button.MoveTo(r.left, r.top);
    };
    move(m_btnAdd, 299, 114);
    move(m_btnRemove, 299, 292);
    move(m_btnOK, w - 170, h - 23);
    move(m_btnCancel, w - 85, h - 23);
}

BOOL CAddressEdit::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        if (m_onEnter)
            m_onEnter();
        return TRUE;
    }
    return CEditEx::PreTranslateMessage(msg);
}

bool CAddEMailDlg::IsRecipient(const std::u16string& address) const
{
    return m_pUsers && m_pUsers->Lookup(contact_text::ToLower(address));
}

void CAddEMailDlg::AddRecipient(CGUIUser* contact)
{
    m_pUsers->SetAt(contact->GetUserName(), CObjPtr<CGUIUser>(contact));
    m_list.AppendContact(contact);
    m_list.Invalidate();
    m_editAddress.SetWindowText(u"");
    m_btnOK.setEnabled(true);
}

void CAddEMailDlg::OnBtnAdd()
{
    const std::u16string text = m_editAddress.GetWindowText();
    if (text.empty() || !m_pUsers)
        return;
    bool badFormat = false, duplicate = false;
    for (const std::u16string& token : SplitEMailAddresses(text)) {
        if (!IsValidEmailAddress(token)) {
            badFormat = true;
        } else if (IsRecipient(token)) {
            duplicate = true;
        } else {
            CObjPtr<CGUIUser> contact(new CGUIUser);
            contact->SetJid(contact_text::ToLower(u"EMAIL:" + token));
            contact->SetDisplayName(contact_text::Trim(token));
            contact->m_nRecipientType = -1;
            contact->m_nUserTypeCache = USER_EMAIL;
            AddRecipient(contact.Get());
        }
    }
    if (duplicate)
        ShowNotice(kNoticeDuplicate);
    if (badFormat)
        ShowNotice(kNoticeBadFormat);
}

void CAddEMailDlg::ShowNotice(int kind)
{
    switch (kind) {
    case kNoticeBadFormat: m_notice.SetWindowText(Tr(u"The e-mail is not in a standard format.")); break;
    case kNoticeDuplicate:
        m_notice.SetWindowText(Tr(u"The e-mail address you entered already exists."));
        m_editAddress.SetSel(0, -1);
        m_editAddress.SendMessage(EM_SCROLLCARET, 0, 0);
        m_editAddress.setFocus();
        m_btnAdd.setEnabled(false);
        break;
    case kNoticeSendFailed: m_notice.SetWindowText(Tr(u"Failed to send your Call Me link. Please try again later.")); break;
    default: return;
    }
    m_notice.show();
    m_notice.Invalidate();
}

std::u16string CAddEMailDlg::NoticeText() const
{
    return m_notice.isVisible() ? m_notice.GetWindowText() : std::u16string();
}

void CAddEMailDlg::OnAddressChange()
{
    m_notice.hide();
    m_btnAdd.setEnabled(!m_editAddress.GetWindowText().empty());
}

void CAddEMailDlg::OnOptionsChange()
{
    if (m_list.GetItemCount() > 0)
        m_btnOK.setEnabled(true);
}

LRESULT CAddEMailDlg::OnNotify(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == IDC_LIST && static_cast<int>(hdr->code) == LVN_ITEMCHANGED) {
        m_list.Invalidate();
        m_btnRemove.setEnabled(m_list.GetSelectedCount() > 0);
    }
    return 0;
}

LRESULT CAddEMailDlg::OnListKey(WPARAM key, LPARAM)
{
    if (key == CItemsListCtrl::kKeySelectAll)
        m_list.SelectAll();
    else if (key == CItemsListCtrl::kKeyDelete && m_btnRemove.isEnabled())
        OnBtnRemove();
    return 0;
}

void CAddEMailDlg::OnBtnRemove()
{
    if (m_list.GetSelectedCount() == 0)
        return;
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row) {
        if (!(m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        const CObjPtr<CGUIUser> contact(m_list.ContactAt(row));
        m_list.DeleteItem(row);
        if (contact && m_pUsers)
            m_pUsers->SetAt(contact->GetUserName(), CObjPtr<CGUIUser>());
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_list.Invalidate();
    m_btnRemove.setEnabled(false);
    m_btnOK.setEnabled(m_nMode == kModeRecipients || m_list.GetItemCount() > 0);
}

void CAddEMailDlg::OnBtnOK()
{
    try {
        if (!m_btnOK.isEnabled())
            return;
        m_strSubject = m_editSubject.GetWindowText();
        m_btnOK.setEnabled(false);
        int limit = kDefaultInviteMax;
        if (IMainDlgHost* host = GetMainDlgHost())
            limit = host->GetInviteMax();
        if (m_list.GetItemCount() > limit) {
            CMessageBoxDlg(GetSafeHwnd(), kMsgBoxOk, Tr(u"Invite"),
                           win::FormatW(Tr(u"You cannot invite more than %d contacts at a time.\nPlease remove some of "
                                           u"the selected contacts.")
                                            .c_str(),
                                        limit),
                           false)
                .DoModal();
            return;
        }
        m_strLanguage = GetSelectedLanguage();
        if (m_nMode == kModeRecipients)
            EndDialog(win::ui::IDOK);
        else
            SendInvitations();
    } catch (...) {
        LogWrite(ADDEMAIL_LOG(LOG_ERROR), u"CAddEMailDlg::OnBtnOK()");
    }
}

void CAddEMailDlg::SendInvitations()
{
    SOAPUtils::Common::CInput_Invitations request;
    SOAPUtils::CSoapElement& invite = request.Group("invite");
    invite["type"] = kAddEMailCallMeLinkInvitation;
    invite["dn"] = SignedInGuiName();
    invite["ver"] = GetAppVersionString();
    invite["subj"] = m_editSubject.GetWindowText();
    invite["txt"] = m_editText.GetWindowText();
    invite["lang"] = GetSelectedLanguage();
    const auto contacts = m_pUsers->Entries();
    for (const auto& [key, contact] : contacts) {
        if (!contact)
            continue;
        const std::u16string address = contact_text::Trim(contact->GetUserName());
        if (address.empty())
            continue;
        request.AppendAddressEntry({address, contact->m_sOwnerEmail, win::FormatW(u"%d", contact->m_nRecipientType)});
    }
    for (size_t i = 0; i < contacts.size(); ++i)
        PostStatistic(kStatRecipientSent, 0);
    m_usage.Init(GUID{});
    request.Send(this, SOAPUtils::COwner{m_usage});
}

void CAddEMailDlg::OnSoapRes(NETUtils::IXmlNamedNode* /*result*/)
{
    PostStatistic(kStatInvitationAnswered, static_cast<DWORD>(m_pUsers ? m_pUsers->GetCount() : 0));
    m_bSent = true;
    SendMessage(WM_CLOSE, 0, 0);
}

void CAddEMailDlg::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    LogWrite(ADDEMAIL_LOG(LOG_ERROR), u"CAddEMailDlg::OnWebErr");
    ShowNotice(kNoticeSendFailed);
    m_btnOK.setEnabled(true);
}

LRESULT CAddEMailDlg::OnClose(WPARAM, LPARAM)
{
    EndDialog(m_bSent ? win::ui::IDOK : win::ui::IDCANCEL);
    return 0;
}

void CAddEMailDlg::OnBtnCancel() { EndDialog(win::ui::IDCANCEL); }

void CAddEMailDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top;
    const bool recipients = m_nMode == kModeRecipients;
    CDCEx out(dc);
    out.FillSolidRect(kAddEMailBodyColour, body);
    out.FrameRect(GdiTPen(kAddEMailListFrame, 1), RECT{L + 9, T + 173, L + 434, T + 288});
    if (!m_top.IsEmpty())
        m_top.DrawAt(dc, L, T);
    if (!m_modePicture.IsEmpty())
        m_modePicture.DrawAt(dc, L + 8, T + 8);
    GdiTFont title(u"Tahoma", 12, 0);
    out.DrawPlainText(recipients ? Tr(u"Enter e-mail addresses for users you \nwould like to send the video message.")
                                 : Tr(u"Enter e-mail addresses of friends you would\nlike to send your Call Me link to."),
                      title, RECT{L + 55, T + 6, L + 360, T + 19}, DT_VCENTER | DT_NOCLIP | DT_END_ELLIPSIS | DT_NOPREFIX,
                      0x000000);
    out.GradientFillV(RECT{L, body.bottom - 26, body.right, body.bottom - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, body.bottom - 13, body.right, body.bottom}, 0x525252, 0x6D6D6D);
    if (!m_listBand.IsEmpty())
        m_listBand.Draw(dc, L + 9, T + 168, 425, 19);
    if (!m_bandEnd.IsEmpty())
        m_bandEnd.Draw(dc, L + 400, T + 159, 24, 28);
    GdiTFont label(u"Tahoma", 11, 0);
    const UINT single = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    out.DrawPlainText(Tr(u"E-mail addresses:"), label, RECT{L + 15, T + 170, L + 200, T + 187}, single, 0x000000);
    if (!m_bullet.IsEmpty()) {
        m_bullet.DrawAt(dc, L + 10, T + 60);
        m_bullet.DrawAt(dc, L + 10, T + 318);
    }
    out.DrawPlainText(Tr(u"To:"), label, RECT{L + 18, T + 64, L + 200, T + 81}, single, 0x000000);
    out.DrawPlainText(Tr(u"More options:"), label, RECT{L + 18, T + 319, L + 200, T + 337}, single, 0x000000);
    if (!recipients)
        out.DrawPlainText(Tr(u"Personal text\n(optional):"), label, RECT{L + 10, T + 413, L + 112, T + 445},
                          DT_VCENTER | DT_NOPREFIX, 0x000000);
}

void CAddEMailDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnOK.GetStrip())
        return;
    SetTexts(false);
    Invalidate();
    PaintFrame();
}
