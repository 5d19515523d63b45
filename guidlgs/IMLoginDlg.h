// The sign-in pane of the main window, over the main window's client area below its menu bar, shown
// while nobody is signed in.
#pragma once

#include "guiutils/PaneDlg.h"

class CIMLoginDlg : public CPaneDlg {
public:
    static constexpr UINT IDD = 107;
    using CPaneDlg::CPaneDlg;

    // How the pane signs in: 2 to 5 keep the password (the keep-me-logged-in choices).
    int m_nSignInMode = 0;
    bool StoresPassword() const { return m_nSignInMode >= 2 && m_nSignInMode <= 5; }
};
