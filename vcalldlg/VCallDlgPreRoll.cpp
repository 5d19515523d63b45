// The two service pages around a call in the call window: the pre-roll page, a video shown before the
// call to the users the window was made for is placed, and the side-car page, a sponsor page shown
// once the call has ended. Both are children of the call window made hidden and shown only once
// their page has loaded; a page that fails ends what it was for.
#include "vcalldlg/VCallDlg.h"

#include "guidlgs/EventBrowserPages.h"
#include "model/GlobalParams.h"
#include "model/GUIUser.h"
#include "model/WebAddress.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "vcall/AlertsMgr.h"
#include "vcall/CallRecords.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/CallUiMessages.h"

#include <algorithm>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

// The banner address of the end-of-call page.
constexpr int kEndBannerModule = 53;

// Destroys a page child and deletes it; false (the page kept) when that fails.
bool DestroyPage(win::ui::Window*& page, const char16_t* where)
{
    if (!page)
        return true;
    try {
        if (!page->IsDestroyed())
            page->DestroyWindow();
        delete page;
        page = nullptr;
        return true;
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where);
        return false;
    }
}

// Whether call control holds the contact as one that refused the call.
bool IsRefused(CVideoCallMgr& mgr, CGUIUser& user)
{
    const CObjPtr<CGUIUsers> refused = mgr.GetRejectedUsers();
    if (!refused)
        return false;
    const std::u16string id = user.GetJid();
    for (size_t i = 0; i < refused->GetCount(); ++i)
        if (CObjPtr<CGUIUser> other = refused->GetAt(i); other && other->GetJid() == id)
            return true;
    return false;
}

} // namespace

// ---- The pre-roll page -------------------------------------------------------------------------------

LRESULT CVCallDlg::OnStartPendingCall(WPARAM, LPARAM)
{
    ShowPreRoll();
    return 0;
}

void CVCallDlg::ShowPreRoll()
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return;
    ClosePreRoll();
    const std::u16string address = params->m_PreCall.m_sPreCallVideo;
    // Without a campaign's page (or with one that is not a web address) the call starts at once.
    if (!IsWebAddress(address)) {
        PreRollFinished();
        return;
    }
    try {
        auto page = std::make_unique<CEventBrowserPreRoll>(this, address);
        if (!page->Create(this))
            throw std::runtime_error("pre-roll page");
        page->setGeometry(0, 0, 0, 0);
        page->hide();
        m_pPreRoll = page.release();
        LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::ShowPreRoll() - the pre-roll page loads");
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CVCallDlg::ShowPreRoll");
        PreRollFinished();
    }
}

LRESULT CVCallDlg::OnPreRollDone(WPARAM, LPARAM)
{
    PreRollFinished();
    return 0;
}

void CVCallDlg::PreRollFinished()
{
    ClosePreRoll();
    if (m_bPreRollDone)
        return;
    m_bPreRollDone = true;
    if (!CreateRibbon()) {
        LogWrite(VCAL_SITE(LOG_ERROR), u"CVCallDlg::OnPreRollDone() - the ribbon could not be made");
        DestroyWindow();
        return;
    }
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (m_pUsersToCall) {
        CObjPtr<CGUIUsers> callable(new CGUIUsers);
        for (size_t i = 0; i < m_pUsersToCall->GetCount(); ++i) {
            CObjPtr<CGUIUser> user = m_pUsersToCall->GetAt(i);
            if (user && !(mgr && IsRefused(*mgr, *user)))
                callable->SetAt(user->GetUserName(), user);
        }
        if (callable->GetCount() == 0) {
            LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::OnPreRollDone() - nobody is left to call");
            DestroyWindow();
            return;
        }
        if (mgr)
            mgr->CallTo(callable.Get(), nullptr, 0, 0);
    }
    if (auto* room = dynamic_cast<CConnectToRoom*>(m_pRoom.Get()); room && mgr)
        mgr->ConnectToRoomRequest(room);
}

LRESULT CVCallDlg::OnPreRollPause(WPARAM, LPARAM)
{
    if (!CGlobalParams::GetInstance())
        return -1;
    auto* page = dynamic_cast<CEventBrowser*>(m_pPreRoll);
    if (page)
        page->ExecuteJSFunction(u"PauseVideo", nullptr, 0);
    CallWindows().SendToMainDlg(WM_VC_START_PENDING_CALL, nullptr, 0);
    if (page)
        page->ExecuteJSFunction(u"ResumeVideo", nullptr, 0);
    return 0;
}

void CVCallDlg::ClosePreRoll() { DestroyPage(m_pPreRoll, u"CVCallDlg::ClosePreRoll"); }

// ---- The end-of-call page ------------------------------------------------------------------------------

bool CVCallDlg::ShouldShowEndBanner(bool count)
{
    // An end-of-call page already up is the one of this call.
    if (m_pSideCar)
        return false;
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return false;
    // The sign-in reply's post-call period: one page every that many ended calls (0: none).
    const int32_t old = params->m_nPostCallCount;
    if (count)
        params->m_nPostCallCount = old + 1;
    if (m_nBannerHeight <= 0 || old + 1 != params->m_nPostCallDelay)
        return false;
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || host->GetBannerUrl(kEndBannerModule).empty())
        return false;
    if (count)
        params->m_nPostCallCount = 0;
    return true;
}

void CVCallDlg::ShowSideCar()
{
    const RECT client = GetClientRect();
    if (!m_Sponsor.IsDestroyed()) {
        const int w = m_Sponsor.Animation().GetWidth(), h = m_Sponsor.Animation().GetHeight();
        const int x = (RectWidth(client) - w) / 2;
        const int y = (RectHeight(client) - m_nBannerHeight - h - kToolbarHeight) / 2 + 45;
        m_Sponsor.setGeometry(x, y, w, h);
        m_Sponsor.m_nFrameDelay = 200;
        m_Sponsor.m_bRunning = true;
        m_Sponsor.show();
        m_Sponsor.raise();
        m_Sponsor.Play();
    }
    CloseSideCar();
    if (m_pAlertsMgr)
        m_pAlertsMgr->HideAlerts(true);
    PostToToolbarWnd(WM_CALLUI_CLOSE_POPUPS);
    IMainDlgHost* host = GetMainDlgHost();
    const std::u16string base = host ? host->GetBannerUrl(kEndBannerModule) : std::u16string();
    // A fresh value on every page, so that no cache hands back an earlier call's page.
    const std::u16string address =
        win::FormatW(u"%s&nocash=%llu", base.c_str(), static_cast<unsigned long long>(GetTickCount64()));
    m_bSideCarLoadedOnce = false;
    if (IsWebAddress(base)) {
        try {
            auto page = std::make_unique<CEventBrowserSideCar>(this, address);
            if (!page->Create(this))
                throw std::runtime_error("side-car page");
            page->setGeometry(0, 0, 0, 0);
            page->hide();
            m_pSideCar = page.release();
        } catch (...) {
            LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CVCallDlg::ShowSideCar");
        }
    }
    if (!m_pSideCar) {
        // Without its page the window has nothing more to show.
        DestroyWindow();
        return;
    }
    SetTimer(kTimerSideCar, 1500);
    Invalidate();
}

void CVCallDlg::CloseSideCar() { DestroyPage(m_pSideCar, u"CVCallDlg::CloseSideCar"); }

void CVCallDlg::StopSponsorAnimation()
{
    if (m_Sponsor.IsDestroyed())
        return;
    m_Sponsor.m_bRunning = false;
    m_Sponsor.Play(); // not running: its frame timer stops
    m_Sponsor.hide();
}

void CVCallDlg::RevealSideCar()
{
    if (!m_pSideCar || m_pSideCar->IsDestroyed())
        return;
    StopSponsorAnimation();
    const RECT client = GetClientRect();
    m_pSideCar->setGeometry(client.left, client.top, RectWidth(client),
                            std::max<LONG>(0, RectHeight(client) - m_nBannerHeight - kToolbarHeight));
    m_pSideCar->show();
    m_pSideCar->raise();
    Invalidate();
}

void CVCallDlg::OnSideCarTimer()
{
    KillTimer(kTimerSideCar);
    // The page that has loaded once by now shows (the engine reports one load of the page).
    if (m_bSideCarLoadedOnce)
        RevealSideCar();
}

LRESULT CVCallDlg::OnSideCarClose(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

// ---- Loading reports of both pages ---------------------------------------------------------------------

LRESULT CVCallDlg::OnPageLoaded(WPARAM kind, LPARAM)
{
    if (kind == PAGE_KIND_PRE_ROLL && m_pPreRoll && !m_pPreRoll->IsDestroyed()) {
        const RECT client = GetClientRect();
        m_pPreRoll->setGeometry(client.left, client.top, RectWidth(client),
                                std::max<LONG>(0, RectHeight(client) - kToolbarHeight));
        m_pPreRoll->show();
        m_pPreRoll->raise();
    } else if (kind == PAGE_KIND_SIDE_CAR && m_pSideCar) {
        if (!m_bSideCarLoadedOnce)
            m_bSideCarLoadedOnce = true;
        else
            RevealSideCar();
    }
    return 0;
}

LRESULT CVCallDlg::OnPageError(WPARAM kind, LPARAM)
{
    if (kind == PAGE_KIND_PRE_ROLL && m_pPreRoll) {
        PreRollFinished();
    } else if (kind == PAGE_KIND_SIDE_CAR && m_pSideCar) {
        StopSponsorAnimation();
        DestroyWindow();
    }
    return 0;
}
