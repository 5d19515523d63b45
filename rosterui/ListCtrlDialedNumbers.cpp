#include "rosterui/ListCtrlDialedNumbers.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ListUpdateBatch.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/ExtendedRosterItems.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/PhoneNumber.h"
#include "platform/win/LocalTime.h"
#include "rosterui/DialPhoneNumber.h"
#include "services/MainDlg.h"

#include <algorithm>
#include <ctime>

using namespace win::ui;

namespace {

constexpr DWORD kListCtrlDialedNumbersLvsTypemask = 0x0003;
constexpr WPARAM kListCtrlDialedNumbersVkDelete = 0x2E;
constexpr UINT kListCtrlDialedNumbersLineFormat = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr ULONGLONG kTicksPerSecond = 10000000ull;
constexpr int64_t kUnixEpochSeconds = 11644473600ll; // 1601-01-01 to 1970-01-01

CLastDialedNumber* EntryOf(LPARAM data) { return static_cast<CLastDialedNumber*>(reinterpret_cast<CAObject*>(data)); }

std::u16string ListCtrlDialedNumbersTrimmed(const std::u16string& text)
{
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

std::u16string Formatted(const std::u16string& number)
{
    std::u16string text;
    FormatPhoneNumber(number, text);
    return text;
}

// The name a double click calls with: the stored one, else the name of a contact or phone-book entry
// that has the number; empty when none has it.
std::u16string NameForNumber(const CLastDialedNumber& entry)
{
    std::u16string name = ListCtrlDialedNumbersTrimmed(entry.m_sName);
    if (!name.empty())
        return name;
    int kind = 0;
    CObjPtr<CGUIUser> contact = FindUserByPhoneNumber(entry.m_sNumber, kind);
    if (!contact)
        if (CObjPtr<CGUIUsers> book = CExtendedRosterMgr::GetInstance()->PhoneBookGetUsersByPhoneNumber(entry.m_sNumber);
            book && book->GetCount() > 0)
            contact = book->GetAt(0);
    if (!contact)
        return {};
    return contact->GetUserType() == USER_PHONEBOOK ? contact->GetDisplayName() : contact->GetGuiName();
}

} // namespace

CListCtrlDialedNumbers::CListCtrlDialedNumbers(bool noTheme, bool popupMode)
    : m_bPopupMode(popupMode ? TRUE : FALSE), m_bNoTheme(noTheme ? TRUE : FALSE)
{
    EnsureSkinPictures();
    m_KindStrip.LoadPngResource(nullptr, kKindStrip);
}

CListCtrlDialedNumbers::~CListCtrlDialedNumbers()
{
    DetachAll();
    // A list that never got WM_DESTROY still gives its entries back.
    if (GetItemCount() > 0)
        DeleteAllItems();
}

void CListCtrlDialedNumbers::PreSubclassWindow()
{
    ModifyStyle(kListCtrlDialedNumbersLvsTypemask | LVS_SHOWSELALWAYS, LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER);
    // No sunken edge and no visual-styles look here: the list paints every pixel in its own colours.
    LayoutHeader();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    MeasureOwnerDrawnRows();
    if (!m_bAttached) {
        CExtendedRosterMgr::GetInstance()->Attach(this);
        m_bAttached = true;
    }
}

CLastDialedNumber* CListCtrlDialedNumbers::GetEntry(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return EntryOf(GetItemData(row));
}

// ---- the history ---------------------------------------------------------------------------------

void CListCtrlDialedNumbers::LoadHistory()
{
    if (CObjPtr<CLastDialedNumbersMap> history = CExtendedRosterMgr::GetInstance()->GetLastDialedNumbers())
        OnDBLastDialedNumbersGet(history.Get());
}

int CListCtrlDialedNumbers::CompareByDialTime(LPARAM first, LPARAM second, LPARAM)
{
    const CLastDialedNumber* a = EntryOf(first);
    const CLastDialedNumber* b = EntryOf(second);
    if (!a || !b || a->m_nDialTime == b->m_nDialTime)
        return 0;
    return a->m_nDialTime < b->m_nDialTime ? 1 : -1;
}

void CListCtrlDialedNumbers::PostChanged()
{
    if (Window* parent = GetParentWindow())
        parent->PostMessage(WM_DIALER_LIST_CHANGED, 0, 0);
}

void CListCtrlDialedNumbers::OnDBLastDialedNumbersGet(CAObject* numbers)
{
    auto* history = dynamic_cast<CLastDialedNumbersMap*>(numbers);
    if (!history)
        return;
    {
        // Rows of entries still there stay; the others go when the batch ends.
        CListUpdateBatch batch(this, true);
        for (size_t i = 0; i < history->GetCount(); ++i)
            if (CObjPtr<CLastDialedNumber> entry = history->GetAt(i))
                batch.AddOrMark(entry.Get(), -1);
    }
    SortItems(&CListCtrlDialedNumbers::CompareByDialTime, 0);
    FollowScrollBar();
    PostChanged();
}

void CListCtrlDialedNumbers::OnDBLastDialedNumberInsert(CAObject* number)
{
    auto* entry = dynamic_cast<CLastDialedNumber*>(number);
    if (!entry)
        return;
    CListUpdateBatch batch(this, false);
    batch.AddOrMark(entry, 0);
    FollowScrollBar();
    PostChanged();
}

int CListCtrlDialedNumbers::FindRow(CLastDialedNumber* entry) const
{
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(static_cast<CAObject*>(entry));
    const int row = FindItem(find);
    if (row >= 0)
        return row;
    // The store reports the numbers it trims as new objects read back from its table; the dial time
    // is the table's key.
    for (int i = 0; i < GetItemCount(); ++i)
        if (const CLastDialedNumber* shown = GetEntry(i); shown && shown->m_nDialTime == entry->m_nDialTime)
            return i;
    return -1;
}

void CListCtrlDialedNumbers::OnDBLastDialedNumbersDelete(CAObject* numbers)
{
    auto* removed = dynamic_cast<CLastDialedNumbersMap*>(numbers);
    if (!removed)
        return;
    CListUpdateBatch batch(this, false);
    for (size_t i = 0; i < removed->GetCount(); ++i) {
        CObjPtr<CLastDialedNumber> entry = removed->GetAt(i);
        if (!entry)
            continue;
        const int row = FindRow(entry.Get());
        if (row >= 0)
            DeleteItem(row);
    }
    FollowScrollBar();
    PostChanged();
}

void CListCtrlDialedNumbers::FollowScrollBar()
{
    const bool shown = (GetStyle() & WS_VSCROLL) != 0 || GetItemCount() > GetCountPerPage();
    if (m_nAdjustedColumn >= 0 && shown != m_bScrollBarShown) {
        SetColumnWidth(m_nAdjustedColumn, shown ? m_nWidthWithScrollBar : m_nWidthWithoutScrollBar);
        Invalidate();
    }
    m_bScrollBarShown = shown;
}

// ---- drawing -------------------------------------------------------------------------------------

std::u16string CListCtrlDialedNumbers::DialTimeText(uint64_t dialTime)
{
    ULONGLONG local = 0;
    if (!win::UtcFileTimeToLocal(dialTime, local))
        return {};
    const std::time_t seconds = static_cast<std::time_t>(static_cast<int64_t>(local / kTicksPerSecond) - kUnixEpochSeconds);
    std::tm time{};
    if (!gmtime_r(&seconds, &time))
        return {};
    return FormatDateTime(time, true, false);
}

void CListCtrlDialedNumbers::DrawRow(const DRAWITEMSTRUCT& draw)
{
    const int row = static_cast<int>(draw.itemID);
    CDCEx out(draw.hDC);
    RECT r = draw.rcItem;
    out.FillSolidRect(m_crBackground, r);
    r = RECT{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    out.FillSolidRect(m_crRowFill, r);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;
    const bool hot = row == m_nHotItem;
    if (selected || hot) {
        out.GradientFillV(r, selected ? m_crSelectedTop : m_crHotTop, selected ? m_crSelectedBottom : m_crHotBottom);
        GdiTPen frame(selected ? m_crSelectedFrame : m_crHotFrame, 1);
        out.FrameRect(frame, r);
    }
    const CLastDialedNumber* entry = GetEntry(row);
    if (!entry)
        return;

    // The kind's picture, centred in column 0; a kind outside the four shows the last one.
    int kind = entry->m_nNumberType;
    if (kind < 0 || kind >= kKindCells)
        kind = kKindCells - 1;
    RECT cell{};
    if (GetSubItemRect(row, 0, &cell)) {
        const int w = m_KindStrip.GetWidth() / kKindCells, h = m_KindStrip.GetHeight();
        m_KindStrip.DrawPart(draw.hDC, cell.left + (cell.right - cell.left - w) / 2, cell.top + (cell.bottom - cell.top - h) / 2,
                             w, h, kind * w, 0, w, h);
    }

    const bool lit = selected || hot;
    const COLORREF text = lit ? m_crHotText : m_crText;
    GdiTFont rowFont(lit ? m_sHotFontFace : m_sFontFace, lit ? m_nHotFontHeight : m_nFontHeight, 0);
    if (GetSubItemRect(row, 1, &cell)) {
        // The name and the number are the user's data: drawn as the characters they hold.
        std::u16string name = entry->GetShownName();
        if (name.empty())
            name = i18n::MsgCatalog::GetText(u"N/A");
        GdiTFont bold(u"Tahoma", 11, 1);
        RECT line{cell.left, cell.top + 2, cell.right, cell.top + 17};
        out.DrawPlainText(name, bold, line, kListCtrlDialedNumbersLineFormat, text);
        line = RECT{cell.left, cell.top + 15, cell.right, cell.top + 30};
        out.DrawPlainText(Formatted(entry->m_sNumber), rowFont, line, kListCtrlDialedNumbersLineFormat, text, true);
    }
    if (GetSubItemRect(row, 2, &cell)) {
        const RECT area{cell.left, cell.top + 3, cell.right, cell.bottom - 3};
        out.DrawPlainText(DialTimeText(entry->m_nDialTime), rowFont, area, DT_END_ELLIPSIS | DT_NOPREFIX, text);
    }
}

// ---- tips ----------------------------------------------------------------------------------------

int CListCtrlDialedNumbers::CellRectFromPoint(POINT point, RECT* cell, int* column) const
{
    return ListCellFromPoint(*this, point, cell, column);
}

std::u16string CListCtrlDialedNumbers::GetToolTipText(int row, int column)
{
    const CLastDialedNumber* entry = GetEntry(row);
    if (!entry)
        return {};
    if (column == 1) {
        std::u16string text;
        if (const std::u16string name = entry->GetShownName(); !name.empty())
            text = name + u" \r\n";
        return text + Formatted(entry->m_sNumber);
    }
    if (column == 2) {
        std::u16string date = DialTimeText(entry->m_nDialTime);
        std::replace(date.begin(), date.end(), u'\n', u' ');
        return date;
    }
    return {};
}

std::u16string CListCtrlDialedNumbers::ToolText(UINT_PTR id)
{
    int row = 0, column = 0;
    if (!ListCellOfToolId(id, row, column))
        return {};
    const size_t copied = CopyTipText(GetToolTipText(row, column), m_tipText, kTipChars + 1);
    return std::u16string(m_tipText, copied);
}

// ---- input ---------------------------------------------------------------------------------------

void CListCtrlDialedNumbers::NotifyPicked()
{
    Window* parent = GetParentWindow();
    Window* grand = parent ? parent->GetParentWindow() : nullptr;
    CLastDialedNumber* entry = GetEntry(m_nCurItem);
    if (!grand || !entry)
        return;
    entry->AddRefObj();
    if (!grand->PostMessage(WM_DIALED_NUMBER_PICKED, 0, reinterpret_cast<LPARAM>(static_cast<CAObject*>(entry))))
        entry->ReleaseObj();
}

void CListCtrlDialedNumbers::OnKeyCommand(int code)
{
    if (Window* parent = GetParentWindow())
        parent->PostMessage(WM_HISTORY_LIST_KEY, static_cast<WPARAM>(code), 0);
    if (code != 1)
        return;
    CObjPtr<CLastDialedNumber> entry(GetEntry(m_nCurItem));
    if (entry)
        DialPhoneNumber(entry->m_sNumber, entry->m_nNumberType, entry->GetUser(), entry->m_sName, nullptr, true);
}

void CListCtrlDialedNumbers::OnLButtonDblClk(POINT point)
{
    LVHITTESTINFO hit;
    hit.pt = point;
    CObjPtr<CLastDialedNumber> entry(GetEntry(HitTest(hit)));
    if (!entry)
        return;
    // The list is the parent of the main window's message boxes while the call is placed.
    DialPhoneNumber(entry->m_sNumber, entry->m_nNumberType, entry->GetUser(), NameForNumber(*entry), GetSafeHwnd(),
                    true);
}

void CListCtrlDialedNumbers::OnMouseMove(POINT point)
{
    SetCapture();
    const int row = ListRowUnderPointer(*this, point);
    const bool elsewhere = Window::WindowFromPoint(ClientToScreen(point)) != this;
    if (row != m_nHotItem) {
        RECT old{}, now{};
        if (GetItemRect(m_nHotItem, &old, LVIR_BOUNDS))
            InvalidateRect(&old);
        m_nHotItem = row;
        if (GetItemRect(row, &now, LVIR_BOUNDS))
            InvalidateRect(&now);
    }
    const RECT client = GetClientRect();
    if ((row == -1 && !PtInRect(&client, point.x, point.y)) || elsewhere)
        ReleaseCapture();
    RECT cell{};
    int column = 0;
    const int tipRow = elsewhere ? -1 : CellRectFromPoint(point, &cell, &column);
    m_cellTip.Follow(*this, tipRow < 0 ? -1 : ListCellToolId(tipRow, column), cell, point);
}

void CListCtrlDialedNumbers::CloseParent()
{
    // The parent hides itself first when it closes: a hidden parent is on its way already.
    Window* parent = GetParentWindow();
    if (m_bPopupMode && parent && !parent->IsDestroyed() && parent->isVisible())
        parent->DestroyWindow();
}

LRESULT CListCtrlDialedNumbers::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_DESTROY:
        DetachAll();
        m_bAttached = false;
        if (Window::GetCapture() == this)
            ReleaseCapture();
        DeleteAllItems(); // each row gives its entry back
        return ListCtrl::WindowProc(message, wParam, lParam);
    case WM_SIZE: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        FollowScrollBar();
        return r;
    }
    case WM_ERASEBKGND:
        CDCEx(reinterpret_cast<HDC>(wParam)).FillSolidRect(m_crBackground, GetClientRect());
        return 1;
    case OCM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemHeight = static_cast<UINT>(m_nRowHeight);
        measure->itemWidth = static_cast<UINT>(std::max<int>(GetClientRect().right - 17, 0));
        return TRUE;
    }
    case OCM_DRAWITEM:
        DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(point);
        break;
    case WM_LBUTTONDOWN: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        setFocus(Qt::MouseFocusReason);
        LVHITTESTINFO hit;
        hit.pt = point;
        const int row = HitTest(hit);
        if (row < 0)
            return r;
        m_nCurItem = row;
        if (m_bPopupMode)
            CloseParent();
        else
            NotifyPicked();
        return r;
    }
    case WM_LBUTTONDBLCLK: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        OnLButtonDblClk(point);
        return r;
    }
    case WM_RBUTTONDOWN: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        setFocus(Qt::MouseFocusReason);
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_DIALER_LIST_MENU, 0, 0);
        return r;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN)
            OnKeyCommand(1);
        else if (wParam == kListCtrlDialedNumbersVkDelete)
            OnKeyCommand(2);
        else if (wParam == VK_ESCAPE && m_bPopupMode)
            if (Window* parent = GetParentWindow())
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        break;
    case WM_KILLFOCUS: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        CloseParent();
        return r;
    }
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_DELETEITEM) {
            if (CAObject* object = reinterpret_cast<CAObject*>(nm->lParam))
                object->ReleaseObj();
            return 0;
        }
        if (nm->hdr.code == LVN_ITEMCHANGED) {
            m_nCurItem = nm->iItem;
            if (nm->iItem == -1)
                Invalidate();
            else
                RedrawItems(nm->iItem, nm->iItem);
            NotifyPicked();
            return 0;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTW) {
            // Long tips wrap.
            return AnswerCellTipText(*reinterpret_cast<NMTTDISPINFOW*>(lParam), 300, m_tipText,
                                     [this](UINT_PTR id) { return ToolText(id).size(); });
        }
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
