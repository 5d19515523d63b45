// The application's main window as the application object makes it and as lower code reaches it:
// creating it makes the main dialog and registers this host for it right away; destroying it clears
// the registration before the dialog goes. The dialog is held by its window id as well, so a window
// destroyed without the host's knowledge is seen as gone and never used.
#pragma once

#include "app/AppFactories.h"
#include "services/MainDlg.h"

#include <atomic>
#include <memory>

class CVelmoDlg;

class CMainDlgHost final : public IAppMainDlg, public IMainDlgHost {
public:
    CMainDlgHost(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized = false);
    ~CMainDlgHost() override;

    // IAppMainDlg
    void SetPreregister(bool preregister) override;
    bool Create() override;
    bool IsWindow() const override;

    // IMainDlgHost
    CVelmoDlg* MainDlg() override;
    void DisconnectAll(CVelmoDlg* dlg) override;
    void SetVelmoMode(int mode) override;
    int MainWindowMode() override;
    void SetTargetUsers(int code, CGUIUsers* users) override;
    int TargetUsersSource() override;
    bool IsMainWindowVisible() override;
    void ShowMainWindow(bool foreground) override;
    bool WasSignedIn() override;
    CSubject* MainWindowSubject() override;
    bool PostToMainDlg(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendToMainDlg(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::unique_ptr<CVelmoDlg> m_dlg;
    std::atomic<HWND> m_hwnd{nullptr};
};
