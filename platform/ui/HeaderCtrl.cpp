#include "platform/ui/HeaderCtrl.h"

#include <algorithm>

namespace win::ui {

HeaderCtrl::HeaderCtrl(QWidget* parent) : Window(parent) {}

LRESULT HeaderCtrl::Notify(int code, int index, HDITEMW* item)
{
    NMHEADERW nm;
    nm.iItem = index;
    nm.pitem = item;
    return NotifyReflected(*this, nm.hdr, code);
}

int HeaderCtrl::InsertItem(int index, const HDITEMW& item)
{
    HDITEMW stored;
    stored.cxy = (item.mask & HDI_WIDTH) ? std::max(item.cxy, 0) : 0;
    if (item.mask & HDI_TEXT)
        stored.text = item.text;
    if (item.mask & HDI_FORMAT)
        stored.fmt = item.fmt;
    if (item.mask & HDI_LPARAM)
        stored.lParam = item.lParam;
    const size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(index, 0)), 0, m_items.size());
    m_items.insert(m_items.begin() + static_cast<ptrdiff_t>(at), stored);
    Invalidate();
    return static_cast<int>(at);
}

BOOL HeaderCtrl::DeleteItem(int index)
{
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    m_items.erase(m_items.begin() + index);
    if (m_tracking >= GetItemCount())
        m_tracking = -1;
    m_pressed = -1;
    Invalidate();
    return TRUE;
}

BOOL HeaderCtrl::GetItem(int index, HDITEMW& item) const
{
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    const HDITEMW& it = m_items[static_cast<size_t>(index)];
    if (item.mask & HDI_WIDTH)
        item.cxy = it.cxy;
    if (item.mask & HDI_TEXT)
        item.text = it.text;
    if (item.mask & HDI_FORMAT)
        item.fmt = it.fmt;
    if (item.mask & HDI_LPARAM)
        item.lParam = it.lParam;
    return TRUE;
}

BOOL HeaderCtrl::SetItem(int index, const HDITEMW& item)
{
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    HDITEMW& it = m_items[static_cast<size_t>(index)];
    if (item.mask & HDI_WIDTH)
        it.cxy = std::max(item.cxy, 0);
    if (item.mask & HDI_TEXT)
        it.text = item.text;
    if (item.mask & HDI_FORMAT)
        it.fmt = item.fmt;
    if (item.mask & HDI_LPARAM)
        it.lParam = item.lParam;
    Invalidate();
    if (item.mask & HDI_WIDTH) {
        HDITEMW changed;
        changed.mask = HDI_WIDTH;
        changed.cxy = it.cxy;
        Notify(HDN_ITEMCHANGEDW, index, &changed);
    }
    return TRUE;
}

BOOL HeaderCtrl::GetItemRect(int index, RECT* rect) const
{
    if (!rect || index < 0 || index >= GetItemCount())
        return FALSE;
    int left = -m_origin;
    for (int i = 0; i < index; ++i)
        left += m_items[static_cast<size_t>(i)].cxy;
    const RECT client = GetClientRect();
    *rect = RECT{left, 0, left + m_items[static_cast<size_t>(index)].cxy, client.bottom};
    return TRUE;
}

int HeaderCtrl::HitTest(HDHITTESTINFO& info) const
{
    info.iItem = -1;
    info.flags = HHT_NOWHERE;
    // A divider first: its grip reaches a little into the next item.
    for (int i = 0; i < GetItemCount(); ++i) {
        RECT r;
        GetItemRect(i, &r);
        if (std::abs(info.pt.x - r.right) <= kDividerGrip && info.pt.y >= r.top && info.pt.y < r.bottom) {
            info.iItem = i;
            info.flags = HHT_ONDIVIDER;
            return i;
        }
    }
    for (int i = 0; i < GetItemCount(); ++i) {
        RECT r;
        GetItemRect(i, &r);
        if (info.pt.x >= r.left && info.pt.x < r.right && info.pt.y >= r.top && info.pt.y < r.bottom) {
            info.iItem = i;
            info.flags = HHT_ONHEADER;
            return i;
        }
    }
    return -1;
}

void HeaderCtrl::SetOrigin(int x)
{
    if (x == m_origin)
        return;
    m_origin = x;
    Invalidate();
}

void HeaderCtrl::OnPress(POINT point, bool doubleClick)
{
    HDHITTESTINFO hit;
    hit.pt = point;
    const int index = HitTest(hit);
    if (index < 0)
        return;
    if (hit.flags & HHT_ONDIVIDER) {
        if (doubleClick) {
            Notify(HDN_DIVIDERDBLCLICKW, index);
            return;
        }
        HDITEMW item;
        item.mask = HDI_WIDTH;
        item.cxy = m_items[static_cast<size_t>(index)].cxy;
        if (Notify(HDN_BEGINTRACKW, index, &item) != 0)
            return; // refused: the columns keep their widths
        m_tracking = index;
        m_trackStartX = point.x;
        m_trackStartWidth = item.cxy;
        SetCapture();
        return;
    }
    m_pressed = index;
    SetCapture();
}

void HeaderCtrl::OnMove(POINT point)
{
    if (m_tracking < 0 || m_tracking >= GetItemCount())
        return;
    const int width = std::max(m_trackStartWidth + point.x - m_trackStartX, 0);
    if (width == m_items[static_cast<size_t>(m_tracking)].cxy)
        return;
    HDITEMW item;
    item.mask = HDI_WIDTH;
    item.cxy = width;
    Notify(HDN_TRACKW, m_tracking, &item);
    // The notice may have ended the drag or removed the item.
    if (m_tracking >= 0 && m_tracking < GetItemCount())
        SetItem(m_tracking, item);
}

void HeaderCtrl::OnRelease(POINT point)
{
    const int tracked = m_tracking;
    const int pressed = m_pressed;
    m_tracking = -1;
    m_pressed = -1;
    if (GetCapture() == this)
        ReleaseCapture();
    if (tracked >= 0 && tracked < GetItemCount()) {
        HDITEMW item;
        item.mask = HDI_WIDTH;
        item.cxy = m_items[static_cast<size_t>(tracked)].cxy;
        Notify(HDN_ENDTRACKW, tracked, &item);
        return;
    }
    if (pressed < 0)
        return;
    HDHITTESTINFO hit;
    hit.pt = point;
    // A click: released over the item it was pressed on.
    if (HitTest(hit) == pressed && (hit.flags & HHT_ONHEADER))
        Notify(HDN_ITEMCLICKW, pressed);
}

void HeaderCtrl::Paint(HDC dc)
{
    const RECT client = GetClientRect();
    HBRUSH face = CreateSolidBrush(kFace);
    FillRect(dc, &client, face);
    DeleteObject(face);
    HPEN line = CreatePen(PS_SOLID, 1, kLine);
    HGDIOBJ oldPen = SelectObject(dc, line);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    MoveToEx(dc, client.left, client.bottom - 1, nullptr);
    LineTo(dc, client.right, client.bottom - 1);
    HBRUSH arrow = CreateSolidBrush(kArrow);
    for (int i = 0; i < GetItemCount(); ++i) {
        const HDITEMW& item = m_items[static_cast<size_t>(i)];
        if (item.fmt & HDF_OWNERDRAW)
            continue;
        RECT r;
        GetItemRect(i, &r);
        MoveToEx(dc, r.right - 1, r.top + 3, nullptr);
        LineTo(dc, r.right - 1, r.bottom - 3);
        RECT text{r.left + 6, r.top, r.right - 6, r.bottom};
        if (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
            // The arrow at the right: pointing up for an ascending order.
            const int cx = r.right - 12, cy = (r.top + r.bottom) / 2;
            const bool up = (item.fmt & HDF_SORTUP) != 0;
            const POINT tri[3] = {{cx - 4, up ? cy + 2 : cy - 2}, {cx + 4, up ? cy + 2 : cy - 2}, {cx, up ? cy - 2 : cy + 2}};
            HGDIOBJ oldBrush = SelectObject(dc, arrow);
            HGDIOBJ noPen = SelectObject(dc, GetStockObject(NULL_PEN));
            Polygon(dc, tri, 3);
            SelectObject(dc, noPen);
            SelectObject(dc, oldBrush);
            text.right = cx - 8;
        }
        const UINT align = (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                           : (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                         : DT_LEFT;
        if (text.right > text.left)
            DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
                      align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    DeleteObject(arrow);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(line);
}

LRESULT HeaderCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        Paint(dc);
        EndPaint(GetSafeHwnd(), &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        OnPress(point, false);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnPress(point, true);
        return 0;
    case WM_MOUSEMOVE:
        OnMove(point);
        return 0;
    case WM_LBUTTONUP:
        OnRelease(point);
        return 0;
    default:
        break;
    }
    return Window::DefWindowProc(message, wParam, lParam);
}

LRESULT HeaderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (message) {
    case HDM_GETITEMCOUNT:
        return GetItemCount();
    case HDM_INSERTITEMW:
        return lParam ? InsertItem(index, *reinterpret_cast<const HDITEMW*>(lParam)) : -1;
    case HDM_DELETEITEM:
        return DeleteItem(index);
    case HDM_GETITEMW:
        return lParam ? GetItem(index, *reinterpret_cast<HDITEMW*>(lParam)) : FALSE;
    case HDM_SETITEMW:
        return lParam ? SetItem(index, *reinterpret_cast<const HDITEMW*>(lParam)) : FALSE;
    case HDM_GETITEMRECT:
        return GetItemRect(index, reinterpret_cast<RECT*>(lParam));
    case HDM_HITTEST:
        return lParam ? HitTest(*reinterpret_cast<HDHITTESTINFO*>(lParam)) : -1;
    default:
        break;
    }
    return Window::WindowProc(message, wParam, lParam);
}

} // namespace win::ui
