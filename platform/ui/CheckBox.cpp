#include "platform/ui/CheckBox.h"

namespace win::ui {
namespace {
constexpr int kBox = 13;
constexpr int kGap = 4;
} // namespace

CheckBox::CheckBox() : Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL CheckBox::Create(const std::u16string& text, DWORD style, const RECT& rect, Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, (style | WS_CHILD) & ~WS_VISIBLE);
    SetWindowText(text);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    PreSubclassWindow();
    show();
    return TRUE;
}

DWORD CheckBox::GetExStyle() const { return Window::GetExStyle() | m_exStyle; }

void CheckBox::ModifyStyleEx(DWORD remove, DWORD add)
{
    Window::ModifyStyleEx(remove & WS_EX_TOPMOST, add & WS_EX_TOPMOST);
    m_exStyle = (m_exStyle & ~remove) | (add & ~WS_EX_TOPMOST);
    Invalidate();
}

void CheckBox::Toggle()
{
    if ((GetStyle() & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        m_check = m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Invalidate();
    }
    NotifyParent(BN_CLICKED);
}

void CheckBox::Paint(HDC dc)
{
    const RECT client = GetClientRect();
    HGDIOBJ previous = SelectObject(dc, m_font ? static_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, isEnabled() ? 0x000000 : 0x808080);
    auto brush = reinterpret_cast<HBRUSH>(WindowProc(WM_CTLCOLOR_REFLECT, reinterpret_cast<WPARAM>(dc), CTLCOLOR_BTN));
    FillRect(dc, &client, brush ? brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const bool rtl = (m_exStyle & WS_EX_RTLREADING) != 0;
    const int top = (RectHeight(client) - kBox) / 2;
    const int left = rtl ? client.right - kBox : 0;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(isEnabled() ? WHITE_BRUSH : LTGRAY_BRUSH));
    Rectangle(dc, left, top, left + kBox, top + kBox);
    if (m_check == BST_CHECKED) {
        MoveToEx(dc, left + 3, top + 6, nullptr);
        LineTo(dc, left + 5, top + 9);
        LineTo(dc, left + 10, top + 3);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    const std::u16string text = GetWindowText();
    RECT r = rtl ? RECT{client.left, client.top, left - kGap, client.bottom}
                 : RECT{kBox + kGap, client.top, client.right, client.bottom};
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (rtl ? DT_RIGHT | DT_RTLREADING : DT_LEFT));
    SelectObject(dc, previous);
}

LRESULT CheckBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        Paint(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_SETFONT:
        m_font = reinterpret_cast<HFONT>(wParam);
        if (lParam)
            Invalidate();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    case BM_GETCHECK:
        return m_check;
    case BM_SETCHECK:
        m_check = static_cast<int>(wParam);
        Invalidate();
        return 0;
    case WM_LBUTTONUP: {
        const RECT client = GetClientRect();
        if (PtInRect(&client, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
            Toggle();
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            Toggle();
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        Invalidate();
        return 0;
    default:
        return Window::DefWindowProc(message, wParam, lParam);
    }
}

} // namespace win::ui
