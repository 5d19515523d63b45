#include "app/VelmoDlg.h"

#include "model/MsgCatalog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/AppIds.h"

#include <algorithm>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// Two private messages that other parts of the program send and that the main window only accepts.
constexpr UINT kMsgIgnoredFirst = 0xFED, kMsgIgnoredSecond = 0x1030;
// Timers armed by the parts of the window that sign in and out.
constexpr UINT_PTR kTimerTrayAnimation = 6, kTimerUpdatePeriod = 12, kTimerGracePeriod = 13, kTimerBuddyMessage = 15;
// The banner column's width that a set-up web banner of the contact pane takes.
constexpr int kBannerColumnWidth = 167;
// The menus the menu-bar buttons drop.
constexpr UINT kMenuProduct = 157, kMenuContacts = 158, kMenuActions = 121, kMenuHelp = 159;
// The minimum client height and the minimum widths with the contact pane's side panel closed or open,
// without and with the banner column.
constexpr int kMinHeight = 690;
constexpr int kMinWidthClosed = 330, kMinWidthClosedBanner = 497;
constexpr int kMinWidthOpen = 839, kMinWidthOpenBanner = 1006;
} // namespace

BEGIN_MESSAGE_MAP(CVelmoDlg, CVelmoBaseDlg)
ON_WM_SIZE()
ON_MESSAGE(WM_CLOSE, &CVelmoDlg::OnClose)
ON_MESSAGE(WM_SHOW_MAIN_WINDOW, &CVelmoDlg::OnShowMainWindowRequest)
ON_MESSAGE(WM_TIMER, &CVelmoDlg::OnTimerMsg)
ON_MESSAGE(WM_DESTROY, &CVelmoDlg::OnDestroy)
ON_MESSAGE(kMsgIgnoredFirst, &CVelmoDlg::OnIgnored)
ON_MESSAGE(kMsgIgnoredSecond, &CVelmoDlg::OnIgnored)
END_MESSAGE_MAP()

CVelmoDlg::CVelmoDlg(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized)
    : CVelmoBaseDlg(IDD, nullptr), m_pJabberCtx(jabber), m_pJabberFB(social), m_bStartMinimized(startMinimized)
{
    // The main window's frame is wider than the other dialogs'.
    m_nFrameWidth = 8;
    m_nFrameHeight = 8;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->m_nPreviousPresence = me->m_nPresence;
    me->m_nPresence = 5;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"Velmo version is : %s", GetAppVersionString().c_str());
}

CVelmoDlg::~CVelmoDlg()
{
    // The panes and buttons are children of this window: they go before the window's own parts.
    m_pLoginDlg.reset();
    m_pMainDlg.reset();
}

BOOL CVelmoDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    CreatePanes();
    InitMenuButtons();
    SetMenuBarTexts();
    LayoutPanes();
    EnableMenuButtons(false);
    SetTimer(kTimerTray, 10000);
    SetTimer(kTimerHover, 100);
    m_pLoginDlg->setVisible(true);
    m_pMainDlg->setVisible(false);
    // A start in the tray holds only while no sign-up is due: a remembered password allows any count
    // up to 0, every other sign-in mode only exactly 0 (the count is -1 when absent).
    DWORD stored = static_cast<DWORD>(-1);
    CUserRegKey key;
    if (key.Open(u"Software\\Velmo\\Main", false))
        key.ReadDword(u"RegistrationCount", stored, stored);
    const int count = static_cast<int32_t>(stored);
    const bool stayMinimized = m_pLoginDlg->StoresPassword() ? count <= 0 : count == 0;
    if (!(m_bStartMinimized && stayMinimized))
        PostMessage(WM_SHOW_MAIN_WINDOW, 1, 0);
    m_pLoginDlg->setFocus();
    return FALSE;
}

void CVelmoDlg::CreatePanes()
{
    m_pMainDlg = std::make_unique<CIMMainDlg>(this);
    m_pMainDlg->CreateModeless();
    m_pLoginDlg = std::make_unique<CIMLoginDlg>(this);
    m_pLoginDlg->CreateModeless();
    const struct {
        CMenuBtn& btn;
        UINT id;
    } buttons[] = {{m_btnProduct, IDC_PRODUCT_BTN}, {m_btnContacts, IDC_CONTACTS_BTN}, {m_btnActions, IDC_ACTIONS_BTN},
                   {m_btnHelp, IDC_HELP_BTN}};
    for (const auto& b : buttons)
        b.btn.Create(u"", 0, this, b.id, 0, 0, 0);
}

void CVelmoDlg::InitMenuButtons()
{
    const struct {
        CMenuBtn& btn;
        UINT menu;
    } buttons[] = {{m_btnProduct, kMenuProduct}, {m_btnContacts, kMenuContacts}, {m_btnActions, kMenuActions},
                   {m_btnHelp, kMenuHelp}};
    for (const auto& b : buttons) {
        b.btn.m_crText = 0xFFFFFF;
        b.btn.m_nMenuId = b.menu;
    }
}

void CVelmoDlg::SetMenuBarTexts()
{
    SetCaption(u"Velmo");
    m_btnProduct.SetWindowText(i18n::MsgCatalog::GetText(u"Ve&lmo"));
    m_btnContacts.SetWindowText(i18n::MsgCatalog::GetText(u"&Contacts"));
    m_btnActions.SetWindowText(i18n::MsgCatalog::GetText(u"&Actions"));
    m_btnHelp.SetWindowText(i18n::MsgCatalog::GetText(u"&Help"));
}

void CVelmoDlg::EnableMenuButtons(bool enable)
{
    for (CMenuBtn* b : {&m_btnContacts, &m_btnActions}) {
        b->setEnabled(enable);
        b->Invalidate();
    }
}

void CVelmoDlg::LayoutPanes()
{
    if (!m_pMainDlg || !m_pLoginDlg)
        return;
    // Children are placed in client coordinates, inside the skinned frame.
    const QMargins frame = NonClientInsets();
    const auto place = [&frame](QWidget& w, int x, int y, int width, int height) {
        w.setGeometry(x + frame.left(), y + frame.top(), width, height);
    };
    const RECT client = GetClientRect();
    int x = client.left;
    for (CMenuBtn* b : {&m_btnProduct, &m_btnContacts, &m_btnActions, &m_btnHelp}) {
        place(*b, x, client.top, kMenuBtnWidth, kMenuBtnHeight);
        b->setVisible(true);
        x += kMenuBtnWidth;
    }
    const int top = client.top + kMenuBtnHeight;
    const int width = std::max(0, int(client.right - client.left));
    const int height = std::max(0, int(client.bottom) - top);
    for (win::ui::Dialog* pane : {static_cast<win::ui::Dialog*>(m_pLoginDlg.get()),
                                  static_cast<win::ui::Dialog*>(m_pMainDlg.get())})
        place(*pane, client.left, top, width, height);
    m_pLoginDlg->setVisible(!m_bSignedIn);
    m_pMainDlg->setVisible(m_bSignedIn);
    const SIZE min = GetMinTrackSize();
    setMinimumSize(min.cx, min.cy);
}

SIZE CVelmoDlg::GetMinTrackSize() const
{
    const bool side = m_pMainDlg && m_pMainDlg->m_bSidePanelOpen;
    const bool banner = m_pMainDlg && m_pMainDlg->m_bBannerShown;
    int width;
    if (side)
        width = banner ? kMinWidthOpenBanner : kMinWidthOpen;
    else
        width = (m_bSignedIn && banner) ? kMinWidthClosedBanner : kMinWidthClosed;
    width += 2 * m_nFrameWidth;
    // The bottom border is the frame's own height.
    const int height = kMinHeight + m_nFrameHeight + m_nFrameHeight;
    return SIZE{std::min(width, GetSystemMetrics(SM_CXSCREEN)),
                std::min(height, GetSystemMetrics(SM_CYSCREEN))};
}

void CVelmoDlg::SetTargetUsers(int source, CGUIUsers* users)
{
    m_nTargetSource = source;
    m_pTargetUsers = users;
}

void CVelmoDlg::SetCameraInUseState(DWORD bits, bool remove)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::SetCameraInUseState() - nState : %ld, bRemove : %ld", long(bits),
             long(remove ? 1 : 0));
    if (bits == 0)
        return;
    if (remove)
        m_dwCameraInUse &= ~bits;
    else
        m_dwCameraInUse |= bits;
}

void CVelmoDlg::KillResubscribeTimer()
{
    if (m_nResubscribeTimer) {
        KillTimer(m_nResubscribeTimer);
        m_nResubscribeTimer = 0;
    }
}

void CVelmoDlg::OnSize(UINT kind, int cx, int cy)
{
    CVelmoBaseDlg::OnSize(kind, cx, cy);
    if (kind == SIZE_MINIMIZED && m_bSignedIn) {
        for (CMenuBtn* b : {&m_btnProduct, &m_btnContacts, &m_btnActions, &m_btnHelp})
            b->setVisible(false);
        return;
    }
    if (m_pMainDlg)
        LayoutPanes();
}

LRESULT CVelmoDlg::OnClose(WPARAM, LPARAM)
{
    // Closing keeps the program running in the tray.
    hide();
    return 0;
}

LRESULT CVelmoDlg::OnShowMainWindowRequest(WPARAM front, LPARAM)
{
    ShowMainWindow(front != 0);
    return 0;
}

void CVelmoDlg::ShowMainWindow(bool front)
{
    if (isMinimized())
        showNormal();
    else
        show();
    if (front) {
        raise();
        activateWindow();
    }
}

void CVelmoDlg::FitWidthToPane(bool activate)
{
    if (!m_pMainDlg)
        return;
    const RECT window = GetWindowRect();
    const RECT pane = m_pMainDlg->GetWindowRect();
    m_nHeight = window.bottom - window.top;
    int width = 2 * m_nFrameWidth + (pane.right - pane.left);
    if (m_pMainDlg->m_bWebBannerInitialised)
        width -= kBannerColumnWidth;
    const bool same = width == window.right - window.left;
    resize(width, m_nHeight);
    if (activate)
        activateWindow();
    if (same)
        m_pMainDlg->RefreshView(TRUE, TRUE);
}

void CVelmoDlg::DisconnectAll()
{
    m_bTeardownDone = TRUE;
    m_bSignedIn = FALSE;
}

LRESULT CVelmoDlg::OnTimerMsg(WPARAM id, LPARAM)
{
    OnTimer(static_cast<UINT_PTR>(id));
    return 0;
}

void CVelmoDlg::OnTimer(UINT_PTR id)
{
    CVelmoBaseDlg::OnTimer(id);
    switch (id) {
    case kTimerTrayAnimation:
        m_nTrayFrame = m_nTrayFrame >= kTrayLastFrame ? kTrayFirstFrame : m_nTrayFrame + 1;
        break;
    case kTimerUpdatePeriod:
        KillTimer(kTimerUpdatePeriod);
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::OnTimer() - IDT_UPDATE_PERIOD has been reached calling web service to update login");
        if (!m_bSignedIn)
            LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnTimer() - timer reached during sign out...ignore");
        break;
    case kTimerGracePeriod:
        KillTimer(kTimerGracePeriod);
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnTimer() - IDT_GRACE_PERIOD reached");
        if (!m_bSignedIn)
            LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnTimer() - timer reached during sign out...ignore");
        break;
    case kTimerBuddyMessage:
        KillTimer(kTimerBuddyMessage);
        if (!m_strPendingBuddyMsgId.empty())
            LogWrite(VELMODLG_LOG(LOG_INFO),
                     u"CVelmoDlg::OnTimer() - IDT_VELMO_BUDDY_MESSAGE has been reached . updateing user");
        break;
    default:
        break;
    }
}

LRESULT CVelmoDlg::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    if (!m_bTeardownDone)
        DisconnectAll();
    m_bSignedIn = FALSE;
    KillResubscribeTimer();
    KillTimer(kTimerHover);
    KillTimer(kTimerTray);
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}
