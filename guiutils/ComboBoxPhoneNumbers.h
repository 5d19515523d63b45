// The phone-number combo boxes. Every item's data is a phone kind (PhoneKind of model/VCard.h: 0
// mobile, 1 home, 2 office, 3 other); the owner fills them and gives the texts.
// - `CComboBoxPhoneNumbers` lists a contact's numbers in one of three looks: mode 0 in the save-phone
//   dialog, mode 1 as the number chooser the phone-book list opens over a row, mode 2 in the dial pad.
//   It paints its closed box itself: the look's background and frame, the selection's kind picture
//   with its kind name (modes 0 and 1) or its own text (mode 2), and its arrow (the pressed cell while
//   the button is held).
// - `CComboBoxNewNumber` offers the kinds for a new number; its list items show the kind names and its
//   closed box shows none.
// Both tell the parent WM_COMBO_CLOSEUP once for each closing of the list and for Enter in the closed
// box. GUI thread only.
#pragma once

#include "guiutils/ComboBoxSkin.h"

#include <string>

// "Mobile", "Home" or "Office" (a PhoneKind of model/VCard.h) in the UI language; any other kind "".
std::u16string GetPhoneKindName(int kind);

class CComboBoxPhoneNumbers : public CComboBoxSkin {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kKindPicture = 10038, kDialKindPicture = 16082, kDialListKindPicture = 16083,
                          kArrowPicture = 2236, kDialArrowPicture = 6846;
    static constexpr int kKindCells = 4, kArrowCells = 5;

    // `mode`: 0 save-phone dialog, 1 phone-book chooser, 2 dial pad.
    explicit CComboBoxPhoneNumbers(int mode);

    int GetMode() const { return m_nMode; }
    // Over `cell` (the parent's coordinates), the list `textWidth` wide plus room for the kind picture
    // (mode 0: plus the cell's width); the chooser looks (modes 1 and 2) open their list as if their
    // button were pressed.
    void Place(const RECT& cell, int textWidth);
    // The closed box into `dc` over the client area.
    void PaintBox(HDC dc);

    // Closed-box colours (COLORREF) by mode.
    static constexpr COLORREF kBack0 = 0x3F3F3F, kFrame0 = 0x797979, kBack1 = 0x616161, kBevel1Outer = 0x333333,
                              kBevel1Middle = 0x484848, kBevel1Inner = 0x999999, kBack2 = 0x1F1F1F,
                              kFrame2 = 0x4E4E4E, kBoxText = 0xFFFFFF, kListBack = 0xFFFFFF, kListText = 0x000000;

protected:
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw) override;
    void MeasureItem(win::ui::MEASUREITEMSTRUCT& measure) override { measure.itemHeight = 7; }
    BOOL EraseBackground(HDC) override { return TRUE; }

private:
    void OnPaint();

    int m_nUnused = -1;
    BitmapCore m_KindPictures;
    BitmapCore m_ListKindPictures;
    BitmapCore m_Arrow;
    int m_nMode;
};

class CComboBoxNewNumber : public CComboBoxSkin {
public:
    CComboBoxNewNumber();

protected:
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw) override;
    void MeasureItem(win::ui::MEASUREITEMSTRUCT& measure) override { measure.itemHeight = 7; }

private:
    int m_nUnused = -1;
    BitmapCore m_KindPictures;
};
