#include "platform/ui/ProgressCtrl.h"

#include <algorithm>

namespace win::ui {

ProgressCtrl::ProgressCtrl(QWidget* parent) : Window(parent) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL ProgressCtrl::Create(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, (style | WS_CHILD) & ~WS_VISIBLE);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    if (WindowProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    if (style & WS_VISIBLE)
        show();
    return TRUE;
}

RECT ProgressCtrl::GetBarRect() const
{
    const RECT c = GetClientRect();
    const long long span = static_cast<long long>(m_high) - m_low;
    const long long done = static_cast<long long>(m_pos) - m_low;
    const int width = span > 0 ? static_cast<int>(done * RectWidth(c) / span) : 0;
    return RECT{c.left, c.top, c.left + width, c.bottom};
}

LRESULT ProgressCtrl::NewRange(int low, int high)
{
    const LRESULT previous = MAKELPARAM(static_cast<WORD>(m_low), static_cast<WORD>(m_high));
    m_low = low;
    m_high = high;
    m_pos = std::clamp(m_pos, m_low, std::max(m_low, m_high));
    Invalidate();
    return previous;
}

int ProgressCtrl::NewPos(long long pos)
{
    const int previous = m_pos;
    m_pos = static_cast<int>(std::clamp<long long>(pos, m_low, std::max(m_low, m_high)));
    if (m_pos != previous)
        Invalidate();
    return previous;
}

LRESULT ProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PBM_SETRANGE:
        return NewRange(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
    case PBM_SETRANGE32:
        return NewRange(static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE:
        if (lParam) {
            auto* range = reinterpret_cast<PBRANGE*>(lParam);
            range->iLow = m_low;
            range->iHigh = m_high;
        }
        return wParam ? m_low : m_high;
    case PBM_SETPOS:
        return NewPos(static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return NewPos(static_cast<long long>(m_pos) + static_cast<int>(wParam));
    case PBM_GETPOS:
        return m_pos;
    case CCM_SETBKCOLOR:
    case PBM_SETBARCOLOR: {
        COLORREF& field = message == CCM_SETBKCOLOR ? m_back : m_bar;
        const COLORREF previous = field;
        field = static_cast<COLORREF>(lParam);
        Invalidate();
        return previous;
    }
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const RECT c = GetClientRect();
        HBRUSH back = CreateSolidBrush(m_back == CLR_DEFAULT ? kDefaultBack : m_back);
        FillRect(dc, &c, back);
        DeleteObject(back);
        const RECT bar = GetBarRect();
        if (bar.right > bar.left) {
            HBRUSH fill = CreateSolidBrush(m_bar == CLR_DEFAULT ? kDefaultBar : m_bar);
            FillRect(dc, &bar, fill);
            DeleteObject(fill);
        }
        return TRUE;
    }
    default:
        return Window::DefWindowProc(message, wParam, lParam);
    }
}

} // namespace win::ui
