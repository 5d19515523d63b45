// What the skinned combo boxes share: the styles they add to their own when created or subclassed
// (WS_EX_NOPARENTNOTIFY when created) over the black class background, list items and the closed box
// drawn and measured through virtuals, the background erased through a virtual, focus changes
// repainting the box, and the parent told WM_COMBO_CLOSEUP when the list closes and, for the boxes
// that ask for it, when Enter is pressed in the closed box (the key then eaten). Then the drawing
// pieces they share. GUI thread only.
#pragma once

#include "guiutils/GdiWrappers.h"
#include "model/BitmapCore.h"
#include "platform/ui/ComboBox.h"

#include <memory>

class CComboBoxSkin : public win::ui::ComboBox {
    DECLARE_MESSAGE_MAP()
public:
    // `styles`: window and combo styles the box has and adds again when created or subclassed.
    CComboBoxSkin(DWORD styles, bool enterClosesUp);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // One list item, or the closed box with ODS_COMBOBOXEDIT when the box does not paint it itself.
    virtual void DrawItem(const win::ui::DRAWITEMSTRUCT& /*draw*/) {}
    virtual void MeasureItem(win::ui::MEASUREITEMSTRUCT& /*measure*/) {}
    // WM_ERASEBKGND: by default the class background.
    virtual BOOL EraseBackground(HDC dc);
    // The list closed: by default the parent hears WM_COMBO_CLOSEUP.
    virtual void OnCloseUp() { SendCloseUp(); }
    void SendCloseUp();
    // An erase that fills the client area in `colour` the first time only (the box's own painting
    // covers it afterwards); always TRUE.
    BOOL EraseOnce(HDC dc, COLORREF colour);

    void PreCreateWindow(DWORD& style, DWORD& exStyle) override;
    void PreSubclassWindow() override;

private:
    LRESULT OnDrawItemMsg(WPARAM, LPARAM lParam);
    LRESULT OnMeasureItemMsg(WPARAM, LPARAM lParam);
    LRESULT OnEraseBkgndMsg(WPARAM wParam, LPARAM);
    LRESULT OnReflectedCommand(WPARAM wParam, LPARAM);
    LRESULT OnSetFocusMsg(WPARAM wParam, LPARAM lParam);
    LRESULT OnKillFocusMsg(WPARAM wParam, LPARAM lParam);

    std::unique_ptr<GdiTBrush> m_brErase; // made on the first EraseOnce
    DWORD m_addStyles;
    bool m_enterClosesUp;
};

namespace comboskin {

// The light lists' highlighted item: on `item` inset by 1 pixel, a rounded rectangle of 7 x 7 corners
// filled with a vertical gradient 0xF5F5F5 to 0xF6F0D8 and outlined in 0xF8DBA2.
void DrawHighlight(HDC dc, const RECT& item);
inline constexpr COLORREF kHighlightTop = 0xF5F5F5, kHighlightBottom = 0xF6F0D8, kHighlightOutline = 0xF8DBA2;

// Cell `cell` of a strip of `cells` equal cells side by side, at its own size with its top-left at
// (x, y); nothing for an empty picture or a cell outside the strip.
void DrawCell(const BitmapCore& strip, int cells, int cell, HDC dc, int x, int y);
inline int CellWidth(const BitmapCore& strip, int cells) { return cells > 0 ? strip.GetWidth() / cells : 0; }

// The program's picture `id`, loaded into `picture`; false when it is not there.
bool LoadPicture(BitmapCore& picture, UINT id);

} // namespace comboskin
