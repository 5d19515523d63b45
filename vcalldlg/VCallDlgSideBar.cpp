// The call window's side bar: made with the window's managers when the call moves to the screen
// edge, and forgotten when its window goes.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"

void CVCallDlg::OpenSideBar()
{
    if (m_pSideBar)
        return;
    auto* bar = new CVCAppBar(this);
    bar->SetManagers(m_pAlertsMgr, m_pRecordingMgr, m_pDeviceMgr, m_pWatchMgr);
    if (!bar->Show(true, false)) {
        if (!bar->IsDestroyed())
            bar->DestroyWindow();
        delete bar;
        return;
    }
    bar->SetAutoDelete(true);
    m_pSideBar = bar;
    hide();
}

void CVCallDlg::CloseSideBar()
{
    if (CVCAppBar* bar = m_pSideBar)
        bar->Show(false, false);
    m_pSideBar = nullptr;
}

void CVCallDlg::OnSideBarDestroyed(CVCAppBar* bar)
{
    if (m_pSideBar == bar)
        m_pSideBar = nullptr;
}
