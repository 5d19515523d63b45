#include "guidlgs/ItemsListCtrl.h"

#include "guidlgs/VMsgWnd.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ListCtrlFiles.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Rect.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020, WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD kLowStyleBits = 0x000F;
constexpr COLORREF kItemsListWhite = 0xFFFFFF;

} // namespace

CItemsListCtrl::CItemsListCtrl(Entries kind) : m_kind(kind) {}

CItemsListCtrl::~CItemsListCtrl()
{
    // The rows' references and texts go with the rows, reported while the window still is one.
    DeleteAllItems();
}

BOOL CItemsListCtrl::Create(const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(WS_BORDER | kLowStyleBits | WS_VISIBLE,
                WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS);
    ModifyStyleEx(WS_EX_CLIENTEDGE | WS_EX_TRANSPARENT, 0);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    LayoutHeader();
    MeasureOwnerDrawnRows();
    SetVScrollFollowsRows(true);
    show();
    return TRUE;
}

bool CItemsListCtrl::LoadRowIcon(UINT pngId) { return m_icon.LoadPngResource(nullptr, pngId); }

int CItemsListCtrl::AppendText(const std::u16string& entry)
{
    if (m_kind != Entries::kTexts)
        return -1;
    m_texts.push_back(entry);
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = GetItemCount();
    item.text = entry;
    item.lParam = reinterpret_cast<LPARAM>(&m_texts.back());
    const int row = InsertItem(item);
    if (row < 0)
        m_texts.pop_back();
    return row;
}

int CItemsListCtrl::AppendContact(CGUIUser* contact)
{
    if (m_kind != Entries::kContacts || !contact)
        return -1;
    contact->AddRefObj();
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = GetItemCount();
    item.lParam = reinterpret_cast<LPARAM>(contact);
    const int row = InsertItem(item);
    if (row < 0)
        contact->ReleaseObj();
    return row;
}

std::u16string CItemsListCtrl::TextAt(int row) const
{
    if (m_kind != Entries::kTexts || row < 0 || row >= GetItemCount())
        return {};
    const auto* text = reinterpret_cast<const std::u16string*>(GetItemData(row));
    return text ? *text : std::u16string();
}

CGUIUser* CItemsListCtrl::ContactAt(int row) const
{
    if (m_kind != Entries::kContacts || row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<CGUIUser*>(GetItemData(row));
}

void CItemsListCtrl::RowValues(int row, std::u16string& name, std::u16string& second) const
{
    name.clear();
    second.clear();
    if (m_kind == Entries::kContacts) {
        // The row's reference keeps the contact for the time of the drawing.
        if (CGUIUser* contact = ContactAt(row)) {
            name = contact->GetDisplayName();
            second = contact->GetUserName();
        }
        return;
    }
    CVMsgWnd::SplitNameAndNumber(TextAt(row), name, second);
}

void CItemsListCtrl::SelectAll()
{
    SendMessage(WM_SETREDRAW, FALSE, 0);
    SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate();
}

void CItemsListCtrl::Forget(LPARAM data)
{
    if (!data)
        return;
    if (m_kind == Entries::kContacts) {
        reinterpret_cast<CGUIUser*>(data)->ReleaseObj();
        return;
    }
    const auto* text = reinterpret_cast<const std::u16string*>(data);
    m_texts.remove_if([text](const std::u16string& t) { return &t == text; });
}

void CItemsListCtrl::PaintAll(HDC dc)
{
    CDCEx out(dc);
    out.FillSolidRect(kItemsListWhite, GetClientRect());
    const int first = std::max(GetTopIndex(), 0);
    const int last = std::min(GetItemCount(), first + GetCountPerPage() + 1);
    for (int row = first; row < last; ++row)
        DrawRow(dc, row);
}

void CItemsListCtrl::DrawRow(HDC dc, int row)
{
    CDCEx out(dc);
    RECT bounds;
    if (!GetItemRect(row, &bounds, LVIR_BOUNDS))
        return;
    if (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
        out.FillSolidRect(kSelectedRow, bounds);
        // The frame's right and bottom edges one pixel in.
        const GdiTPen pen(kSelectedFrame, 1);
        out.FrameRect(pen, RECT{bounds.left, bounds.top, bounds.right - 1, bounds.bottom - 1});
    } else {
        out.FillSolidRect(row % 2 == 0 ? kItemsListWhite : kOddRow, bounds);
    }
    std::u16string name, second;
    RowValues(row, name, second);
    GdiTFont font(u"Tahoma", 11, 0);
    for (int column = 0; column < std::min(GetColumnCount(), 3); ++column) {
        RECT cell;
        if (!GetSubItemRect(row, column, &cell))
            continue;
        if (column == 0) {
            if (!m_icon.IsEmpty())
                m_icon.DrawAt(dc, cell.left + 4, cell.top + 1);
            continue;
        }
        out.DrawPlainText(column == 1 ? name : second, font, RECT{cell.left + 5, cell.top + 2, cell.right, cell.bottom},
                          DT_END_ELLIPSIS | DT_SINGLELINE | DT_NOPREFIX, 0x000000);
    }
}

LRESULT CItemsListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case OCM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kRowHeight;
        return TRUE;
    case OCM_DRAWITEM:
        // Every row is painted with the background.
        return TRUE;
    case WM_ERASEBKGND:
        PaintAll(reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_LBUTTONDOWN:
        setFocus(Qt::MouseFocusReason);
        break;
    case WM_CHAR:
    case WM_KEYDOWN:
        PostListKeyToParent(*this, message, wParam, WM_LISTCTRL_KEY);
        break;
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_DELETEITEM) {
            Forget(nm->lParam);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
