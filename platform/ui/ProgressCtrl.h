// The progress bar: a position within a range shown as the filled part of the bar, from the left.
// The range may be any 32-bit pair; the position stays inside it. The bar paints its background
// colour (CLR_DEFAULT: the system's light grey) and the filled part in its bar colour (CLR_DEFAULT:
// the system's highlight). GUI thread only.
#pragma once

#include "platform/ui/Window.h"

inline constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_DELTAPOS = WM_USER + 3,
                      PBM_SETRANGE32 = WM_USER + 6, PBM_GETRANGE = WM_USER + 7, PBM_GETPOS = WM_USER + 8,
                      PBM_SETBARCOLOR = WM_USER + 9;
inline constexpr UINT CCM_SETBKCOLOR = 0x2001;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

namespace win::ui {

struct PBRANGE {
    int iLow = 0;
    int iHigh = 0;
};

class ProgressCtrl : public Window {
public:
    static constexpr COLORREF kDefaultBack = 0xE6E6E6, kDefaultBar = 0xD77800;

    explicit ProgressCtrl(QWidget* parent = nullptr);

    // A shown child of `parent` at `rect` (WS_CHILD added), then WM_CREATE; FALSE when WM_CREATE
    // answers -1.
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);

    void SetRange32(int low, int high) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
    void GetRange(int& low, int& high)
    {
        PBRANGE range;
        SendMessage(PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
        low = range.iLow;
        high = range.iHigh;
    }
    // Answers the previous position.
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // Answer the previous colour.
    COLORREF SetBkColor(COLORREF colour) { return static_cast<COLORREF>(SendMessage(CCM_SETBKCOLOR, 0, colour)); }
    COLORREF SetBarColor(COLORREF colour) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, colour)); }
    // The filled part's rectangle in client coordinates (empty at the low end).
    RECT GetBarRect() const;

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Takes the new range, keeps the position inside it; answers the previous one packed in 16 bits.
    LRESULT NewRange(int low, int high);
    int NewPos(long long pos);

    int m_low = 0;
    int m_high = 100;
    int m_pos = 0;
    COLORREF m_back = CLR_DEFAULT;
    COLORREF m_bar = CLR_DEFAULT;
};

} // namespace win::ui
