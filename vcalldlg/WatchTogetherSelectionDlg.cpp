#include "vcalldlg/WatchTogetherSelectionDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UrlEncoding.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "rosterui/DialerPages.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/CallUiMessages.h"

#include <algorithm>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

std::u16string EncodedForSelection(const std::u16string& value) { return win::Utf8ToUtf16(UrlPercentEncode(value)); }

bool IsHttps(const std::u16string& address)
{
    std::u16string head = address.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
    return head == u"https://";
}

std::u16string Flag(int32_t value) { return value ? u"1" : u"0"; }

} // namespace

BEGIN_MESSAGE_MAP(CWatchTogetherSelectionDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CWatchTogetherSelectionDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_CLOSE, &CWatchTogetherSelectionDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CWatchTogetherSelectionDlg::OnDestroyMsg)
ON_MESSAGE(WM_BROWSER_PAGE_LOADED, &CWatchTogetherSelectionDlg::OnPageLoaded)
ON_MESSAGE(WM_WT_VIDEO_CHOSEN, &CWatchTogetherSelectionDlg::OnVideoChosen)
ON_MESSAGE(WM_WT_FACEBOOK_LOGIN, &CWatchTogetherSelectionDlg::OnFacebookLogin)
END_MESSAGE_MAP()

CWatchTogetherSelectionDlg::CWatchTogetherSelectionDlg(win::ui::Window* callWindow, HWND mainWindow)
    : CVelmoBaseDlg(IDD, callWindow), m_hMainWindow(mainWindow)
{
    m_bMinimizeAllowed = FALSE;
}

CWatchTogetherSelectionDlg::~CWatchTogetherSelectionDlg()
{
    try {
        ClosePage();
    } catch (...) {
    }
}

std::u16string CWatchTogetherSelectionDlg::BuildPageAddress()
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return {};
    const std::u16string& base = params->m_WatchTogether.m_sSearchLink;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CGUIUser> self = GetSignedInUser();
    // The token is the user's Facebook access: it goes only to a page that comes over TLS.
    const std::u16string token = IsHttps(base) ? params->m_Facebook.m_sAccessToken : std::u16string();
    return base + u"?displaywarning=" + Flag(params->m_bWatchShowSearchMsg) +
           u"&conferenceID=" + EncodedForSelection(mgr ? mgr->GetConferenceId() : std::u16string()) +
           u"&userID=" + EncodedForSelection(self ? self->GetUserName() : std::u16string()) +
           u"&lang=" + EncodedForSelection(i18n::MsgCatalog::GetLanguage()) + u"&access_token=" + EncodedForSelection(token) +
           u"&ogenabled=" + Flag(params->m_bWatchSearchShowFacebookOn);
}

LRESULT CWatchTogetherSelectionDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    move(0, 0);
    // Every resize keeps the window at its one size.
    setFixedSize(kWidth, kHeight);
    return 0;
}

BOOL CWatchTogetherSelectionDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    setAttribute(Qt::WA_NoSystemBackground, true);
    SetCaption(i18n::MsgCatalog::GetText(u"Watch Together"));
    PaintFrame();
    if (!CGlobalParams::PeekInstance())
        return FALSE;
    try {
        auto page = std::make_unique<CEventBrowserWatchTogetherSearch>(this, BuildPageAddress());
        if (!page->Create(this))
            return TRUE;
        RegisterBrowserFocusWindow(page->GetSafeHwnd());
        m_pPage = std::move(page);
        // The browser engine loads nothing into an empty view: the page has the body from the start.
        FitPage();
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CWatchTogetherSelectionDlg::OnInitDialog()");
        m_pPage.reset();
    }
    return TRUE;
}

LRESULT CWatchTogetherSelectionDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    DrawBackground(mem, c);
    return TRUE;
}

void CWatchTogetherSelectionDlg::OnSize(UINT type, int cx, int cy)
{
    CVelmoBaseDlg::OnSize(type, cx, cy);
    FitPage();
}

void CWatchTogetherSelectionDlg::FitPage()
{
    if (!m_pPage || m_pPage->IsDestroyed())
        return;
    RECT body;
    GetBodyRect(&body);
    m_pPage->setGeometry(body.left, body.top, body.right - body.left, body.bottom - body.top);
}

LRESULT CWatchTogetherSelectionDlg::OnPageLoaded(WPARAM, LPARAM)
{
    FitPage();
    return 0;
}

LRESULT CWatchTogetherSelectionDlg::OnVideoChosen(WPARAM wParam, LPARAM)
{
    // The record goes on as this message's payload; it is freed whether or not the main window is
    // still there to take it.
    std::shared_ptr<CWatchTogetherVideo> video = win::CurrentPayloadAs<CWatchTogetherVideo>();
    if (video && m_hMainWindow)
        win::PostMessagePayload(m_hMainWindow, WM_WT_VIDEO_CHOSEN, wParam, std::move(video));
    return 0;
}

bool CWatchTogetherSelectionDlg::RunFacebookSignIn()
{
    std::unique_ptr<IPublishLinkDialog> dialog =
        MakePublishLinkDialog(this, 23, -1, /*linkOnly*/ true, /*modal*/ true);
    if (!dialog)
        return false;
    const int result = dialog->DoModal();
    return result == 3;
}

LRESULT CWatchTogetherSelectionDlg::OnFacebookLogin(WPARAM, LPARAM)
{
    const bool signedIn = RunFacebookSignIn();
    if (IsDestroyed())
        return 0;
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (signedIn && params) {
        IMainDlgHost* host = GetMainDlgHost();
        if (m_hMainWindow && (!host || !host->IsFacebookChatConnected()))
            ::PostMessageW(m_hMainWindow, kMsgConnectFacebook, 0, 0);
        if (m_pPage) {
            const CJsArg token = params->m_Facebook.m_sAccessToken;
            m_pPage->ExecuteJSFunction(u"onFBLoginOk", &token, 1);
        }
    } else if (m_pPage) {
        m_pPage->ExecuteJSFunction(u"onFBLoginFail", nullptr, 0);
    }
    return 0;
}

LRESULT CWatchTogetherSelectionDlg::OnCloseMsg(WPARAM, LPARAM)
{
    if (win::ui::Window* call = GetParentWindow(); call && !call->IsDestroyed())
        call->PostMessage(WM_CALLUI_WATCH_TOGETHER, 0, 0);
    DestroyWindow();
    return 0;
}

void CWatchTogetherSelectionDlg::ClosePage()
{
    if (!m_pPage)
        return;
    UnregisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
    if (!m_pPage->IsDestroyed())
        m_pPage->DestroyWindow();
    m_pPage.reset();
}

LRESULT CWatchTogetherSelectionDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    try {
        ClosePage();
    } catch (...) {
    }
    return CVelmoBaseDlg::DefWindowProc(WM_DESTROY, wParam, lParam);
}
