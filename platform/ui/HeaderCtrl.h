// The header band of a report list: a child window across the list's top holding the column titles
// as items (width, text, format with the sort arrows, item data). A press and release on one item
// reports a click; a press on the divider at an item's right edge drags its width, asked first
// (HDN_BEGINTRACKW: a non-zero answer refuses) and reported while it moves (HDN_TRACKW) and after
// every change of an item (HDN_ITEMCHANGEDW); a double click on a divider is reported as such.
// Notifications are reflected to the header itself first (OCM_NOTIFY) and go on to the parent as
// WM_NOTIFY unless taken. Items are shifted left by the list's horizontal scroll (SetOrigin). The
// header paints flat titles and the arrows itself unless an item is owner-drawn (HDF_OWNERDRAW) or a
// subclass paints. GUI thread only.
#pragma once

#include "platform/ui/TreeCtrl.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

namespace win::ui {

// Item fields (HDITEMW::mask) and formats.
inline constexpr UINT HDI_WIDTH = 0x1, HDI_TEXT = 0x2, HDI_FORMAT = 0x4, HDI_LPARAM = 0x8;
inline constexpr int HDF_LEFT = 0x0, HDF_RIGHT = 0x1, HDF_CENTER = 0x2, HDF_JUSTIFYMASK = 0x3,
                     HDF_SORTDOWN = 0x0200, HDF_SORTUP = 0x0400, HDF_STRING = 0x4000, HDF_OWNERDRAW = 0x8000;

inline constexpr UINT HDM_FIRST = 0x1200;
inline constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0, HDM_DELETEITEM = HDM_FIRST + 2,
                      HDM_HITTEST = HDM_FIRST + 6, HDM_GETITEMRECT = HDM_FIRST + 7,
                      HDM_INSERTITEMW = HDM_FIRST + 10, HDM_GETITEMW = HDM_FIRST + 11, HDM_SETITEMW = HDM_FIRST + 12;

inline constexpr int HDN_FIRST = -300;
inline constexpr int HDN_ITEMCHANGINGW = HDN_FIRST - 20, HDN_ITEMCHANGEDW = HDN_FIRST - 21,
                     HDN_ITEMCLICKW = HDN_FIRST - 22, HDN_DIVIDERDBLCLICKW = HDN_FIRST - 25,
                     HDN_BEGINTRACKW = HDN_FIRST - 26, HDN_ENDTRACKW = HDN_FIRST - 27, HDN_TRACKW = HDN_FIRST - 28;
// HDM_HITTEST answers.
inline constexpr UINT HHT_NOWHERE = 0x1, HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4;

struct HDITEMW {
    UINT mask = 0;
    int cxy = 0;
    std::u16string text;
    int fmt = HDF_LEFT;
    LPARAM lParam = 0;
};

struct NMHEADERW {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0; // 0 the left button
    HDITEMW* pitem = nullptr;
};

struct HDHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int iItem = -1;
};

class HeaderCtrl : public Window {
public:
    explicit HeaderCtrl(QWidget* parent = nullptr);

    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // The new item's index (clamped to 0..count).
    int InsertItem(int index, const HDITEMW& item);
    BOOL DeleteItem(int index);
    // The fields of the mask; FALSE for no item.
    BOOL GetItem(int index, HDITEMW& item) const;
    // Changes the fields of the mask; a width change is reported (HDN_ITEMCHANGEDW).
    BOOL SetItem(int index, const HDITEMW& item);
    // The item's rectangle in client coordinates (scrolled by the origin).
    BOOL GetItemRect(int index, RECT* rect) const;
    int HitTest(HDHITTESTINFO& info) const;
    // Where the first item starts, in the items' own coordinates: the list's horizontal scroll.
    void SetOrigin(int x);
    int GetOrigin() const { return m_origin; }
    // The divider being dragged, -1 for none.
    int GetTrackedItem() const { return m_tracking; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A press on an item or a divider, the drag, the release (the click); flat painting of the items.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // A press this close to an item's right edge grabs its divider.
    static constexpr int kDividerGrip = 4;
    static constexpr COLORREF kFace = 0xF0F0F0, kLine = 0xD5D5D5, kText = 0x000000, kArrow = 0x808080;

protected:
    // Reflected to the header, then to the parent unless taken; answers the answer.
    LRESULT Notify(int code, int index, HDITEMW* item = nullptr);

private:
    void Paint(HDC dc);
    void OnPress(POINT point, bool doubleClick);
    void OnMove(POINT point);
    void OnRelease(POINT point);

    std::vector<HDITEMW> m_items;
    int m_origin = 0;
    int m_pressed = -1;   // the item pressed, for its click
    int m_tracking = -1;  // the divider dragged
    int m_trackStartX = 0;
    int m_trackStartWidth = 0;
};

} // namespace win::ui
