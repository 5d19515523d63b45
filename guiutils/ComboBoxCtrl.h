// A drop-down list painted on a dark background (the invite-friends dialog's): its closed box filled
// in the box colour, with an optional background picture or, without one, a lighter field while
// focused; the selection's text in the box font, or the empty text when nothing is selected (grey, and
// every text 0x99A8AC while disabled), in a band as high as the background picture; its own arrow
// picture (the pressed cell while held). List items in the list colours, the highlighted one on a
// smoothed rounded rectangle. The owner may change the colours, fonts and texts before the box is
// shown. The parent hears WM_COMBO_CLOSEUP when the list closes and for Enter in the closed box.
// GUI thread only.
#pragma once

#include "guiutils/ComboBoxSkin.h"

#include <string>

class CComboBoxCtrl : public CComboBoxSkin {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kArrowPicture = 2236;
    static constexpr int kArrowCells = 5;
    static constexpr COLORREF kFocusBack = 0x4D4D4D, kFocusOutline = 0x333333, kEraseBack = 0x333333,
                              kEmptyText = 0x999999, kDisabledText = 0x99A8AC;

    struct FontSpec {
        std::u16string face;
        int height; // pixels
        int style;  // GdiTFont style bits
    };

    CComboBoxCtrl();

    // Loads the background and arrow pictures (the program's PNGs), the image rectangle becoming
    // (x, y) at the background's size; answers y.
    int SetImages(UINT backgroundId, UINT arrowId, int x, int y);
    const RECT& GetImageRect() const { return m_rcImage; }

    // The closed box into `dc` over the client area.
    void PaintBox(HDC dc);

    COLORREF m_crBox = 0x000000;
    COLORREF m_crText = 0x000000;
    COLORREF m_crList = 0x000000;
    COLORREF m_crListText = 0xFFFFFF;
    COLORREF m_crHighlight = 0x0000FF;
    COLORREF m_crHighlightText = 0xFFFFFF;
    FontSpec m_BoxFont{u"Arial", 12, 0};
    FontSpec m_ListFont{u"Arial", 12, 0};
    std::u16string m_strEmptyText;

protected:
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw) override;
    BOOL EraseBackground(HDC dc) override { return EraseOnce(dc, kEraseBack); }

private:
    void OnPaint();

    RECT m_rcImage{};
    BitmapCore m_Background;
    BitmapCore m_Arrow;
    bool m_bHasBackground = false;
    int m_nUnused = -1;
};
