#include "history/CHMngmntDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUser.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Screen.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <QString>

#include <algorithm>

using namespace win::ui;

namespace {

template <int kLine>
const LogSite* ChatHistoryLogSite()
{
    static const LogSite site{LogTag("hist"), u"CHMngmntDlg", kLine, LOG_ERROR};
    return &site;
}

constexpr int kPeriodAll = 3;
constexpr int kInitialPeriod = 1;
// The span of periods 0 to 2 in FILETIME units (100 ns).
constexpr uint64_t kPeriodSpans[3] = {864000000000ull, 6048000000000ull, 25920000000000ull};
// The drop-down is as wide as the widest text and this much more.
constexpr int kDropDownExtra = 23;
constexpr COLORREF kNoteBack = 0xF7F3EE; // RGB(238,243,247)
const char16_t* const kPeriodTexts[] = {u"Last day", u"Last 7 days", u"Last 30 days", u"All"};
const char16_t* const kColumnTexts[] = {u"From", u"To", u"Date & Time", u"Message"};
constexpr int kColumnWidths[] = {100, 100, 130, 313};

// Case folding by Unicode's rules, as the user types the letters.
bool SameIdFolded(const std::u16string& a, const std::u16string& b)
{
    return QString::fromUtf16(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf16(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

QString Folded(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toLower(); }

} // namespace

std::u16string CCHMngmntDlg::Trimmed(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdU16String();
}

std::u16string CCHMngmntDlg::Field(CppSQLite3Query& query, int column)
{
    const char16_t* v = query.fieldValue(column);
    return v ? std::u16string(v) : std::u16string();
}

CObjPtr<CGUIUser> CCHMngmntDlg::ContactById(const std::u16string& id)
{
    IMainDlgHost* host = GetMainDlgHost();
    CGUIUser* raw = host && !id.empty() ? host->GetUserByIdAndDomain(id, u"") : nullptr;
    CObjPtr<CGUIUser> user(raw);
    if (raw)
        raw->ReleaseObj(); // the host added one for us
    return user;
}

std::u16string CCHMngmntDlg::SearchText() const { return Trimmed(m_edFind.GetSearchText()); }

CCHMngmntDlg::CCHMngmntDlg(const std::u16string& contactId, CChatHistoryMgr* mgr)
    : CVelmoBaseDlg(IDD, nullptr), m_pMgr(mgr ? mgr : &CChatHistoryMgr::Instance()), m_strInitialContact(contactId),
      m_cbContacts(CBS_DROPDOWN | CBS_SORT | CBS_HASSTRINGS), m_cbPeriod(CBS_DROPDOWNLIST),
      m_BackArrow(nullptr, kBackArrow, false), m_NextArrow(nullptr, kNextArrow, false)
{
    m_NotFoundIcon.LoadPngResource(nullptr, kNotFoundIcon);
    m_Magnifier.LoadPngResource(nullptr, kMagnifier);
}

CCHMngmntDlg::~CCHMngmntDlg()
{
    Unregister();
    if (m_pMgr->Events() == this)
        m_pMgr->SetEvents(nullptr);
    EmptyContacts();
}

std::u16string CCHMngmntDlg::Tr(const std::u16string& id) { return i18n::Locale::Translate(id); }

CBtnEx& CCHMngmntDlg::GetButton(UINT id)
{
    switch (id) {
    case IDC_SETTINGS: return m_btnSettings;
    case IDC_FIND_NEXT: return m_btnFindNext;
    case IDC_FIND_PREVIOUS: return m_btnFindPrevious;
    case IDC_SAVE_AS: return m_btnSaveAs;
    case IDC_CLEAR_HISTORY: return m_btnClearHistory;
    case IDC_REMOVE: return m_btnRemove;
    default: return m_btnClose;
    }
}

RECT CCHMngmntDlg::GetBodyInWindow() const
{
    RECT b{};
    GetBodyRect(&b);
    const QMargins in = NonClientInsets();
    return RECT{b.left + in.left(), b.top + in.top(), b.right + in.left(), b.bottom + in.top()};
}

// ---- opening -------------------------------------------------------------------------------------

LRESULT CCHMngmntDlg::OnCreateWindow(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::WindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    const int width = kBodyWidth + 2 * m_nFrameWidth;
    const int height = kBodyHeight + m_nCaptionHeight + m_nFrameHeight;
    const RECT work = GetWorkArea();
    setGeometry((work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2, width, height);
    PostStatistic(kOpenedStatistic, 0);
    m_pMgr->SetEvents(this);

    const RECT none{0, 0, 0, 0};
    const bool made = m_lblCaption.Create(u"Message history", none, this, IDC_CAPTION) &&
                      m_List.Create(this, none, IDC_LIST) &&
                      m_cbContacts.Create(CBS_DROPDOWN | CBS_SORT | CBS_HASSTRINGS | WS_TABSTOP, none, this, IDC_CONTACTS) &&
                      m_cbPeriod.Create(CBS_DROPDOWNLIST | WS_TABSTOP, none, this, IDC_PERIOD) &&
                      m_edFind.CreateSubclassed(ES_AUTOHSCROLL | WS_TABSTOP, none, this, IDC_FIND) &&
                      m_reMessage.Create(ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, none, this, IDC_PREVIEW) &&
                      m_lblNoItems.Create(u"No chat history records were found.", none, this, IDC_NO_ITEMS) &&
                      m_lblLoading.Create(u"Loading history records... Please wait.", none, this, IDC_LOADING) &&
                      m_btnClose.Create(u"Close", kCloseImage, this, IDC_CLOSE, 0, 0, WS_VISIBLE) &&
                      m_btnSettings.Create(u"Settings", kSettingsImage, this, IDC_SETTINGS, 0, 0, WS_VISIBLE) &&
                      m_btnFindPrevious.Create(u"Previous", kPreviousImage, this, IDC_FIND_PREVIOUS, 0, 0, WS_VISIBLE) &&
                      m_btnFindNext.Create(u"Next", kNextImage, this, IDC_FIND_NEXT, 0, 0, WS_VISIBLE) &&
                      m_btnSaveAs.Create(u"Save as", kSaveAsImage, this, IDC_SAVE_AS, 0, 0, WS_VISIBLE) &&
                      m_btnClearHistory.Create(u"Clear history", kClearImage, this, IDC_CLEAR_HISTORY, 0, 0, WS_VISIBLE) &&
                      m_btnRemove.Create(u"Remove", kRemoveImage, this, IDC_REMOVE, 0, 0, WS_VISIBLE);
    return made ? 0 : -1;
}

BOOL CCHMngmntDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_bInitialised = true;
    ApplyTexts();
    m_reMessage.SetAutoUrlDetect(true);
    m_edFind.setEnabled(false);
    FillPeriods(kInitialPeriod);
    for (CBtnEx* b : {&m_btnSaveAs, &m_btnRemove, &m_btnFindNext, &m_btnFindPrevious, &m_btnClearHistory})
        b->setEnabled(false);
    for (CStateStatic* note : {&m_lblNoItems, &m_lblLoading}) {
        note->m_crBack = kNoteBack;
        note->hide();
    }
    m_lblNoItems.SetIcon(LoadSkinIcon(kNoItemsIcon));
    m_lblLoading.SetIcon(LoadSkinIcon(kLoadingIcon));
    m_List.hide();
    if (!m_bContactsLoading)
        LoadContacts();
    for (int i = 0; i < 4; ++i)
        m_List.InsertColumn(i, Tr(kColumnTexts[i]), LVCFMT_LEFT, kColumnWidths[i]);
    m_List.SortDescending();
    Layout();
    AskToEnableSaving();
    return TRUE;
}

void CCHMngmntDlg::AskToEnableSaving()
{
    CSettingsReg::CGeneral general;
    general.Reset();
    general.Load();
    if (general.SaveChatHistory != 0)
        return;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Chat history"),
                       Tr(u"The chat history is currently disabled.\nWould you like to enable it?"), false);
    if (box.DoModal() == IDYES) {
        general.SaveChatHistory = 1;
        general.Save();
    }
}

void CCHMngmntDlg::Layout()
{
    if (!m_bInitialised)
        return;
    const RECT w = GetBodyInWindow();
    const int L = w.left, T = w.top, R = w.right, B = w.bottom;
    m_lblCaption.setGeometry(L + 11, T + 69, 668, 19);
    m_List.setGeometry(L + 13, T + 89, R - L - 26, 245);
    m_cbContacts.setGeometry(L + 105, T + 46, 200, 20);
    m_cbPeriod.setGeometry(L + 514, T + 46, 165, 20);
    m_edFind.setGeometry(L + 21, B - 162, 216, 21);
    m_reMessage.setGeometry(L + 13, B - 90, 664, 53);
    m_lblNoItems.setGeometry(L + 160, T + 110, 382, 20);
    m_lblLoading.setGeometry(L + 160, T + 110, 382, 20);
    m_btnClose.MoveTo(R - 86, B - 23);
    m_btnSettings.MoveTo(L + 11, B - 118);
    m_btnFindPrevious.MoveTo(L + 265, B - 162);
    m_btnFindNext.MoveTo(L + 381, B - 162);
    m_btnSaveAs.MoveTo(L + 247, B - 118);
    m_btnClearHistory.MoveTo(R - 297, B - 118);
    m_btnRemove.MoveTo(R - 151, B - 118);
}

void CCHMngmntDlg::ApplyTexts()
{
    SetCaption(Tr(u"Chat history"));
    m_lblCaption.SetWindowText(Tr(u"Message history"));
    m_lblCaption.Invalidate();
    m_btnClose.SetText(Tr(u"Close"));
    m_btnSettings.SetText(Tr(u"Settings"));
    m_btnFindPrevious.SetText(Tr(u"Previous"));
    m_btnFindNext.SetText(Tr(u"Next"));
    m_btnSaveAs.SetText(Tr(u"Save as"));
    m_btnClearHistory.SetText(Tr(u"Clear history"));
    m_btnRemove.SetText(Tr(u"Remove"));
    m_lblNoItems.SetWindowText(Tr(u"No chat history records were found."));
    m_lblNoItems.Invalidate();
    m_lblLoading.SetWindowText(Tr(u"Loading history records... Please wait."));
    m_lblLoading.Invalidate();
    ComputeLinkRects();
}

void CCHMngmntDlg::FillPeriods(int select)
{
    m_cbPeriod.ResetContent();
    for (const char16_t* text : kPeriodTexts)
        m_cbPeriod.AddString(Tr(text));
    m_cbPeriod.SetCurSel(select);
}

void CCHMngmntDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    FillPeriods(std::max(m_cbPeriod.GetCurSel(), 0));
    for (int i = 0; i < 4 && i < m_List.GetColumnCount(); ++i) {
        LVCOLUMNW column;
        column.mask = LVCF_TEXT;
        column.text = Tr(kColumnTexts[i]);
        m_List.SetColumn(i, column);
    }
    m_List.GetHeaderCtrl()->Invalidate();
    m_List.Invalidate();
    Invalidate();
}

// ---- contacts ------------------------------------------------------------------------------------

std::u16string CCHMngmntDlg::GetSelectedContactId() const
{
    const int sel = m_cbContacts.GetCurSel();
    if (sel < 0)
        return {};
    const auto* id = reinterpret_cast<const std::u16string*>(m_cbContacts.GetItemData(sel));
    return id && m_cbContacts.GetItemData(sel) != CB_ERR ? *id : std::u16string();
}

void CCHMngmntDlg::EmptyContacts()
{
    for (int i = 0, n = m_cbContacts.GetCount(); i < n; ++i)
        delete reinterpret_cast<std::u16string*>(m_cbContacts.GetItemData(i));
    m_cbContacts.ResetContent();
}

int CCHMngmntDlg::FindContactEntry(const std::u16string& id) const
{
    for (int i = 0, n = m_cbContacts.GetCount(); i < n; ++i) {
        const auto* entry = reinterpret_cast<const std::u16string*>(m_cbContacts.GetItemData(i));
        if (entry && SameIdFolded(*entry, id))
            return i;
    }
    return -1;
}

std::u16string CCHMngmntDlg::DisplayNameOf(const std::u16string& id)
{
    const CObjPtr<CGUIUser> contact = ContactById(id);
    const std::u16string name = contact ? contact->GetGuiName() : std::u16string();
    return name.empty() ? id : name;
}

std::u16string CCHMngmntDlg::ContactText(const std::u16string& id)
{
    const CObjPtr<CGUIUser> contact = ContactById(id);
    if (!contact)
        return id;
    const std::u16string name = contact->GetGuiName();
    if (name == id)
        return id;
    if (contact->IsFacebookUser())
        return win::FormatW(u"%s (%s)", name.c_str(), Tr(u"Facebook friend").c_str());
    return name;
}

int CCHMngmntDlg::AddContact(const std::u16string& id)
{
    auto known = m_SelectorTexts.find(id);
    if (known == m_SelectorTexts.end())
        known = m_SelectorTexts.emplace(id, ContactText(id)).first;
    const std::u16string& text = known->second;
    const int index = m_cbContacts.AddString(text);
    if (index < 0)
        return index;
    m_cbContacts.SetItemData(index, reinterpret_cast<LPARAM>(new std::u16string(id)));
    GdiTFont font(u"Tahoma", 11, 0);
    CClientDC dc(this);
    const SIZE size = CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    const int dropped = m_cbContacts.GetDroppedWidth();
    if (dropped < size.cx)
        m_cbContacts.SetDroppedWidth(size.cx + kDropDownExtra);
    return index;
}

void CCHMngmntDlg::LoadContacts()
{
    m_nTotal = 0;
    m_nFirst = 1;
    RepaintStrip();
    m_bContactsLoading = true;
    m_bItemsLoading = true;
    SetBusy();
    EmptyContacts();
    m_KnownContacts.clear();
    m_lblNoItems.hide();
    m_List.hide();
    m_lblLoading.show();
    ResetPreviewAndSearch();
    m_pMgr->GetAllContacts();
}

void CCHMngmntDlg::ShowEmptyForSelected()
{
    m_List.hide();
    m_lblLoading.hide();
    m_lblNoItems.show();
    m_btnSaveAs.setEnabled(false);
    m_edFind.setEnabled(false);
    m_cbContacts.setEnabled(true);
    m_cbPeriod.setEnabled(true);
}

void CCHMngmntDlg::FinishedGetAllContacts(CppSQLite3Query& query)
{
    m_bContactsLoading = false;
    try {
        for (; !query.eof(); query.nextRow()) {
            const std::u16string id = Field(query, 0);
            if (id.empty())
                continue;
            AddContact(id);
            m_KnownContacts[id] = 1;
        }
    } catch (const CppSQLite3Exception&) {
        // What was read stays; the store logged its failure.
    }
    m_cbContacts.SetWindowText(Tr(u"<Select contact>"));
    if (!m_strInitialContact.empty()) {
        const int found = FindContactEntry(m_strInitialContact);
        if (found >= 0) {
            m_cbContacts.SetCurSel(found);
            LoadSelectedContact();
            return;
        }
        m_cbContacts.SetCurSel(AddContact(m_strInitialContact));
        ShowEmptyForSelected();
        m_strInitialContact.clear();
        m_bItemsLoading = false;
        UpdateCursor();
        return;
    }
    m_bItemsLoading = false;
    m_List.hide();
    m_lblLoading.hide();
    if (m_cbContacts.GetCount() > 0) {
        m_cbContacts.setEnabled(true);
        m_cbPeriod.setEnabled(true);
    } else {
        ShowEmptyForSelected();
    }
    UpdateCursor();
}

void CCHMngmntDlg::OnContactsEditChange()
{
    const std::u16string typed = m_cbContacts.GetWindowText();
    EmptyContacts();
    if (typed.empty()) {
        if (!m_bContactsLoading)
            LoadContacts();
        return;
    }
    const QString prefix = Folded(typed);
    for (const auto& [id, mark] : m_KnownContacts)
        if (Folded(DisplayNameOf(id)).startsWith(prefix))
            AddContact(id);
    m_bTypeAhead = true;
    m_cbContacts.ShowDropDown(TRUE);
    m_bTypeAhead = false;
    unsetCursor();
    m_cbContacts.SetWindowText(typed);
    m_cbContacts.SetEditSel(static_cast<int>(typed.size()), static_cast<int>(typed.size()));
}

void CCHMngmntDlg::OnContactsDropDown()
{
    if (m_bContactsLoading || m_bTypeAhead)
        return;
    if (m_SelectorTexts.size() == static_cast<size_t>(m_cbContacts.GetCount()))
        return;
    EmptyContacts();
    for (const auto& [id, text] : m_SelectorTexts) {
        const int index = m_cbContacts.AddString(text);
        if (index >= 0)
            m_cbContacts.SetItemData(index, reinterpret_cast<LPARAM>(new std::u16string(id)));
    }
    m_cbContacts.SetWindowText(u"");
}

void CCHMngmntDlg::SelectContact(const std::u16string& id)
{
    m_nTotal = 0;
    m_nFirst = 1;
    RepaintStrip();
    const int found = FindContactEntry(id);
    if (found >= 0) {
        m_cbContacts.SetCurSel(found);
        LoadSelectedContact();
        return;
    }
    if (!id.empty()) {
        m_cbContacts.SetCurSel(AddContact(id));
        m_lblNoItems.show();
        m_List.hide();
        m_edFind.setEnabled(false);
        m_btnSaveAs.setEnabled(false);
    }
    ResetPreviewAndSearch();
}

// ---- pages ---------------------------------------------------------------------------------------

void CCHMngmntDlg::LoadSelectedContact()
{
    if (m_cbContacts.GetCurSel() < 0)
        m_cbContacts.SetCurSel(0);
    if (m_cbContacts.GetCount() == 0) {
        if (!m_bContactsLoading)
            LoadContacts();
        return;
    }
    m_nTotal = 0;
    m_nFirst = 1;
    const std::u16string id = GetSelectedContactId();
    if (id.empty()) {
        m_btnSaveAs.setEnabled(false);
        m_btnClearHistory.setEnabled(false);
        m_edFind.setEnabled(false);
        m_List.hide();
        m_lblNoItems.hide();
        m_lblLoading.hide();
        m_reMessage.SetText(u"");
        return;
    }
    SetBusy();
    m_bItemsLoading = true;
    m_List.hide();
    m_lblNoItems.hide();
    m_lblLoading.show();
    ResetPreviewAndSearch();
    m_nPageDirection = 1;
    m_nFindDirection = 1;
    m_List.SortDescending();
    m_bFindPending = false;
    m_nFindKey = 0;
    m_pMgr->DropTempTable(u"main_temp_table");
    m_pMgr->DropTempTable(u"find_temp_table");
    RequestPage(0, true, true);
    RepaintStrip();
    UpdateCursor();
}

void CCHMngmntDlg::RequestPage(uint64_t key, bool forward, bool recount)
{
    m_bNotFound = false;
    m_bRequestPending = true;
    Invalidate();
    const std::u16string id = GetSelectedContactId();
    if (id.empty()) {
        // No contact to read: the busy state the caller set ends at once.
        m_bRequestPending = false;
        FinishLoad(true);
        return;
    }
    const int period = m_cbPeriod.GetCurSel() < 0 ? kPeriodAll : m_cbPeriod.GetCurSel();
    const bool fromPeriodStart = key == 0 && period >= 0 && period < kPeriodAll;
    if (fromPeriodStart) {
        const uint64_t now = m_pMgr->Now();
        key = now > kPeriodSpans[period] ? now - kPeriodSpans[period] : 0;
    }
    m_pMgr->GetLimitedItems(id, period, m_List.GetSortValue() == -1, forward ? 1 : 0, key, fromPeriodStart, recount);
}

std::u16string CCHMngmntDlg::LookupDisplayName(const std::u16string& id)
{
    if (auto it = m_DisplayNames.find(id); it != m_DisplayNames.end())
        return it->second;
    const CObjPtr<CGUIUser> contact = ContactById(id);
    if (!contact)
        return {};
    return m_DisplayNames[id] = contact->GetGuiName();
}

void CCHMngmntDlg::AppendDisplayName(std::u16string& list, const std::u16string& id)
{
    if (id.empty())
        return;
    if (!list.empty())
        list += u"; ";
    list += LookupDisplayName(id);
}

void CCHMngmntDlg::FinishedGetLimitedItems(CppSQLite3Query& query, int32_t total, bool withCount)
{
    m_bRequestPending = false;
    if (withCount) {
        if (total == 0) {
            FinishLoad(true);
            return;
        }
        m_nTotal = total;
        m_nFirst = 1;
        RepaintStrip();
    } else {
        if (m_bNextPending) {
            m_nFirst = std::min(m_nFirst + kPageRows, m_nTotal);
            m_bNextPending = false;
        }
        if (m_bBackPending) {
            m_nFirst = std::max(m_nFirst - kPageRows, 1);
            m_bBackPending = false;
        }
    }
    // A page fetched backwards comes in the reverse of the view's order.
    FillRows(query, total > 0 && m_nPageDirection == 0 && !m_bSortReset);
    if (m_List.GetItemCount() > 0)
        m_List.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_List.EnsureVisible(0, FALSE);
    m_List.Invalidate();
    FinishLoad(false);
}

CObjPtr<CHistoryListItem> CCHMngmntDlg::MakeItem(CppSQLite3Query& query)
{
    CObjPtr<CHistoryListItem> item(new CHistoryListItem);
    item->m_strMsgId = Field(query, 0);
    item->m_strText = Field(query, 1);
    item->m_strFromId = Field(query, 2);
    item->m_strDate = Field(query, 14);
    item->m_strFromName = LookupDisplayName(item->m_strFromId);
    for (int column = 3; column <= 13; ++column)
        AppendDisplayName(item->m_strTo, Field(query, column));
    return item;
}

void CCHMngmntDlg::FillRows(CppSQLite3Query& query, bool reversed)
{
    m_List.SendMessage(WM_SETREDRAW, FALSE, 0);
    m_List.DeleteAllItems();
    m_List.CellTip().Forget();
    std::vector<CObjPtr<CHistoryListItem>> rows;
    try {
        for (; !query.eof(); query.nextRow())
            rows.push_back(MakeItem(query));
    } catch (const CppSQLite3Exception&) {
        // An empty result carries no statement; a failing one shows what was read.
    }
    if (reversed)
        std::reverse(rows.begin(), rows.end());
    for (const auto& item : rows)
        m_List.AppendRow(item.Get());
    m_List.SendMessage(WM_SETREDRAW, TRUE, 0);
}

void CCHMngmntDlg::FinishLoad(bool noResult)
{
    m_bSortReset = false;
    m_bItemsLoading = false;
    m_cbContacts.setEnabled(true);
    m_cbPeriod.setEnabled(true);
    m_lblNoItems.setVisible(m_nTotal == 0 && !GetSelectedContactId().empty());
    m_lblLoading.hide();
    if (m_nTotal != 0)
        m_List.setEnabled(true);
    const bool rows = m_nTotal > 0;
    m_btnSaveAs.setEnabled(rows);
    m_btnClearHistory.setEnabled(rows);
    m_edFind.setEnabled(rows);
    RepaintStrip();
    if (m_bFindPending) {
        // A search's page: the list stays as it is shown; the match is selected, or the miss drawn.
        const bool text = !SearchText().empty();
        m_btnFindNext.setEnabled(text);
        m_btnFindPrevious.setEnabled(text);
        if (noResult) {
            m_bNotFound = true;
            RepaintNotFound();
        } else if (m_List.SelectRowByKey(m_nFindKey)) {
            m_bFindPending = false;
        }
    } else {
        m_List.setVisible(rows);
    }
    m_bPagingBusy = false;
    UpdateCursor();
}

void CCHMngmntDlg::SetBusy()
{
    m_cbContacts.setEnabled(false);
    m_cbPeriod.setEnabled(false);
    m_edFind.setEnabled(false);
    m_btnSaveAs.setEnabled(false);
    m_btnClearHistory.setEnabled(false);
    m_btnRemove.setEnabled(false);
    const bool text = !SearchText().empty();
    m_btnFindNext.setEnabled(text);
    m_btnFindPrevious.setEnabled(text);
    UpdateCursor();
}

void CCHMngmntDlg::ResetPreviewAndSearch()
{
    m_reMessage.SetText(u"");
    m_reMessage.clearFocus();
    m_edFind.SetWindowText(u"");
    m_edFind.clearFocus();
    m_btnFindNext.setEnabled(false);
    m_btnFindPrevious.setEnabled(false);
}

void CCHMngmntDlg::UpdateCursor()
{
    if (m_bItemsLoading || m_bRequestPending)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void CCHMngmntDlg::OnColumnClick(int column)
{
    if (column != CListChatHistory::kDateColumn || m_bRequestPending)
        return;
    SetBusy();
    m_nFirst = 1;
    m_bFindPending = false;
    m_bNotFound = false;
    RepaintStrip();
    m_nPageDirection = 1;
    m_nFindDirection = 1;
    m_List.ToggleSort();
    m_bSortReset = true;
    ResetPreviewAndSearch();
    m_pMgr->DropTempTable(u"main_temp_table");
    m_pMgr->DropTempTable(u"find_temp_table");
    RequestPage(0, true, false);
}

void CCHMngmntDlg::OnListItemChanged(const NMLISTVIEW& change)
{
    try {
        // Remove follows the selection whatever the preview makes of the message.
        const bool selected = m_List.GetSelectedCount() > 0;
        m_btnRemove.setEnabled(selected);
        if (change.uNewState != 0 && change.iItem >= 0 && change.iItem < m_List.GetItemCount())
            if (const CObjPtr<CHistoryListItem> item = m_List.GetItem(change.iItem))
                m_reMessage.ShowMessage(item->m_strText, SearchText()), m_reMessage.SetSel(0, 0);
        if (!selected) {
            m_reMessage.SetText(u"");
            m_reMessage.clearFocus();
        }
    } catch (...) {
        LogWrite(ChatHistoryLogSite<1086>(), u"CCHMngmntDlg::OnListItemChanged");
    }
}

void CCHMngmntDlg::OnBtnSettings()
{
    try {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->ShowModule(kSettingsModule, nullptr, u"", nullptr, kSettingsPage, u"", 0);
    } catch (...) {
        LogWrite(ChatHistoryLogSite<566>(), u"CCHMngmntDlg::OnBtnSettings()");
    }
}

// ---- closing -------------------------------------------------------------------------------------

void CCHMngmntDlg::OnDestroyWindow()
{
    try {
        if (m_pMgr->Events() == this)
            m_pMgr->SetEvents(nullptr);
        // A page being built on a large table ends early rather than holding the store's worker.
        m_pMgr->InterruptQuery();
        m_pMgr->DropTempTable(u"main_temp_table");
        m_pMgr->DropTempTable(u"find_temp_table");
        EmptyContacts();
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kChatHistoryModule, reinterpret_cast<LPARAM>(static_cast<Window*>(this)));
    } catch (...) {
        LogWrite(ChatHistoryLogSite<325>(), u"CCHMngmntDlg::OnDestroy()");
    }
}

bool CCHMngmntDlg::OnCommand(UINT id, UINT code)
{
    // The buttons and the rows' menu: a click runs the action.
    if (code == 0) {
        switch (id) {
        case IDC_CLOSE: SendMessage(WM_CLOSE, 0, 0); return true;
        case IDC_SETTINGS: OnBtnSettings(); return true;
        case IDC_FIND_NEXT: OnBtnFind(1); return true;
        case IDC_FIND_PREVIOUS: OnBtnFind(0); return true;
        case IDC_REMOVE:
        case IDM_REMOVE: OnBtnRemove(); return true;
        case IDM_COPY: OnCopyToClipboard(); return true;
        case IDC_CLEAR_HISTORY: OnBtnClearHistory(); return true;
        case IDC_SAVE_AS: OnBtnSaveAs(); return true;
        default: break;
        }
    }
    if (id == IDC_CONTACTS) {
        if (code == CBN_EDITCHANGE)
            OnContactsEditChange();
        else if (code == CBN_DROPDOWN)
            OnContactsDropDown();
        else if (code == CBN_CLOSEUP && !m_bTypeAhead)
            LoadSelectedContact();
        else
            return false;
        return true;
    }
    if (id == IDC_FIND && code == EN_CHANGE) {
        OnFindTextChanged();
        return true;
    }
    if (id == IDC_PERIOD && code == CBN_CLOSEUP) {
        if (m_cbPeriod.GetCurSel() >= 0)
            LoadSelectedContact();
        return true;
    }
    return false;
}

LRESULT CCHMngmntDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_CREATE:
        return OnCreateWindow(wParam, lParam);
    case WM_SIZE: {
        const LRESULT r = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        Layout();
        ComputeLinkRects();
        return r;
    }
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam), HIWORD(wParam)))
            return 0;
        break;
    case WM_CLOSE:
        CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        if (!IsDestroyed())
            DestroyWindow();
        return 0;
    case WM_DESTROY:
        OnDestroyWindow();
        break;
    case WM_SETCURSOR:
        if (m_bItemsLoading || m_bRequestPending) {
            setCursor(Qt::BusyCursor);
            return TRUE;
        }
        break;
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
        if (nm && nm->idFrom == IDC_LIST) {
            if (nm->code == LVN_COLUMNCLICK) {
                OnColumnClick(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
                return 0;
            }
            if (nm->code == LVN_ITEMCHANGED) {
                OnListItemChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
                return 0;
            }
        }
        break;
    }
    case WM_TIMER:
        if (wParam == kFindTimer) {
            OnFindTimer();
            return 0;
        }
        break;
    case WM_LIST_CONTEXT_MENU:
        OnListContextMenu();
        return 0;
    case WM_CHATLIST_COPY:
        OnCopyToClipboard();
        return 0;
    case WM_CHATLIST_DELETE:
        OnBtnRemove();
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMoveLinks(point);
        break;
    case WM_LBUTTONDOWN:
        if (OnLButtonDownLinks(point))
            return 0;
        break;
    case WM_LBUTTONUP:
        if (OnLButtonUpLinks(point))
            return 0;
        break;
    default:
        break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}
