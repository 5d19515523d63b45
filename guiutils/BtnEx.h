// The skinned push or toggle button: a window that draws a CSystemButton strip frame for its state
// (0 normal, 1 hover, 2 pressed, 3 disabled) and its text over it, all in WM_ERASEBKGND. A press and
// a release on it send one WM_COMMAND (notification 0) to the parent; double clicks are swallowed;
// Enter clicks the focused button. Toggle buttons keep the pressed look while checked.
#pragma once

#include "guiutils/AnimImage.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SystemButton.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

class CBtnEx : public win::ui::Window {
public:
    CBtnEx();
    ~CBtnEx() override;

    // Makes the button a child of `parent` at (x, y), as big as one frame of the strip; only once.
    // The style gets WS_CHILD, WS_VISIBLE, WS_TABSTOP and BS_OWNERDRAW; WS_DISABLED starts it in
    // state 3.
    BOOL Create(const std::u16string& text, UINT pngId, win::ui::Window* parent, UINT id, int x, int y, DWORD style);
    // A new strip, the rect at (x, y) with the new frame size, and the toggle flag; the window stays
    // where it is until ApplyRect.
    virtual void SetImage(UINT pngId, int x, int y, bool toggle);
    void MoveTo(int x, int y);
    RECT GetRect() const { return m_rect; }
    void ApplyRect();
    void SetToolTipText(bool activate, const std::u16string& text);
    void SetText(const std::u16string& text);

    int GetState() const { return m_nState; }
    bool IsChecked() const { return m_bChecked; }
    void SetChecked(bool checked);
    CSystemButton* GetStrip() const { return m_pStrip.get(); }
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }

    // Looks and behaviour (the defaults of a new button in brackets).
    int m_nFontStyle = 0;                    // GdiTFont style bits
    int m_nFontHeight = 11;                  // pixels
    int m_nTextXOffset = 0;                  // added to the text rect's left edge
    int m_nTextYOffset = 0;                  // from the top, from the bottom with BS_BOTTOM
    COLORREF m_crText = 0x000000;
    COLORREF m_crDisabledText = 0x4B4B4B;
    bool m_bToggle = false;                  // keeps the pressed look while checked; flips at each click
    bool m_bKeepOutside = false;             // the look stays when the pointer moves onto another window
    bool m_bNoRtl = false;
    std::u16string m_strFontFace = u"Tahoma";
    bool m_bPressShift = true;               // while pressed the text moves 2 pixels right and down
    bool m_bEnterClicks = true;
    bool m_bShadow = false;                  // the text first drawn 1 pixel up and left in the shadow colour
    COLORREF m_crShadow = 0;
    COLORREF m_crBack = 0;
    bool m_bUseBackColour = false;           // fill the client area with m_crBack (when no brush)
    COLORREF m_crHoverText = 0;
    bool m_bUseHoverColour = false;          // the text in the hover colour while the state is not 0
    HBRUSH m_hBackBrush = nullptr;           // owned; a pattern continued from the parent's origin

    DECLARE_MESSAGE_MAP()

protected:
    void SetBtnState(int state);
    // The drawing of the button's client area into `dc`.
    virtual void DrawButton(HDC dc);
    // Sends the click to the parent.
    void Click();

    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    LRESULT OnSwallow(WPARAM, LPARAM) { return 0; }
    LRESULT OnKeyDown(WPARAM key, LPARAM);
    LRESULT OnEnable(WPARAM enabled, LPARAM);
    LRESULT OnRepaint(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);

    RECT m_rect{};
    std::unique_ptr<CSystemButton> m_pStrip;
    int m_nState = 0;
    std::u16string m_strToolTip;
    win::ui::ToolTipCtrl m_ToolTip;
    bool m_bChecked = false;
    bool m_bPressed = false;
    bool m_bCreated = false;
    // Toggle buttons take the hover look under the pointer even while checked.
    bool m_bHoverWhileChecked = false;
};

// Whether the button's one-line text is wider than the room its face gives it, so that it ends in "...".
bool IsButtonTextElided(CBtnEx& button);

// A skinned button with a small animation (GIF 17030) drawn over it, one frame every 250 ms while
// animating. The first frame shows with the first tick.
class CAnimBtn : public CBtnEx {
public:
    CAnimBtn();

    // Loads the animation and places it at (x, y) inside the button; frame 0, not playing.
    void InitAnimation(int ignored, int x, int y);
    // Starts (repaint, frame 0, timer 1 at 250 ms) or stops (timer killed, frame 0, repaint) the
    // animation; nothing without a window.
    void Animate(bool on);
    const CAnimImage& Animation() const { return m_Anim; }

    DECLARE_MESSAGE_MAP()

protected:
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnLButtonUp(UINT flags, POINT pt);
    LRESULT OnDestroy(WPARAM, LPARAM);

    CAnimImage m_Anim;
};
