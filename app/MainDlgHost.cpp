#include "app/MainDlgHost.h"

#include "app/VelmoDlg.h"
#include "platform/threads/MsgQueue.h"

CMainDlgHost::CMainDlgHost(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized)
    : m_dlg(std::make_unique<CVelmoDlg>(jabber, social, startMinimized))
{
}

CMainDlgHost::~CMainDlgHost()
{
    if (GetMainDlgHost() == this)
        SetMainDlgHost(nullptr);
    m_hwnd = nullptr;
    if (m_dlg && !m_dlg->IsDestroyed())
        m_dlg->DestroyWindow();
    m_dlg.reset();
}

void CMainDlgHost::SetPreregister(bool preregister) { m_dlg->m_bPreregister = preregister; }

bool CMainDlgHost::Create()
{
    if (!m_dlg->CreateModeless())
        return false;
    m_hwnd = m_dlg->GetSafeHwnd();
    SetMainDlgHost(this);
    return true;
}

bool CMainDlgHost::IsWindow() const { HWND hwnd = m_hwnd.load();
    return hwnd && ::IsWindow(hwnd); }

CVelmoDlg* CMainDlgHost::MainDlg() { return IsWindow() ? m_dlg.get() : nullptr; }

void CMainDlgHost::DisconnectAll(CVelmoDlg* dlg)
{
    if (dlg && dlg == MainDlg())
        dlg->DisconnectAll();
}

void CMainDlgHost::SetVelmoMode(int mode)
{
    if (CVelmoDlg* dlg = MainDlg())
        dlg->SetVelmoMode(mode);
}

int CMainDlgHost::MainWindowMode()
{
    CVelmoDlg* dlg = MainDlg();
    return dlg ? dlg->GetVelmoMode() : -1;
}

void CMainDlgHost::SetTargetUsers(int code, CGUIUsers* users)
{
    if (CVelmoDlg* dlg = MainDlg())
        dlg->SetTargetUsers(code, users);
}

int CMainDlgHost::TargetUsersSource()
{
    CVelmoDlg* dlg = MainDlg();
    return dlg ? dlg->GetTargetSource() : 0;
}

bool CMainDlgHost::IsMainWindowVisible()
{
    CVelmoDlg* dlg = MainDlg();
    return dlg && dlg->isVisible();
}

void CMainDlgHost::ShowMainWindow(bool foreground)
{
    if (CVelmoDlg* dlg = MainDlg())
        dlg->ShowMainWindow(foreground);
}

bool CMainDlgHost::WasSignedIn()
{
    CVelmoDlg* dlg = MainDlg();
    return dlg && dlg->m_bSignedIn;
}

CSubject* CMainDlgHost::MainWindowSubject()
{
    CVelmoDlg* dlg = MainDlg();
    return dlg ? static_cast<CSubject*>(dlg) : nullptr;
}

bool CMainDlgHost::PostToMainDlg(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Any thread: only the window id is used, which answers false once the window is gone.
    HWND hwnd = m_hwnd.load();
    return hwnd && ::PostMessageW(hwnd, message, wParam, lParam);
}

LRESULT CMainDlgHost::SendToMainDlg(UINT message, WPARAM wParam, LPARAM lParam)
{
    CVelmoDlg* dlg = MainDlg();
    return dlg ? dlg->SendMessage(message, wParam, lParam) : 0;
}
