#include "vcalldlg/VCAppBar.h"

#include "model/MsgCatalog.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"
#include "vcalldlg/VCallDlg.h"

using namespace win::ui;

namespace {

#define VCAL_SITE(level) LOG_SITE("vcal", level)

} // namespace

BEGIN_MESSAGE_MAP(CVCAppBar, CVCBarDlg)
ON_MESSAGE(WM_DESTROY, &CVCAppBar::OnDestroyBar)
ON_MESSAGE(WM_CLOSE, &CVCAppBar::OnCloseMsg)
ON_WM_SIZE()
ON_WM_TIMER()
ON_COMMAND(CVCAppBar::kStandardViewId, &CVCAppBar::OnStandardView)
ON_COMMAND(CVCAppBar::kNormalId, &CVCAppBar::OnStandardView)
ON_COMMAND(CVCAppBar::kDockLeftId, &CVCAppBar::OnDockLeft)
ON_COMMAND(CVCAppBar::kDockRightId, &CVCAppBar::OnDockRight)
ON_COMMAND(CVCAppBar::kCloseId, &CVCAppBar::OnCloseCmd)
END_MESSAGE_MAP()

CVCAppBar::CVCAppBar(CVCallDlg* callDlg) : CVCBarDlg(IDD, nullptr), m_pCallDlg(callDlg)
{
    m_nEdge = 2;
    m_nThickness = kThickness;
    m_nFrameWidth = 8;
    m_nFrameHeight = 8;
    m_bHelpShown = FALSE;
    m_bMinimizeAllowed = FALSE;
}

CVCAppBar::~CVCAppBar()
{
    if (!IsDestroyed())
        DestroyWindow();
}

void CVCAppBar::SetManagers(std::shared_ptr<VelmoUI::AlertsMgr> alerts, std::shared_ptr<VelmoUI::RecordingMgr> recording,
                            std::shared_ptr<DeviceMgr> devices, std::shared_ptr<VelmoUI::WatchTogetherMgr> watch)
{
    m_pAlertsMgr = std::move(alerts);
    m_pRecordingMgr = std::move(recording);
    m_pDeviceMgr = std::move(devices);
    m_pWatchMgr = std::move(watch);
}

bool CVCAppBar::Show(bool show, bool renderFlag)
{
    m_bRenderFlag = renderFlag;
    if (show) {
        if (!m_bCreated) {
            if (!CreateModeless())
                return false;
            m_bCreated = true;
        }
        if (!RegisterAppBar()) {
            UnregisterAppBar();
            return false;
        }
        SetAppBarPos();
        SetTimer(kRefreshTimer, 1000);
        return true;
    }
    KillTimer(kRefreshTimer);
    UnregisterAppBar();
    if (!IsDestroyed())
        DestroyWindow();
    return true;
}

BOOL CVCAppBar::OnInitDialog()
{
    CVCBarDlg::OnInitDialog();
    m_StandardView.Create(u"", kStandardViewStrip, this, kStandardViewId, 2048, 2048, 0);
    UpdateTexts();
    return TRUE;
}

void CVCAppBar::UpdateTexts()
{
    SetWindowText(i18n::MsgCatalog::GetText(u"Video call"));
    if (!m_StandardView.IsDestroyed())
        m_StandardView.SetToolTipText(true, i18n::MsgCatalog::GetText(u"Return to standard view"));
}

void CVCAppBar::OnSize(UINT kind, int cx, int cy)
{
    CVelmoBaseDlg::OnSize(kind, cx, cy);
    RECT body;
    GetBodyRect(&body);
    if (!m_StandardView.IsDestroyed())
        m_StandardView.MoveTo(body.left + 1, body.top + 2);
    Invalidate();
}

void CVCAppBar::OnTimer(UINT_PTR id)
{
    if (id != kRefreshTimer) {
        CVelmoBaseDlg::OnTimer(id);
        return;
    }
    RECT body;
    GetBodyRect(&body);
    const RECT area{body.left + 108, body.bottom - 61, body.left + 160, body.bottom - 40};
    InvalidateRect(&area);
}

void CVCAppBar::DockAt(int edge)
{
    m_nEdge = edge;
    if (IsVisible())
        SetAppBarPos();
}

void CVCAppBar::OnStandardView()
{
    if (m_pCallDlg)
        m_pCallDlg->ShowSideBar(false);
    m_nVisibility = 1;
}

void CVCAppBar::OnCloseCmd() { SendMessage(WM_CLOSE, 0, 0); }

LRESULT CVCAppBar::OnCloseMsg(WPARAM, LPARAM)
{
    // Closing the bar ends the call: the call window tears its windows down.
    if (m_pCallDlg)
        m_pCallDlg->PostMessage(WM_RENDER_FINISHED, 0, 0);
    return 0;
}

LRESULT CVCAppBar::OnDestroyBar(WPARAM wParam, LPARAM lParam)
{
    KillTimer(kRefreshTimer);
    const LRESULT result = OnDestroyMsg(wParam, lParam);
    if (m_pCallDlg)
        m_pCallDlg->OnSideBarDestroyed(this);
    return result;
}
