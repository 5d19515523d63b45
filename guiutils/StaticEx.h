// Small text controls of the dark look. CStaticEx: an owner-drawn static with its own colours, font
// height and style, alignment and an optional 16 x 16 icon at (0, 0), all drawn in WM_ERASEBKGND;
// presets 1 and 2 override the colours. CLinkCtrlEx: a link text in its own "Arial" font with a hover
// tool tip; a click opens its address (http and https only) and tells the parent (WM_NOTIFY NM_CLICK).
// Its text may carry a link's "<a>" markup, which is not shown; its background is the brush its parent
// answers to WM_CTLCOLOR (the link as lParam), else 0xF0F0F0.
#pragma once

#include "guiutils/GdiWrappers.h"
#include "model/BitmapCore.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

inline constexpr DWORD SS_OWNERDRAW = 0x0000000D;

class CStaticEx : public win::ui::Window {
public:
    CStaticEx();

    // A shown child of `parent` at `rect`; PreSubclassWindow makes it owner-drawn.
    BOOL Create(const std::u16string& text, DWORD style, const RECT& rect, win::ui::Window* parent, UINT id);
    // The icon drawn at (0, 0), owned by the control (null: none).
    void SetIcon(std::unique_ptr<BitmapCore> icon);

    int m_nFontHeight = 11;
    bool m_bOwnBack = false;
    bool m_bBold = false;
    bool m_bUnderline = false;
    bool m_bEndEllipsis = true;
    bool m_bWordWrap = true;
    bool m_bNoRtl = false;
    int m_nPreset = 0; // 1: 0x3D3333 on 0xF0F0F0; 2: 0xFFFFFF on 0xB8ABAB
    COLORREF m_crText = 0x000000;
    COLORREF m_crDisabledText = 0x7F7F7F;
    COLORREF m_crBack = 0xF0F0F0;
    int m_nAlign = 0; // 0 left, 1 centred, 2 right

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();

    std::unique_ptr<BitmapCore> m_icon;
};

// The notification of a click on a link (WM_NOTIFY).
inline constexpr int NM_CLICK = -2;

class CLinkCtrlEx : public win::ui::Window {
public:
    CLinkCtrlEx();

    // The text as shown: without "<a ...>" and "</a>".
    static std::u16string ShownText(const std::u16string& text);

    // A shown child of `parent` at `rect` showing `text`; a click opens `address`.
    BOOL Create(const std::u16string& text, const std::u16string& address, const RECT& rect, win::ui::Window* parent,
                UINT id);
    // "Arial" with LOGFONT height -height and `weight` replaces the font; redrawn.
    void SetLinkFont(const std::u16string& ignored, int height, int weight);
    void SetToolTipText(const std::u16string& text);
    HFONT GetLinkFont() const { return m_font ? m_font->GetSafeHandle() : nullptr; }
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    LRESULT OnMouseLeave(WPARAM, LPARAM);

    std::unique_ptr<GdiTFont> m_font;
    std::u16string m_strAddress;
    std::u16string m_strToolTip;
    win::ui::ToolTipCtrl m_ToolTip;
};
