#include "rosterui/SavePhoneDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "platform/ui/gdi/Gdi.h"
#include "rosterui/DialerMessages.h"
#include "rosterui/DialerPages.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

using namespace win::ui;

namespace {

using i18n::Tr;

bool SavePhoneIsBlank(const std::u16string& text)
{
    for (char16_t c : text)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return false;
    return true;
}

} // namespace

BEGIN_MESSAGE_MAP(CSavePhoneDlg, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_SHOWWINDOW, &CSavePhoneDlg::OnShowWindow)
ON_MESSAGE(WM_SIZE, &CSavePhoneDlg::OnSize)
ON_CONTROL(EN_CHANGE, CSavePhoneDlg::IDC_NAME, &CSavePhoneDlg::OnNameChanged)
ON_COMMAND(CSavePhoneDlg::IDC_SAVE, &CSavePhoneDlg::OnSave)
END_MESSAGE_MAP()

CSavePhoneDlg::CSavePhoneDlg() : Dialog(nullptr), m_cmbKind(CBS_DROPDOWNLIST)
{
    setWindowFlags(Qt::Widget);
    EnsureSkinPictures();
}

CSavePhoneDlg::~CSavePhoneDlg() { Unregister(); }

BOOL CSavePhoneDlg::Create(Window* parent) { return CreateChildDialog(*this, parent, kTemplateId); }

BOOL CSavePhoneDlg::OnInitDialog()
{
    m_edtName.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{87, 3, 87 + 130, 3 + 22}, this,
                               IDC_NAME);
    m_cmbKind.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, RECT{87, 29, 87 + 130, 29 + 196}, this,
                     IDC_KIND);
    m_btnSave.m_crText = 0xFFFFFF;
    m_btnSave.m_crDisabledText = 0x808080;
    m_btnSave.Create(Tr(u"Save"), kSaveStrip, this, IDC_SAVE, 117, 57, WS_DISABLED);
    m_btnSave.setEnabled(false);
    FillKinds();
    Layout();
    return TRUE;
}

void CSavePhoneDlg::FillKinds()
{
    m_btnSave.SetText(Tr(u"Save"));
    m_cmbKind.ResetContent();
    static constexpr std::u16string_view kKinds[] = {u"Mobile", u"Home", u"Office"};
    for (int kind = PHONE_MOBILE; kind <= PHONE_OFFICE; ++kind) {
        const int index = m_cmbKind.AddString(Tr(kKinds[kind]));
        m_cmbKind.SetItemData(index, kind);
    }
    m_cmbKind.SetCurSel(kDefaultKindIndex);
}

void CSavePhoneDlg::Layout()
{
    if (!m_btnSave.GetStrip())
        return;
    m_edtName.setGeometry(87, 3, 130, 22);
    m_cmbKind.setGeometry(87, 29, 130, m_cmbKind.height());
    m_btnSave.setGeometry(117, 57, 100, 26);
}

LRESULT CSavePhoneDlg::OnSize(WPARAM, LPARAM)
{
    Layout();
    return 0;
}

LRESULT CSavePhoneDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx out(mem);
    out.FillSolidRect(kBack, c);
    GdiTFont bold(u"Tahoma", 11, 1);
    const RECT name{c.left + 5, c.top + 7, c.right - 5, c.top + 47};
    out.DrawText(Tr(u"Name:"), bold, name, DT_LEFT | DT_NOPREFIX, 0xFFFFFF, CLR_INVALID, true);
    const RECT type{name.left, name.top + 25, name.right, name.bottom + 25};
    out.DrawText(Tr(u"Type:"), bold, type, DT_LEFT | DT_NOPREFIX, 0xFFFFFF, CLR_INVALID, true);
    return TRUE;
}

LRESULT CSavePhoneDlg::OnShowWindow(WPARAM show, LPARAM)
{
    if (!show) {
        m_strName.clear();
        if (!m_edtName.IsDestroyed())
            m_edtName.SetWindowText(u"");
    }
    return 0;
}

void CSavePhoneDlg::OnNameChanged()
{
    m_strName = m_edtName.GetWindowText();
    m_btnSave.setEnabled(!SavePhoneIsBlank(m_strName));
    m_btnSave.Invalidate();
}

void CSavePhoneDlg::OnSave()
{
    try {
        if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr; host && host->ShowPhoneBookUpdateDlg())
            return;
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("rstr", u"SavePhoneDlg", LOG_ERROR), u"CSavePhoneDlg::OnSave()");
        return;
    }
    // The name as typed, leading and trailing blanks included.
    const std::u16string name = m_edtName.GetWindowText();
    if (SavePhoneIsBlank(name))
        return;
    const CObjPtr<CGUIUser> contact = CGUIUser::Create(false, true, name, -1, u"");
    if (!contact)
        return;
    const int selected = m_cmbKind.GetCurSel();
    const LPARAM data = selected >= 0 ? m_cmbKind.GetItemData(selected) : static_cast<LPARAM>(PHONE_MOBILE);
    int kind = PHONE_MOBILE;
    if (data == PHONE_HOME || data == PHONE_OFFICE)
        kind = static_cast<int>(data);
    CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
    item->m_sNumber = m_strNumber;
    item->m_bIsDefault = 1;
    item->m_nType = kind;
    contact->m_ExtraData.Add(item);
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    contacts->SetAt(contact->GetPhoneBookGuid(), contact);
    CExtendedRosterMgr::GetInstance()->PhoneBookInsert(contacts.Get(), false, true, false);
    m_edtName.SetWindowText(u"");
    m_strName.clear();
    m_cmbKind.SetCurSel(kDefaultKindIndex);
    m_btnSave.setEnabled(false);
    // The dialer panel: the keypad comes back, then the new entry is its target.
    Window* panel = GetParentWindow();
    Window* dialer = panel ? panel->GetParentWindow() : nullptr;
    if (!dialer)
        return;
    dialer->SendMessage(WM_DIALER_UTILS_CLOSED, 0, 0);
    dialer->SendMessage(WM_PHONEBOOK_ENTRY_PICKED, reinterpret_cast<WPARAM>(contact.Get()), 0);
}

void CSavePhoneDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnSave.GetStrip())
        return;
    FillKinds();
    Invalidate();
}
