// The skinned dialog base of almost every window: its own 31-pixel caption (the small icon, the title
// and the close, maximize or restore, minimize, help and pin buttons drawn from image strips), a
// 5-pixel frame of translucent lines and a grey body that a derived window paints in OnDraw through
// a double buffer. It tells its observers when it is shown, hidden, minimized, maximized or restored
// (CEvtDlgEx_*). A double click on the caption icon closes the window, also while a menu is open:
// one application event filter per GUI thread, kept while a dialog of that thread lives, hands such a
// double click to the dialog under the pointer (WM_CAPTION_HITTEST answering 3).
#pragma once

#include "guiutils/SystemButton.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"
#include "runtime/Observer.h"

#include <QImage>

#include <array>
#include <memory>

// Opens the system menu a moment after a click on the caption icon (derived windows arm it).
inline constexpr UINT_PTR IDT_CAPTION_SYSMENU = 10024;

// Caption hit codes (HitTestCaption).
enum CaptionHit : int {
    kCapNowhere = 0,
    kCapClient = 1,
    kCapCaption = 2,
    kCapIcon = 3,
    kCapMinimize = 8,
    kCapMaximize = 9,
    kCapFrame = 18,
    kCapClose = 20,
    kCapHelp = 21,
    kCapPin = 7777,
    kCapUnpin = 7778,
};

// Moves a top-level window to the centre of the work area of the screen it is on (or the primary
// one); false when there is no screen.
bool CentreInWorkArea(QWidget& window);

class CVelmoBaseDlg : public win::ui::Dialog, public CSubject {
public:
    // The caption buttons, in GetCaptionButtonRect's numbering (restore shares maximize's place).
    enum CaptionButton { kBtnClose = 0, kBtnMaximize = 1, kBtnRestore = 2, kBtnMinimize = 3, kBtnHelp = 4, kBtnPin = 5,
                         kBtnUnpin = 6, kBtnCount = 7 };

    CVelmoBaseDlg(UINT templateId, win::ui::Window* parent);
    ~CVelmoBaseDlg() override;

    // Body painting: the client area below the caption, through a double buffer.
    virtual void OnDraw(HDC dc) {}
    virtual void OnDrawExtra(HDC dc) {}
    // The client rect with its top raised by 26 pixels (the caption part of the client area).
    virtual void GetBodyRect(RECT* rect) const;
    virtual void DrawBackground(HDC dc, const RECT& rect);
    virtual bool DrawCaptionIcon(HDC dc, const RECT& rect);
    virtual void DrawCaptionText(HDC dc, const RECT& rect);
    virtual void DrawCaptionButtons(HDC dc, const RECT& window);
    virtual void DrawBodyBackground(HDC dc, const RECT& rect);
    virtual void DrawBorder(HDC dc, const RECT& outer, const RECT& body);
    virtual void DrawCaption(HDC dc, const RECT& window);
    virtual int GetHelpTopic() const { return 25; }

    // The place of caption button `which` (0 close, 1 or 2 maximize or restore, 3 minimize, 4 help,
    // 5 pin) for the window rect `window`.
    RECT GetCaptionButtonRect(const RECT& window, int which) const;
    // The caption hit code of a client point.
    int HitTestCaption(POINT client) const;
    void TrackSystemMenu(int x, int y);
    // The system menu's item states for the window's state now (done before it is tracked).
    void UpdateSystemMenu();
    win::ui::HMENU GetSystemMenuCopy() const { return m_hSysMenu; }
    // Repaints caption and frame.
    void PaintFrame();
    void SetCaption(const std::u16string& text);
    void CenterOnMonitor();
    // Centred in the work area of the monitor it is on (else the primary one), not shown; false
    // without a screen.
    bool CentreInWorkArea();
    void ResetCaptionButtons();
    CSystemButton& GetCaptionButton(CaptionButton b) { return *m_Buttons[b]; }
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }

    // A modeless window that deletes itself once it is destroyed and the outermost message returned.
    void SetAutoDelete(bool on) { m_bAutoDelete = on; }

    // Where a maximized window goes on a monitor whose work area is `workArea`: 3 pixels over every
    // edge, or the right edge pulled in by `rightInset` when that is not 0.
    static RECT MaximizedPlacement(const RECT& workArea, int rightInset);

    // The fields of the base (their values after construction).
    BOOL m_bHelpShown = TRUE;
    BOOL m_bMinimizeAllowed = TRUE;
    BOOL m_bClosing = FALSE;
    BOOL m_bButtonHeld = FALSE;
    BOOL m_bActive = FALSE;
    int m_nFrameWidth = 5;
    int m_nFrameHeight = 5;
    int m_nCaptionHeight = 31;
    BOOL m_bHelpSuppressed = FALSE; // the next help release opens nothing, once
    BOOL m_bSysMenuAllowed = TRUE;
    int m_nRightInset = 0;
    bool m_bCloseEnabled = true;
    BOOL m_bPinShown = FALSE;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    // Derived windows pass their WM_TIMER here.
    void OnTimer(UINT_PTR id);

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnShowWindow(WPARAM show, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnNcPaint(WPARAM dc, LPARAM);
    LRESULT OnActivate(WPARAM state, LPARAM);
    LRESULT OnNcActivate(WPARAM active, LPARAM);
    void OnLButtonDblClk(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    void OnRButtonUp(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnNcHitTest(POINT screen);
    LRESULT OnMove(WPARAM, LPARAM);
    LRESULT OnCaptionHitTest(WPARAM, LPARAM point);
    LRESULT OnHelp(WPARAM, LPARAM);
    LRESULT OnDisplayChange(WPARAM, LPARAM);
    LRESULT OnKeyDown(WPARAM key, LPARAM);
    LRESULT OnSetIcon(WPARAM kind, LPARAM icon);
    LRESULT OnGetIcon(WPARAM kind, LPARAM);
    LRESULT OnTimerMsg(WPARAM id, LPARAM);
    LRESULT OnNcDestroy(WPARAM, LPARAM);

    bool IsMaximized() const { return (GetStyle() & WS_MAXIMIZE) != 0; }
    bool IsMinimized() const { return (GetStyle() & WS_MINIMIZE) != 0; }
    // The button a hit code names, null for none.
    CSystemButton* ButtonOfHit(int hit);
    // The window rect in the window's own coordinates (origin 0, 0).
    RECT WindowRectLocal() const;
    RECT WindowRectScreen() const { return GetWindowRect(); }
    void ReleaseOwnCapture();

    std::array<std::unique_ptr<CSystemButton>, kBtnCount> m_Buttons;
    DWORD m_dwCreationStyle = 0;
    win::ui::HMENU m_hSysMenu = nullptr;
    BOOL m_bCaptured = FALSE;
    win::ui::ToolTipCtrl m_ToolTip;
    // Caption strips: active (2209) and inactive (2212), and their pattern bitmaps.
    BitmapCore m_ActiveCaption;
    BitmapCore m_InactiveCaption;
    HBITMAP m_hActivePattern = nullptr;
    HBITMAP m_hInactivePattern = nullptr;
    QImage m_SmallIcon;
    QImage m_BigIcon;
    int m_nMessageDepth = 1;
    bool m_bAutoDelete = false;

private:
    void LoadImageDlgEx();
    void InitCaptionButtons();
    void AddThreadMouseHook();
    void RemoveThreadMouseHook();
};
