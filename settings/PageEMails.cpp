#include "settings/PageEMails.h"

#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/MyCardInfo.h"
#include "model/XmlChildReaders.h"
#include "runtime/Log.h"
#include "services/SoapMethods.h"
#include "settings/SettingsDlg.h"

#define EMAILS_LOG(level) LOG_SITE_NAMED("sett", u"PageEMails", level)

using namespace win::ui;

namespace {

using i18n::Tr;

bool IsEMailChecked(CheckBox& box) { return box.GetCheck() == BST_CHECKED; }

} // namespace

BEGIN_MESSAGE_MAP(CPageEMails, CSettingsPageBase)
ON_MESSAGE(WM_DESTROY, &CPageEMails::OnDestroyMsg)
END_MESSAGE_MAP()

CPageEMails::CPageEMails(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 12, std::move(title), kIcon)
{
}

// The tokens abort themselves as they go.
CPageEMails::~CPageEMails() = default;

LRESULT CPageEMails::OnDestroyMsg(WPARAM, LPARAM)
{
    // Replies still on their way are dropped with the window.
    try {
        m_fetch.Abort();
        m_save.m_usage.Abort();
    } catch (...) {
        LogWrite(EMAILS_LOG(LOG_ERROR), u"CPageEMails::OnDestroy()");
    }
    return 0;
}

void CPageEMails::InitControls()
{
    m_cbLanguage.Create(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, RECT{0, 0, 200, 100}, this, IDC_LANGUAGE);
    m_chkVideoMessages.Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, IDC_VIDEO_MESSAGES);
    m_chkNews.Create(u"", BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP, RECT{0, 0, 200, 26}, this, IDC_NEWS);
    m_chkVideoMessages.SetDefaultFont();
    m_chkNews.SetDefaultFont();
    // Until the service answers, nothing here belongs to the user.
    m_cbLanguage.setEnabled(false);
    m_chkVideoMessages.setEnabled(false);
    m_chkNews.setEnabled(false);
}

void CPageEMails::SetTexts()
{
    // The names again in the new language; the selected and the loaded language stay what they were
    // (the first when the list is made), so that a language change of the program does not turn into
    // a change of the e-mails' language.
    const bool first = m_cbLanguage.GetCount() == 0;
    const int selected = m_cbLanguage.GetCurSel();
    m_cbLanguage.ResetContent();
    const std::vector<std::u16string>& table = GetUiLanguageTable();
    for (size_t pair = 0; pair + 1 < table.size(); pair += 2) {
        const int index = m_cbLanguage.AddString(table[pair].empty() ? std::u16string() : Tr(table[pair]));
        m_cbLanguage.SetItemData(index, static_cast<LPARAM>(pair + 1));
    }
    if (first) {
        m_cbLanguage.SetCurSel(0);
        m_nLoadedLanguage = 0;
    } else {
        m_cbLanguage.SetCurSel(selected);
    }
    m_chkVideoMessages.SetWindowText(Tr(u"Receive e-mail notifications for new video messages."));
    m_chkNews.SetWindowText(Tr(u"Receive e-mails from Velmo for new releases, contests and promos, news and giveaways."));
}

void CPageEMails::LayoutControls()
{
    const RECT client = GetClientRect();
    const int l = client.left, t = client.top, r = RightEdge();
    PlaceControl(m_cbLanguage, l + 47, t + 127, l + 247, t + 127 + 21);
    PlaceControl(m_chkVideoMessages, l + 47, t + 227, r, t + 243);
    PlaceControl(m_chkNews, l + 47, t + 252, r, t + 278);
}

void CPageEMails::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    const RECT client = GetClientRect();
    const int l = LeftColumn(), t = client.top, r = RightEdge();
    DrawPageText(dc, u"Language", RECT{l, t + 66, r, t + 80}, true);
    DrawPageText(dc, u"Select the language of e-mails sent to you by Velmo.", RECT{l, t + 85, r, t + 99}, false);
    DrawPageText(dc, u"Language:", RECT{IndentColumn(), t + 107, r, t + 121}, false);
    DrawSeparator(dc, t + 177);
    DrawPageText(dc, u"Notifications", RECT{l, t + 199, r, t + 213}, true);
}

std::u16string CPageEMails::SelectedLocale() const
{
    const int selected = m_cbLanguage.GetCurSel();
    if (selected < 0)
        return {};
    const auto at = static_cast<size_t>(m_cbLanguage.GetItemData(selected));
    const std::vector<std::u16string>& table = GetUiLanguageTable();
    return at < table.size() ? table[at] : std::u16string();
}

int CPageEMails::EntryOf(const std::u16string& locale) const
{
    for (int i = 0; i < m_cbLanguage.GetCount(); ++i) {
        const auto at = static_cast<size_t>(m_cbLanguage.GetItemData(i));
        if (at < GetUiLanguageTable().size() && GetUiLanguageTable()[at] == locale)
            return i;
    }
    return 0;
}

void CPageEMails::OnSignedIn()
{
    SOAPUtils::VCard2::CInput_GetUserInformation request;
    SOAPUtils::CSoapElement& vcard = request.Group("vcard");
    vcard["uid"] = GetSignedInUser()->GetUserName();
    vcard["pid"] = std::u16string();
    vcard["type"] = std::u16string(u"3");
    try {
        m_fetch.Init(GUID{});
        request.Send(this, SOAPUtils::COwner{m_fetch});
    } catch (...) {
        LogWrite(EMAILS_LOG(LOG_ERROR), u"CPageEMails::OnSignedIn() - the card request could not be sent");
    }
}

void CPageEMails::OnSignedOut()
{
    m_bLoaded = false;
    for (CCheckBoxCtrl* box : {&m_chkVideoMessages, &m_chkNews}) {
        box->setEnabled(false);
        box->SetCheck(BST_UNCHECKED);
    }
    m_cbLanguage.setEnabled(false);
}

void CPageEMails::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    m_cbLanguage.setEnabled(true);
    m_chkVideoMessages.setEnabled(true);
    m_chkNews.setEnabled(true);
    CMailNotifySettings mail;
    mail.ReadXml(result);
    m_nLoadedLanguage = EntryOf(mail.m_strEmailLang);
    m_cbLanguage.SetCurSel(m_nLoadedLanguage);
    m_bLoadedVideoMessages = mail.m_strVodNotify == u"1";
    m_bLoadedNews = mail.m_strMarketNotify == u"1";
    m_chkVideoMessages.SetCheck(m_bLoadedVideoMessages ? BST_CHECKED : BST_UNCHECKED);
    m_chkNews.SetCheck(m_bLoadedNews ? BST_CHECKED : BST_UNCHECKED);
    m_bLoaded = true;
}

void CPageEMails::OnWebErr(SYSUtils::IErrorInfoEx*) { LogWrite(EMAILS_LOG(LOG_ERROR), u"CPageEMails::OnWebErr(...)"); }

void CPageEMails::UpdateModifiedFlag()
{
    m_bModified = GetOwner() && GetOwner()->IsSignedIn() && m_bLoaded &&
                  (IsEMailChecked(m_chkVideoMessages) != m_bLoadedVideoMessages || IsEMailChecked(m_chkNews) != m_bLoadedNews ||
                   m_cbLanguage.GetCurSel() != m_nLoadedLanguage);
}

void CPageEMails::PageSaveChanges()
{
    CSettingsDlg* owner = GetOwner();
    if (!owner || !owner->IsSignedIn() || m_cbLanguage.GetCurSel() < 0)
        return;
    CMailNotifySettings mail;
    std::u16string user, password, key;
    GetSignedInCredentials(user, password, key);
    mail.m_strUid = GetSignedInUser()->GetUserName();
    mail.m_strEmailLang = SelectedLocale();
    mail.m_strVodNotify = IsEMailChecked(m_chkVideoMessages) ? u"1" : u"0";
    mail.m_strMarketNotify = IsEMailChecked(m_chkNews) ? u"1" : u"0";
    GetSignedInUser()->m_sEmailLang = mail.m_strEmailLang;
    owner->BeginPageSave();
    try {
        ComPtr<NETUtils::IXmlElement> vcard;
        mail.WriteXml(&vcard);
        std::u16string text;
        SOAPUtils::XmlToStr_UserPass(vcard.Get(), user, password, key, u"", text, u"-1");
        SOAPUtils::VCard::CInput_ModifyUserInformation request;
        request.text() = text;
        m_save.m_usage.Init(GUID{});
        request.Send(&m_save, SOAPUtils::COwner{m_save.m_usage});
    } catch (...) {
        LogWrite(EMAILS_LOG(LOG_ERROR), u"CPageEMails::PageSaveChanges() - the card could not be sent");
        m_save.OnWebErr(nullptr);
    }
}

void CPageEMails::CSoapSaveChanges::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(EMAILS_LOG(LOG_INFO), u"CPageEMails::CSoapSaveChanges::OnSoapRes(...) - Success");
    if (CSettingsDlg* owner = m_page.GetOwner())
        owner->EndPageSave(false);
}

void CPageEMails::CSoapSaveChanges::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(EMAILS_LOG(LOG_ERROR), u"CPageEMails::CSoapSaveChanges::OnWebErr(...)");
    if (CSettingsDlg* owner = m_page.GetOwner())
        owner->EndPageSave(true);
    m_page.m_sErrorText = Tr(u"Update of email notifications information has failed.\nPlease try again later.");
    m_page.PostMessage(WM_SETTINGS_PAGE_ERROR, 0, 0);
}
