// Owner-drawn statics of the dialogs. CStateStatic: a line of text with an icon inside a rounded
// frame, optionally a link (underlined, hand cursor, opening its address or help topic when the text
// is clicked) or a clickable hot rectangle reported to the parent. CStaticPNG: a picture stretched
// over the control. CPanelCaption: a panel's caption strip over its background picture.
#pragma once

#include "guiutils/AnimImage.h"
#include "guiutils/GdiWrappers.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

class CStateStatic : public win::ui::Window {
public:
    CStateStatic();
    ~CStateStatic() override;

    // A shown child of `parent` at `rect` showing `text`; made owner-drawn.
    BOOL Create(const std::u16string& text, const RECT& rect, win::ui::Window* parent, UINT id);
    // The 16 x 16 icon, owned by the control (null: none).
    void SetIcon(std::unique_ptr<BitmapCore> icon);
    // The 20 x 20 GIF 9664 in the icon's place, at the left margin, centred vertically; not drawn
    // until animating. Sets animation mode; false when the picture did not load.
    bool LoadAnimation();
    // Animation mode on or off; on runs a frame every 100 ms from the first, off stops and clears it.
    void SetAnimating(bool on);
    const CAnimImage& Animation() const { return m_Anim; }
    // Whether the pointer (Window::GetCursorPos) is over the link text as drawn.
    bool IsOnLink();
    // Where the text starts (client x).
    int TextLeft() const;

    std::u16string m_strLink;   // empty: the help topic
    int m_nTextTop = 0;         // 0: the icon top
    int m_nLeftMargin = 12;
    int m_nIconTop = 0;         // 0: centred vertically
    bool m_bAnimation = false;  // the animation takes the icon's place
    int m_nAnimationWidth = 0;  // the animation's width in animation mode
    bool m_bNoIconSpace = false;
    bool m_bLinkMode = false;
    bool m_bFrame = true;
    bool m_bMultiLine = false;
    int m_nHelpTopic = 0;
    COLORREF m_crText = 0x000000;
    COLORREF m_crFrame = 0xDBD5D5;
    COLORREF m_crBack = 0xF0F0F0;
    bool m_bHotRectMode = false;
    RECT m_rcHot{};

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    LRESULT OnNcHitTest(POINT screen);
    LRESULT OnNcLButtonDown(WPARAM, LPARAM);
    void OnMouseMove(UINT flags, POINT pt);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    // Where the icon or the animation is drawn, repainted as the animation changes.
    RECT ImageArea() const;
    int ImageWidth() const { return m_bAnimation ? m_nAnimationWidth : 16; }
    // Whether the hand cursor belongs at a client point.
    bool WantsHand(POINT client);

    std::unique_ptr<BitmapCore> m_icon;
    CAnimImage m_Anim;
};

class CStaticPNG : public win::ui::Window {
public:
    CStaticPNG();
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id);

    COLORREF m_crBack = 0;
    BitmapCore m_Picture;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC) { return TRUE; }
    void OnPaint();
};

class CPanelCaption : public win::ui::Window {
public:
    CPanelCaption();
    BOOL Create(const std::u16string& text, const RECT& rect, win::ui::Window* parent, UINT id);
    bool HasPicture() const { return !m_Back.IsEmpty(); }

    bool m_bFrame = false;
    bool m_bBold = false;

    DECLARE_MESSAGE_MAP()

protected:
    // The owner-drawn item: the whole control.
    void DrawItem(HDC dc);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();

    BitmapCore m_Back;
};
