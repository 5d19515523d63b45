#include "guidlgs/ImportPhoneNumbersDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneContactLine.h"
#include "platform/win/Format.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Sync.h"
#include "runtime/FinishingThreads.h"
#include "runtime/Log.h"

using win::ui::NMHDR;
using win::ui::WM_NOTIFY;
using win::ui::WM_SETREDRAW;

namespace {

constexpr COLORREF kImportPhoneNumbersBody = 0xF0F0F0, kNoneBack = 0xF7F3EE, kNoneFrame = 0xDCD5D5, kImportPhoneNumbersFrame = 0xD3C2A9,
                   kImportPhoneNumbersWhite = 0xFFFFFF, kImportPhoneNumbersNoteText = 0x666666;

const LogSite* Site(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE("gdgs", LOG_ERROR) : LOG_SITE("gdgs", LOG_INFO);
}

using i18n::Tr;

const char16_t kNote[] = u"Note: In order to allow Velmo to access your address book, please check 'Allow access for',\n"
                         u"choose 10 minutes and click 'Yes' in the Microsoft Office Outlook window.";

// The e-mail address of a contact: the first that is not empty and whose type is exactly "SMTP".
std::u16string SmtpAddress(Outlook::ContactItem& contact)
{
    for (int n = 1; n <= 3; ++n) {
        std::u16string address = contact.EmailAddress(n);
        if (!address.empty() && contact.EmailAddressType(n) == u"SMTP")
            return address;
    }
    return {};
}

// Posts to the dialog while it still listens; a closed dialog has let go of its window id.
void PostToDialog(const CImportPhoneNumbersDlg::SearchShare& share, UINT message)
{
    if (const HWND window = share.window.load())
        PostMessageW(window, message, 0, 0);
}

} // namespace

// ---- the share ------------------------------------------------------------------------------------

CImportPhoneNumbersDlg::SearchShare::SearchShare()
    : stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), endedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CImportPhoneNumbersDlg::SearchShare::~SearchShare()
{
    CloseHandle(stopEvent);
    CloseHandle(endedEvent);
}

bool CImportPhoneNumbersDlg::SearchShare::Stopped() const { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

// ---- the dialog -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImportPhoneNumbersDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CImportPhoneNumbersDlg::OnCreate)
ON_MESSAGE(WM_CLOSE, &CImportPhoneNumbersDlg::OnClose)
ON_WM_TIMER()
ON_COMMAND(IDC_OK, &CImportPhoneNumbersDlg::OnBtnOK)
ON_COMMAND(IDC_CANCEL, &CImportPhoneNumbersDlg::OnBtnCancel)
ON_COMMAND(IDC_SELECT_ALL, &CImportPhoneNumbersDlg::OnSelectAll)
ON_COMMAND(IDC_DESELECT_ALL, &CImportPhoneNumbersDlg::OnDeselectAll)
ON_MESSAGE(CImportPhoneNumbersDlg::WM_PHONE_SEARCH_DONE, &CImportPhoneNumbersDlg::OnSearchDone)
ON_MESSAGE(CImportPhoneNumbersDlg::WM_PHONE_SEARCH_SHOW, &CImportPhoneNumbersDlg::OnSearchShow)
ON_MESSAGE(WM_NOTIFY, &CImportPhoneNumbersDlg::OnNotifyMsg)
END_MESSAGE_MAP()

CImportPhoneNumbersDlg::CImportPhoneNumbersDlg(win::ui::Window* parent)
    : CVelmoBaseDlg(IDD, parent), m_pShare(std::make_shared<SearchShare>())
{
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_Header.LoadPngResource(nullptr, kHeaderPicture);
    m_NoteIcon.LoadPngResource(nullptr, kNoteIcon);
}

CImportPhoneNumbersDlg::~CImportPhoneNumbersDlg()
{
    Unregister();
    Abort();
}

LRESULT CImportPhoneNumbersDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

RECT CImportPhoneNumbersDlg::At(int left, int top, int width, int height) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left() + left, y = body.top + in.top() + top;
    return RECT{x, y, x + width, y + height};
}

BOOL CImportPhoneNumbersDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);

    RECT body;
    GetBodyRect(&body);
    const int w = body.right - body.left;
    m_Anim.m_nResId = kAnimation;
    m_Anim.m_crBack = kImportPhoneNumbersWhite;
    m_Anim.m_crLabel = 0x000000;
    m_Anim.m_bRunning = true;
    m_Anim.Create(Tr(u"Please wait..."), At((w - 85) / 2, 162, 95, 70), this, IDC_ANIMATION);

    PlaceButtons();
    SetupList();
    SetupStatics();
    SetTexts();
    LayoutControls();
    m_btnCancel.setFocus();

    LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::OnInitDialog() - calling SetTimer with IDT_START_SEARCH");
    SetTimer(IDT_START_SEARCH, kStartDelayMs);
    return FALSE;
}

void CImportPhoneNumbersDlg::PlaceButtons()
{
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    m_btnOK.Create(u"", kOkStrip, this, IDC_OK, 0, 0, style);
    m_btnCancel.Create(u"", kOkStrip, this, IDC_CANCEL, 0, 0, style);
    m_btnOK.setEnabled(false);
    m_btnSelectAll.Create(u"", kSelectStrip, this, IDC_SELECT_ALL, 0, 0, WS_CHILD | WS_TABSTOP);
    m_btnDeselectAll.Create(u"", kSelectStrip, this, IDC_DESELECT_ALL, 0, 0, WS_CHILD | WS_TABSTOP);
    m_btnSelectAll.hide();
    m_btnDeselectAll.hide();
}

void CImportPhoneNumbersDlg::SetupList()
{
    m_List.setParent(this);
    m_List.SetDlgCtrlID(static_cast<int>(IDC_LIST));
    m_List.ModifyStyle(0, WS_CHILD | WS_TABSTOP);
    m_List.PreSubclassWindow();
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | win::ui::LVS_EX_CHECKBOXES);
    const struct {
        const char16_t* title;
        int width;
    } columns[] = {{u"Name", 177}, {u"Home", 118}, {u"Mobile", 118}, {u"Office", 100}, {u"E-mail", 0}};
    for (int i = 0; i < 5; ++i)
        m_List.InsertColumn(i, Tr(columns[i].title), win::ui::LVCFMT_LEFT, columns[i].width);
    m_List.hide();
}

void CImportPhoneNumbersDlg::SetupStatics()
{
    m_lblStatus.Create(u"", WS_CHILD | WS_VISIBLE, At(28, 64, 534, 15), this, IDC_STATUS);
    m_lblSelect.Create(u"", WS_CHILD | WS_VISIBLE, At(28, 81, 534, 15), this, IDC_SELECT_NOTE);
    for (CStaticEx* s : {&m_lblStatus, &m_lblSelect}) {
        s->m_crBack = kImportPhoneNumbersBody;
        s->m_crText = 0x000000;
    }
    m_Caption.Create(u"", At(26, 97, 534, 18), this, IDC_CAPTION);
    m_lblNone.m_crBack = kNoneBack;
    m_lblNone.m_crText = 0x000000;
    m_lblNone.m_crFrame = kNoneFrame;
    m_lblNone.Create(u"", At(49, 126, 488, 24), this, IDC_NONE_FOUND);
    m_lblNone.SetIcon(LoadSkinIcon(kNoneIcon));
    m_lblNone.hide();
}

void CImportPhoneNumbersDlg::SetTexts()
{
    SetCaption(Tr(u"Importing phone contacts from Microsoft Office Outlook"));
    m_btnOK.SetWindowText(Tr(u"OK"));
    m_btnCancel.SetWindowText(Tr(u"Cancel"));
    m_btnSelectAll.SetWindowText(Tr(u"Select all"));
    m_btnDeselectAll.SetWindowText(Tr(u"Deselect all"));
    if (!m_bSearched)
        m_lblStatus.SetWindowText(Tr(u"Searching for phone contacts."));
    else if (!m_lines.empty() || m_List.isVisible())
        m_lblStatus.SetWindowText(win::FormatW(u"%d %s", static_cast<int>(m_lines.size()), Tr(u"contacts were found.").c_str()));
    m_lblSelect.SetWindowText(Tr(u"Select the phone contacts to add to your Velmo phone book."));
    m_Caption.SetWindowText(Tr(u"Phone contacts"));
    m_lblNone.SetWindowText(Tr(u"No phone contacts were found."));
    m_Anim.SetWindowText(Tr(u"Please wait..."));
}

void CImportPhoneNumbersDlg::LayoutControls()
{
    const RECT list = At(27, 115, 532, 240);
    m_List.setGeometry(list.left, list.top, list.right - list.left, list.bottom - list.top);
    const auto place = [this](CBtnEx& button, int left, int top) {
        const RECT r = At(left, top, 0, 0);
        button.move(r.left, r.top);
    };
    place(m_btnSelectAll, 26, 360);
    place(m_btnDeselectAll, 170, 360);
    place(m_btnOK, 412, 405);
    place(m_btnCancel, 500, 405);
}

void CImportPhoneNumbersDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    SetTexts();
    Invalidate();
}

void CImportPhoneNumbersDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx out(dc);
    const auto in = [&](int l, int t, int r, int b) { return RECT{body.left + l, body.top + t, body.left + r, body.top + b}; };
    out.FillSolidRect(kImportPhoneNumbersBody, body);
    if (!m_Header.IsEmpty())
        m_Header.DrawAt(dc, body.left + 1, body.top);
    GdiTFont title(u"Tahoma", 12, 0);
    out.DrawText(Tr(u"Import phone contacts from Microsoft Office Outlook"), title, in(55, 17, 435, 47),
                 DT_END_ELLIPSIS | DT_NOCLIP, 0x000000, CLR_INVALID, true);
    out.GradientFillV(in(0, 402, 590, 415), 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(in(0, 415, 590, 428), 0x525252, 0x6D6D6D);
    out.FillSolidRect(kImportPhoneNumbersFrame, in(26, 114, 560, 357));
    out.FillSolidRect(kImportPhoneNumbersWhite, in(27, 115, 559, 356));
    if (m_bNote) {
        GdiTFont note(u"Tahoma", 11, 0);
        out.DrawText(Tr(kNote), note, in(57, 321, 553, 351), DT_WORDBREAK | DT_NOCLIP, kImportPhoneNumbersNoteText, CLR_INVALID, true);
        if (!m_NoteIcon.IsEmpty())
            m_NoteIcon.DrawAt(dc, body.left + 33, body.top + 321);
    }
}

void CImportPhoneNumbersDlg::OnTimer(UINT_PTR id)
{
    if (id != IDT_START_SEARCH) {
        CVelmoBaseDlg::OnTimer(id);
        return;
    }
    LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::OnTimer() - received timer IDT_START_SEARCH");
    KillTimer(IDT_START_SEARCH);
    if (!m_pShare || m_SearchThread.joinable())
        return;
    hide();
    m_pShare->window.store(GetSafeHwnd());
    m_pShare->running.store(true);
    try {
        m_SearchThread = std::thread(&CImportPhoneNumbersDlg::_ReadLocalNumbers, m_pShare);
    } catch (...) {
        LogWrite(Site(LOG_ERROR), u"CImportPhoneNumbersDlg::OnTimer()");
        m_pShare->running.store(false);
        SetEvent(m_pShare->endedEvent);
        PostMessage(WM_PHONE_SEARCH_DONE, 0, 0);
    }
}

// ---- the search thread ----------------------------------------------------------------------------

void CImportPhoneNumbersDlg::_ReadLocalNumbers(std::shared_ptr<SearchShare> share)
{
    LogWrite(Site(LOG_INFO), u"_ReadLocalNumbers --> START");
    try {
        if (share->Stopped())
            LogWrite(Site(LOG_INFO), u"_ReadLocalContacts() - thread has terminated by event");
        else
            SearchOutlook(*share);
    } catch (...) {
        LogWrite(Site(LOG_ERROR), u"_ReadLocalNumbers");
    }
    LogWrite(Site(LOG_INFO), u"_ReadLocalNumbers --> thread has finish by itself");
    share->running.store(false);
    SetEvent(share->endedEvent);
}

void CImportPhoneNumbersDlg::SearchOutlook(SearchShare& share)
{
    if (share.Stopped()) {
        LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::SearchOutlook() - thread has terminated by event");
        return;
    }
    LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::SearchOutlook() --> START");
    try {
        // Every Outlook object is released when this scope ends, before the dialog hears of the end.
        const std::shared_ptr<Outlook::Application> app = Outlook::CreateApplication();
        const std::shared_ptr<Outlook::NameSpace> space = app ? app->GetNamespace(u"MAPI") : nullptr;
        const std::shared_ptr<Outlook::MAPIFolder> contacts =
            space ? space->GetDefaultFolder(Outlook::olFolderContacts) : nullptr;
        if (contacts)
            GetContactsFromFolder(share, *contacts);
    } catch (...) {
        LogWrite(Site(LOG_ERROR), u"CImportPhoneNumbersDlg::ImportFromOfficeOutlook() - failed to import contacts!!!");
    }
    LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::SearchOutlook() --> End");
    PostToDialog(share, WM_PHONE_SEARCH_DONE);
}

void CImportPhoneNumbersDlg::GetContactsFromFolder(SearchShare& share, Outlook::MAPIFolder& folder)
{
    const auto stop = [&share] {
        if (!share.Stopped())
            return false;
        LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::GetContactsFromFolder() - thread has terminated by event");
        return true;
    };
    // A failing call ends the walk of this folder only; what was found so far stays.
    try {
        const std::shared_ptr<Outlook::Folders> folders = folder.GetFolders();
        if (stop())
            return;
        const LONG subCount = folders ? folders->Count() : 0;
        for (LONG i = 1; i <= subCount; ++i) {
            if (stop())
                return;
            if (const std::shared_ptr<Outlook::MAPIFolder> sub = folders->GetItem(i))
                GetContactsFromFolder(share, *sub);
        }
        if (stop())
            return;
        const std::shared_ptr<Outlook::Items> items = folder.GetItems();
        if (!items)
            throw Outlook::COutlookError(static_cast<HRESULT>(0x80004003)); // E_POINTER
        const LONG count = items->Count();
        LogWrite(Site(LOG_INFO), u"--> number of contacts from Office Outlook : %ld", static_cast<LONG>(count));
        for (LONG i = 1; i <= count; ++i) {
            if (stop())
                return;
            const std::shared_ptr<Outlook::Item> item = items->GetItem(i);
            std::u16string line;
            if (const std::shared_ptr<Outlook::ContactItem> contact = item ? item->QueryContactItem() : nullptr) {
                PhoneContactFields fields;
                fields.name = contact->FullName();
                fields.mobile = contact->MobileTelephoneNumber();
                fields.home = contact->HomeTelephoneNumber();
                fields.office = contact->BusinessTelephoneNumber();
                fields.email = SmtpAddress(*contact);
                if (!fields.mobile.empty() || !fields.home.empty() || !fields.office.empty()) {
                    line = FormatPhoneContactLine(fields);
                    LogWrite(Site(LOG_INFO), u"<<=== contact : %s", line.c_str());
                }
            } else {
                if (stop())
                    return;
                if (const std::shared_ptr<Outlook::DistListItem> list = item ? item->QueryDistListItem() : nullptr) {
                    const LONG members = list->MemberCount();
                    LogWrite(Site(LOG_INFO), u"-->Found a Group with %ld members", static_cast<LONG>(members));
                    // Members are not read: a list gives no line.
                    for (LONG m = 1; m <= members; ++m)
                        if (stop())
                            return;
                }
            }
            if (stop())
                return;
            if (i == 1)
                PostToDialog(share, WM_PHONE_SEARCH_SHOW);
            if (!line.empty()) {
                std::lock_guard<std::mutex> g(share.lock);
                share.lines.push_back(std::move(line));
            }
        }
        size_t total = 0;
        {
            std::lock_guard<std::mutex> g(share.lock);
            total = share.lines.size();
        }
        LogWrite(Site(LOG_INFO), u"<===== total imported phone contacts : %ld", static_cast<LONG>(total));
    } catch (...) {
        LogWrite(Site(LOG_ERROR), u"CImportPhoneNumbersDlg::GetContactsFromFolder");
    }
}

// ---- results --------------------------------------------------------------------------------------

LRESULT CImportPhoneNumbersDlg::OnSearchShow(WPARAM, LPARAM)
{
    if (!IsDestroyed()) {
        show();
        raise();
    }
    return 0;
}

LRESULT CImportPhoneNumbersDlg::OnSearchDone(WPARAM, LPARAM)
{
    if (!m_pShare)
        return 0;
    // The thread's last act was to post this: the lines are complete.
    {
        std::lock_guard<std::mutex> g(m_pShare->lock);
        m_lines = m_pShare->lines;
    }
    if (!IsDestroyed()) {
        show();
        raise();
    }
    DisplayResults();
    return 0;
}

void CImportPhoneNumbersDlg::DisplayResults()
{
    m_bSearched = true;
    m_bNote = false;
    Invalidate();
    m_Anim.m_bRunning = false;
    m_Anim.Play();
    m_Anim.hide();

    const int n = static_cast<int>(m_lines.size());
    LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::DisplayResults() - found %ld contacts", static_cast<LONG>(n));
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_List, &m_btnSelectAll, &m_btnDeselectAll, &m_lblSelect})
        w->setVisible(n > 0);
    m_lblNone.setVisible(n < 1);
    m_lblStatus.m_bBold = n > 0;
    m_lblStatus.SetWindowText(n > 0 ? win::FormatW(u"%d %s", n, Tr(u"contacts were found.").c_str()) : std::u16string());

    m_List.SendMessage(WM_SETREDRAW, FALSE, 0);
    m_List.DeleteAllItems();
    for (const std::u16string& line : m_lines) {
        PhoneContactFields f;
        if (!ParsePhoneContactLine(line, f))
            continue;
        LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::DisplayResults() - adding to list %s", line.c_str());
        const int row = m_List.InsertItem(m_List.GetItemCount(), f.name);
        m_List.SetItemText(row, 1, f.home);
        m_List.SetItemText(row, 2, f.mobile);
        m_List.SetItemText(row, 3, f.office);
        m_List.SetItemText(row, 4, f.email);
        m_List.SetItemData(row, row);
    }
    m_List.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_List.Resort();
    m_List.Invalidate();
    CheckAll(false);
}

void CImportPhoneNumbersDlg::CheckAll(bool checked)
{
    m_List.SendMessage(WM_SETREDRAW, FALSE, 0);
    for (int row = 0; row < m_List.GetItemCount(); ++row)
        m_List.SetItemState(row, win::ui::INDEXTOSTATEIMAGEMASK(checked ? kChecked : kUnchecked), win::ui::LVIS_STATEIMAGEMASK);
    m_List.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_List.Invalidate();
    UpdateOkButton();
}

void CImportPhoneNumbersDlg::UpdateOkButton()
{
    bool any = false;
    for (int row = 0; row < m_List.GetItemCount() && !any; ++row)
        any = (m_List.GetItemState(row, win::ui::LVIS_STATEIMAGEMASK) >> 12) != kUnchecked;
    m_btnOK.setEnabled(any);
}

LRESULT CImportPhoneNumbersDlg::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == static_cast<UINT_PTR>(IDC_LIST) && static_cast<int>(hdr->code) == win::ui::LVN_ITEMCHANGED)
        UpdateOkButton();
    return 0;
}

// ---- the end --------------------------------------------------------------------------------------

void CImportPhoneNumbersDlg::OnBtnOK()
{
    m_lines.clear();
    for (int row = 0; row < m_List.GetItemCount(); ++row) {
        if ((m_List.GetItemState(row, win::ui::LVIS_STATEIMAGEMASK) >> 12) == kUnchecked)
            continue;
        PhoneContactFields f;
        f.name = m_List.GetItemText(row, 0);
        f.mobile = m_List.GetItemText(row, 2);
        f.home = m_List.GetItemText(row, 1);
        f.office = m_List.GetItemText(row, 3);
        f.email = m_List.GetItemText(row, 4);
        m_lines.push_back(FormatPhoneContactLine(f));
    }
    HandleClose(win::ui::IDOK);
}

LRESULT CImportPhoneNumbersDlg::OnClose(WPARAM, LPARAM)
{
    HandleClose(win::ui::IDCANCEL);
    return 0;
}

void CImportPhoneNumbersDlg::HandleClose(int result)
{
    LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::HandleClose() - killing timer IDT_START_SEARCH");
    KillTimer(IDT_START_SEARCH);
    EndDialog(result);
    Abort();
}

void CImportPhoneNumbersDlg::Abort()
{
    if (!m_pShare)
        return;
    LogWrite(Site(LOG_INFO), u"CImportPhoneNumbersDlg::Abort() --> aborting");
    // Nothing the thread posts from now on reaches this dialog.
    m_pShare->window.store(nullptr);
    SetEvent(m_pShare->stopEvent);
    if (m_SearchThread.joinable()) {
        WaitForSingleObject(m_pShare->endedEvent, kStopWaitMs);
        if (m_pShare->running.load())
            // Still inside Outlook: it keeps the share, which it alone holds from now on.
            HandOverFinishingThread(std::move(m_SearchThread));
        else
            m_SearchThread.join();
    }
    m_pShare.reset();
}
