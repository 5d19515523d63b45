#include "history/ListCtrlSelector.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ListCellTips.h"
#include "guiutils/MemDc.h"

#include <string>

using namespace win::ui;

namespace {
constexpr UINT kTipId = 1;
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
constexpr int kTextIndent = 30;
} // namespace

CListCtrlSelector::CListCtrlSelector() = default;

CListCtrlSelector::~CListCtrlSelector()
{
    // The records go with their rows (LVN_DELETEITEM) while this class still handles them.
    if (!IsDestroyed())
        DeleteAllItems();
}

BOOL CListCtrlSelector::Create(Window* parent, const RECT& rect, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(0, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                               LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER);
    LayoutHeader();
    setMouseTracking(true);
    MeasureOwnerDrawnRows();
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_tip.Create(this, TTS_ALWAYSTIP);
    show();
    return TRUE;
}

bool CListCtrlSelector::LoadIcons(UINT pngId) { return m_icons.LoadPngResource(nullptr, pngId); }

void CListCtrlSelector::AddItem(const std::u16string& name, bool showCount, unsigned count)
{
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = GetItemCount();
    item.text = name;
    item.lParam = reinterpret_cast<LPARAM>(new Row{name, showCount, count});
    if (InsertItem(item) < 0)
        delete reinterpret_cast<Row*>(item.lParam);
}

const CListCtrlSelector::Row* CListCtrlSelector::RowOf(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<const Row*>(GetItemData(row));
}

void CListCtrlSelector::SetItemCount(int row, unsigned count)
{
    auto* r = const_cast<Row*>(RowOf(row));
    if (!r || r->count == count)
        return;
    r->count = count;
    RedrawItems(row, row);
}

void CListCtrlSelector::Select(int row)
{
    if (row < 0 || row >= GetItemCount())
        return;
    const int old = m_nCurrentRow;
    if (old >= 0 && old < GetItemCount() && old != row) {
        SetItemState(old, 0, LVIS_SELECTED);
        RedrawItems(old, old);
    }
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    RedrawItems(row, row);
}

std::u16string CListCtrlSelector::GetRowText(int row) const
{
    const Row* r = RowOf(row);
    if (!r)
        return {};
    if (r->showCount && r->count != 0) {
        const std::string count = std::to_string(r->count);
        return r->name + u" (" + std::u16string(count.begin(), count.end()) + u")";
    }
    return r->name;
}

void CListCtrlSelector::DrawItem(const DRAWITEMSTRUCT& draw)
{
    const int row = static_cast<int>(draw.itemID);
    CDCEx out(draw.hDC);
    RECT r = draw.rcItem;
    out.FillSolidRect(kBackground, r);
    r.right -= 1;
    r.bottom -= 1;
    r.left += 4;
    const bool selected = (GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED) & (LVIS_SELECTED | LVIS_FOCUSED)) != 0;
    if (selected || row == m_nHovered) {
        GdiTPen pen(selected ? kSelectedFrame : kHoverFrame, 1);
        HBRUSH brush = CreateSolidBrush(selected ? kSelectedFill : kHoverFill);
        out.RoundRect(pen, brush, r, POINT{6, 6});
        DeleteObject(brush);
    }
    GdiTFont font(u"Tahoma", 11, 0);
    RECT label{};
    GetItemRect(row, &label, LVIR_LABEL);
    label.left += kTextIndent;
    label.top = r.top;
    label.bottom = r.bottom;
    const std::u16string text = GetRowText(row);
    out.DrawPlainText(text, font, label, kTextFormat, 0x000000);
    if (out.MeasureText(text.c_str(), static_cast<int>(text.size()), font).cx > label.right - label.left)
        m_bTextCut = true;
    if (!m_icons.IsEmpty())
        m_icons.DrawPart(draw.hDC, r.left - 4 + 9, draw.rcItem.top + 4, kIconWidth, m_icons.GetHeight(),
                         row * kIconWidth, 0, kIconWidth, m_icons.GetHeight());
}

void CListCtrlSelector::OnMouseMove(POINT point)
{
    SetCapture();
    const int row = ListRowUnderPointer(*this, point);
    const bool elsewhere = Window::WindowFromPoint(ClientToScreen(point)) != this;
    if (row != m_nHovered) {
        const int old = m_nHovered;
        m_nHovered = row;
        if (old >= 0)
            RedrawItems(old, old);
        if (row >= 0)
            RedrawItems(row, row);
    }
    RECT rowRect{};
    if (m_bTextCut && row >= 0 && GetItemRect(row, &rowRect, LVIR_BOUNDS)) {
        m_tip.AddTool(kTipId, rowRect, GetRowText(row));
        m_tip.Activate(true);
        m_tip.RelayEvent(WM_MOUSEMOVE, point);
    } else if (m_tip.HasTool(kTipId)) {
        m_tip.DelTool(kTipId);
    }
    const RECT client = GetClientRect();
    if (elsewhere || (row < 0 && !PtInRect(&client, point.x, point.y)))
        ReleaseCapture();
}

LRESULT CListCtrlSelector::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_ERASEBKGND: {
        const RECT c = GetClientRect();
        CMemDcAuto mem(reinterpret_cast<HDC>(wParam), &c);
        CDCEx(mem).FillSolidRect(kBackground, c);
        return TRUE;
    }
    case OCM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kRowHeight;
        return TRUE;
    case OCM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_LBUTTONDOWN: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_SELECTOR_CLICKED, 0, 0);
        return r;
    }
    case WM_MOUSEMOVE:
        OnMouseMove(point);
        break;
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_DELETEITEM) {
            delete reinterpret_cast<Row*>(nm->lParam);
            return 0;
        }
        if (nm->hdr.code == LVN_ITEMCHANGED) {
            // Only a change on another row, to a state that is not 0, goes on to the parent.
            if (nm->iItem == m_nCurrentRow || nm->uNewState == 0)
                return 1;
            m_nCurrentRow = nm->iItem;
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
