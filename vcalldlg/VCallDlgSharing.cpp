// The call window's screen sharing: the notice the user confirms, the monitor choice, the sharing-area
// frame around the shared monitor and the steps call control takes the desktop session through.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"

#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/Ribbon.h"

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

constexpr DWORD kStatSharingStarted = 178;
// Bit 0 of a participant's sharing flags: it sends its desktop.
constexpr BYTE kSharingOn = 0x01;
constexpr char16_t kSharingText[] =
    u"Your screen is now being shared. \nTo stop sharing your screen, click on the \n'Stop sharing' link.";

} // namespace

void CVCallDlg::ToggleScreenSharing()
{
    // One notice at a time.
    if (m_bNoticeOpen)
        return;
    const auto& makers = incall::GetInCallWindowMakers();
    // Without the notice (its slot empty) the step that asks is skipped, as for every absent in-call
    // window.
    int answer = 1;
    if (makers.runSharingNotice) {
        m_bNoticeOpen = 1;
        if (m_pSideBar && m_pSideBar->isVisible())
            m_pSideBar->setEnabled(false);
        ModalScope modal(*this);
        try {
            answer = makers.runSharingNotice(this, RenderEngine::IsRecordingActive(), IsPlayerTileShown(), false);
        } catch (...) {
            answer = 0;
        }
        if (m_pSideBar)
            m_pSideBar->setEnabled(true);
        m_bNoticeOpen = 0;
    }
    if (answer != 1)
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (m_pRibbon)
        m_pRibbon->SetItemEnabled(VelmoUI::kRibbonView, u"3D", true);
    RemovePlayerTile();
    if (IMainDlgHost* host = GetMainDlgHost())
        host->PostToMainDlg(WM_VC_SHARING_STARTED, 0, 0);
    if (mgr)
        mgr->NotifyWatchTogether(6, u"");
    m_pWatchMgr->SetSearchWndShown(false);

    if (!mgr)
        return;
    // A participant that shares its desktop now keeps the share; one whose sharing stopped does not.
    const CObjPtr<CVCUser> sharer = mgr->GetDesktopSharingUser();
    if ((sharer && (sharer->m_Status.SharingFlags() & kSharingOn)) || mgr->GetRegularUsersCount() == 0) {
        LogWrite(VCAL_SITE(LOG_INFO), u"VCDLG: DV: sharing refused, another participant shares");
        return;
    }
    PostStatistic(kStatSharingStarted, 1);
    m_ChooseMonitor.EnumMonitors();
    int monitor = 0;
    if (m_ChooseMonitor.GetActivMonitors() > 1) {
        setEnabled(false);
        ModalScope modal(*this);
        if (m_ChooseMonitor.DoModal() == CChooseMonitorDlg::IDOK)
            monitor = m_ChooseMonitor.GetSelectedMonitorId();
        setEnabled(true);
    }
    m_nSharedMonitor = monitor;
    ShowSideBar(true);
    if (!m_pSharingArea)
        if (const auto& make = makers.sharingArea) {
            m_pSharingArea = make();
            if (m_pSharingArea && !m_pSharingArea->Create(this))
                m_pSharingArea.reset();
        }
    if (m_pSharingArea) {
        m_pSharingArea->Hide();
        m_pSharingArea->SetText(i18n::MsgCatalog::GetText(kSharingText));
        m_pSharingArea->ShowFor(monitor, MonitorCaption(monitor), WM_VC_SHARING_START, true, false);
    }
    m_bSharingAreaPending = 1;
    mgr->SetDesktopSharingState(true, false, false);
    PrepareSideBarForSharing();
}

std::u16string CVCallDlg::MonitorCaption(int monitor) const
{
    if (monitor == 0)
        return i18n::MsgCatalog::GetText(u"Default monitor");
    return m_ChooseMonitor.GetMonitorNameById(monitor);
}

int CVCallDlg::SharedMonitor() const
{
    const auto& listed = const_cast<CChooseMonitorDlg&>(m_ChooseMonitor).List().Monitors();
    if (listed.empty())
        return 0;
    if (listed.size() == 1)
        return listed.front().id;
    return m_nSharedMonitor;
}

LRESULT CVCallDlg::OnSharingStart(WPARAM wParam, LPARAM lParam)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr || mgr->GetRegularUsersCount() == 0 || !mgr->GetDesktopSharingUser())
        return 0;
    m_bSharingActive = 1;
    m_nSharingValue = wParam;
    mgr->SetDesktopSharingState(true, lParam == 0, lParam != 0);
    m_bSharingAreaPending = 0;
    return 0;
}

LRESULT CVCallDlg::OnSharingStop(WPARAM, LPARAM)
{
    ShowSideBar(false);
    if (m_pSharingArea && m_pSharingArea->IsWindow())
        m_pSharingArea->Hide();
    return 0;
}

void CVCallDlg::StartSharingArea()
{
    if (!m_bSharingActive)
        return;
    m_nFrameMode = 1;
    // The bar leaves its edge (its window kept) so that the whole desktop is shared.
    if (m_pSideBar && m_pSideBar->isVisible())
        m_pSideBar->Show(false, false);
    const int monitor = SharedMonitor();
    if (m_pSharingArea && m_pSharingArea->IsWindow()) {
        m_pSharingArea->Hide();
        m_pSharingArea->ShowFor(monitor, MonitorCaption(monitor), 0, false, true);
    }
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->StartDesktopSharing(-1, 1, 0);
}

void CVCallDlg::StartSharingInSideBar()
{
    m_nFrameMode = 0;
    if (!m_pSideBar || !m_pSideBar->isVisible())
        ShowSideBar(true);
    const int monitor = SharedMonitor();
    if (m_pSharingArea && m_pSharingArea->IsWindow()) {
        m_pSharingArea->Hide();
        m_pSharingArea->ShowFor(monitor, MonitorCaption(monitor), 0, false, false);
    }
    const int width = m_pSideBar ? m_pSideBar->width() : 0;
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->StartDesktopSharing(-1, 0, width);
}
