#include "rosterui/NewPhoneEntryDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

using namespace win::ui;

namespace {

constexpr COLORREF kNewPhoneEntryBody = 0xF0F0F0;
constexpr UINT kNewPhoneEntryTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr int kTextLeft = 65, kTextWidth = 350;

using i18n::Tr;

IMainDlgHost* NewPhoneEntryMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

// The question asked before a number of the kind is replaced.
const char16_t* ReplaceQuestion(int kind)
{
    switch (kind) {
    case PHONE_HOME:
        return u"You already have a home phone number saved for this contact. Are you sure you want to replace this "
               u"number?";
    case PHONE_OFFICE:
        return u"You already have an office phone number saved for this contact. Are you sure you want to replace "
               u"this number?";
    default:
        return u"You already have a mobile phone number saved for this contact. Are you sure you want to replace "
               u"this number?";
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CNewPhoneEntryDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CNewPhoneEntryDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CNewPhoneEntryDlg::OnDestroyDlg)
ON_COMMAND(CNewPhoneEntryDlg::IDC_SAVE, &CNewPhoneEntryDlg::OnSave)
ON_COMMAND(CNewPhoneEntryDlg::IDC_CANCEL, &CNewPhoneEntryDlg::OnCancelButton)
ON_MESSAGE(WM_COMBO_CLOSEUP, &CNewPhoneEntryDlg::OnNameChanged)
ON_MESSAGE(CComboBoxContacts::WM_CONTACTS_CHANGED, &CNewPhoneEntryDlg::OnNameChanged)
END_MESSAGE_MAP()

CNewPhoneEntryDlg::CNewPhoneEntryDlg(std::u16string number, Window* parent)
    : CVelmoBaseDlg(IDD, parent), m_strNumber(std::move(number))
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    m_bMinimizeAllowed = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CNewPhoneEntryDlg::~CNewPhoneEntryDlg() { Unregister(); }

LRESULT CNewPhoneEntryDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    // The size follows the body; the place stays where the window was put.
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    return 0;
}

POINT CNewPhoneEntryDlg::BodyOrigin() const
{
    RECT body{};
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    return POINT{body.left + in.left(), body.top + in.top()};
}

BOOL CNewPhoneEntryDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_cmbName.Create(0, RECT{0, 0, 202, 121}, this, IDC_NAME);
    m_cmbKind.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, RECT{0, 0, 133, 122}, this, IDC_KIND);
    m_cmbKind.SetItemHeight(kKindItemHeight);
    m_btnSave.Create(Tr(u"Save"), kButtonStrip, this, IDC_SAVE, 0, 0, 0);
    m_btnCancel.Create(Tr(u"Cancel"), kButtonStrip, this, IDC_CANCEL, 0, 0, 0);
    SetTexts();
    m_cmbName.FillContacts();
    Layout();
    m_btnSave.setEnabled(false);
    return TRUE;
}

void CNewPhoneEntryDlg::SetTexts()
{
    SetCaption(Tr(u"New phone entry"));
    m_btnSave.SetText(Tr(u"Save"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_cmbKind.ResetContent();
    static constexpr std::u16string_view kKinds[] = {u"Mobile", u"Home", u"Office"};
    for (int kind = PHONE_MOBILE; kind <= PHONE_OFFICE; ++kind) {
        const int index = m_cmbKind.AddString(Tr(kKinds[kind]));
        m_cmbKind.SetItemData(index, kind);
    }
    m_cmbKind.SetCurSel(0);
}

void CNewPhoneEntryDlg::Layout()
{
    if (!m_btnSave.GetStrip())
        return;
    const POINT at = BodyOrigin();
    m_cmbName.setGeometry(at.x + 65, at.y + 100, 202, 21);
    m_cmbKind.setGeometry(at.x + 272, at.y + 100, 133, 22);
    const RECT save = m_btnSave.GetRect(), cancel = m_btnCancel.GetRect();
    const int saveWidth = save.right - save.left, cancelWidth = cancel.right - cancel.left;
    const int right = at.x + kBodyWidth, bottom = at.y + kBodyHeight;
    m_btnSave.MoveTo(right - 2 * saveWidth - 13, bottom - 23);
    m_btnCancel.MoveTo(right - cancelWidth - 7, bottom - 23);
}

void CNewPhoneEntryDlg::OnDraw(HDC dc)
{
    RECT body{};
    GetBodyRect(&body);
    const int L = body.left, T = body.top, R = L + kBodyWidth, B = T + kBodyHeight;
    CDCEx out(dc);
    out.FillSolidRect(kNewPhoneEntryBody, RECT{L, T, R, B});
    try {
        if (IMainDlgHost* host = NewPhoneEntryMainHost())
            if (QPainter* painter = win::gdi::PreparePainter(dc))
                host->DrawIconFromStrip(*painter, L + 17, T + 17, kIconCell);
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("rstr", u"NewPhoneEntryDlg", LOG_ERROR), u"CNewPhoneEntryDlg::OnDraw");
    }
    GdiTFont font(u"Tahoma", 11, 0);
    GdiTFont bold(u"Tahoma", 11, 1);
    const int left = L + kTextLeft, right = left + kTextWidth;
    out.DrawText(Tr(u"Save this phone number for future use:"), font, RECT{left, T + 18, right, T + 33}, kNewPhoneEntryTextFormat,
                 0x000000, CLR_INVALID, true);
    // The number is the caller's text: drawn as it stands, never as markup.
    out.DrawPlainText(m_strNumber, bold, RECT{left, T + 36, right, T + 51}, kNewPhoneEntryTextFormat, kNumberColour);
    out.DrawText(Tr(u"Enter a name or choose a contact name:"), font, RECT{left, T + 81, right, T + 96}, kNewPhoneEntryTextFormat,
                 0x000000, CLR_INVALID, true);
    out.GradientFillV(RECT{L, B - 26, R, B - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, B - 13, R, B}, 0x525252, 0x6D6D6D);
}

LRESULT CNewPhoneEntryDlg::OnDestroyDlg(WPARAM, LPARAM)
{
    if (!m_cmbName.IsDestroyed())
        m_cmbName.Clear();
    return 0;
}

void CNewPhoneEntryDlg::UpdateSave()
{
    if (m_btnSave.IsDestroyed())
        return;
    const bool picked = m_cmbName.GetCurSel() >= 0 && m_cmbName.GetCount() > 0;
    const std::u16string text = m_cmbName.GetWindowText();
    m_btnSave.setEnabled(picked || (!text.empty() && text != CComboBoxContacts::CueText()));
}

LRESULT CNewPhoneEntryDlg::OnNameChanged(WPARAM, LPARAM)
{
    UpdateSave();
    return 0;
}

bool CNewPhoneEntryDlg::SaveEntry()
{
    try {
        if (IMainDlgHost* host = NewPhoneEntryMainHost(); host && host->ShowPhoneBookUpdateDlg())
            return false;
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("rstr", u"NewPhoneEntryDlg", LOG_ERROR), u"CNewPhoneEntryDlg::OnSave");
        return false;
    }
    const int selectedKind = m_cmbKind.GetCurSel();
    const int kind = selectedKind == PHONE_HOME || selectedKind == PHONE_OFFICE ? selectedKind : PHONE_MOBILE;

    CObjPtr<CGUIUser> contact;
    CObjPtr<CGUIUser::CUserExtraData> entry;
    const int selected = m_cmbName.GetCurSel();
    if (selected >= 0 && m_cmbName.GetCount() > 0) {
        const std::u16string key = m_cmbName.GetItemUserName(selected);
        if (key.empty())
            return false;
        if (const CObjPtr<CGUIUser> known = GetUserDirectory().Lookup(key))
            contact = known->Clone();
        if (contact) {
            for (size_t i = 0; i < contact->m_ExtraData.GetCount() && !entry; ++i) {
                const CObjPtr<CGUIUser::CUserExtraData> e = contact->m_ExtraData.GetAt(i);
                if (e && e->m_nType == kind)
                    entry = e;
            }
            if (entry) {
                CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNo, Tr(u"Add phone number"), Tr(ReplaceQuestion(kind)),
                                   false);
                if (box.DoModal() != IDYES)
                    return false;
            }
        }
    }
    if (!contact)
        contact = CGUIUser::Create(false, true, m_cmbName.GetWindowText(), -1, u"");
    if (!contact)
        return false;
    if (!entry) {
        entry = CObjPtr<CGUIUser::CUserExtraData>(new CGUIUser::CUserExtraData);
        entry->m_nType = kind;
        entry->m_bIsDefault = 1;
        contact->m_ExtraData.Add(entry);
    }
    entry->m_sNumber = m_strNumber;
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    contacts->SetAt(contact->GetPhoneBookGuid(), contact);
    CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance();
    if (contact->m_nPhoneBookId == -1)
        store->PhoneBookInsert(contacts.Get(), false, true, false);
    else
        store->PhoneBookUpdate(contacts.Get(), false, true);
    return true;
}

void CNewPhoneEntryDlg::OnSave()
{
    if (SaveEntry())
        EndDialog(win::ui::IDOK);
}

void CNewPhoneEntryDlg::OnCancelButton() { EndDialog(win::ui::IDCANCEL); }

void CNewPhoneEntryDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnSave.GetStrip())
        return;
    SetTexts();
    m_cmbName.FillContacts();
    UpdateSave();
    Invalidate();
}
