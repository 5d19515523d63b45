// The call window's side bar: made with the window's managers when the call moves to the screen
// edge, and forgotten when its window goes.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"

#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "render/VCRenderIfaces.h"

#include <algorithm>

void CVCallDlg::OpenSideBar()
{
    if (m_pSideBar) {
        // Kept while the whole desktop was shared: back at its edge.
        if (!m_pSideBar->isVisible() && m_pSideBar->Show(true, m_nViewMode == 1))
            hide();
        return;
    }
    auto* bar = new CVCAppBar(this);
    bar->SetManagers(m_pAlertsMgr, m_pRecordingMgr, m_pDeviceMgr, m_pWatchMgr);
    if (!bar->Show(true, m_nViewMode == 1)) {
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

std::vector<RECT> CVCallDlg::SideBarTileRects() const
{
    std::vector<RECT> out;
    if (!m_pSideBar || m_pSideBar->IsDestroyed() || !m_pRenderMgr)
        return out;
    VelmoUI::CRenderWnd& view = m_pSideBar->RenderWnd();
    if (view.IsDestroyed())
        return out;
    const ComPtr<RenderEngine::IVCRenEng> engine =
        RenderEngine::QueryRenderInterface<RenderEngine::IVCRenEng>(m_pRenderMgr->GetRender(view.GetSafeHwnd()).Get());
    RenderEngine::IVCRenEng::IUsersGroup* group = engine ? engine->GetVideoGroup() : nullptr;
    if (!group)
        return out;
    // The render thread changes the scene under the engine's lock.
    CriticalSectionLock lock(*engine->GetLock());
    for (int i = 0, n = group->GetChildCount(); i < n; ++i) {
        const ComPtr<RenderEngine::IRenderObj> child = group->GetChild(i);
        const ComPtr<RenderEngine::IVCRenderObj> tile = RenderEngine::QueryRenderInterface<RenderEngine::IVCRenderObj>(child.Get());
        if (!tile || !tile->GetUser() || !child->IsVisible() || !child->IsShown())
            continue;
        const RenderEngine::ObjPlacement* placement = child->GetPlacement();
        if (!placement)
            continue;
        const RECT r = placement->Bounds();
        const POINT tl = view.ClientToScreen(POINT{r.left, r.top});
        const POINT br = view.ClientToScreen(POINT{r.right, r.bottom});
        out.push_back(RECT{tl.x, tl.y, br.x, br.y});
    }
    std::sort(out.begin(), out.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    return out;
}
