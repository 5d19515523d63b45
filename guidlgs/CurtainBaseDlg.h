// The curtain a dialog lays over itself for a moment to confirm what it did: a 70 % opaque white
// window with rounded corners over the given screen rectangle (the dialog shows through faded), and
// on it a small rounded message box with a dark title strip and the message centred below. Enter or
// Escape ends the curtain at once. The curtain notification derives from CCurtainBaseDlg: it shows
// one CCurtainMessageBoxDlg on it (its parent the curtain) and ends itself after a second. GUI
// thread only.
#pragma once

#include "platform/ui/Window.h"

#include <string>

class CCurtainBaseDlg : public win::ui::Dialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 7090;
    static constexpr int kOpacity = 70; // percent
    static constexpr SIZE kCorner{9, 9};

    // The screen rectangle to cover: the covered dialog's window rectangle.
    CCurtainBaseDlg(win::ui::Window* parent, int left, int top, int right, int bottom);

    const RECT& GetCoveredRect() const { return m_rect; }
    int GetOpacity() const { return m_nOpacity; }

protected:
    // After the window is made: it takes the rectangle. 0, or -1 when it could not be made.
    virtual int OnCreate();
    // The window becomes see-through at the opacity.
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(HDC dc);
    void OnSize(UINT type, int width, int height);

private:
    LRESULT OnCreateMsg(WPARAM, LPARAM) { return OnCreate(); }

    RECT m_rect;
    int m_nOpacity = kOpacity;
};

class CCurtainMessageBoxDlg : public win::ui::Dialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 7089;
    static constexpr int kWidth = 255, kHeight = 131;
    static constexpr int kTitleHeight = 26, kMessageInset = 20;
    static constexpr COLORREF kDark = 0x1B1C1A, kMessageText = 0x494949;

    // `parent` is the curtain the box sits on.
    CCurtainMessageBoxDlg(win::ui::Window* parent, const std::u16string& message, const std::u16string& title);

    const std::u16string& GetMessageText() const { return m_sMessage; }
    const std::u16string& GetTitle() const { return m_sTitle; }

protected:
    // Centred across the parent, a third of the way down. 0, or -1 when the window could not be made.
    virtual int OnCreate();
    BOOL OnEraseBkgnd(HDC dc);
    void OnSize(UINT type, int width, int height);

private:
    LRESULT OnCreateMsg(WPARAM, LPARAM) { return OnCreate(); }

    win::ui::Window* m_pParent;
    std::u16string m_sMessage;
    std::u16string m_sTitle;
};
