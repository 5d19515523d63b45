// The standard check box: a window drawn by the layer as a 13 x 13 box (checked: with a tick) and its
// text in the font given with WM_SETFONT, beside it. Before it paints it reflects the colour request
// WM_CTLCOLOR (lParam CTLCOLOR_BTN) to itself with a DC holding its font, so that a handler may
// select another font or set the text colour. A left click or the space key toggles an automatic box
// (BS_AUTOCHECKBOX) and tells the parent with WM_COMMAND (BN_CLICKED). WS_EX_RTLREADING puts the box
// on the right. A radio button (BS_RADIOBUTTON, BS_AUTORADIOBUTTON) is drawn as a circle; a click on an
// automatic one checks it and unchecks the other radio buttons of its group: the sibling windows from
// the nearest one with WS_GROUP up to the next one with WS_GROUP, in the order they were made.
// BS_MULTILINE wraps the text at word breaks. GUI thread only.
#pragma once

#include "platform/ui/Edit.h"
#include "platform/ui/Window.h"

inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1;
inline constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1;
inline constexpr UINT BN_CLICKED = 0;
inline constexpr LPARAM CTLCOLOR_BTN = 3;

namespace win::ui {

class CheckBox : public Window {
public:
    CheckBox();

    // A shown child of `parent` at `rect` (WS_CHILD, WS_VISIBLE added) showing `text`; runs
    // PreSubclassWindow first.
    BOOL Create(const std::u16string& text, DWORD style, const RECT& rect, Window* parent, UINT id);
    int GetCheck() { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    DWORD GetExStyle() const;
    void ModifyStyleEx(DWORD remove, DWORD add);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void PreSubclassWindow() {}

private:
    void Paint(HDC dc);
    void Toggle();
    bool IsRadio() const;
    // An automatic radio button checked: the other radio buttons of its group unchecked.
    void UncheckGroup();

    int m_check = BST_UNCHECKED;
    HFONT m_font = nullptr;
    DWORD m_exStyle = 0;
};

} // namespace win::ui
