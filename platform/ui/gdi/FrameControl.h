// The standard look of small system controls drawn into a DC (DrawFrameControl): here the arrow
// buttons of scroll bars, in the default colour scheme's button colours.
#pragma once

#include "platform/ui/gdi/Gdi.h"

namespace win::gdi {

inline constexpr UINT DFC_SCROLL = 3;
inline constexpr UINT DFCS_SCROLLUP = 0x0, DFCS_SCROLLDOWN = 0x1, DFCS_SCROLLLEFT = 0x2, DFCS_SCROLLRIGHT = 0x3,
                      DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_FLAT = 0x4000;
// The default scheme's colours these buttons use (COLORREF).
inline constexpr COLORREF kButtonFace = 0xF0F0F0, kButtonHighlight = 0xFFFFFF, kButtonLight = 0xE3E3E3,
                          kButtonShadow = 0xA0A0A0, kButtonDarkShadow = 0x696969, kButtonText = 0x000000,
                          kGrayText = 0x6D6D6D;

// A raised button face with the arrow glyph; pressed: sunken (flat: one shadow line) with the glyph
// one pixel down and right; inactive: the glyph greyed. FALSE for another type or no DC.
BOOL DrawFrameControl(HDC dc, const RECT* rect, UINT type, UINT state);

} // namespace win::gdi
