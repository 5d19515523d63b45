// The call window's side bar: made with the window's managers when the call moves to the screen
// edge, and forgotten when its window goes.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"

#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"

void CVCallDlg::OpenSideBar()
{
    if (m_pSideBar) {
        // Kept while the whole desktop was shared: back at its edge.
        if (!m_pSideBar->isVisible() && m_pSideBar->Show(true, false))
            hide();
        return;
    }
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

void CVCallDlg::PrepareSideBarForSharing()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!m_pSideBar || !mgr || !mgr->GetDesktopSharingUser() ||
        mgr->GetDesktopSharingUser().Get() != mgr->GetSelfUser().Get())
        return;
    m_pSideBar->GetMenuButton().m_nMenuId = CVCAppBar::kSharingMenu;
    m_pSideBar->GetStandardViewButton().setEnabled(false);
    m_pSideBar->InitializeCntrls(false);
}

void CVCallDlg::CloseSideBar()
{
    CVCAppBar* bar = m_pSideBar;
    m_pSideBar = nullptr;
    if (!bar)
        return;
    bar->Show(false, false);
    // Closed for good: a window that the whole desktop's sharing kept goes too.
    if (!bar->IsDestroyed())
        bar->DestroyWindow();
}

void CVCallDlg::OnSideBarDestroyed(CVCAppBar* bar)
{
    if (m_pSideBar == bar)
        m_pSideBar = nullptr;
}
