// A dialog whose client area is larger than its window and scrolls: the scrollable area is set with
// SetVirtualSize and scrolled in units of 8 pixels across and 4 down, the content (the child windows)
// moving by the scrolled pixels. Enter and Escape do not close it. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

// The dialog item that is the size box in the bottom-right corner.
inline constexpr int IDC_SCROLL_SIZEBOX = 59936;

class CScrollDialog : public win::ui::Dialog {
public:
    explicit CScrollDialog(win::ui::Window* parent = nullptr);

    // The area's right and bottom become its left + width and top + height; once initialised the
    // scroll goes back to 0 and the scroll bars follow.
    virtual void SetVirtualSize(int width, int height);
    void UpdateScrollBars();
    void ResetScroll();

    int GetHorzOverflow() const { return m_nHorzOverflow; }
    int GetVertOverflow() const { return m_nVertOverflow; }
    int GetHorzMax() const { return m_nHorzMax; }
    int GetVertMax() const { return m_nVertMax; }
    int GetHorzPos() const { return m_nHorzPos; }
    int GetVertPos() const { return m_nVertPos; }
    RECT GetArea() const { return m_rcArea; }
    bool IsInitialised() const { return m_bInitialised; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    LRESULT OnVScroll(WPARAM wParam, LPARAM);
    LRESULT OnHScroll(WPARAM wParam, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    void OnLButtonDown(UINT flags, POINT pt);

private:
    // One bar: the step of a request, cut to 0..maximum; moves the content and the bar.
    void Scroll(int bar, WORD code, int trackPos);

    int m_nHorzOverflow = 0; // units of 8 pixels
    int m_nVertOverflow = 0; // units of 4 pixels; also the vertical page
    int m_nVertMax = 0;
    int m_nHorzMax = 0;
    int m_nVertPos = 0;
    int m_nHorzPos = 0;
    RECT m_rcArea{};
    bool m_bInitialised = false;
};
