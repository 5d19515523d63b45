// The skinned slider: a horizontal trackbar drawn entirely here, with a thin two-tone channel (green
// up to the thumb, dark after it), a thumb picture and a background of a flat colour, one of two
// gradients or a tiled picture. A click anywhere on the bar moves the thumb there, a drag follows the
// pointer; positions go to the parent as WM_HSCROLL (SB_THUMBTRACK with the position, SB_ENDSCROLL
// after a drag). Read-only sliders are drawn as enabled and take no mouse input; the wheel is ignored.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Trackbar.h"

#include <string>

class CSliderEx : public win::ui::Trackbar {
public:
    CSliderEx();

    RECT GetThumbRect();
    // The position of a client x: the channel's width spans the range; limited to the range.
    int PosFromX(int x);
    void SetPosFromPoint(POINT pt);
    void SetPos(int pos);
    void SetToolTipText(const std::u16string& text);
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }
    bool IsDragging() const { return m_bDragging; }

    bool m_bReadOnly = false;
    bool m_bMouseOff = false;
    bool m_bDarkStyle = false;
    bool m_bLightStyle = false;
    const BitmapCore* m_pBackPicture = nullptr; // owned by the caller; tiled across the top
    COLORREF m_crBack = 0x333333;
    COLORREF m_crTrack = 0x000000;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnLButtonDown(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    LRESULT OnKeyDown(WPARAM, LPARAM);
    LRESULT OnMouseWheel(WPARAM, LPARAM) { return TRUE; }
    LRESULT OnMove(WPARAM, LPARAM);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    bool HasThumb() const { return !(GetStyle() & TBS_NOTHUMB); }

    BitmapCore m_Thumb;
    BitmapCore m_ThumbDisabled;
    int m_nThumbWidth = 0;
    int m_nThumbHeight = 0;
    std::u16string m_strToolTip;
    win::ui::ToolTipCtrl m_ToolTip;
    bool m_bDragging = false;
};
