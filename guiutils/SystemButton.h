// A skinned button's picture: one PNG strip whose equal frames are the button's looks side by side
// (0 normal, 1 hover, 2 pressed, 3 disabled, and an overlay frame; eight-frame strips show 6 when
// disabled and keep the overlay in frame 7). The caption buttons of the dialog base and every CBtnEx
// draw from one.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/gdi/Gdi.h"

namespace Gdiplus {
class Graphics;
class ImageAttributes;
}

class CSystemButton {
public:
    // Loads the strip from the PNG resource (the program's own when `module` is null).
    CSystemButton(HANDLE module, UINT pngId, bool eightFrames);
    // A button on a strip that others share: the strip is not owned and must outlive the button.
    CSystemButton(const BitmapCore* sharedStrip, bool eightFrames);
    virtual ~CSystemButton();
    CSystemButton(const CSystemButton&) = delete;
    CSystemButton& operator=(const CSystemButton&) = delete;

    // Frame width (strip width / 4, / 8 or / 5) and strip height; 0 without a picture.
    int GetWidth() const;
    int GetHeight() const;
    SIZE GetSize() const { return SIZE{GetWidth(), GetHeight()}; }

    // Changes the state only while the strip is enabled.
    void SetState(int state);
    int GetState() const { return m_nState; }
    // While disabled the strip keeps its state (its disabled frame).
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    // The disabled look of this strip: 6 in eight-frame strips, else 3.
    int DisabledState() const { return m_bEightFrames && !m_bFourFrames ? 6 : 3; }
    void SetFourFrames(bool four) { m_bFourFrames = four; }
    bool IsEightFrames() const { return m_bEightFrames; }
    // Frame 7 in eight-frame strips, else 4.
    int OverlayFrame() const { return m_bEightFrames && !m_bFourFrames ? 7 : 4; }

    // The frame of the current state at (x, y) at its own size (32-bit strips blend by their alpha),
    // then the overlay frame over it when asked.
    void Draw(HDC dc, bool overlay, int x, int y) const;
    // One frame at (x, y).
    void DrawFrame(HDC dc, int frame, int x, int y) const;
    // One frame at (x, y) at its own size through GDI+, from a temporary GDI+ copy of the strip, its
    // colours changed by the attributes when given.
    void DrawFrameGdiPlus(Gdiplus::Graphics& graphics, int frame, float x, float y,
                          const Gdiplus::ImageAttributes* attributes = nullptr) const;

    const BitmapCore* GetPicture() const { return m_pPicture; }

private:
    const BitmapCore* m_pPicture = nullptr;
    int m_nState = 0;
    bool m_bEnabled = true;
    bool m_bOwnsPicture = true;
    bool m_bEightFrames = false;
    bool m_bFourFrames = false;
};
