#include "settings/PagePersonal.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "services/SoapMethods.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsEvents.h"

#include <cwctype>

#define PERSONAL_LOG(level) LOG_SITE_NAMED("sett", u"PagePersonal", level)

namespace {

using i18n::Tr;

constexpr UINT kFirst = CPagePersonal::IDC_SEARCH_ANYONE;

struct ChoiceText {
    UINT id;
    const char16_t* text;
};
constexpr ChoiceText kPersonalTexts[] = {
    {8464, u"Anyone may find and view my Velmo profile"},
    {8465, u"Only people who know my e-mail address or Velmo ID may find or view my Velmo profile"},
    {8466, u"Nobody may find or view my Velmo profile"},
    {8467, u"Anyone"},
    {8468, u"My contacts only"},
    {8469, u"No one"},
    {8470, u"Anyone"},
    {8471, u"My contacts only"},
    {8472, u"No one"},
};

// The decimal value at the start of a visibility text (white space and a sign allowed); a text without
// digits reads as 0, and a value too long for the groups reads as one that checks nothing.
int DecimalValue(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 1000)
            return -1;
    }
    return static_cast<int>(negative ? -value : value);
}

const char16_t* ValueText(int value) { return value == 0 ? u"0" : value == 1 ? u"1" : u"2"; }

} // namespace

BEGIN_MESSAGE_MAP(CPagePersonal, CSettingsPageBase)
ON_MESSAGE(WM_DESTROY, &CPagePersonal::OnDestroyMsg)
END_MESSAGE_MAP()

CPagePersonal::CPagePersonal(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 5, std::move(title), kIcon)
{
}

// The tokens abort themselves as they go.
CPagePersonal::~CPagePersonal() = default;

LRESULT CPagePersonal::OnDestroyMsg(WPARAM, LPARAM)
{
    // Replies still on their way are dropped with the window.
    try {
        m_fetch.Abort();
        m_save.m_usage.Abort();
    } catch (...) {
        LogWrite(PERSONAL_LOG(LOG_ERROR), u"CPagePersonal::OnDestroy()");
    }
    return 0;
}

void CPagePersonal::InitControls()
{
    for (UINT i = 0; i < m_choices.size(); ++i) {
        const UINT id = kFirst + i;
        DWORD style = BS_AUTORADIOBUTTON | WS_TABSTOP;
        if (id == IDC_SEARCH_ANYONE || id == IDC_BIRTHDAY_ANYONE || id == IDC_GENDER_ANYONE)
            style |= WS_GROUP;
        if (id == IDC_SEARCH_KNOWN)
            style |= BS_MULTILINE;
        m_choices[i].Create(u"", style, RECT{0, 0, 200, 16}, this, id);
        m_choices[i].SetDefaultFont();
        // Until the window says otherwise the user counts as signed out.
        m_choices[i].setEnabled(false);
    }
}

void CPagePersonal::SetTexts()
{
    for (const ChoiceText& t : kPersonalTexts)
        Choice(t.id).SetWindowText(Tr(t.text));
    if (IsInitialised())
        LayoutControls();
}

void CPagePersonal::LayoutControls()
{
    const int c = IndentColumn(), r = RightEdge();
    // The long choice gets two lines when one line of it does not fit beside its circle.
    int d = 0;
    {
        const std::u16string text = Choice(IDC_SEARCH_KNOWN).GetWindowText();
        HDC screen = win::ui::GetDC(nullptr);
        GdiTFont font(u"Arial", 11, 0);
        const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
        win::ui::ReleaseDC(nullptr, screen);
        if (size.cx > r - c - 25)
            d = kTwoLineShift;
    }
    PlaceControl(Choice(8464), c, 106, r, 122);
    PlaceControl(Choice(8465), c, 126, r, 142 + d);
    PlaceControl(Choice(8466), c, 146 + d, r, 162 + d);
    for (int i = 0; i < 3; ++i) {
        PlaceControl(Choice(8467 + i), c, 276 + 20 * i, r, 292 + 20 * i);
        PlaceControl(Choice(8470 + i), c, 381 + 20 * i, r, 397 + 20 * i);
    }
}

void CPagePersonal::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    const int l = LeftColumn(), r = RightEdge();
    DrawPageText(dc, u"Connecting on Velmo", RECT{l, 66, r, 80}, true);
    DrawPageText(dc, u"When searching on Velmo, which people should be able to find and contact you?", RECT{l, 85, r, 99},
                 false);
    DrawSeparator(dc, 187);
    DrawPageText(dc, u"Sharing on Velmo", RECT{l, 209, r, 223}, true);
    DrawPageText(dc, u"What personal information do you want to share with others?", RECT{l, 228, r, 242}, false);
    DrawPageText(dc, u"Show birthday to:", RECT{l, 254, r, 268}, false);
    DrawPageText(dc, u"Show gender to:", RECT{l, 356, r, 370}, false);
}

void CPagePersonal::OnSignedIn()
{
    SOAPUtils::VCard2::CInput_GetPrivacy request;
    try {
        m_fetch.Init(GUID{});
        request.Send(this, SOAPUtils::COwner{m_fetch});
    } catch (...) {
        LogWrite(PERSONAL_LOG(LOG_ERROR), u"CPagePersonal::OnSignedIn() - the privacy request could not be sent");
    }
}

void CPagePersonal::OnSignedOut()
{
    m_bLoaded = false;
    for (CCheckBoxCtrl& choice : m_choices) {
        choice.setEnabled(false);
        choice.SetCheck(BST_UNCHECKED);
    }
    m_nLoadedSearch = m_nLoadedBirthday = m_nLoadedGender = -1;
}

void CPagePersonal::CheckGroup(UINT first, int value)
{
    for (int i = 0; i < 3; ++i)
        Choice(first + i).SetCheck(i == value ? BST_CHECKED : BST_UNCHECKED);
}

void CPagePersonal::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    for (CCheckBoxCtrl& choice : m_choices)
        choice.setEnabled(true);
    m_pCard = CObjPtr<CMyCardInfo>(new CMyCardInfo);
    m_pCard->Clear();
    m_pCard->ReadXml(result);
    LogWrite(PERSONAL_LOG(LOG_INFO), u"CPagePersonal::OnSoapRes() - visiblenetwork '%s', searchable '%s', wildcard '%s'",
             m_pCard->m_strVisibleNetwork.c_str(), m_pCard->m_strSearchable.c_str(), m_pCard->m_strWildcard.c_str());
    if (m_pCard->m_strSearchable == u"1")
        m_nLoadedSearch = m_pCard->m_strWildcard == u"1" ? 0 : m_pCard->m_strWildcard == u"0" ? 1 : 2;
    else
        m_nLoadedSearch = 2;
    CheckGroup(IDC_SEARCH_ANYONE, m_nLoadedSearch);
    m_nLoadedBirthday = DecimalValue(m_pCard->m_strVisibleBirthday);
    CheckGroup(IDC_BIRTHDAY_ANYONE, m_nLoadedBirthday);
    m_nLoadedGender = DecimalValue(m_pCard->m_strVisibleGender);
    CheckGroup(IDC_GENDER_ANYONE, m_nLoadedGender);
    m_bLoaded = true;
}

void CPagePersonal::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(PERSONAL_LOG(LOG_ERROR), u"CPagePersonal::OnWebErr() - the privacy settings could not be fetched");
    OnSignedOut();
}

bool CPagePersonal::GroupMatches(UINT first, int loaded)
{
    if (Checked(first))
        return loaded == 0;
    if (Checked(first + 1))
        return loaded == 1;
    return !Checked(first + 2) || loaded == 2;
}

void CPagePersonal::UpdateModifiedFlag()
{
    m_bModified = true;
    const bool signedIn = GetOwner() && GetOwner()->IsSignedIn();
    if (!signedIn || !m_bLoaded) {
        m_bModified = false;
        return;
    }
    if (!GroupMatches(IDC_SEARCH_ANYONE, m_nLoadedSearch) || !GroupMatches(IDC_BIRTHDAY_ANYONE, m_nLoadedBirthday) ||
        !GroupMatches(IDC_GENDER_ANYONE, m_nLoadedGender))
        return;
    m_bModified = false;
}

int CPagePersonal::GroupValue(UINT first)
{
    if (Checked(first))
        return 0;
    return Checked(first + 1) ? 1 : 2;
}

void CPagePersonal::PageSaveChanges()
{
    // Only a page filled from the service is ever modified; signed out nothing is sent.
    CSettingsDlg* owner = GetOwner();
    if (!owner || !owner->IsSignedIn() || !m_pCard)
        return;
    SOAPUtils::VCard2::CInput_SetPrivacy request;
    SOAPUtils::CSoapElement& privacy = request.Group("privacy");
    const std::u16string searchable = Checked(IDC_SEARCH_NOBODY) ? u"0" : u"1";
    const std::u16string wildcard = Checked(IDC_SEARCH_ANYONE) ? u"1" : u"0";
    const std::u16string birthday = ValueText(GroupValue(IDC_BIRTHDAY_ANYONE));
    const std::u16string gender = ValueText(GroupValue(IDC_GENDER_ANYONE));
    privacy["searchable"] = searchable;
    privacy["imgvisible"] = std::u16string(u"1");
    privacy["wildcard"] = wildcard;
    privacy["visiblenetwork"] = std::u16string(u"1");
    privacy["visiblebirthday"] = birthday;
    privacy["visiblegender"] = gender;
    m_pCard->m_strSearchable = searchable;
    m_pCard->m_strWildcard = wildcard;
    m_pCard->m_strVisibleNetwork = u"1";
    m_pCard->m_strVisibleBirthday = birthday;
    m_pCard->m_strVisibleGender = gender;
    owner->BeginPageSave();
    try {
        m_save.m_usage.Init(GUID{});
        request.Send(&m_save, SOAPUtils::COwner{m_save.m_usage});
    } catch (...) {
        LogWrite(PERSONAL_LOG(LOG_ERROR), u"CPagePersonal::PageSaveChanges() - the privacy request could not be sent");
        m_save.OnWebErr(nullptr);
    }
}

void CPagePersonal::CSoapSaveChanges::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(PERSONAL_LOG(LOG_INFO), u"CPagePersonal::CSoapSaveChanges::OnSoapRes() - the privacy settings were saved");
    if (CSettingsDlg* owner = m_page.GetOwner())
        owner->EndPageSave(false);
    // Delivered before the window handles the close it was just posted.
    m_page.SendSettingsEvent(new CEvSU_UpdateEditMyCard(m_page.m_pCard.Get()));
}

void CPagePersonal::CSoapSaveChanges::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(PERSONAL_LOG(LOG_ERROR), u"CPagePersonal::CSoapSaveChanges::OnWebErr() - the privacy settings were not saved");
    if (CSettingsDlg* owner = m_page.GetOwner())
        owner->EndPageSave(true);
    m_page.m_sErrorText = Tr(u"Update of privacy information has failed.\nPlease try again later.");
    m_page.PostMessage(WM_SETTINGS_PAGE_ERROR, 0, 0);
}
