#include "guiutils/ListCtrlFiles.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/FormatFileSize.h"
#include "model/MsgCatalog.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020, WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD kLowStyleBits = 0x000F;
constexpr WPARAM kFilesVkDelete = 0x2E;
constexpr WPARAM kCtrlA = 1;
constexpr UINT kFilesTextFormat = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;

} // namespace

void PostListKeyToParent(Window& list, UINT message, WPARAM wParam, UINT keyMessage)
{
    WPARAM key = 0;
    if (message == WM_CHAR && wParam == kCtrlA)
        key = CListCtrlFiles::kKeySelectAll;
    else if (message == WM_KEYDOWN && wParam == VK_RETURN)
        key = CListCtrlFiles::kKeyEnter;
    else if (message == WM_KEYDOWN && wParam == kFilesVkDelete)
        key = CListCtrlFiles::kKeyDelete;
    else
        return;
    if (Window* parent = list.GetParentWindow())
        parent->PostMessage(keyMessage, key, 0);
}

CListCtrlFiles::CListCtrlFiles() = default;
CListCtrlFiles::~CListCtrlFiles() = default;

BOOL CListCtrlFiles::Create(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, ((style | WS_CHILD) & ~(kLowStyleBits | WS_BORDER | WS_VISIBLE)) | LVS_OWNERDRAWFIXED |
                         LVS_NOCOLUMNHEADER);
    ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    PreSubclassWindow();
    show();
    return TRUE;
}

void CListCtrlFiles::PreSubclassWindow()
{
    ModifyStyle(WS_BORDER | kLowStyleBits, LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER);
    ModifyStyleEx(WS_EX_CLIENTEDGE | WS_EX_TRANSPARENT, 0);
    SetWindowTheme(GetSafeHwnd(), nullptr, u" ");
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    LayoutHeader();
    MeasureOwnerDrawnRows();
    SetVScrollFollowsRows(true);
}

const CFileInfo* CListCtrlFiles::GetRecord(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<const CFileInfo*>(GetItemData(row));
}

int CListCtrlFiles::AddFile(const std::u16string& name, const std::u16string& path)
{
    auto record = std::make_unique<CFileInfo>(name, path);
    CFileInfo* fresh = record.get();
    if (auto it = m_files.find(path); it != m_files.end()) {
        // Listed already: the row stays and holds the new description.
        const CFileInfo* old = it->second.get();
        LVFINDINFOW find;
        find.flags = LVFI_PARAM;
        find.lParam = reinterpret_cast<LPARAM>(old);
        const int row = FindItem(find);
        if (row >= 0)
            SetItemData(row, reinterpret_cast<LPARAM>(fresh));
        m_nTotalSize -= old->m_nSize;
        m_paths.erase(old);
        it->second = std::move(record);
        m_paths.emplace(fresh, path);
        m_nTotalSize += fresh->m_nSize;
        if (row >= 0)
            RedrawItems(row, row);
        return row;
    }
    m_nTotalSize += fresh->m_nSize;
    m_paths.emplace(fresh, path);
    m_files.emplace(path, std::move(record));
    const bool hadBar = HasVScroll();
    LVITEMW item;
    item.mask = LVIF_PARAM;
    item.iItem = GetItemCount();
    item.lParam = reinterpret_cast<LPARAM>(fresh);
    const int row = InsertItem(item);
    if (FollowScrollBar(hadBar))
        Invalidate();
    return row;
}

bool CListCtrlFiles::Lookup(const std::u16string& path, const CFileInfo** record) const
{
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return false;
    if (record)
        *record = it->second.get();
    return true;
}

void CListCtrlFiles::Forget(const CFileInfo* record)
{
    const auto key = m_paths.find(record);
    if (key == m_paths.end())
        return;
    m_nTotalSize -= record->m_nSize;
    const std::u16string path = key->second;
    m_paths.erase(key);
    m_files.erase(path); // the record goes here
    // Rows move up: the hover and the tool shown named rows by index.
    m_nHoverRow = -1;
    m_tips.Forget();
}

void CListCtrlFiles::RemoveRow(int row)
{
    if (row < 0 || row >= GetItemCount())
        return;
    const bool hadBar = HasVScroll();
    DeleteItem(row); // the record leaves with the row's notification
    if (FollowScrollBar(hadBar))
        Invalidate();
}

void CListCtrlFiles::RemoveSelected()
{
    if (GetNextItem(-1, LVNI_SELECTED) < 0)
        return;
    const bool hadBar = HasVScroll();
    SendMessage(WM_SETREDRAW, FALSE);
    for (int row = GetItemCount() - 1; row >= 0; --row)
        if (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
            RemoveRow(row);
    SendMessage(WM_SETREDRAW, TRUE);
    FollowScrollBar(hadBar);
    Invalidate();
}

void CListCtrlFiles::SelectAll()
{
    SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    Invalidate();
}

bool CListCtrlFiles::FollowScrollBar(bool hadBar)
{
    const bool hasBar = HasVScroll();
    if (hasBar == hadBar || m_nResizeColumn < 0)
        return false;
    const int width = hasBar ? m_nWidthWithScroll : m_nWidthWithoutScroll;
    if (GetColumnWidth(m_nResizeColumn) == width)
        return false;
    SetColumnWidth(m_nResizeColumn, width);
    return true;
}

std::u16string CListCtrlFiles::GetSummaryText() const
{
    const int count = GetItemCount();
    const std::u16string format = i18n::Locale::Get().Translate(u"%d file %s", u"%d files %s", count);
    WCHAR text[kSummaryChars]{};
    i18n::FormatPositional(text, kSummaryChars, format.c_str(), count, FormatFileSize(m_nTotalSize).c_str());
    return text;
}

std::u16string CListCtrlFiles::GetToolTipText(int row) const
{
    const CFileInfo* record = GetRecord(row);
    if (!record)
        return {};
    if (m_bCompact)
        return record->m_strPath;
    return record->m_strPath + u" (" + FormatFileSize(record->m_nSize) + u")";
}

int CListCtrlFiles::RowFromPoint(POINT point, RECT* rect, int* column) const
{
    const int top = GetTopIndex();
    const int last = std::min(top + GetCountPerPage(), GetItemCount());
    const RECT client = GetClientRect();
    for (int row = top; row < last; ++row) {
        RECT bounds{};
        if (!GetItemRect(row, &bounds, LVIR_BOUNDS) || !PtInRect(&bounds, point.x, point.y))
            continue;
        bounds.right = std::min(bounds.right, client.right);
        if (rect)
            *rect = bounds;
        if (column)
            *column = 0;
        return row;
    }
    return -1;
}

INT_PTR CListCtrlFiles::OnToolHitTest(POINT point, TOOLINFOW* info) const
{
    RECT rect{};
    int column = 0;
    const int row = RowFromPoint(point, &rect, &column);
    if (row < 0)
        return -1;
    const INT_PTR id = ListCellToolId(row, column);
    if (info) {
        info->hwnd = GetSafeHwnd();
        info->rect = rect;
        info->uId = static_cast<UINT_PTR>(id);
    }
    return id;
}

void CListCtrlFiles::DrawItem(const DRAWITEMSTRUCT& draw)
{
    CDCEx out(draw.hDC);
    RECT r = draw.rcItem;
    out.FillSolidRect(m_crBackground, r);
    r = RECT{r.left + 3, r.top + 1, r.right - 2, r.bottom - 1};
    out.FillSolidRect(m_crRowFill, r);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    const int row = static_cast<int>(draw.itemID);
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;
    if (selected) {
        out.FillSolidRect(m_crSelectedFill, r);
        GdiTPen outline(m_crSelectedOutline, 1);
        out.FrameRect(outline, r);
    } else if (row == m_nHoverRow) {
        out.FillSolidRect(m_crHoverFill, r);
        GdiTPen outline(m_crHoverOutline, 1);
        out.FrameRect(outline, r);
    }
    const CFileInfo* record = GetRecord(row);
    if (!record)
        return;
    RECT label{};
    GetItemRect(row, &label, LVIR_LABEL);
    const int middle = (label.top + label.bottom) / 2;
    if (record->m_pIcon && !record->m_pIcon->IsEmpty() && !m_bCompact)
        record->m_pIcon->DrawAt(draw.hDC, label.left + 3, middle - record->m_pIcon->GetHeight() / 2);
    const bool hot = selected || row == m_nHoverRow;
    GdiTFont font(hot ? m_strHoverFontFace : m_strFontFace, hot ? m_nHoverFontHeight : m_nFontHeight, 0);
    const COLORREF colour = hot ? m_crHoverText : m_crText;
    // Names come from the file system: drawn as the characters they are.
    RECT name{};
    if (GetSubItemRect(row, 1, &name))
        out.DrawPlainText(record->m_strName, font, RECT{name.left + 8, name.top, name.right - 5, name.bottom},
                          kFilesTextFormat, colour);
    RECT size{};
    if (!m_bCompact && GetSubItemRect(row, 2, &size))
        out.DrawPlainText(FormatFileSize(record->m_nSize), font, size, kFilesTextFormat, colour);
}

void CListCtrlFiles::OnMouseMove(POINT point)
{
    SetCapture();
    const bool overList = Window::WindowFromPoint(ClientToScreen(point)) == this;
    int row = -1;
    if (overList) {
        LVHITTESTINFO hit;
        hit.pt = point;
        row = HitTest(hit);
    }
    if (row != m_nHoverRow) {
        RECT rect{};
        if (GetItemRect(m_nHoverRow, &rect, LVIR_BOUNDS))
            InvalidateRect(&rect);
        m_nHoverRow = row;
        if (GetItemRect(row, &rect, LVIR_BOUNDS))
            InvalidateRect(&rect);
    }
    const RECT client = GetClientRect();
    if ((row == -1 && !PtInRect(&client, point.x, point.y)) || !overList)
        if (GetCapture() == this)
            ReleaseCapture();
    TOOLINFOW info;
    const INT_PTR id = overList ? OnToolHitTest(point, &info) : -1;
    m_tips.Follow(*this, id, info.rect, point);
}

LRESULT CListCtrlFiles::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case OCM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemHeight = kItemHeight;
        measure->itemWidth = static_cast<UINT>(std::max<int>(GetClientRect().right - 17, 0));
        return TRUE;
    }
    case OCM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_ERASEBKGND:
        CDCEx(reinterpret_cast<HDC>(wParam)).FillSolidRect(m_crBackground, GetClientRect());
        return 1;
    case WM_MOUSEMOVE:
        OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        break;
    case WM_LBUTTONDOWN:
        setFocus(Qt::MouseFocusReason);
        break;
    case WM_CHAR:
    case WM_KEYDOWN:
        PostListKeyToParent(*this, message, wParam, WM_FILELIST_KEY);
        break;
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_DELETEITEM) {
            Forget(reinterpret_cast<const CFileInfo*>(nm->lParam));
            return 0;
        }
        if (nm->hdr.code == LVN_ITEMCHANGED) {
            if (nm->iItem == -1)
                Invalidate();
            else
                RedrawItems(nm->iItem, nm->iItem);
            return 0;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTW && hdr->idFrom > 0) {
            auto* need = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            int row = 0;
            int column = 0;
            ListCellOfToolId(hdr->idFrom, row, column);
            CopyTipText(GetToolTipText(row), m_tipText, kTipChars);
            need->lpszText = m_tipText;
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
