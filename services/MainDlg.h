// The one way for code below the application to reach the main window. The application registers a
// host that answers it; before that, and when the application's main window is something else, there
// is no main window to reach.
#pragma once

class CVelmoDlg;

// What the application offers about its main window. Called on the GUI thread.
struct IMainDlgHost {
    // The application's main window when it is the main dialog, else null.
    virtual CVelmoDlg* MainDlg() = 0;
    // The sign-out teardown of the main dialog (CVelmoDlg::DisconnectAll).
    virtual void DisconnectAll(CVelmoDlg* dlg) = 0;

protected:
    ~IMainDlgHost() = default;
};

// Registers (or, with null, removes) the application's host. Not owned.
void SetMainDlgHost(IMainDlgHost* host);

// The main dialog, or null (no host, no main window, or another window is the main window).
CVelmoDlg* GetMainDlg();
// Runs the main dialog's sign-out teardown through the host; nothing without a host or dialog.
void MainDlgDisconnectAll(CVelmoDlg* dlg);
