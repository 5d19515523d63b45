// The animated picture control: a GIF resource centred in the control, with an optional label below
// it (the picture then sits 10 pixels higher); it advances a frame each frame delay while running,
// and a picture of one frame runs no timer.
#pragma once

#include "guiutils/AnimImage.h"
#include "platform/ui/Window.h"

#include <string>

class CAnimGifCntrl : public win::ui::Window {
public:
    CAnimGifCntrl();

    // A shown child of `parent` at `rect`; WM_CREATE loads the resource when its id is set.
    BOOL Create(const std::u16string& label, const RECT& rect, win::ui::Window* parent, UINT id);
    // Starts from the first frame and arms the frame timer while running with more than one frame.
    void Play();
    const CAnimImage& Animation() const { return m_Anim; }

    std::string m_strResType = "GIF";
    UINT m_nFrameDelay = 200; // ms
    bool m_bRunning = false;
    UINT m_nResId = 0;
    COLORREF m_crBack = 0x000000;
    COLORREF m_crLabel = 0xFFFFFF;
    bool m_bBoldLabel = true;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    // The whole control through a double buffer: background, label, then the picture (advanced to
    // its next frame when asked).
    void DrawAnim(HDC dc, bool advance);

    CAnimImage m_Anim;
};
