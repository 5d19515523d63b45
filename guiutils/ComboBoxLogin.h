// The dark drop-down list of the sign-in window: a 0x333333 closed box (0x4D4D4D with a rounded
// outline while focused) showing the selection in white, or the owner's cue text in grey when nothing
// is selected (every text 0x99A8AC while disabled), with its drawn drop button (the pressed cell while
// held); dark list items, the highlighted one on the light combos' rounded gradient. The parent hears
// WM_COMBO_CLOSEUP when the list closes and when Enter is pressed in the closed box. GUI thread only.
#pragma once

#include "guiutils/ComboBoxSkin.h"

#include <string>

class CComboBoxLogin : public CComboBoxSkin {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kButtonPicture = 2236;
    static constexpr int kButtonCells = 5;
    static constexpr COLORREF kBack = 0x333333, kFocusBack = 0x4D4D4D, kText = 0xFFFFFF, kCueText = 0x999999,
                              kDisabledText = 0x99A8AC, kItemText = 0x999999, kHighlightText = 0x000000;

    CComboBoxLogin();

    // Shown in the closed box while nothing is selected.
    void SetCueText(const std::u16string& text);
    const std::u16string& GetCueText() const { return m_strCueText; }

    // The closed box into `dc` over the client area.
    void PaintField(HDC dc);

protected:
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw) override;
    // The real heights come from the owner (CB_SETITEMHEIGHT).
    void MeasureItem(win::ui::MEASUREITEMSTRUCT& measure) override { measure.itemHeight = 7; }
    // The first call paints the client area 0x333333; the box's own painting covers it after that.
    BOOL EraseBackground(HDC dc) override;

private:
    void OnPaint();

    BitmapCore m_Button;
    std::u16string m_strCueText;
};
