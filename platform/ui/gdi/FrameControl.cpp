#include "platform/ui/gdi/FrameControl.h"

#include <algorithm>

namespace win::gdi {
namespace {

void Fill(HDC dc, const RECT& r, COLORREF c)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Top and left lines in `light`, bottom and right in `dark`, one pixel wide, inside `r`.
void Edge(HDC dc, const RECT& r, COLORREF light, COLORREF dark)
{
    Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, light);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, light);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

// A filled triangle pointing in `direction` centred at (cx, cy), `size` rows deep.
void Arrow(HDC dc, int cx, int cy, int size, UINT direction, COLORREF c)
{
    for (int i = 0; i < size; ++i) {
        const int half = i; // row i is 2i + 1 wide
        const int along = i - size / 2;
        switch (direction) {
        case DFCS_SCROLLUP:
            Fill(dc, RECT{cx - half, cy + along, cx + half + 1, cy + along + 1}, c);
            break;
        case DFCS_SCROLLDOWN:
            Fill(dc, RECT{cx - half, cy - along, cx + half + 1, cy - along + 1}, c);
            break;
        case DFCS_SCROLLLEFT:
            Fill(dc, RECT{cx + along, cy - half, cx + along + 1, cy + half + 1}, c);
            break;
        default:
            Fill(dc, RECT{cx - along, cy - half, cx - along + 1, cy + half + 1}, c);
            break;
        }
    }
}

} // namespace

BOOL DrawFrameControl(HDC dc, const RECT* rect, UINT type, UINT state)
{
    if (!dc || !rect || type != DFC_SCROLL)
        return FALSE;
    const RECT r = *rect;
    Fill(dc, r, kButtonFace);
    const bool pushed = state & DFCS_PUSHED;
    if (pushed && (state & DFCS_FLAT)) {
        Edge(dc, r, kButtonShadow, kButtonShadow);
    } else if (pushed) {
        Edge(dc, r, kButtonShadow, kButtonShadow);
    } else {
        Edge(dc, r, kButtonLight, kButtonDarkShadow);
        Edge(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kButtonHighlight, kButtonShadow);
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int size = std::max(1, (std::min(width, height) - 4) / 3);
    const int shift = pushed ? 1 : 0;
    const int cx = r.left + width / 2 + shift, cy = r.top + height / 2 + shift;
    const UINT direction = state & 0xF;
    if (state & DFCS_INACTIVE) {
        Arrow(dc, cx + 1, cy + 1, size, direction, kButtonHighlight);
        Arrow(dc, cx, cy, size, direction, kGrayText);
    } else {
        Arrow(dc, cx, cy, size, direction, kButtonText);
    }
    return TRUE;
}

} // namespace win::gdi
