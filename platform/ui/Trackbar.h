// The horizontal trackbar: a position within a range shown by a thumb on a channel. The channel runs
// across the client area 8 pixels in from each side (the thumb's half width and a margin); the thumb,
// 11 pixels wide and as high as the client area minus 4, centres on the position's point of the
// channel. By default a press beside the thumb pages towards the press (a fifth of the range) and
// the arrow keys move one step, each reported to the parent as WM_HSCROLL (SB_PAGELEFT / RIGHT,
// SB_LINELEFT / RIGHT, then SB_ENDSCROLL; lParam the trackbar's id). The default painting is a
// plain channel and thumb. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

inline constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
                      TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7,
                      TBM_SETRANGEMAX = WM_USER + 8, TBM_GETTHUMBRECT = WM_USER + 25,
                      TBM_GETCHANNELRECT = WM_USER + 26;
inline constexpr DWORD TBS_HORZ = 0x0000, TBS_NOTICKS = 0x0010, TBS_NOTHUMB = 0x0080;

namespace win::ui {

class Trackbar : public Window {
public:
    explicit Trackbar(QWidget* parent = nullptr);

    // A shown child of `parent` at `rect` (WS_CHILD, WS_VISIBLE added), then WM_CREATE; FALSE when
    // WM_CREATE answers -1.
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);

    void SetRange(int minPos, int maxPos, bool redraw = false)
    {
        SendMessage(TBM_SETRANGEMIN, FALSE, minPos);
        SendMessage(TBM_SETRANGEMAX, redraw, maxPos);
    }
    int GetRangeMin() { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    int GetPos() { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    RECT GetChannelRect()
    {
        RECT r{};
        SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    RECT ChannelRect() const;
    RECT ThumbRect() const;
    void Step(int delta, WORD code);

    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
};

} // namespace win::ui
