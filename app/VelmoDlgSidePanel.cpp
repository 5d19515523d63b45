// The main window grows sideways for the web content of its contact pane: the banner column (168
// pixels) and the side panel (509 pixels, opened by the desktop commands SIDECAROPEN and SIDECAROPENWB).
// It also owns the watch-together search window, placed beside the call window, which relays the
// chosen video to the call window; opening the search records a usage metric. GUI thread only.
#include "app/VelmoDlgSidePanel.h"

#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "guidlgs/EventBrowserPages.h"
#include "guiutils/web/BannerDlg.h"
#include "model/ClientMetric.h"
#include "model/GlobalParams.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Text.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"
#include "vcall/VideoCallMgr.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

// The module whose banner address the side panel's address becomes.
constexpr int kModuleSidePanel = 50;
// Where the search window goes while the call window shows full-window.
constexpr int kSearchFullWindowX = 700, kSearchFullWindowY = 0;

QScreen* ScreenOf(const QWidget& window)
{
    QScreen* screen = window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

QRect DesktopOf(const QWidget& window)
{
    QScreen* screen = ScreenOf(window);
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QRect WorkAreaOf(const QWidget& window)
{
    QScreen* screen = ScreenOf(window);
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Every direct child window of the main window (the menu buttons and the panes) is painted again.
void InvalidateChildren(QWidget& window)
{
    for (win::ui::Window* child : window.findChildren<win::ui::Window*>(QString(), Qt::FindDirectChildrenOnly))
        child->Invalidate();
}

CModuleCallWindow* CallWindowOf(CModuleRegistry& modules)
{
    CModuleCallWindow* call = modules.callWindow.get();
    return call && call->HasWindow() ? call : nullptr;
}

} // namespace

std::unique_ptr<win::ui::Window> MakeProgramSidePanelPage(win::ui::Window* owner, win::ui::Window* parent,
                                                          const std::u16string& address, bool scriptPage)
{
    if (scriptPage) {
        auto page = std::make_unique<CEventBrowserSideCar>(owner, address);
        if (!page->Create(parent))
            return nullptr;
        return page;
    }
    auto browser = std::make_unique<CWebBrowser2>();
    if (!browser->Create(WS_CHILD, RECT{0, 0, 0, 0}, parent, 0))
        return nullptr;
    browser->Navigate2(address);
    return browser;
}

void DestroyWatchTogetherSearch(CModuleRegistry& modules)
{
    if (!modules.watchTogetherSearch)
        return;
    win::ui::Window* window = modules.watchTogetherSearch->Window();
    if (window && !window->IsDestroyed())
        window->DestroyWindow();
    modules.watchTogetherSearch.reset();
}

namespace {

// The window takes `rect` as its normal place; the minimum size it keeps is the one of its state now
// (the side panel or the banner may just have come or gone). `show`: shown as well.
void ApplyNormalRect(CVelmoDlg& dlg, const RECT& rect, bool show)
{
    const SIZE min = dlg.GetMinTrackSize();
    dlg.setMinimumSize(min.cx, min.cy);
    if (!dlg.isMaximized())
        dlg.setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (show)
        dlg.show();
}

} // namespace

// ---- The side panel

void CVelmoDlg::OnCommandSideCarOpen(const std::u16string& url, bool asScriptPage)
{
    const QRect desktop = DesktopOf(*this);
    if (desktop.width() < kSidePanelMinDesktop || !m_pMainDlg)
        return;
    SetBannerUrl(kModuleSidePanel, url);
    setUpdatesEnabled(false);
    m_pMainDlg->setUpdatesEnabled(false);
    // A panel open already gives its place to the new page; the width it added stays added.
    if (!m_pMainDlg->m_bSidePanelOpen)
        m_nSidePanelGrowth = 0;
    const auto& make = CurrentModuleFactories().makeSidePanelPage;
    m_pMainDlg->OpenSidePanel(make ? make(this, m_pMainDlg.get(), url, asScriptPage) : nullptr);

    RECT rect = GetWindowRect();
    const int width = rect.right - rect.left;
    const int threshold = (m_nBannerMode == 1 ? kSidePanelThresholdWide : kSidePanelThreshold) + 2 * m_nFrameWidth;
    if (width < threshold) {
        m_nSidePanelGrowth += kSidePanelWidth;
        // Widened to the left, the right edge kept; centred on the desktop when it would leave it.
        rect.left -= kSidePanelWidth;
        if (rect.left < desktop.left()) {
            setUpdatesEnabled(true);
            m_pMainDlg->setUpdatesEnabled(true);
            rect.left = desktop.left() + (desktop.width() - width - kSidePanelWidth) / 2;
            rect.right = rect.left + width + kSidePanelWidth;
        }
        ApplyNormalRect(*this, rect, true);
    }

    m_pMainDlg->Relayout();
    setUpdatesEnabled(true);
    m_pMainDlg->setUpdatesEnabled(true);
    Invalidate();
    m_pMainDlg->RefreshView(FALSE, TRUE);
    InvalidateChildren(*this);
    m_pMainDlg->repaint();
}

void CVelmoDlg::OnCommandSideCarClose()
{
    if (!m_pMainDlg || !m_pMainDlg->m_bSidePanelOpen)
        return;
    // Only the width the opening added goes: a window that was wide enough keeps its size.
    RECT rect = GetWindowRect();
    rect.left += std::min(m_nSidePanelGrowth, int(rect.right - rect.left));
    m_nSidePanelGrowth = 0;
    m_pMainDlg->CloseSidePanel();
    ApplyNormalRect(*this, rect, true);
    m_pMainDlg->RefreshView(TRUE, TRUE);
    Invalidate();
    InvalidateChildren(*this);
}

// ---- The banner's width

void CVelmoDlg::ShrinkForBannerClose()
{
    if (isMaximized()) {
        LayoutPanes();
        return;
    }
    RECT rect = GetWindowRect();
    rect.right -= kBannerWidth;
    ApplyNormalRect(*this, rect, false);
}

void CVelmoDlg::WidenForBanner()
{
    if (!m_bBannerWidthPending)
        return;
    m_bBannerWidthPending = FALSE;
    if (!isMaximized()) {
        RECT rect = GetWindowRect();
        rect.right += kBannerWidth;
        // The width is kept; the window moves left to stay inside the work area.
        const QRect work = WorkAreaOf(*this);
        const int workRight = work.x() + work.width();
        if (rect.right > workRight) {
            const int over = rect.right - workRight;
            rect.left -= over;
            rect.right -= over;
        }
        ApplyNormalRect(*this, rect, false);
    }
    if (m_pMainDlg)
        m_pMainDlg->ShowBannerParts();
}

// ---- The watch-together search window

bool CVelmoDlg::ShowWatchTogetherSearch(bool show)
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params || !params->m_WatchTogether.m_bEnabled)
        return false;
    CModuleRegistry& modules = Modules();
    if (!show) {
        DestroyWatchTogetherSearch(modules);
        return false;
    }
    // A search window that went with its parent is forgotten.
    if (modules.watchTogetherSearch) {
        win::ui::Window* window = modules.watchTogetherSearch->Window();
        if (!window || window->IsDestroyed())
            modules.watchTogetherSearch.reset();
    }
    CModuleCallWindow* call = CallWindowOf(modules);
    win::ui::Window* callWindow = call ? call->Window() : nullptr;
    const bool fullWindow = call && call->IsFullWindow();
    if (modules.watchTogetherSearch && !fullWindow && !(call && call->HasPanelWindow())) {
        if (callWindow)
            callWindow->showNormal();
        return false;
    }
    if (!modules.watchTogetherSearch) {
        const auto& make = CurrentModuleFactories().makeWatchTogetherSearch;
        std::unique_ptr<CModuleWatchTogetherSearch> search = make ? make(callWindow) : nullptr;
        if (!search || !search->Create())
            return false;
        modules.watchTogetherSearch = std::move(search);
    }
    win::ui::Window* window = modules.watchTogetherSearch->Window();
    if (!window)
        return false;

    // Beside the call window inside the work area of the main window's monitor.
    const QRect work = WorkAreaOf(*this);
    const int workLeft = work.x(), workRight = work.x() + work.width(), workBottom = work.y() + work.height();
    const int width = window->width(), height = window->height();
    int x = kSearchFullWindowX, y = kSearchFullWindowY;
    if (!fullWindow && callWindow) {
        if (callWindow->isMinimized())
            callWindow->showNormal();
        const RECT beside = callWindow->GetWindowRect();
        x = beside.right;
        if (x + width > workRight) {
            x = beside.left - width;
            if (x < workLeft)
                x = workRight - width;
        }
        y = beside.top;
        if (y + height > workBottom)
            y = workBottom - height;
    }
    window->move(x, y);
    window->show();
    window->activateWindow();
    window->setFocus();
    return true;
}

LRESULT CVelmoDlg::OnWatchTogetherPanel(int open, int source)
{
    if (ShowWatchTogetherSearch(open == 1) && open == 1 && source != 0)
        RecordWatchTogetherPanelMetric(source);
    return 0;
}

LRESULT CVelmoDlg::OnWatchTogetherVideoChosen(WPARAM, LPARAM)
{
    // The chosen video's record is this message's payload and goes with it; the call window gets its
    // own copy with the message it is posted (freed with that message, delivered or not).
    const std::shared_ptr<CWatchTogetherVideo> video = win::CurrentPayloadAs<CWatchTogetherVideo>();
    CModuleCallWindow* call = CallWindowOf(Modules());
    win::ui::Window* callWindow = call ? call->Window() : nullptr;
    if (!video || !callWindow)
        return 0;
    win::PostMessagePayload(callWindow->GetSafeHwnd(), WM_WATCH_TOGETHER_VIDEO, 1,
                            std::make_shared<CWatchTogetherVideo>(*video));
    callWindow->activateWindow();
    callWindow->setFocus();
    return 0;
}

LRESULT CVelmoDlg::OnContactListWatchTogether(WPARAM, LPARAM)
{
    CModuleCallWindow* call = CallWindowOf(Modules());
    const bool callActive = m_pCallHosts && CallMgr().m_bNoCall == 0;
    if (callActive || (call && call->HasLivePlayerWindow())) {
        if (ShowWatchTogetherSearch(true))
            RecordWatchTogetherPanelMetric(kWatchTogetherSourceContactList);
    } else {
        EnterRoomByIndex(0, 3);
    }
    return 0;
}

std::unique_ptr<CMetricEvent_WTPanel> CVelmoDlg::MakeWTPanelMetric(int source, const std::u16string& conferenceId)
{
    std::unique_ptr<CMetricEvent_WTPanel> metric = NewClientMetric<CMetricEvent_WTPanel>();
    metric->SetConfID(win::Utf16ToUtf8(conferenceId));
    metric->m_nGUI = source;
    return metric;
}

void CVelmoDlg::RecordWatchTogetherPanelMetric(int source)
{
    AddMetric(MakeWTPanelMetric(source, m_pCallHosts ? CallMgr().GetConferenceId() : std::u16string()).release());
}

// ---- The desktop commands of the search

void CVelmoDlg::OnCommandStartWatchTogetherSearch()
{
    if (RunSignedInOrKeep(kPendingWatchTogetherSearch, u"1"))
        RunStartWatchTogetherSearch();
}

void CVelmoDlg::RunStartWatchTogetherSearch()
{
    if (IsCallActive())
        ShowWatchTogetherSearch(true);
    else
        EnterRoomByIndex(0, 4);
}

void CVelmoDlg::OnCommandWatchTogetherBanner(const std::u16string& args)
{
    if (!m_bSignedIn || !IsCallActive())
        return;
    CVideoCallMgr& mgr = CallMgr();
    const CObjPtr<CVCUser> own = mgr.GetSelfUser();
    if (CModuleCallWindow* call = CallWindowOf(Modules()))
        call->ApplyWatchTogetherCommand(args, own.Get());
    mgr.SendWatchTogetherCommand(args, 0);
}
