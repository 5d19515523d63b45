#include "guiutils/ComboBoxContacts.h"

#include "guiutils/DCEx.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CComboBoxContacts, CComboBoxExt)
ON_MESSAGE(OCM_COMMAND, &CComboBoxContacts::OnReflectedCommand)
END_MESSAGE_MAP()

namespace {

constexpr WPARAM kKeyUp = 0x26, kKeyDown = 0x28; // VK_UP, VK_DOWN

// The contact the main window knows under a user name, its reference taken over; null for none.
CObjPtr<CGUIUser> FindContact(const std::u16string& userName)
{
    IMainDlgHost* host = GetMainDlgHost();
    CGUIUser* raw = host ? host->GetUserByIdAndDomain(userName, u"") : nullptr;
    CObjPtr<CGUIUser> contact(raw);
    if (raw)
        raw->ReleaseObj(); // the host added one for us; the holder keeps its own
    return contact;
}

std::u16string Lower(std::u16string text)
{
    for (char16_t& c : text)
        c = win::WCharToLower(c);
    return text;
}

} // namespace

CComboBoxContacts::CComboBoxContacts() : CComboBoxExt(CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_CHILD | WS_TABSTOP)
{
    m_bNoRightToLeft = true;
}

CComboBoxContacts::~CComboBoxContacts() = default;

std::u16string CComboBoxContacts::CueText() { return i18n::Locale::Translate(u"Enter/Select a name"); }

void CComboBoxContacts::NotifyChanged()
{
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_CONTACTS_CHANGED, 0, 0);
}

void CComboBoxContacts::Clear()
{
    m_strFilter.clear();
    ResetContent();
    m_userNames.clear();
}

void CComboBoxContacts::FillContacts()
{
    Clear();
    m_mapKnownContacts.clear();
    UserMap& contacts = GetUserDirectory();
    for (size_t i = contacts.GetCount(); i-- > 0;) {
        CObjPtr<CGUIUser> contact = contacts.GetAt(i);
        if (!contact || contact->GetUserType() != USER_REGULAR || !(contact->m_dwSubscription & 0x3))
            continue;
        const std::u16string userName = contact->GetUserName();
        AddContact(userName);
        m_mapKnownContacts[userName] = 1;
    }
    SetWindowText(CueText());
    NotifyChanged();
}

std::u16string CComboBoxContacts::GetDisplayText(const std::u16string& userName)
{
    CObjPtr<CGUIUser> contact = FindContact(userName);
    if (!contact)
        return userName;
    const std::u16string name = contact->GetGuiName();
    if (name == userName)
        return userName;
    return name + u" (" + userName + u")";
}

int CComboBoxContacts::AddContact(const std::u16string& userName)
{
    auto cached = m_mapDisplayTexts.find(userName);
    if (cached == m_mapDisplayTexts.end())
        cached = m_mapDisplayTexts.emplace(userName, GetDisplayText(userName)).first;
    const std::u16string& text = cached->second;
    const int index = AddString(text);
    if (index < 0)
        return index;
    m_userNames.push_back(std::make_unique<std::u16string>(userName));
    SetItemData(index, reinterpret_cast<LPARAM>(m_userNames.back().get()));
    // The list as wide as its widest text.
    HDC dc = GetDC();
    GdiTFont font(u"Tahoma", 11, 0);
    const SIZE size = CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    ReleaseDC(dc);
    if (GetDroppedWidth() < size.cx)
        SetDroppedWidth(size.cx + 23);
    return index;
}

std::u16string CComboBoxContacts::GetItemUserName(int index) const
{
    const LPARAM data = GetItemData(index);
    if (index < 0 || index >= GetCount() || data == CB_ERR || data == 0)
        return {};
    return *reinterpret_cast<const std::u16string*>(data);
}

bool CComboBoxContacts::Matches(const std::u16string& userName, const std::u16string& typed)
{
    CObjPtr<CGUIUser> contact = FindContact(userName);
    if (!contact)
        return false;
    const std::u16string name = Lower(contact->GetGuiName());
    const std::u16string prefix = Lower(typed);
    return name.compare(0, prefix.size(), prefix) == 0 && name.size() >= prefix.size();
}

void CComboBoxContacts::Search()
{
    std::u16string text = GetWindowText();
    Clear();
    if (text.empty()) {
        FillContacts();
        return;
    }
    const std::u16string cue = CueText();
    for (size_t at; !cue.empty() && (at = text.find(cue)) != std::u16string::npos;)
        text.erase(at, cue.size());
    m_strFilter = text;
    int found = 0;
    for (const auto& [userName, known] : m_mapKnownContacts)
        if (Matches(userName, text)) {
            AddContact(userName);
            ++found;
        }
    ShowDropDown(found > 0 ? TRUE : FALSE);
    SetWindowText(text);
    SetEditSel(static_cast<int>(text.size()), static_cast<int>(text.size()));
    NotifyChanged();
}

void CComboBoxContacts::OnCloseUp()
{
    if (GetCurSel() < 0 && !m_strFilter.empty()) {
        SetWindowText(m_strFilter);
        SetEditSel(static_cast<int>(m_strFilter.size()), static_cast<int>(m_strFilter.size()));
    }
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_COMBO_CLOSEUP, 0, 0);
}

LRESULT CComboBoxContacts::OnReflectedCommand(WPARAM wParam, LPARAM)
{
    switch (HIWORD(wParam)) {
    case CBN_EDITCHANGE:
        Search();
        return TRUE;
    case CBN_DROPDOWN:
        return TRUE; // not the parent's
    case CBN_CLOSEUP:
        OnCloseUp();
        return TRUE;
    default:
        return 0;
    }
}

BOOL CComboBoxContacts::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN)
        return CComboBoxExt::PreTranslateMessage(msg);
    if (msg->wParam == kKeyUp || msg->wParam == kKeyDown) {
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_COMBO_CLOSEUP, 0, 0);
    } else if (const std::u16string cue = CueText(); !cue.empty() && GetWindowText().find(cue) != std::u16string::npos) {
        // Typing replaces the cue.
        SetWindowText(std::u16string());
    }
    return FALSE;
}
