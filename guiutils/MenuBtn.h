// The menu button: a skinned button that drops a popup menu of the main window below itself. It
// tells its parent WM_MENU_BTN_PRESSED first, shows itself pressed while the menu is open, and sets
// the main window's popup context to 59 (a menu button) before the menu. A double click opens no
// second menu.
#pragma once

#include "guiutils/BtnEx.h"
#include "model/BitmapCore.h"

class CMenuBtn : public CBtnEx {
public:
    CMenuBtn();

    // As CBtnEx::Create; the text does not move while pressed.
    BOOL Create(const std::u16string& text, UINT pngId, win::ui::Window* parent, UINT id, int x, int y, DWORD style);
    // Opens the menu: pressed look, popup context 59, the main window's popup menu below the button
    // (or at the anchor point), then the normal look.
    void OnLButtonUp(UINT flags, POINT pt);
    bool IsMenuOpen() const { return m_bMenuOpen; }

    UINT m_nMenuId = 0;
    int m_nAnchorX = -1; // both set: the menu's top-left in screen coordinates
    int m_nAnchorY = -1;
    int m_nMenuWidth = 0; // 0: the button's width minus 20
    int m_nGrayedCmd = -1;
    HWND m_hSource = nullptr;
    HWND m_hOwner = nullptr;
    bool m_bIcon = false;
    BitmapCore m_IconStrip; // seven frames
    int m_nIconFrame = 2;

    DECLARE_MESSAGE_MAP()

protected:
    void DrawButton(HDC dc) override;
    LRESULT OnLButtonUpMsg(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);

    bool m_bMenuOpen = false;
    bool m_bAfterDoubleClick = false;
};
