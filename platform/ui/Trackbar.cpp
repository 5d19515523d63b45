#include "platform/ui/Trackbar.h"

#include <algorithm>

namespace win::ui {
namespace {
constexpr int kChannelInset = 8;
constexpr int kThumbWidth = 11;
constexpr WPARAM VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
} // namespace

Trackbar::Trackbar(QWidget* parent) : Window(parent) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL Trackbar::Create(DWORD style, const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, (style | WS_CHILD) & ~WS_VISIBLE);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    if (WindowProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    show();
    return TRUE;
}

RECT Trackbar::ChannelRect() const
{
    const RECT c = GetClientRect();
    const int mid = (c.bottom - c.top) / 2;
    return RECT{kChannelInset, mid - 2, std::max<LONG>(kChannelInset, c.right - kChannelInset), mid + 2};
}

RECT Trackbar::ThumbRect() const
{
    const RECT channel = ChannelRect();
    const RECT c = GetClientRect();
    const int span = m_max - m_min;
    const int x = span > 0 ? channel.left + static_cast<int>(static_cast<long long>(m_pos - m_min) *
                                                              RectWidth(channel) / span)
                           : channel.left;
    return RECT{x - kThumbWidth / 2, 2, x - kThumbWidth / 2 + kThumbWidth, std::max<LONG>(2, c.bottom - 2)};
}

void Trackbar::Step(int delta, WORD code)
{
    const int before = m_pos;
    m_pos = std::clamp(m_pos + delta, m_min, m_max);
    if (m_pos != before)
        Invalidate();
    Window* parent = GetParentWindow();
    if (!parent)
        return;
    parent->SendMessage(WM_HSCROLL, code, reinterpret_cast<LPARAM>(GetSafeHwnd()));
    parent->SendMessage(WM_HSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

LRESULT Trackbar::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TBM_GETPOS:
        return m_pos;
    case TBM_GETRANGEMIN:
        return m_min;
    case TBM_GETRANGEMAX:
        return m_max;
    case TBM_SETPOS:
        m_pos = std::clamp(static_cast<int>(lParam), m_min, std::max(m_min, m_max));
        if (wParam)
            Invalidate();
        return 0;
    case TBM_SETRANGE:
        m_min = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        m_max = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
        m_pos = std::clamp(m_pos, m_min, std::max(m_min, m_max));
        if (wParam)
            Invalidate();
        return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        (message == TBM_SETRANGEMIN ? m_min : m_max) = static_cast<int>(lParam);
        m_pos = std::clamp(m_pos, m_min, std::max(m_min, m_max));
        if (wParam)
            Invalidate();
        return 0;
    case TBM_GETCHANNELRECT:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = ChannelRect();
        return 0;
    case TBM_GETTHUMBRECT:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = ThumbRect();
        return 0;
    case WM_LBUTTONDOWN: {
        setFocus();
        const RECT thumb = ThumbRect();
        const int x = GET_X_LPARAM(lParam);
        const int page = std::max(1, (m_max - m_min) / 5);
        if (x < thumb.left)
            Step(-page, SB_PAGELEFT);
        else if (x >= thumb.right)
            Step(page, SB_PAGERIGHT);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_LEFT || wParam == VK_UP)
            Step(-1, SB_LINELEFT);
        else if (wParam == VK_RIGHT || wParam == VK_DOWN)
            Step(1, SB_LINERIGHT);
        return 0;
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const RECT c = GetClientRect();
        FillRect(dc, &c, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        const RECT channel = ChannelRect();
        FillRect(dc, &channel, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (!(GetStyle() & TBS_NOTHUMB)) {
            const RECT thumb = ThumbRect();
            FillRect(dc, &thumb, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        }
        return TRUE;
    }
    default:
        return Window::DefWindowProc(message, wParam, lParam);
    }
}

} // namespace win::ui
