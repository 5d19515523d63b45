#include "platform/ui/CheckBox.h"

#include <vector>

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

bool CheckBox::IsRadio() const
{
    const DWORD type = GetStyle() & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void CheckBox::Toggle()
{
    const DWORD type = GetStyle() & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) {
        m_check = m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Invalidate();
    } else if (type == BS_AUTORADIOBUTTON && m_check != BST_CHECKED) {
        m_check = BST_CHECKED;
        Invalidate();
        UncheckGroup();
    }
    NotifyParent(BN_CLICKED);
}

void CheckBox::UncheckGroup()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    std::vector<CheckBox*> group;
    bool mine = false;
    for (QObject* child : parent->children()) {
        auto* sibling = dynamic_cast<Window*>(child);
        if (!sibling)
            continue;
        if (sibling->GetStyle() & WS_GROUP) {
            if (mine)
                break;
            group.clear();
        }
        if (sibling == this)
            mine = true;
        else if (auto* box = dynamic_cast<CheckBox*>(sibling); box && box->IsRadio())
            group.push_back(box);
    }
    for (CheckBox* box : group)
        if (box->m_check != BST_UNCHECKED)
            box->SetCheck(BST_UNCHECKED);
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
    if (IsRadio()) {
        Ellipse(dc, left, top, left + kBox, top + kBox);
        if (m_check == BST_CHECKED) {
            SelectObject(dc, GetStockObject(BLACK_BRUSH));
            Ellipse(dc, left + 4, top + 4, left + kBox - 4, top + kBox - 4);
        }
    } else {
        Rectangle(dc, left, top, left + kBox, top + kBox);
    }
    if (m_check == BST_CHECKED && !IsRadio()) {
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
    const UINT lines = (GetStyle() & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              lines | DT_NOPREFIX | (rtl ? DT_RIGHT | DT_RTLREADING : DT_LEFT));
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
    case WM_GETDLGCODE:
        return DLGC_BUTTON;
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
