#include "guidlgs/ScrollDesktopDlg.h"

#include "guidlgs/DesktopViewDlg.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/WindowClass.h"
#include "render/RenderModeSwitch.h"
#include "render/VCRenderIfaces.h"
#include "runtime/Log.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/RenderWnd.h"

#include <algorithm>

using namespace win::ui;
using RenderEngine::IRenderMgr;

namespace {

#define SDV_LOG(level) LOG_SITE_NAMED("gdgs", u"ScrollDesktopDlg", level)

constexpr const char16_t* kRenderClass = u"VelmoDesktopViewRender";

// The render child works with the scroll child's render manager.
class DesktopRenderChild final : public VelmoUI::CRenderWnd {
public:
    explicit DesktopRenderChild(ComPtr<IRenderMgr> mgr) : m_mgr(std::move(mgr)) {}

protected:
    ComPtr<IRenderMgr> TakeRenderMgr() override { return m_mgr; }

private:
    ComPtr<IRenderMgr> m_mgr;
};

} // namespace

ComPtr<IRenderMgr> CScrollDesktopDlg::ProcessRenderMgr()
{
    ComPtr<IRenderMgr> mgr;
    IRenderMgr* raw = nullptr;
    if (SUCCEEDED(RenderEngine::GetRenderMgr(&raw)) && raw)
        mgr.Attach(raw);
    return mgr;
}

BEGIN_MESSAGE_MAP(CScrollDesktopDlg, Window)
ON_MESSAGE(WM_CREATE, &CScrollDesktopDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CScrollDesktopDlg::OnDestroy)
ON_MESSAGE(WM_ERASEBKGND, &CScrollDesktopDlg::OnEraseBkgnd)
ON_MESSAGE(WM_RENDER_DV_FRAME_SIZE, &CScrollDesktopDlg::OnFrameSize)
ON_MESSAGE(WM_RENDER_DV_VIEW_MODE, &CScrollDesktopDlg::OnModeChanged)
ON_MESSAGE(WM_VSCROLL, &CScrollDesktopDlg::OnVScroll)
ON_MESSAGE(WM_HSCROLL, &CScrollDesktopDlg::OnHScroll)
ON_WM_SIZE()
END_MESSAGE_MAP()

CScrollDesktopDlg::CScrollDesktopDlg(CDesktopViewDlg* owner, ComPtr<IRenderMgr> mgr)
    : Window(owner), m_pOwner(owner), m_pRenderMgr(std::move(mgr))
{
    ModifyStyle(0, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL);
    if (owner)
        setGeometry(owner->rect());
    if (CallProc(WM_CREATE, 0, 0) == -1)
        DestroyWindow();
}

CScrollDesktopDlg::~CScrollDesktopDlg()
{
    if (!IsDestroyed())
        DestroyWindow();
    m_pRender.reset();
    m_pRenderMgr = nullptr;
}

LRESULT CScrollDesktopDlg::OnCreate(WPARAM, LPARAM)
{
    SkinScrollbars_InstallHooks();
    SkinScrollbars_Install(&m_Scroll, this);
    m_Scroll.horz.style = 2;
    m_Scroll.vert.style = 2;
    SendMessage(WM_NCPAINT, 1, 0);

    if (!FindWindowClass(kRenderClass)) {
        WindowClass cls;
        cls.name = kRenderClass;
        cls.style = kClassStyleDoubleClicks;
        RegisterWindowClass(cls);
    }
    if (!m_pRenderMgr)
        m_pRenderMgr = ProcessRenderMgr();
    m_pRender = std::make_unique<DesktopRenderChild>(m_pRenderMgr);
    m_pRender->SetDlgCtrlID(kRenderChildId);
    // The render child's button press grabs the mouse until the release (Qt's implicit grab).
    if (!m_pRender->Create(this, GetClientRect())) {
        m_pRender.reset();
        return -1;
    }
    m_pRender->show();

    // The Direct3D desktop view first, the flat one when that cannot be made or registered.
    if (m_pRenderMgr)
        m_bEngine = RenderEngine::AttachWithFallback(*m_pRenderMgr, m_pRender->GetSafeHwnd(), false,
                                                     RenderEngine::CreateDesktopView3DEngine,
                                                     RenderEngine::CreateDesktopView2DEngine);
    if (!m_bEngine)
        LogWrite(SDV_LOG(LOG_ERROR), u"CScrollDesktopDlg::OnCreate - no desktop view engine");

    // The viewer announces the sharer once it is there.
    if (CVideoCallMgr* calls = GetVideoCallMgr(); calls && m_pOwner && calls->GetRegularUsersCount() > 0) {
        if (CObjPtr<CVCUser> sharer = calls->GetDesktopSharingUser())
            win::PostMessagePayload(m_pOwner->GetSafeHwnd(), WM_DSKVIEW_SHOW_UI, RenderEngine::IUIObj::uiStartingSharing,
                               std::make_shared<CObjPtr<CVCUser>>(sharer));
    }
    return 0;
}

LRESULT CScrollDesktopDlg::OnDestroy(WPARAM, LPARAM)
{
    if (m_pRender && !m_pRender->IsDestroyed())
        m_pRender->DestroyWindow();
    SkinScrollbars_Uninstall(this);
    return 0;
}

void CScrollDesktopDlg::SetBarRange(int bar, int value)
{
    const RECT client = GetClientRect();
    const int page = bar == SB_VERT ? client.bottom : client.right;
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = std::max(value, page - 1);
    info.nPage = static_cast<UINT>(std::max(page, 0));
    info.nPos = 0;
    win::ui::SetScrollInfo(GetSafeHwnd(), bar, &info, TRUE);
    (bar == SB_VERT ? m_nY : m_nX) = 0;
}

void CScrollDesktopDlg::UpdateScrollRanges(bool fit)
{
    // A bar that comes or goes changes the client area the other bar's page was taken from: the
    // ranges are set again until the area holds (at most once for each bar).
    for (int pass = 0; pass < 3; ++pass) {
        const RECT client = GetClientRect();
        SetBarRange(SB_VERT, fit ? client.bottom - 1 : m_nHeight);
        SetBarRange(SB_HORZ, fit ? client.right - 1 : m_nWidth);
        if (GetClientRect() == client)
            break;
    }
}

void CScrollDesktopDlg::FitToSize()
{
    m_bFit = true;
    if (m_pRenderMgr)
        m_pRenderMgr->DskViewModeChange(true, 0, 0);
    UpdateScrollRanges(true);
}

void CScrollDesktopDlg::ActualSize()
{
    m_bFit = false;
    if (m_pRenderMgr)
        m_pRenderMgr->DskViewModeChange(false, 0, 0);
    UpdateScrollRanges(false);
}

LRESULT CScrollDesktopDlg::OnFrameSize(WPARAM width, LPARAM height)
{
    m_nWidth = static_cast<int>(width);
    m_nHeight = static_cast<int>(height);
    UpdateScrollRanges(m_bFit);
    if (m_pRenderMgr)
        m_pRenderMgr->DskViewModeChange(m_bFit, 0, 0);
    win::ui::SetScrollPos(GetSafeHwnd(), SB_VERT, 0, TRUE);
    win::ui::SetScrollPos(GetSafeHwnd(), SB_HORZ, 0, TRUE);
    m_nX = m_nY = 0;
    return 0;
}

LRESULT CScrollDesktopDlg::OnModeChanged(WPARAM fitWanted, LPARAM position)
{
    const bool fit = fitWanted != 0;
    if (fit != m_bFit) {
        m_bFit = fit;
        UpdateScrollRanges(fit);
    }
    if (!m_bFit) {
        const int y = std::clamp<int>(HIWORD(static_cast<uintptr_t>(position)), 0, std::max(m_nHeight, 0));
        const int x = std::clamp<int>(LOWORD(static_cast<uintptr_t>(position)), 0, std::max(m_nWidth, 0));
        if (y != m_nY) {
            m_nY = y;
            win::ui::SetScrollPos(GetSafeHwnd(), SB_VERT, y, TRUE);
        }
        if (x != m_nX) {
            m_nX = x;
            win::ui::SetScrollPos(GetSafeHwnd(), SB_HORZ, x, TRUE);
        }
    }
    if (m_pOwner)
        m_pOwner->ShowViewMode(m_bFit ? DVM_FIT_TO_SIZE : DVM_ACTUAL_SIZE);
    return 0;
}

bool CScrollDesktopDlg::Step(int bar, WORD code, int thumb, int line, int limit, int& offset)
{
    int next = offset;
    switch (code) {
    case SB_LINEUP: next = offset - line; break;
    case SB_LINEDOWN: next = offset + line; break;
    case SB_THUMBTRACK: next = thumb; break;
    case SB_TOP: next = 0; break;
    case SB_BOTTOM: next = limit; break;
    default: return false; // pages, the thumb's release and the end of scrolling move nothing
    }
    next = std::clamp(next, 0, std::max(limit, 0));
    if (next == offset)
        return false;
    offset = next;
    win::ui::SetScrollPos(GetSafeHwnd(), bar, offset, TRUE);
    return true;
}

LRESULT CScrollDesktopDlg::OnVScroll(WPARAM wParam, LPARAM)
{
    if (Step(SB_VERT, LOWORD(wParam), HIWORD(wParam), kLineStepVert, m_nHeight, m_nY) && m_pRenderMgr)
        m_pRenderMgr->DskViewModeChange(false, m_nX, m_nY);
    return 0;
}

LRESULT CScrollDesktopDlg::OnHScroll(WPARAM wParam, LPARAM)
{
    if (Step(SB_HORZ, LOWORD(wParam), HIWORD(wParam), kLineStepHorz, m_nWidth, m_nX) && m_pRenderMgr)
        m_pRenderMgr->DskViewModeChange(false, m_nX, m_nY);
    return 0;
}

void CScrollDesktopDlg::OnSize(UINT kind, int, int)
{
    const bool shown = m_pRender && !m_pRender->IsDestroyed() && m_pRender->isVisible();
    if (kind == SIZE_MINIMIZED) {
        if (shown && m_pRenderMgr) {
            m_pRenderMgr->Pause(m_pRender->GetSafeHwnd(), true);
            m_pRenderMgr->Redraw(m_pRender->GetSafeHwnd());
        }
        return;
    }
    if (shown && m_pRenderMgr) {
        m_pRenderMgr->Pause(m_pRender->GetSafeHwnd(), false);
        m_pRenderMgr->Redraw(m_pRender->GetSafeHwnd());
    }
    if (m_pRender && !m_pRender->IsDestroyed()) {
        const RECT client = GetClientRect();
        m_pRender->setGeometry(client.left, client.top, RectWidth(client), RectHeight(client));
    }
}
