// The contact pane of the main window, over the main window's client area below its menu bar, shown
// while signed in.
#pragma once

#include "guiutils/PaneDlg.h"

class CIMMainDlg : public CPaneDlg {
public:
    static constexpr UINT IDD = 101;
    using CPaneDlg::CPaneDlg;

    // Whether the side panel is open, and whether the banner column shows (both widen the main
    // window's minimum).
    bool m_bSidePanelOpen = false;
    bool m_bBannerShown = false;
    // Whether the pane's embedded web banner is set up (it takes the banner column's width).
    bool m_bWebBannerInitialised = false;

    // Shows the pane's contents again (the view, and the controls with `controls`).
    void RefreshView(BOOL /*view*/, BOOL /*controls*/)
    {
        ++m_nRefreshes;
        Invalidate();
    }
    // How often the view was refreshed.
    int m_nRefreshes = 0;
};
