// The base of a window that docks at an edge of the screen as a desktop toolbar: the desktop keeps
// a strip of the screen free for it, maximized windows of other programs stop at the strip, and the
// bar docks again when the screen or the other panels change. The call window's screen-sharing side
// bar derives from it and docks it in this order: create the window, RegisterAppBar (on false:
// UnregisterAppBar and give up), prepare its controls, SetAppBarPos; hiding removes the bar.
// On X11 the bar is a dock window with a strut; where the window system has no such thing (Wayland)
// RegisterAppBar answers false. GUI thread only.
#pragma once

#include "guiutils/VelmoBaseDlg.h"

// The desktop's notices to the bar (wParam: ABN_STATECHANGE, ABN_POSCHANGED or ABN_FULLSCREENAPP).
inline constexpr UINT WM_APPBAR_NOTIFY = 0x1B71;

class CVCBarDlg : public CVelmoBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kDefaultThickness = 200;

    CVCBarDlg(UINT templateId, win::ui::Window* parent);
    ~CVCBarDlg() override;

    // Registers the bar at its edge; true when the desktop took it.
    bool RegisterAppBar();
    void UnregisterAppBar();
    // Docks the bar: its strip at the edge, as thick as asked, beside the other panels, shown on top
    // without taking the focus.
    void SetAppBarPos();
    // The window exists and is shown.
    bool IsVisible() const;

    bool IsRegistered() const { return m_bRegistered; }
    int GetThickness() const { return m_nThickness; }
    int GetEdge() const { return m_nEdge; }
    // The edge as the desktop numbers it: 0 left, 1 top, 3 bottom, every other value right (2).
    UINT EdgeCode() const;

protected:
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnActivateMsg(WPARAM, LPARAM);
    LRESULT OnWindowPosChangedMsg(WPARAM, LPARAM);
    LRESULT OnDisplayChangeMsg(WPARAM, LPARAM);
    LRESULT OnAppBarNotify(WPARAM, LPARAM);
    LRESULT OnNcLButtonDownMsg(WPARAM, LPARAM) { return 0; }
    LRESULT OnEraseBkgndMsg(WPARAM, LPARAM) { return TRUE; }

    // One request to the desktop about this bar.
    UINT_PTR Tell(DWORD message);

    bool m_bRegistered = false;
    int m_nThickness = kDefaultThickness;
    int m_nEdge = 2;
};
