#include "guidlgs/ListGroupContacts.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/ValidatePaint.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/GuiLoop.h"
#include "platform/win/Rect.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr DWORD kListGroupContactsLvsTypemask = 0x0003;
// Report, one selected row at most, the selection always shown, owner-drawn fixed rows, a tab stop.
constexpr DWORD kListStyle = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED | WS_TABSTOP;
// Posted to the list itself when a contact changed on another thread: repaint there.
constexpr UINT kRepaintPosted = 0x0FD5;

bool OnGuiThread()
{
    IGuiLoop* loop = ProcessGuiLoop();
    return !loop || loop->IsGuiThread();
}

void LogHandlerFault(const char16_t* where)
{
    // What went wrong is the site; the handler carries on.
    LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"%s", where);
}

} // namespace

// ---- the check states -----------------------------------------------------------------------------

eCheckBoxState CheckStateAfterClick(eCheckBoxState state)
{
    switch (state) {
    case CHECKBOX_UNCHECKED:
    case CHECKBOX_UNCHECKED_HOT:
        return CHECKBOX_CHECKED_HOT;
    case CHECKBOX_CHECKED:
    case CHECKBOX_CHECKED_HOT:
        return CHECKBOX_UNCHECKED_HOT;
    default:
        return state;
    }
}

eCheckBoxState CheckStateAfterToggle(eCheckBoxState state)
{
    switch (state) {
    case CHECKBOX_UNCHECKED:
    case CHECKBOX_UNCHECKED_HOT:
        return CHECKBOX_CHECKED;
    case CHECKBOX_CHECKED:
    case CHECKBOX_CHECKED_HOT:
        return CHECKBOX_UNCHECKED;
    default:
        return state;
    }
}

eCheckBoxState CheckStateWithoutMark(eCheckBoxState state)
{
    if (state == CHECKBOX_UNCHECKED_HOT)
        return CHECKBOX_UNCHECKED;
    if (state == CHECKBOX_CHECKED_HOT)
        return CHECKBOX_CHECKED;
    return state;
}

eCheckBoxState CheckStateWithMark(eCheckBoxState state)
{
    if (state == CHECKBOX_UNCHECKED)
        return CHECKBOX_UNCHECKED_HOT;
    if (state == CHECKBOX_CHECKED)
        return CHECKBOX_CHECKED_HOT;
    return state;
}

int CheckStateRank(eCheckBoxState state)
{
    switch (state) {
    case CHECKBOX_UNCHECKED:
    case CHECKBOX_UNCHECKED_HOT:
        return 3;
    case CHECKBOX_LOCKED:
        return 2;
    default:
        return 1;
    }
}

// ---- CListGroupContacts ---------------------------------------------------------------------------

CListGroupContacts::CListGroupContacts()
{
    EnsureSkinPictures();
    m_DefaultPicture.LoadPngResource(nullptr, kDefaultPicture);
    m_CheckBoxes.LoadPngResource(nullptr, kCheckStrip);
    m_LockedOverlay.LoadPngResource(nullptr, kLockedOverlay);
}

CListGroupContacts::~CListGroupContacts()
{
    // Before any member goes: a contact may be telling about a change right now.
    DetachAll();
}

void CListGroupContacts::PreSubclassWindow()
{
    ModifyStyle(kListGroupContactsLvsTypemask, kListStyle);
    setFocusPolicy(Qt::StrongFocus);
    LayoutHeader();
    MeasureOwnerDrawnRows();
}

int CListGroupContacts::AddUser(CGUIUser* user)
{
    if (!user)
        return -1;
    user->Attach(this);
    const int row = m_Users.AddRow(*this, user);
    Invalidate();
    return row;
}

CGUIUser* CListGroupContacts::GetUser(int row) const
{
    return row >= 0 && row < GetItemCount() ? m_Users.Find(GetItemData(row)) : nullptr;
}

void CListGroupContacts::Unlist(LPARAM data)
{
    if (CObjPtr<CGUIUser> user = m_Users.Drop(*this, data))
        user->Detach(this);
}

void CListGroupContacts::SetCheckState(const std::u16string& jid, eCheckBoxState state)
{
    m_mapCheckStates[jid] = state;
    if (state != CHECKBOX_UNCHECKED_HOT && state != CHECKBOX_CHECKED_HOT)
        return;
    // One contact at most carries the pointer mark.
    for (auto& [id, other] : m_mapCheckStates)
        if (id != jid)
            other = CheckStateWithoutMark(other);
}

eCheckBoxState CListGroupContacts::GetCheckState(const std::u16string& jid) const
{
    const auto it = m_mapCheckStates.find(jid);
    return it == m_mapCheckStates.end() ? CHECKBOX_UNCHECKED : it->second;
}

void CListGroupContacts::SetItemCheckState(int row, eCheckBoxState state)
{
    if (CGUIUser* user = GetUser(row))
        SetCheckState(user->GetJid(), state);
}

eCheckBoxState CListGroupContacts::GetItemCheckState(int row) const
{
    CGUIUser* user = GetUser(row);
    return user ? GetCheckState(user->GetJid()) : CHECKBOX_UNCHECKED;
}

int CListGroupContacts::GetCheckedCount() const
{
    int count = 0;
    for (int row = 0; row < GetItemCount(); ++row) {
        const eCheckBoxState state = GetItemCheckState(row);
        if (state == CHECKBOX_CHECKED || state == CHECKBOX_CHECKED_HOT)
            ++count;
    }
    return count;
}

RECT CListGroupContacts::GetCheckBoxRect(const RECT& bounds)
{
    return RECT{bounds.left + 14, bounds.top + 12, bounds.left + 16 + kCheckCell, bounds.top + 12 + kCheckCell};
}

// ---- sorting --------------------------------------------------------------------------------------

int CListGroupContacts::CompareItems(LPARAM first, LPARAM second, LPARAM list)
{
    const auto* self = reinterpret_cast<const CListGroupContacts*>(list);
    CGUIUser* a = self ? self->m_Users.Find(first) : nullptr;
    CGUIUser* b = self ? self->m_Users.Find(second) : nullptr;
    if (!a || !b)
        return 0;
    int result = 0;
    if (self->m_nSortColumn == 1) {
        // Reversed, so that the first direction (-1) reads A to Z.
        const std::u16string nameA = a->GetGuiName();
        const std::u16string nameB = b->GetGuiName();
        result = win::WStrICmp(nameB.c_str(), nameA.c_str());
    } else if (self->m_nSortColumn == 0) {
        result = CheckStateRank(self->GetCheckState(a->GetJid())) - CheckStateRank(self->GetCheckState(b->GetJid()));
    }
    return result * self->m_nSortDirection;
}

void CListGroupContacts::SortByColumn(int column, BOOL keepDirection)
{
    HeaderCtrl* header = GetHeaderCtrl();
    if (column < 0 || column >= header->GetItemCount())
        return;
    HDITEMW item;
    item.mask = HDI_FORMAT;
    if (column != m_nSortColumn) {
        m_nSortDirection = -1;
        if (header->GetItem(m_nSortColumn, item)) {
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            header->SetItem(m_nSortColumn, item);
        }
        m_nSortColumn = column;
        if (header->GetItem(column, item)) {
            item.fmt = (item.fmt & ~HDF_SORTDOWN) | HDF_SORTUP;
            header->SetItem(column, item);
        }
    } else if (!keepDirection) {
        m_nSortDirection = -m_nSortDirection;
        if (header->GetItem(column, item)) {
            item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | (m_nSortDirection == -1 ? HDF_SORTUP : HDF_SORTDOWN);
            header->SetItem(column, item);
        }
    }
    // The hot row is a row index: it follows its contact.
    const LPARAM hot = m_nHotItem >= 0 ? GetItemData(m_nHotItem) : 0;
    SortItems(&CompareItems, reinterpret_cast<LPARAM>(this));
    if (m_nHotItem >= 0) {
        LVFINDINFOW find;
        find.flags = LVFI_PARAM;
        find.lParam = hot;
        m_nHotItem = FindItem(find, -1);
    }
}

// ---- mouse ----------------------------------------------------------------------------------------

void CListGroupContacts::OnMouseMove(UINT flags, POINT point)
{
    const LPARAM at = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    SetCapture();
    // Over the header or another window there is no row.
    const bool overList = Window::WindowFromPoint(ClientToScreen(point)) == this;
    int row = -1;
    if (overList) {
        LVHITTESTINFO hit;
        hit.pt = point;
        row = HitTest(hit);
    }
    if (row < 0) {
        if (m_nHotItem != -1) {
            SetItemCheckState(m_nHotItem, CheckStateWithoutMark(GetItemCheckState(m_nHotItem)));
            m_nHotItem = -1;
            Invalidate();
        }
        // The header takes its own clicks: the capture goes there too.
        const RECT client = GetClientRect();
        if (!PtInRect(&client, point.x, point.y) || !overList)
            ReleaseCapture();
        Default(WM_MOUSEMOVE, flags, at);
        return;
    }
    RECT bounds{};
    GetItemRect(row, &bounds, LVIR_BOUNDS);
    const RECT box = GetCheckBoxRect(bounds);
    if (!PtInRect(&box, point.x, point.y)) {
        const eCheckBoxState hot = GetItemCheckState(m_nHotItem);
        if (m_nHotItem != -1 && (hot == CHECKBOX_UNCHECKED_HOT || hot == CHECKBOX_CHECKED_HOT)) {
            SetItemCheckState(m_nHotItem, CheckStateWithoutMark(hot));
            Invalidate();
            m_nHotItem = -1;
            return;
        }
    } else {
        const eCheckBoxState state = GetItemCheckState(row);
        if (state == CHECKBOX_UNCHECKED || state == CHECKBOX_CHECKED) {
            SetItemCheckState(row, CheckStateWithMark(state));
            Invalidate();
            m_nHotItem = row;
            return;
        }
    }
    if (!overList)
        ReleaseCapture();
    Default(WM_MOUSEMOVE, flags, at);
}

void CListGroupContacts::OnLButtonDown(UINT flags, POINT point)
{
    const LPARAM at = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    Default(WM_LBUTTONDOWN, flags, at);
    PostMessage(WM_MBUTTONDOWN, MK_MBUTTON, at);
    LVHITTESTINFO hit;
    hit.pt = point;
    const int row = HitTest(hit);
    if (row < 0)
        return;
    const eCheckBoxState state = GetItemCheckState(row);
    if (state == CHECKBOX_LOCKED || state == CHECKBOX_LOCKED_CHECKED)
        return;
    // A click anywhere on the row toggles its contact.
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetItemCheckState(row, CheckStateAfterClick(state));
    m_nHotItem = row;
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_CHECKBOXMULTI_CLICK, 0, 0);
    RepaintHotRect(row);
}

void CListGroupContacts::RepaintHotRect(int row)
{
    RECT bounds{};
    if (!GetItemRect(row, &bounds, LVIR_BOUNDS))
        return;
    const RECT box = GetCheckBoxRect(bounds);
    InvalidateRect(&box);
}

void CListGroupContacts::OnItemChanging(const NMLISTVIEW& nm)
{
    if (nm.iItem < 0 || nm.iItem >= GetItemCount())
        return;
    if (nm.uOldState == LVIS_SELECTED && nm.uNewState == LVIS_SELECTED) {
        SetItemCheckState(nm.iItem, CheckStateAfterToggle(GetItemCheckState(nm.iItem)));
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_CHECKBOXMULTI_CLICK, 0, 0);
        setFocus(Qt::OtherFocusReason);
    }
    RECT bounds{};
    if (GetItemRect(nm.iItem, &bounds, LVIR_BOUNDS)) {
        bounds.right = std::max(bounds.right, GetClientRect().right);
        InvalidateRect(&bounds);
    }
}

// ---- painting -------------------------------------------------------------------------------------

BOOL CListGroupContacts::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    const int top = client.top + GetHeaderHeight();
    int lastBottom = top;
    for (int row = 0; row < GetItemCount(); ++row) {
        RECT bounds{};
        GetItemRect(row, &bounds, LVIR_BOUNDS);
        lastBottom = std::max<int>(lastBottom, bounds.bottom);
        if (bounds.bottom <= top || bounds.top >= client.bottom)
            continue;
        // The row goes across the whole client width.
        bounds.left = std::min(bounds.left, client.left);
        bounds.right = std::max(bounds.right, client.right);
        DrawItem(dc, row, bounds);
    }
    if (lastBottom < client.bottom)
        CDCEx(dc).FillSolidRect(m_clrBackground, RECT{client.left, lastBottom, client.right, client.bottom});
    return TRUE;
}

void CListGroupContacts::DrawItem(HDC dc, int row, const RECT& rect)
{
    const eCheckBoxState state = GetItemCheckState(row);
    DrawRowBackground(dc, row, rect, GetItemState(row, LVIS_SELECTED) != 0, state);
    CGUIUser* user = GetUser(row);
    if (!user)
        return; // a row without a contact: its background alone
    for (int column = 0; column < GetColumnCount(); ++column) {
        RECT cell{};
        if (column == 0)
            GetItemRect(row, &cell, LVIR_LABEL);
        else
            GetSubItemRect(row, column, &cell);
        if (column == 0)
            DrawCheckBox(dc, cell, state);
        else if (column == 1)
            DrawUserCell(dc, row, cell, user, state);
    }
}

void CListGroupContacts::DrawRowBackground(HDC dc, int row, const RECT& rect, bool selected, eCheckBoxState state)
{
    CDCEx out(dc);
    if (selected && state != CHECKBOX_LOCKED) {
        out.FillSolidRect(kSelectedFill, rect);
        GdiTPen outline(kSelectedOutline, 1);
        out.FrameRect(outline, RECT{rect.left, rect.top, rect.right - 1, rect.bottom - 1});
        return;
    }
    out.FillSolidRect(row % 2 == 0 ? m_clrEvenRow : m_clrOddRow, rect);
}

void CListGroupContacts::DrawCheckBox(HDC dc, const RECT& cell, eCheckBoxState state)
{
    const int index = std::clamp<int>(state, 0, 7);
    const POINT offset = CheckBoxOffset();
    m_CheckBoxes.DrawPart(dc, cell.left + offset.x, cell.top + offset.y, kCheckCell, kCheckCell, index * kCheckCell, 0,
                          kCheckCell, kCheckCell);
}

const BitmapCore& CListGroupContacts::PictureOf(CGUIUser* user) const
{
    if (user && !user->m_Picture.IsEmpty())
        return user->m_Picture;
    return m_DefaultPicture;
}

void CListGroupContacts::DrawUserCell(HDC dc, int, const RECT& cell, CGUIUser* user, eCheckBoxState state)
{
    CDCEx out(dc);
    const int l = cell.left, t = cell.top, r = cell.right;
    GdiTPen outline(kGreyText, 1);
    out.FrameRect(outline, RECT{l + 2, t + 1, r - l < 35 ? r + 2 : l + 37, t + 30});
    PictureOf(user).Draw(dc, l + 3, t + 2, 33, 27);
    if (state == CHECKBOX_LOCKED)
        m_LockedOverlay.Draw(dc, l + 3, t + 2, 33, 27);
    GdiTFont font(u"Tahoma", 11, 0);
    out.DrawPlainText(user->GetGuiName(), font, RECT{l + 44, t + 8, r - 3, t + 23},
                      DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX,
                      state == CHECKBOX_LOCKED ? kGreyText : kNameText);
}

// ---- contacts and messages ------------------------------------------------------------------------

void CListGroupContacts::OnNotify(CEvtBase* event)
{
    CObjPtr<CEvtBase> hold(event);
    if (event)
        event->ReleaseObj(); // the holder keeps the reference the delivery gave
    if (!event || event->GetType() != CEvtUserChange::kType || IsDestroyed())
        return;
    if (!OnGuiThread()) {
        ::PostMessageW(GetSafeHwnd(), kRepaintPosted, 0, 0);
        return;
    }
    Invalidate();
}

void CListGroupContacts::OnDestroy()
{
    m_Users.ForEach([this](CGUIUser* user) { user->Detach(this); });
}

LRESULT CListGroupContacts::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        switch (message) {
        case WM_ERASEBKGND:
            return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
        case WM_PAINT:
            // Everything was painted in the erase step.
            ValidatePaint(this);
            return 0;
        case OCM_DRAWITEM:
            return TRUE;
        case OCM_MEASUREITEM:
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(m_nItemHeight);
            return TRUE;
        case WM_MOUSEMOVE:
            OnMouseMove(static_cast<UINT>(wParam), point);
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(static_cast<UINT>(wParam), point);
            return 0;
        case kRepaintPosted:
            Invalidate();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            break;
        case OCM_NOTIFY: {
            const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if (!nm)
                break;
            switch (nm->hdr.code) {
            case LVN_ITEMCHANGING:
                OnItemChanging(*nm);
                return 0; // always allowed
            case LVN_COLUMNCLICK:
                SortByColumn(nm->iSubItem, FALSE);
                return 1;
            case LVN_INSERTITEM:
                // Every inserted row first carries its index.
                SetItemData(nm->iItem, nm->iItem);
                return 0;
            case LVN_DELETEITEM:
                // Rows move up: the hot index would name another row.
                if (m_nHotItem >= 0)
                    SetItemCheckState(m_nHotItem, CheckStateWithoutMark(GetItemCheckState(m_nHotItem)));
                m_nHotItem = -1;
                Unlist(nm->lParam);
                return 0;
            default:
                break;
            }
            break;
        }
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (!hdr || hdr->hwndFrom != GetHeaderCtrl()->GetSafeHwnd())
                break;
            const auto* nm = reinterpret_cast<const NMHEADERW*>(lParam);
            if (hdr->code == HDN_BEGINTRACKW)
                return 1; // columns are not dragged wider
            if (hdr->code == HDN_DIVIDERDBLCLICKW) {
                if (nm->iItem == 1)
                    SetColumnWidth(1, kNameColumnWidth);
                return 1;
            }
            if (hdr->code == HDN_ITEMCHANGEDW) {
                const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
                if (nm->pitem && (nm->pitem->mask & HDI_WIDTH))
                    Invalidate();
                return r;
            }
            break;
        }
        default:
            break;
        }
    } catch (...) {
        LogHandlerFault(u"CListGroupContacts::WindowProc");
        return 0;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}

// ---- CListFriends ---------------------------------------------------------------------------------

CListFriends::CListFriends()
{
    m_nItemHeight = 57;
    m_clrEvenRow = 0xF5F5F5;
    m_clrOddRow = 0xF1F1F1;
}

CListFriends::~CListFriends()
{
    DetachAll();
    if (m_bSkinned && !IsDestroyed())
        SkinScrollbars_Uninstall(this);
}

int CListFriends::AddUser(CGUIUser* user)
{
    const bool hadOneRow = GetItemCount() == 1;
    const int row = CListGroupContacts::AddUser(user);
    if (row >= 0 && hadOneRow && !m_bSkinned && SkinScrollbars_Install(&m_scroll, this)) {
        m_bSkinned = true;
        m_scroll.horz.style = 2;
        m_scroll.vert.style = 2;
        SendMessage(WM_NCPAINT, 1, 0);
    }
    return row;
}

void CListFriends::DrawRowBackground(HDC dc, int, const RECT& rect, bool, eCheckBoxState)
{
    // One flat look, selected or not.
    CDCEx out(dc);
    out.FillSolidRect(0xF5F5F5, rect);
    out.DrawLineAA(0xFFFFFF, 255, POINT{rect.left, rect.top}, POINT{rect.right - 1, rect.top});
    out.DrawLineAA(0xF1F1F1, 255, POINT{rect.left, rect.bottom - 1}, POINT{rect.right - 1, rect.bottom - 1});
}

void CListFriends::DrawUserCell(HDC dc, int row, const RECT& cell, CGUIUser* user, eCheckBoxState state)
{
    CDCEx out(dc);
    const int l = cell.left, t = cell.top, r = cell.right;
    const int width = std::min<int>(45, std::max<int>(r - l, 0));
    PictureOf(user).Draw(dc, l, t + 10, width, 38);
    // The picture's side margins take the row parity's colour.
    const COLORREF margin = row % 2 == 0 ? m_clrEvenRow : m_clrOddRow;
    out.FillSolidRect(margin, RECT{l, t + 10, l + std::min(3, width), t + 48});
    out.FillSolidRect(margin, RECT{l + std::max(width - 3, 0), t + 10, l + width, t + 48});
    if (state == CHECKBOX_LOCKED)
        m_LockedOverlay.Draw(dc, l, t + 10, width, 38);
    GdiTFont font(u"Arial", 14, 1);
    out.DrawPlainText(user->GetGuiName(), font, RECT{l + width + 8, t + 12, r - 3, t + 29},
                      DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX,
                      state == CHECKBOX_LOCKED ? kGreyText : kNameText);
}

void CListFriends::OnDestroy()
{
    CListGroupContacts::OnDestroy();
    if (m_bSkinned) {
        SkinScrollbars_Uninstall(this);
        m_bSkinned = false;
    }
}
