#include "rosterui/EditPhoneItemDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/CountryTable.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/win/Text.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/DialPhoneNumber.h"
#include "rosterui/DialerMessages.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

using namespace win::ui;

namespace {

constexpr COLORREF kEditPhoneItemBody = 0xF0F0F0, kFieldBack = 0xFFFFFF, kFieldBorder = 0x7F9DB9, kEmailCue = 0xAAAAAA;
constexpr int kEditPhoneItemKinds = 3;
// Where each number row stands in the body: label, field, picker, Call button's top; the icons' places.
struct Row {
    POINT label, field, picker;
    int callTop;
    POINT icon;
    int iconCell;
};
constexpr Row kRows[kEditPhoneItemKinds] = {
    {{43, 87}, {110, 83}, {108, 59}, 84, {20, 81}, 0},
    {{43, 146}, {110, 143}, {108, 119}, 144, {19, 141}, 1},
    {{45, 207}, {110, 203}, {108, 179}, 204, {20, 201}, 2},
};
constexpr int kRowIconSize = 22, kHeaderCell = 40;

using i18n::Tr;

IMainDlgHost* EditPhoneItemMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

std::u16string EditPhoneItemTrimmed(const std::u16string& text)
{
    size_t from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t' || text[from] == u'\r' || text[from] == u'\n'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t' || text[to - 1] == u'\r' || text[to - 1] == u'\n'))
        --to;
    return text.substr(from, to - from);
}

const LogSite* EditPhoneItemErrorSite()
{
    static const LogSite site = *LOG_SITE_NAMED("rstr", u"EditPhoneItemDlg", LOG_ERROR);
    return &site;
}

} // namespace

BEGIN_MESSAGE_MAP(CEditPhoneItemDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CEditPhoneItemDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CEditPhoneItemDlg::OnDestroyDlg)
ON_COMMAND(CEditPhoneItemDlg::IDC_SAVE, &CEditPhoneItemDlg::OnSave)
ON_COMMAND(CEditPhoneItemDlg::IDC_CANCEL, &CEditPhoneItemDlg::OnCancelButton)
ON_COMMAND_RANGE(9722, 9724, &CEditPhoneItemDlg::OnCall)
ON_CONTROL(EN_CHANGE, 9018, &CEditPhoneItemDlg::OnMobileChanged)
ON_CONTROL(EN_CHANGE, 9017, &CEditPhoneItemDlg::OnHomeChanged)
ON_CONTROL(EN_CHANGE, 9019, &CEditPhoneItemDlg::OnOfficeChanged)
ON_CONTROL(EN_CHANGE, CEditPhoneItemDlg::IDC_NAME_EDIT, &CEditPhoneItemDlg::OnTextChanged)
ON_CONTROL(EN_CHANGE, CEditPhoneItemDlg::IDC_EMAIL, &CEditPhoneItemDlg::OnTextChanged)
ON_MESSAGE(WM_COUNTRY_SELECTED, &CEditPhoneItemDlg::OnCountrySelected)
ON_MESSAGE(WM_COMBO_CLOSEUP, &CEditPhoneItemDlg::OnContactPicked)
ON_MESSAGE(CComboBoxContacts::WM_CONTACTS_CHANGED, &CEditPhoneItemDlg::OnContactsChanged)
END_MESSAGE_MAP()

CEditPhoneItemDlg::CEditPhoneItemDlg(CGUIUser* contact, Window* parent)
    : CVelmoBaseDlg(IDD, parent), m_pContact(contact), m_bNewMode(contact == nullptr)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    m_bMinimizeAllowed = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_header.LoadPngResource(nullptr, kHeaderPicture);
    m_rowIcons.LoadPngResource(nullptr, kRowIcons);
}

CEditPhoneItemDlg::~CEditPhoneItemDlg()
{
    Unregister();
    for (auto& picker : m_pickers)
        picker.reset();
}

LRESULT CEditPhoneItemDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    const int width = kBodyWidth + 2 * m_nFrameWidth;
    const int height = kBodyHeight + m_nCaptionHeight + m_nFrameHeight;
    const RECT work = GetWorkArea();
    setGeometry((work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2, width, height);
    return 0;
}

POINT CEditPhoneItemDlg::BodyOrigin() const
{
    RECT body{};
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    return POINT{body.left + in.left(), body.top + in.top()};
}

BOOL CEditPhoneItemDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    const RECT none{0, 0, 10, 10};
    for (size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i].m_crBack = kEditPhoneItemBody;
        m_labels[i].Create(u"", 0, none, this, kLabelIds[i]);
    }
    m_cmbName.Create(0, RECT{0, 0, 180, 55}, this, IDC_NAME_COMBO);
    m_edtName.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{0, 0, 180, 20}, this, IDC_NAME_EDIT);
    for (int kind = 0; kind < kEditPhoneItemKinds; ++kind) {
        CEditDial& edit = m_edtNumbers[static_cast<size_t>(kind)];
        edit.m_crBack = kFieldBack;
        edit.m_crFrame = kFieldBorder;
        edit.m_crInnerFrame = kFieldBack;
        edit.m_crText = 0x000000;
        edit.m_crCueText = 0x808080;
        edit.m_nTextLimit = kTextLimit;
        edit.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{0, 0, 180, 23}, this,
                              kNumberIds[static_cast<size_t>(kind)]);
        edit.SetLimitText(kTextLimit);
        m_btnCall[static_cast<size_t>(kind)].Create(Tr(u"Call"), kCallStrip, this, kCallIds[static_cast<size_t>(kind)],
                                                    0, 0, 0);
    }
    m_edtEmail.m_crBack = kFieldBack;
    m_edtEmail.m_crFrame = kFieldBorder;
    m_edtEmail.m_crInnerFrame = kFieldBack;
    m_edtEmail.m_crText = 0x000000;
    m_edtEmail.m_crCueText = kEmailCue;
    m_edtEmail.m_nTextLimit = kTextLimit;
    m_edtEmail.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{0, 0, 180, 23}, this,
                                IDC_EMAIL);
    m_edtEmail.SetLimitText(kTextLimit);
    m_edtEmail.SetCueText(Tr(u"Enter an e-mail address."));
    m_btnSave.Create(Tr(u"Save"), kButtonStrip, this, IDC_SAVE, 0, 0, 0);
    m_btnCancel.Create(Tr(u"Cancel"), kButtonStrip, this, IDC_CANCEL, 0, 0, 0);
    SetTexts();
    m_cmbName.FillContacts();
    // The pickers start on the country the contact list's dialer shows; each tells its row, which
    // shows its cue then.
    const POINT at = BodyOrigin();
    int country = -1;
    try {
        if (IMainDlgHost* host = EditPhoneItemMainHost())
            country = host->DialingCountry();
    } catch (...) {
        country = -1;
    }
    for (int kind = 0; kind < kEditPhoneItemKinds; ++kind) {
        auto picker = std::make_unique<CCountriesCtrl>(kEditPhoneItemBody, this, true, kind, 9021, 0x000000, false, false, true, 0,
                                                       true);
        const Row& r = kRows[kind];
        picker->Create(RECT{at.x + r.picker.x, at.y + r.picker.y, at.x + r.picker.x + 180, at.y + r.picker.y + 24});
        m_pickers[static_cast<size_t>(kind)] = std::move(picker);
        try {
            m_pickers[static_cast<size_t>(kind)]->SetCountry(country, true);
        } catch (...) {
        }
    }
    Layout();
    FillFromContact();
    UpdateControls(false);
    if (m_pContact) {
        m_cmbName.hide();
        m_edtName.show();
        if (m_pContact->GetUserType() == USER_PHONEBOOK) {
            m_edtName.SetWindowText(m_pContact->GetDisplayName());
        } else {
            m_edtName.SetWindowText(m_cmbName.GetDisplayText(m_pContact->GetUserName()));
            m_edtName.SetReadOnly(true);
        }
    } else {
        m_bNewMode = true;
        m_cmbName.show();
        m_edtName.hide();
    }
    UpdateControls(false);
    m_btnCancel.setFocus();
    m_btnSave.setEnabled(false);
    return FALSE;
}

void CEditPhoneItemDlg::SetTexts()
{
    SetCaption(Tr(m_pContact ? u"Edit phone entry" : u"New phone entry"));
    m_btnSave.SetText(Tr(u"Save"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_labels[0].SetWindowText(Tr(m_pContact ? u"Name:" : u"Enter a name or choose a contact name:"));
    m_labels[1].SetWindowText(Tr(u"Mobile:"));
    m_labels[2].SetWindowText(Tr(u"Home:"));
    m_labels[3].SetWindowText(Tr(u"Office:"));
    m_labels[4].SetWindowText(Tr(u"E-mail:"));
    for (int kind = 0; kind < kEditPhoneItemKinds; ++kind) {
        m_btnCall[static_cast<size_t>(kind)].SetText(Tr(u"Call"));
        m_edtNumbers[static_cast<size_t>(kind)].ResetWithCue(Tr(kNumberCue));
    }
    m_edtEmail.SetWindowText(u"");
}

void CEditPhoneItemDlg::Layout()
{
    const POINT at = BodyOrigin();
    const int right = at.x + kBodyWidth, bottom = at.y + kBodyHeight;
    m_labels[0].setGeometry(at.x + 111, at.y + 5, 200, 15);
    m_cmbName.setGeometry(at.x + 110, at.y + 24, 180, m_cmbName.height());
    m_edtName.setGeometry(at.x + 110, at.y + 24, 180, 20);
    for (int kind = 0; kind < kEditPhoneItemKinds; ++kind) {
        const Row& r = kRows[kind];
        const size_t k = static_cast<size_t>(kind);
        m_labels[k + 1].setGeometry(at.x + r.label.x, at.y + r.label.y, 67, 15);
        m_edtNumbers[k].setGeometry(at.x + r.field.x, at.y + r.field.y, 180, 23);
        if (m_pickers[k])
            m_pickers[k]->setGeometry(at.x + r.picker.x, at.y + r.picker.y, 180, 24);
        m_btnCall[k].MoveTo(right - 95, at.y + r.callTop);
    }
    m_labels[4].setGeometry(at.x + 45, at.y + 268, 67, 15);
    m_edtEmail.setGeometry(at.x + 110, at.y + 263, 180, 23);
    m_btnSave.MoveTo(at.x + 221, bottom - 22);
    const RECT save = m_btnSave.GetRect();
    m_btnCancel.MoveTo(save.right + 6, bottom - 22);
}

void CEditPhoneItemDlg::OnDraw(HDC dc)
{
    RECT body{};
    GetBodyRect(&body);
    const int L = body.left, T = body.top, R = L + kBodyWidth, B = T + kBodyHeight;
    CDCEx out(dc);
    out.FillSolidRect(kEditPhoneItemBody, RECT{L, T, R, B});
    if (!m_header.IsEmpty()) {
        const int cell = m_pContact ? 1 : 0;
        m_header.DrawPart(dc, L + 24, T + 13, kHeaderCell, kHeaderCell, cell * kHeaderCell, 0, kHeaderCell,
                          kHeaderCell);
    }
    if (!m_rowIcons.IsEmpty()) {
        for (const Row& r : kRows)
            m_rowIcons.DrawPart(dc, L + r.icon.x, T + r.icon.y, kRowIconSize, kRowIconSize, r.iconCell * kRowIconSize, 0,
                                kRowIconSize, kRowIconSize);
        m_rowIcons.DrawPart(dc, L + 20, T + 263, kRowIconSize, kRowIconSize, 4 * kRowIconSize, 0, kRowIconSize,
                            kRowIconSize);
    }
    out.GradientFillV(RECT{L, B - 26, R, B - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, B - 13, R, B}, 0x525252, 0x6D6D6D);
}

LRESULT CEditPhoneItemDlg::OnDestroyDlg(WPARAM, LPARAM)
{
    if (!m_cmbName.IsDestroyed())
        m_cmbName.Clear();
    return 0;
}

// ---- the fields ------------------------------------------------------------------------------------

void CEditPhoneItemDlg::FillFromContact()
{
    if (!m_pContact)
        return;
    bool picked = false;
    if (m_pContact->GetUserType() != USER_PHONEBOOK) {
        const std::u16string user = m_pContact->GetUserName();
        for (int i = 0, n = m_cmbName.GetCount(); i < n && !picked; ++i)
            if (win::WStrICmp(m_cmbName.GetItemUserName(i).c_str(), user.c_str()) == 0) {
                m_cmbName.SetCurSel(i);
                picked = true;
            }
    }
    if (!picked)
        m_cmbName.SetWindowText(m_pContact->GetUserType() == USER_PHONEBOOK ? m_pContact->GetDisplayName()
                                                                            : m_pContact->GetGuiName());
    for (size_t i = 0; i < m_pContact->m_ExtraData.GetCount(); ++i) {
        const CObjPtr<CGUIUser::CUserExtraData> entry = m_pContact->m_ExtraData.GetAt(i);
        if (!entry)
            continue;
        if (entry->m_nType >= PHONE_MOBILE && entry->m_nType <= PHONE_OFFICE) {
            CEditDial& edit = m_edtNumbers[static_cast<size_t>(entry->m_nType)];
            if (entry->m_sNumber.empty())
                edit.ResetWithCue(Tr(kNumberCue));
            else
                edit.SetWindowText(entry->m_sNumber);
        } else if (entry->m_nType == PHONE_OTHER) {
            m_edtEmail.SetWindowText(entry->m_sNumber);
        }
    }
}

std::u16string CEditPhoneItemDlg::EnteredName()
{
    return m_bNewMode ? m_cmbName.GetWindowText() : m_edtName.GetWindowText();
}

bool CEditPhoneItemDlg::HasName()
{
    const std::u16string name = EditPhoneItemTrimmed(EnteredName());
    if (m_bNewMode)
        return !name.empty() && name != CComboBoxContacts::CueText();
    return !name.empty();
}

bool CEditPhoneItemDlg::HasNumber(int kind)
{
    const std::u16string text = EditPhoneItemTrimmed(m_edtNumbers[static_cast<size_t>(kind)].GetWindowText());
    return !text.empty() && text != u"+";
}

void CEditPhoneItemDlg::UpdateControls(bool armed)
{
    if (m_btnSave.IsDestroyed())
        return;
    m_edtEmail.setEnabled(!m_pContact || m_pContact->GetUserType() == USER_PHONEBOOK);
    const bool name = HasName();
    bool anyNumber = false;
    for (int kind = 0; kind < kEditPhoneItemKinds; ++kind) {
        const bool number = HasNumber(kind);
        anyNumber = anyNumber || number;
        m_btnCall[static_cast<size_t>(kind)].setEnabled(name && number);
    }
    m_btnSave.setEnabled(armed && name && anyNumber);
}

void CEditPhoneItemDlg::SyncCountryFromNumber(int kind)
{
    CCountriesCtrl* picker = m_pickers[static_cast<size_t>(kind)].get();
    if (!picker)
        return;
    std::u16string code, rest;
    SplitPhoneNumber(m_edtNumbers[static_cast<size_t>(kind)].GetWindowText(), code, rest);
    if (!code.empty())
        picker->SetCountry(FindCountryByDialCode(code, rest), false);
}

void CEditPhoneItemDlg::OnNumberChanged(int kind)
{
    UpdateControls(true);
    SyncCountryFromNumber(kind);
}

void CEditPhoneItemDlg::OnTextChanged() { UpdateControls(true); }

LRESULT CEditPhoneItemDlg::OnCountrySelected(WPARAM index, LPARAM id)
{
    const int kind = static_cast<int>(id);
    if (kind < 0 || kind >= kEditPhoneItemKinds)
        return 0;
    ApplyCountryToNumberEdit(static_cast<int>(static_cast<intptr_t>(index)), Tr(kNumberCue), this,
                             &m_edtNumbers[static_cast<size_t>(kind)]);
    return 0;
}

LRESULT CEditPhoneItemDlg::OnContactPicked(WPARAM, LPARAM)
{
    const int selected = m_cmbName.GetCurSel();
    if (selected < 0 || m_cmbName.GetCount() == 0)
        return 0;
    const std::u16string user = m_cmbName.GetItemUserName(selected);
    if (user.empty())
        return 0;
    m_pContact = GetUserDirectory().Lookup(user);
    for (auto& edit : m_edtNumbers)
        edit.ResetWithCue(Tr(kNumberCue));
    m_edtEmail.SetWindowText(u"");
    if (m_pContact) {
        FillFromContact();
        UpdateControls(false);
    }
    return 0;
}

LRESULT CEditPhoneItemDlg::OnContactsChanged(WPARAM, LPARAM)
{
    if (m_bNewMode && m_cmbName.GetCurSel() < 0)
        m_pContact = nullptr;
    UpdateControls(true);
    return 0;
}

// ---- checks and saving -----------------------------------------------------------------------------

void CEditPhoneItemDlg::ShowBox(const std::u16string& text)
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Save entry"), text, false);
    box.DoModal();
}

bool CEditPhoneItemDlg::ValidateEmail(std::u16string& email)
{
    email = EditPhoneItemTrimmed(m_edtEmail.GetWindowText());
    if (email.empty() || IsValidEmailAddress(email))
        return true;
    ShowBox(Tr(u"The e-mail address is not in a standard format."));
    return false;
}

bool CEditPhoneItemDlg::ValidateNumber(int kind, const std::u16string& message, std::u16string& number)
{
    number.clear();
    CCountriesCtrl* picker = m_pickers[static_cast<size_t>(kind)].get();
    CEditDial& edit = m_edtNumbers[static_cast<size_t>(kind)];
    if (picker && MakeInternationalNumberFromEdit(edit, *picker, false, number))
        return true;
    number.clear();
    if (EditPhoneItemTrimmed(edit.GetWindowText()).empty() || message.empty())
        return true;
    ShowBox(Tr(message));
    return false;
}

bool CEditPhoneItemDlg::IsSameEntry(CGUIUser* a, CGUIUser* b)
{
    if (!a || !b)
        return a == b;
    if (a->GetUserName() != b->GetUserName() || a->m_nPhoneBookId != b->m_nPhoneBookId)
        return false;
    const bool bookA = a->GetUserType() == USER_PHONEBOOK, bookB = b->GetUserType() == USER_PHONEBOOK;
    if (bookA != bookB || (bookA && a->GetDisplayName() != b->GetDisplayName()))
        return false;
    if (a->m_ExtraData.GetCount() != b->m_ExtraData.GetCount())
        return false;
    for (size_t i = 0; i < a->m_ExtraData.GetCount(); ++i) {
        const CObjPtr<CGUIUser::CUserExtraData> x = a->m_ExtraData.GetAt(i);
        if (!x)
            continue;
        bool found = false;
        for (size_t j = 0; j < b->m_ExtraData.GetCount() && !found; ++j) {
            const CObjPtr<CGUIUser::CUserExtraData> y = b->m_ExtraData.GetAt(j);
            found = y && y->m_nType == x->m_nType && y->m_sNumber == x->m_sNumber && y->m_bIsDefault == x->m_bIsDefault;
        }
        if (!found)
            return false;
    }
    return true;
}

bool CEditPhoneItemDlg::SaveEntry()
{
    m_bUnchanged = false;
    std::u16string email;
    if (!ValidateEmail(email))
        return false;
    std::u16string numbers[kEditPhoneItemKinds];
    struct Check {
        int kind;
        const char16_t* message;
    };
    const Check checks[] = {{PHONE_HOME, u"Home phone country access code could not be found!"},
                            {PHONE_MOBILE, u"Mobile phone country access code could not be found!"},
                            {PHONE_OFFICE, u"Office phone country access code could not be found!"}};
    for (const Check& c : checks)
        if (!ValidateNumber(c.kind, c.message, numbers[c.kind]))
            return false;
    const std::u16string name = EnteredName();
    CObjPtr<CGUIUser> fresh;
    if (!m_pContact)
        fresh = CGUIUser::Create(false, true, name, -1, u"");
    else if (m_pContact->GetUserType() == USER_PHONEBOOK)
        fresh = CGUIUser::Create(false, true, name, m_pContact->m_nPhoneBookId, m_pContact->GetPhoneBookGuid());
    else
        fresh = CGUIUser::Create(false, false, m_pContact->GetJid(), m_pContact->m_nPhoneBookId,
                                 m_pContact->GetPhoneBookGuid());
    if (!fresh)
        return false;
    int defaultKind = -1;
    if (m_pContact)
        for (size_t i = 0; i < m_pContact->m_ExtraData.GetCount() && defaultKind < 0; ++i) {
            const CObjPtr<CGUIUser::CUserExtraData> e = m_pContact->m_ExtraData.GetAt(i);
            if (e && e->m_bIsDefault && e->m_nType >= PHONE_MOBILE && e->m_nType <= PHONE_OFFICE)
                defaultKind = e->m_nType;
        }
    std::vector<CObjPtr<CGUIUser::CUserExtraData>> entries;
    for (int kind : {PHONE_HOME, PHONE_MOBILE, PHONE_OFFICE}) {
        if (numbers[kind].empty())
            continue;
        CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
        item->m_sNumber = numbers[kind];
        item->m_nType = kind;
        entries.push_back(item);
    }
    bool flagged = false;
    for (auto& item : entries)
        if (!flagged && item->m_nType == defaultKind) {
            item->m_bIsDefault = 1;
            flagged = true;
        }
    if (!flagged && !entries.empty())
        entries.front()->m_bIsDefault = 1;
    for (auto& item : entries)
        fresh->m_ExtraData.Add(item);
    if (!email.empty()) {
        CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
        item->m_sNumber = email;
        item->m_nType = PHONE_OTHER;
        fresh->m_ExtraData.Add(item);
    }
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    contacts->SetAt(fresh->GetPhoneBookGuid(), fresh);
    if (m_pContact && m_pContact->m_nPhoneBookId != -1) {
        if (IsSameEntry(fresh.Get(), m_pContact.Get())) {
            m_bUnchanged = true;
            return false;
        }
        CExtendedRosterMgr::GetInstance()->PhoneBookUpdate(contacts.Get(), false, true);
    } else {
        CExtendedRosterMgr::GetInstance()->PhoneBookInsert(contacts.Get(), false, true, false);
    }
    return true;
}

void CEditPhoneItemDlg::OnSave()
{
    try {
        if (IMainDlgHost* host = EditPhoneItemMainHost(); host && host->ShowPhoneBookUpdateDlg())
            return;
    } catch (...) {
        LogWrite(EditPhoneItemErrorSite(), u"CEditPhoneItemDlg::OnSave()");
        return;
    }
    // An entry saved unchanged ends the dialog too: there is nothing left to save.
    if (SaveEntry() || m_bUnchanged)
        EndDialog(win::ui::IDOK);
}

void CEditPhoneItemDlg::OnCancelButton() { EndDialog(win::ui::IDCANCEL); }

void CEditPhoneItemDlg::OnCall(UINT id)
{
    for (int kind = 0; kind < kEditPhoneItemKinds; ++kind) {
        if (kCallIds[static_cast<size_t>(kind)] != id)
            continue;
        std::u16string number;
        ValidateNumber(kind, u"", number);
        if (number.empty())
            return;
        DialPhoneNumber(number, kind, m_pContact, EnteredName(), GetSafeHwnd(), true);
        return;
    }
}

void CEditPhoneItemDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnSave.GetStrip())
        return;
    SetTexts();
    m_cmbName.FillContacts();
    FillFromContact();
    Invalidate();
}
