// A check box with a third state, drawn from an eight-frame strip: 0 unchecked, 1 unchecked with
// hover, 2 checked, 3 checked with hover, 4 third state, 5 third state with hover, 6 disabled. A click
// or the space key toggles it (the third state goes to unchecked) and tells the parent with
// WM_CHECKBOX_TOGGLED (wParam 1, lParam the control id).
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

#include <string>

class CCheckBoxMulti : public win::ui::Window {
public:
    explicit CCheckBoxMulti(UINT pngId);

    // Makes the control a child of `parent` at `rect`; WS_DISABLED starts it in state 6.
    BOOL Create(const std::u16string& label, win::ui::Window* parent, UINT id, const RECT& rect, DWORD style);
    // 6 disables the window, 0 enables it; any value is kept.
    void SetState(int state);
    int GetState() const { return m_nState; }
    // True for states 2 to 5.
    bool IsChecked() const { return m_nState >= 2 && m_nState <= 5; }
    void Toggle();
    void SetToolTipText(bool activate, const std::u16string& text);
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }
    // Frame width: the strip's width / 8.
    int FrameWidth() const { return m_Strip.IsEmpty() ? 0 : m_Strip.GetWidth() / 8; }

    int m_nTextX = 0; // 22 when 0
    bool m_bWordWrap = false;
    std::u16string m_strLabel;
    COLORREF m_crText = 0xFFFFFF;
    COLORREF m_crBack = 0x0000FF;
    COLORREF m_crDisabledText = 0;
    bool m_bBold = false;
    std::u16string m_strFontFace = u"Tahoma";
    int m_nFontHeight = 11;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);
    LRESULT OnKeyDown(WPARAM key, LPARAM);
    LRESULT OnFocus(WPARAM, LPARAM);
    void InvalidateImage();

    BitmapCore m_Strip;
    int m_nState = 0;
    std::u16string m_strToolTip;
    win::ui::ToolTipCtrl m_ToolTip;
};
