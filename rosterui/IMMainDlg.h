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
};
