#include "rosterui/PhoneBookMngmntDlg.h"

#include "guiutils/MarkupText.h"
#include "guiutils/MenuXP.h"
#include "history/HistoryRows.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/PhoneContactLine.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "platform/ui/Menu.h"
#include "platform/win/Format.h"
#include "rosterui/DialPhoneNumber.h"
#include "rosterui/DialerPages.h"
#include "rosterui/EditPhoneItemDlg.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"


using namespace win::ui;

namespace {

// What the check reports while no Outlook is registered: the class is not registered.
constexpr HRESULT kOutlookNotRegistered = static_cast<HRESULT>(0x80040154);

OutlookCheck& RegisteredOutlookCheck()
{
    static OutlookCheck check; // GUI thread only
    return check;
}

const LogSite* Site(int level)
{
    static const LogSite error = *LOG_SITE_NAMED("rstr", u"PhoneBookMngmntDlg", LOG_ERROR);
    static const LogSite info = *LOG_SITE_NAMED("rstr", u"PhoneBookMngmntDlg", LOG_INFO);
    return level == LOG_ERROR ? &error : &info;
}

IMainDlgHost* PhoneBookMngmntMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

// The contact's first number of a kind, or null.
CObjPtr<CGUIUser::CUserExtraData> FirstOfKind(CGUIUser* contact, int kind)
{
    if (!contact)
        return nullptr;
    for (size_t i = 0; i < contact->m_ExtraData.GetCount(); ++i)
        if (CObjPtr<CGUIUser::CUserExtraData> item = contact->m_ExtraData.GetAt(i); item && item->m_nType == kind)
            return item;
    return nullptr;
}

} // namespace

void RegisterOutlookCheck(OutlookCheck check) { RegisteredOutlookCheck() = std::move(check); }

bool HasOutlookCheck() { return static_cast<bool>(RegisteredOutlookCheck()); }

HRESULT CheckOutlook()
{
    const OutlookCheck& check = RegisteredOutlookCheck();
    return check ? check() : kOutlookNotRegistered;
}

CPhoneBookMngmntDlg::CPhoneBookMngmntDlg() : CHistoryBaseDlg(IDD)
{
    m_nKind = kKind;
    m_nHeaderStrip = kHeaderStrip;
    m_nSelectorIcons = kSelectorIcons;
    m_nNewImage = kNewImage;
    m_nEditImage = kEditImage;
    m_nRemoveImage = kRemoveImage;
    m_nListWidth = kPhoneBookListWidth;
    m_strNoItems = u"No numbers were found.";
    m_strTitle = u"Velmo phone book";
}

CPhoneBookMngmntDlg::~CPhoneBookMngmntDlg() = default;

void CPhoneBookMngmntDlg::FillViews()
{
    GetSelector().AddItem(Tr(u"Phone entries"), true, static_cast<unsigned>(m_List.GetItemCount()));
}

std::u16string CPhoneBookMngmntDlg::GetViewHeading(int) { return Tr(u"Phone book"); }

std::u16string CPhoneBookMngmntDlg::GetViewTitle(int) { return Tr(u"Phone entries"); }

LRESULT CPhoneBookMngmntDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const LRESULT made = CHistoryBaseDlg::WindowProc(message, wParam, lParam);
        if (made == -1 || !m_btnImport.Create(u"Import", kImportImage, this, IDC_IMPORT, 0, 0, WS_VISIBLE) ||
            !m_lblImportNote.Create(u"", WS_VISIBLE, RECT{0, 0, 0, 0}, this, IDC_IMPORT_NOTE))
            return -1;
        return made;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == 0) {
            switch (LOWORD(wParam)) {
            case IDC_IMPORT: OnImport(); return 0;
            case IDM_EDIT: OnBtnEdit(); return 0;
            case IDM_REMOVE: OnBtnRemove(); return 0;
            case IDM_NEW: OnBtnNew(); return 0;
            case IDM_DIAL_HOME:
            case IDM_DIAL_MOBILE:
            case IDM_DIAL_OFFICE: OnItemDialTo(LOWORD(wParam)); return 0;
            default: break;
            }
        }
        break;
    case WM_CHECK_OUTLOOK:
        OnCheckOutlook();
        return 0;
    case WM_DESTROY:
        m_List.Detach();
        break;
    default:
        break;
    }
    return CHistoryBaseDlg::WindowProc(message, wParam, lParam);
}

void CPhoneBookMngmntDlg::InitOwnControls()
{
    m_btnNew.show();
    m_btnEdit.show();
    m_btnImport.SetImage(kImportImage, 0, 0, false);
    m_btnImport.stackUnder(&m_btnRemove);
    // The hint's two lines break where the text breaks them.
    m_lblImportNote.m_bWordWrap = false;
    m_lblImportNote.m_bEndEllipsis = false;
    PostMessage(WM_CHECK_OUTLOOK, 0, 0);
}

void CPhoneBookMngmntDlg::LayoutOwnControls()
{
    const RECT b = GetBodyInWindow();
    const RECT remove = m_btnRemove.GetRect(), import = m_btnImport.GetRect();
    m_btnImport.MoveTo(remove.right - (import.right - import.left), b.bottom - 56);
    m_lblImportNote.setGeometry(b.left + 174, b.bottom - 62, 326, 30);
}

void CPhoneBookMngmntDlg::ApplyOwnTexts()
{
    // Message ids: the frame translates them as it shows them.
    m_strNoItems = u"No numbers were found.";
    m_strTitle = u"Velmo phone book";
    m_btnImport.SetText(Tr(u"Import"));
    m_lblImportNote.SetWindowText(
        Tr(u"To import your phone contacts from Microsoft Office Outlook\nclick the 'Import' button."));
}

void CPhoneBookMngmntDlg::UpdateButtons()
{
    CHistoryBaseDlg::UpdateButtons();
    m_btnImport.setEnabled(m_bOutlookOK);
    // The note points at the Import button: without an address book to import from it would
    // only send the user looking for a program that is not there.
    m_lblImportNote.setVisible(m_bOutlookOK);
}

bool CPhoneBookMngmntDlg::PhoneBookBusy()
{
    IMainDlgHost* host = PhoneBookMngmntMainHost();
    return host && host->ShowPhoneBookUpdateDlg() != 0;
}

// ---- the entries ----------------------------------------------------------------------------------

void CPhoneBookMngmntDlg::OnBtnNew()
{
    if (PhoneBookBusy())
        return;
    CEditPhoneItemDlg editor(nullptr, this);
    editor.DoModal();
    UpdateState();
}

void CPhoneBookMngmntDlg::OnBtnEdit()
{
    if (PhoneBookBusy() || m_List.GetSelectedCount() != 1)
        return;
    const CObjPtr<CGUIUser> contact = m_List.GetContact(m_List.GetFirstSelected());
    if (!contact)
        return;
    CEditPhoneItemDlg editor(contact.Get(), this);
    editor.DoModal();
}

void CPhoneBookMngmntDlg::OnBtnRemove()
{
    if (PhoneBookBusy())
        return;
    const std::vector<int> rows = HistorySelectedRows(m_List);
    if (rows.empty())
        return;
    std::u16string question;
    if (rows.size() == 1) {
        const CObjPtr<CGUIUser> contact = m_List.GetContact(rows[0]);
        const std::u16string name = contact ? CPhoneBookMngmntListCtrl::RowName(*contact) : std::u16string();
        question = win::FormatW(
            Tr(u"Are you sure you want to remove\n<B>%s</B>\nwith his/her number/s from your phone book?").c_str(),
            MarkupText::Literal(name).c_str());
    } else {
        question = Tr(u"Are you sure you want to remove\nthese names with all their numbers\nfrom your phone book?");
    }
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Phone Book"), question, false);
    box.m_nDefaultButton = 2;
    if (box.DoModal() != ::IDYES)
        return;
    CObjPtr<CGUIUsers> doomed(new CGUIUsers);
    for (int row : rows)
        if (CObjPtr<CGUIUser> contact = m_List.GetContact(row))
            doomed->SetAt(contact->GetPhoneBookGuid(), contact);
    if (doomed->GetCount() > 0)
        CExtendedRosterMgr::GetInstance()->PhoneBookDelete(doomed.Get(), false);
}

// ---- the import -----------------------------------------------------------------------------------

CObjPtr<CGUIUsers> CPhoneBookMngmntDlg::ContactsFromImport(const std::vector<std::u16string>& entries)
{
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    for (const std::u16string& entry : entries) {
        PhoneContactFields f;
        if (!ParsePhoneContactLine(entry, f))
            continue;
        CObjPtr<CGUIUser> contact = CGUIUser::Create(false, true, f.name, -1, u"");
        if (!contact)
            continue;
        bool defaultGiven = false;
        const struct {
            const std::u16string& text;
            int kind;
        } details[] = {{f.mobile, PHONE_MOBILE}, {f.home, PHONE_HOME}, {f.office, PHONE_OFFICE}, {f.email, PHONE_OTHER}};
        for (const auto& detail : details) {
            if (detail.text.empty())
                continue;
            CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
            item->m_sNumber = detail.text;
            item->m_nType = detail.kind;
            // The first of the three numbers is the default; the e-mail never is.
            if (detail.kind != PHONE_OTHER && !defaultGiven) {
                item->m_bIsDefault = 1;
                defaultGiven = true;
            }
            contact->m_ExtraData.Add(item);
        }
        if (contact->m_ExtraData.GetCount() > 0)
            contacts->SetAt(contact->GetPhoneBookGuid(), contact);
    }
    return contacts;
}

void CPhoneBookMngmntDlg::OnImport()
{
    if (PhoneBookBusy())
        return;
    m_bImportInProgress = true;
    std::unique_ptr<IImportPhoneNumbersDialog> dialog = MakeImportPhoneNumbersDialog(this);
    if (!dialog || dialog->DoModal() != ::IDOK) {
        m_bImportInProgress = false;
        return;
    }
    CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance();
    const std::vector<std::u16string>& entries = dialog->GetEntries();
    if (!entries.empty())
        PostStatistic(kStatisticImport, 0);
    const CObjPtr<CGUIUsers> contacts = ContactsFromImport(entries);
    if (contacts->GetCount() > 0)
        store->PhoneBookInsert(contacts.Get(), false, true, true);
    m_bImportInProgress = false;
}

void CPhoneBookMngmntDlg::OnCheckOutlook()
{
    try {
        const HRESULT result = CheckOutlook();
        LogWrite(Site(LOG_INFO), u"CPhoneBookMngmntDlg::OnCheckOutlook() - HRESULT is : %x",
                 static_cast<unsigned>(result));
        m_bOutlookOK = result >= 0;
        LogWrite(Site(LOG_INFO), u"CPhoneBookMngmntDlg::OnCheckOutlook() - m_bOutlookOK is : %ld",
                 static_cast<long>(m_bOutlookOK));
        UpdateButtons();
    } catch (...) {
        LogWrite(Site(LOG_ERROR), u"CPhoneBookMngmntDlg::OnInitDialog()");
    }
}

// ---- the rows' menu -------------------------------------------------------------------------------

void CPhoneBookMngmntDlg::OnItemRightClick()
{
    const int selected = static_cast<int>(m_List.GetSelectedCount());
    m_pContextContact = selected == 1 ? m_List.GetContact(m_List.GetFirstSelected()) : nullptr;

    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (m_pContextContact ? 0 : MF_GRAYED), IDM_EDIT, Tr(u"Edit"));
    AppendMenuW(menu, MF_STRING | (selected ? 0 : MF_GRAYED), IDM_REMOVE, Tr(u"Remove"));
    AppendMenuW(menu, MF_STRING, IDM_NEW, Tr(u"New"));
    AppendMenuW(menu, MF_SEPARATOR, 0, u"");
    HMENU dial = CreatePopupMenu();
    const struct {
        UINT id;
        int kind;
        const char16_t* name;
    } items[] = {
        {IDM_DIAL_MOBILE, PHONE_MOBILE, u"Mobile"},
        {IDM_DIAL_HOME, PHONE_HOME, u"Home"},
        {IDM_DIAL_OFFICE, PHONE_OFFICE, u"Office"},
    };
    for (const auto& item : items) {
        std::u16string formatted;
        if (const CObjPtr<CGUIUser::CUserExtraData> number = FirstOfKind(m_pContextContact.Get(), item.kind))
            FormatPhoneNumber(number->m_sNumber, formatted);
        const bool available = !formatted.empty();
        const std::u16string text = win::FormatW(u"%s - %s", Tr(item.name).c_str(),
                                                 available ? formatted.c_str() : Tr(u"Not available").c_str());
        AppendMenuW(dial, MF_STRING | (available ? 0 : MF_GRAYED), item.id, text);
    }
    AppendMenuW(menu, MF_POPUP | (selected == 1 ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(dial), Tr(u"Dial to"));
    CMenuXP xp;
    xp.InitDefaults();
    xp.AttachMenu(menu);
    xp.MakeOwnerDrawn(menu);
    const POINT at = GetCursorPos();
    xp.TrackPopup(this, at.x, at.y, at.x, at.y, TPM_LEFTALIGN);
}

void CPhoneBookMngmntDlg::OnItemDialTo(UINT command)
{
    const int kind = command == IDM_DIAL_HOME ? PHONE_HOME : command == IDM_DIAL_MOBILE ? PHONE_MOBILE : PHONE_OFFICE;
    const CObjPtr<CGUIUser::CUserExtraData> number = FirstOfKind(m_pContextContact.Get(), kind);
    if (!number)
        return;
    // The dialling steps' messages sit on this window: the dial makes it the main window's message-box
    // owner while it runs and forgets it after, so no owner outlives this window.
    DialPhoneNumber(number->m_sNumber, kind, m_pContextContact, u"", GetSafeHwnd(), true);
}
