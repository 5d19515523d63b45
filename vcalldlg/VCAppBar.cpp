#include "vcalldlg/VCAppBar.h"

#include "guiutils/DCEx.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/TrayIcon.h"
#include "platform/ui/Menu.h"
#include "platform/ui/OpenAddress.h"
#include "guiutils/DropStorage.h"
#include "platform/threads/MsgQueue.h"
#include "services/MainDlg.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Messages.h"
#include "render/BarRenderEng.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "vcall/DeviceMgr.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/CallDlgHost.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerSidebar.h"
#include "vcall/ui/PushToTalk.h"
#include "vcalldlg/ModeratorDlg.h"
#include "vcalldlg/VCallDlg.h"

#include <QGuiApplication>
#include <QScreen>

using namespace win::ui;

namespace {

#define VCAL_SITE(level) LOG_SITE("vcal", level)

void PlaceAppBar(win::ui::Window* wnd, int x, int y, int width, int height)
{
    if (wnd && !wnd->IsDestroyed())
        wnd->setGeometry(x, y, std::max(0, width), std::max(0, height));
}

// The device buttons the bar copies from the call window's toolbar, with their devices.
struct DeviceButton {
    const char16_t* button;
    const char16_t* device;
    const char16_t* devices;
};
constexpr DeviceButton kDeviceButtons[] = {
    {u"CAMERA_BTN", u"CAMERA", u"CAMERA_DEVICES_BTN"},
    {u"MIC_BTN", u"MIC", u"MIC_DEVICES_BTN"},
    {u"SPK_BTN", u"SPK", u"SPK_DEVICES_BTN"},
};

bool OnCaptionIcon(POINT p)
{
    const RECT& r = CVCAppBar::kCaptionIcon;
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The desktop's settings changed; here: its work area.
constexpr UINT kAppBarWinIniChange = 0x001A;

// The local user's video modes of call control.
constexpr int kAppBarModeHigh = 1, kAppBarModeHD = 2;

} // namespace

BEGIN_MESSAGE_MAP(CVCAppBar, CVCBarDlg)
ON_MESSAGE(WM_DESTROY, &CVCAppBar::OnDestroyBar)
ON_MESSAGE(WM_CLOSE, &CVCAppBar::OnCloseMsg)
ON_WM_SIZE()
ON_WM_TIMER()
ON_MESSAGE(WM_ERASEBKGND, &CVCAppBar::OnEraseBkgnd)
ON_MESSAGE(WM_CALLUI_END_CALL, &CVCAppBar::OnEndCall)
ON_MESSAGE(WM_CALLUI_ITEM_EVENT, &CVCAppBar::OnItemEvent)
ON_MESSAGE(WM_CALLUI_CAMERA_SETTINGS, &CVCAppBar::OnCameraSettings)
ON_MESSAGE(WM_CALLUI_MIC_AUTO_ADJUST, &CVCAppBar::OnMicAutoAdjust)
ON_MESSAGE(WM_VC_ADDUSERS, &CVCAppBar::OnAddUsers)
ON_MESSAGE(WM_CALLUI_PUSH_TO_TALK, &CVCAppBar::OnPushToTalkMsg)
ON_MESSAGE(WM_MENU_BTN_PRESSED, &CVCAppBar::OnMenuButtonPressed)
ON_MESSAGE(WM_TRAYICON_NOTIFY, &CVCAppBar::OnTrayNotify)
ON_MESSAGE(WM_VC_ADDCONTACTS_CLOSED, &CVCAppBar::OnAddContactsClosed)
ON_MESSAGE(WM_VC_MODERATOR_CLOSED, &CVCAppBar::OnModeratorClosed)
ON_MESSAGE(WM_VC_DROPUSERS, &CVCAppBar::OnDropUsers)
ON_MESSAGE(kAppBarWinIniChange, &CVCAppBar::OnWorkAreaChange)
ON_COMMAND(CVCAppBar::kShareFullDesktopId, &CVCAppBar::OnShareFullDesktop)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_COMMAND(CVCAppBar::kStopSharingId, &CVCAppBar::OnStopSharing)
ON_COMMAND_RANGE(CVCAppBar::kCmdContacts, CVCAppBar::kCmdBuyCredits, &CVCAppBar::OnCommandRange)
ON_COMMAND_RANGE(CVCAppBar::kCmdBroadcast, CVCAppBar::kCmdModerator, &CVCAppBar::OnCommandRange)
ON_COMMAND(CVCAppBar::kStandardViewId, &CVCAppBar::OnStandardView)
ON_COMMAND(CVCAppBar::kNormalId, &CVCAppBar::OnStandardView)
ON_COMMAND(CVCAppBar::kDockLeftId, &CVCAppBar::OnDockLeft)
ON_COMMAND(CVCAppBar::kDockRightId, &CVCAppBar::OnDockRight)
ON_COMMAND(CVCAppBar::kCloseId, &CVCAppBar::OnCloseCmd)
END_MESSAGE_MAP()

CVCAppBar::CVCAppBar(CVCallDlg* callDlg)
    : CVCBarDlg(IDD, nullptr), m_pCallDlg(callDlg), m_EscWatch([this] {
          // As the key reaches the program that has it: the bar hears it on its own loop.
          if (!IsDestroyed())
              PostMessage(WM_COMMAND, kShareFullDesktopId, 0);
      })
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
        InitializeCntrls(true);
        SetAppBarPos();
        Pause(false);
        SetTimer(kRefreshTimer, 1000);
        return true;
    }
    KillTimer(kRefreshTimer);
    Pause(true);
    UnregisterAppBar();
    if (IsDestroyed())
        return true;
    // The whole desktop shared or the call in full screen: the bar comes back when they end.
    if (m_pCallDlg && (m_pCallDlg->IsFullAreaSharing() || m_pCallDlg->GetFullScreenWnd()))
        hide();
    else
        DestroyWindow();
    return true;
}

void CVCAppBar::RememberVisibility()
{
    if (m_nVisibility == -1)
        m_nVisibility = IsDestroyed() || !isVisible() ? 1 : 0;
}

BOOL CVCAppBar::OnInitDialog()
{
    CVCBarDlg::OnInitDialog();
    RECT body;
    GetBodyRect(&body);
    // The participants: the side-bar engine draws them, the 2D one where Direct3D cannot be had; without
    // either the bar shows no video but works otherwise.
    m_RenderWnd.SetDlgCtrlID(kRenderWndId);
    if (m_RenderWnd.Create(this, RECT{2048, 2048, 2049, 2049})) {
        m_RenderWnd.show();
        if (ComPtr<RenderEngine::IRenderMgr> mgr = m_RenderWnd.RenderMgr()) {
            if (!RenderEngine::AttachBarEngine(*mgr, m_RenderWnd.GetSafeHwnd(), m_bRenderFlag))
                LogWrite(VCAL_SITE(LOG_ERROR), u"CVCAppBar: no side-bar engine");
        }
        // The participant menu's commands reach the bar and the call window.
        m_RenderWnd.Attach(this);
        if (m_pCallDlg)
            m_RenderWnd.Attach(m_pCallDlg);
    }
    if (m_pWatchMgr)
        m_pWatchMgr->Attach(this);

    CGlobalParams* params = CGlobalParams::GetInstance();
    const bool logo = params && params->m_pLogo != nullptr;
    m_pToolbar = std::make_shared<VelmoUI::ControllerSidebar>(VelmoUI::ControllerSidebar::kRootId, logo, m_pAlertsMgr,
                                                              m_pRecordingMgr, m_pDeviceMgr, m_pWatchMgr);
    const int toolbarTop = body.bottom - VelmoUI::ControllerSidebar::kHeight;
    m_pToolbar->Create(RECT{body.left, toolbarTop, body.right, body.bottom}, WS_CHILD | WS_VISIBLE, GetSafeHwnd(),
                       nullptr);
    if (logo)
        m_pToolbar->SetPartnerLogo(*params->m_pLogo);

    if (params && params->m_WatchTogether.m_bEnabled && m_pWatchMgr && !m_pPushToTalk) {
        m_pPushToTalk = std::make_shared<VelmoUI::PushToTalk>(VelmoUI::kPttId, true, m_pWatchMgr);
        const RECT strip{body.left, toolbarTop - kPttHeight, body.right, toolbarTop};
        m_pPushToTalk->Create(&strip, GetSafeHwnd(), nullptr);
    }

    for (auto [button, strip, id] : {std::tuple{&m_MenuBtn, kMenuBtnStrip, kMenuBtnId},
                                     std::tuple{&m_MenuBtn2, kMenuBtn2Strip, kMenuBtn2Id}}) {
        button->Create(u"", strip, this, id, 2048, 2048, 0);
        button->m_nMenuId = kCallMenu;
        button->m_hOwner = GetSafeHwnd();
        button->m_nMenuWidth = kMenuWidth;
        button->m_crText = kMenuTextColour;
        button->m_crHoverText = kMenuTextColour;
        button->m_crDisabledText = kMenuTextColour2;
    }
    m_StandardView.Create(u"", kStandardViewStrip, this, kStandardViewId, 2048, 2048, 0);
    ShowSharerButtons(OtherSharing());
    UpdateTexts();
    // Contacts dropped on the bar are called.
    Register(GetSafeHwnd(), nullptr);
    // The desktop's work area: on X11 the window manager's _NET_WORKAREA, which the toolkit follows.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QObject::connect(screen, &QScreen::availableGeometryChanged, this, [this] {
            if (!IsDestroyed())
                PostMessage(kAppBarWinIniChange, 0, 0);
        });
    return TRUE;
}

void CVCAppBar::OnLangChanged()
{
    if (IsDestroyed())
        return;
    UpdateTexts();
    if (m_pToolbar && m_pToolbar->IsWindowAlive())
        m_pToolbar->UpdateTooltipTexts();
    if (m_pPushToTalk && m_pPushToTalk->IsWindowAlive())
        m_pPushToTalk->RefreshTexts();
    Invalidate();
}

void CVCAppBar::UpdateTexts()
{
    SetWindowText(i18n::MsgCatalog::GetText(u"Video call"));
    const std::u16string menu = i18n::MsgCatalog::GetText(u"Menu");
    for (CMenuBtn* button : {&m_MenuBtn, &m_MenuBtn2})
        if (!button->IsDestroyed()) {
            button->SetWindowText(menu);
            button->Invalidate();
        }
    if (!m_StandardView.IsDestroyed())
        m_StandardView.SetToolTipText(true, i18n::MsgCatalog::GetText(u"Return to standard view"));
    if (m_pTrayIcon)
        m_pTrayIcon->Tray().SetToolTip(i18n::MsgCatalog::GetText(u"Screen Sharing"));
}

bool CVCAppBar::OtherSharing() const
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr)
        return false;
    const CObjPtr<CVCUser> sharer = mgr->GetDesktopSharingUser();
    return sharer && sharer.Get() != mgr->GetSelfUser().Get();
}

void CVCAppBar::ShowSharerButtons(bool otherSharing)
{
    if (!m_MenuBtn2.IsDestroyed())
        m_MenuBtn2.setVisible(otherSharing);
    if (!m_MenuBtn.IsDestroyed())
        m_MenuBtn.setVisible(!otherSharing);
    if (!m_StandardView.IsDestroyed())
        m_StandardView.setVisible(!otherSharing);
}

int CVCAppBar::InitializeCntrls(bool withPushToTalk)
{
    if (!m_pCallDlg || !m_pDeviceMgr || !m_pToolbar || !m_pWatchMgr)
        return 0;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CVCUser> sharer = mgr ? mgr->GetDesktopSharingUser() : CObjPtr<CVCUser>();
    const CObjPtr<CVCUser> self = mgr ? mgr->GetSelfUser() : CObjPtr<CVCUser>();
    const bool ownSharing = sharer && sharer.Get() == self.Get();
    if (!ownSharing) {
        for (const DeviceButton& entry : kDeviceButtons) {
            m_pToolbar->EnableItem(entry.button, m_pCallDlg->IsToolbarItemEnabled(entry.button));
            // Refreshed whether the device is on or off: the bar's buttons are new.
            if (m_pDeviceMgr->GetDevice(entry.device))
                m_pToolbar->RefreshDeviceButton(entry.button);
        }
        for (const DeviceButton& entry : kDeviceButtons)
            m_pToolbar->EnableItem(entry.devices, m_pCallDlg->IsToolbarItemEnabled(entry.devices));
    }
    if (sharer) {
        if (ownSharing) {
            m_pToolbar->EnableItem(u"CAMERA_BTN", false);
            m_pToolbar->EnableItem(u"CAMERA_DEVICES_BTN", false);
        } else {
            ShowSharerButtons(true);
        }
        LogWrite(VCAL_SITE(LOG_INFO), u" InitializeCntrls: =========== THE SCREEN SHARING SENDER IS %s ===========",
                 sharer->GetId().c_str());
        SetTrayIcon(true);
    } else {
        ShowSharerButtons(false);
    }
    if (ownSharing)
        ShowSharerButtons(false);
    if (withPushToTalk && m_pWatchMgr->IsFeatureAvailable() && m_pPushToTalk && m_pPushToTalk->IsWindowAlive()) {
        m_pPushToTalk->SetActive(m_pWatchMgr->IsActive());
        m_pPushToTalk->SetEnabled(m_pWatchMgr->IsButtonEnabled());
        m_pPushToTalk->SetMessage(m_pWatchMgr->GetCurrentMessageText());
        m_pPushToTalk->SetLocked(m_pWatchMgr->IsPushToTalkLocked());
    }
    return 0;
}

void CVCAppBar::SetTrayIcon(bool on)
{
    if (!on) {
        m_pTrayIcon.reset();
        return;
    }
    if (m_pTrayIcon || IsDestroyed())
        return;
    if (!m_pTrayPicture)
        m_pTrayPicture = LoadSkinIcon(kTrayPicture);
    m_pTrayIcon = std::make_unique<CTrayIcon>();
    const std::u16string tip = i18n::MsgCatalog::GetText(u"Screen Sharing");
    m_pTrayIcon->Add(this, kTrayIconId, m_pTrayPicture.get(), reinterpret_cast<const WCHAR*>(tip.c_str()));
}

LRESULT CVCAppBar::OnTrayNotify(WPARAM id, LPARAM event)
{
    if (id != kTrayIconId)
        return 0;
    if (event == WM_LBUTTONUP || event == WM_RBUTTONUP) {
        if (!m_pCallDlg || !m_pCallDlg->IsSharingActive())
            return 0;
        win::ui::EndMenu();
        CVideoCallMgr* mgr = GetVideoCallMgr();
        const CObjPtr<CVCUser> sharer = mgr ? mgr->GetDesktopSharingUser() : CObjPtr<CVCUser>();
        IMainDlgHost* host = GetMainDlgHost();
        if (!sharer || !host)
            return 0;
        const POINT cursor = win::ui::Window::GetCursorPos();
        const UINT menu = sharer.Get() == mgr->GetSelfUser().Get() ? kSharingMenu : kCallMenu;
        host->ShowPopupMenu(menu, cursor.x, cursor.y, cursor.x, cursor.y, nullptr, -1, GetSafeHwnd(), 0);
        return 0;
    }
    if (event == kBalloonClick && !m_pStopBox) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Share screen"),
                           i18n::MsgCatalog::GetText(u"Are you sure that you want to stop the screen sharing?"), false);
        m_pStopBox = &box;
        const int answer = box.DoModal();
        m_pStopBox = nullptr;
        if (answer == ::IDYES && !IsDestroyed())
            OnStopSharing();
    }
    return 0;
}

void CVCAppBar::OnStopSharing()
{
    m_EscWatch.Stop();
    if (CVideoCallMgr* mgr = GetVideoCallMgr()) {
        mgr->StopDesktopSharing();
        mgr->SetDesktopSharingState(false, true, false);
    }
    ShowSharerButtons(false);
    m_MenuBtn.m_nMenuId = kCallMenu;
}

void CVCAppBar::OnLButtonDown(UINT flags, POINT pt)
{
    if (OnCaptionIcon(pt)) {
        ShowBarMenu(pt);
        return;
    }
    CVCBarDlg::OnLButtonDown(flags, pt);
}

void CVCAppBar::OnLButtonDblClk(UINT flags, POINT pt)
{
    if (OnCaptionIcon(pt)) {
        SendMessage(WM_CLOSE, 0, 0);
        return;
    }
    CVCBarDlg::OnLButtonDblClk(flags, pt);
}

void CVCAppBar::ShowBarMenu(POINT client)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    // While the own sharing is still starting the bar keeps its place.
    if (mgr && mgr->GetDesktopSharingUser() && mgr->GetDesktopSharingUser().Get() == mgr->GetSelfUser().Get() &&
        m_pCallDlg && !m_pCallDlg->IsSharingActive())
        return;
    win::ui::HMENU menu = win::ui::CreatePopupMenu();
    const bool left = m_nEdge == 0;
    win::ui::AppendMenuW(menu, MF_STRING | (left ? MF_GRAYED | MF_DISABLED : 0), kDockLeftId,
                         i18n::MsgCatalog::GetText(u"Align to left"));
    win::ui::AppendMenuW(menu, MF_STRING | (left ? 0 : MF_GRAYED | MF_DISABLED), kDockRightId,
                         i18n::MsgCatalog::GetText(u"Align to right"));
    win::ui::AppendMenuW(menu, MF_STRING, kCloseId, i18n::MsgCatalog::GetText(u"Close"));
    const POINT screen = ClientToScreen(client);
    {
        CMenuXP xp;
        VelmoUI::SetCallMenuColours(xp);
        xp.AttachMenu(menu);
        xp.TrackPopup(this, screen.x, screen.y, screen.x, screen.y, win::ui::TPM_RIGHTALIGN);
        xp.Detach();
    }
    win::ui::DestroyMenu(menu);
}

void CVCAppBar::SaveAudioButtonVolumes()
{
    if (!m_pToolbar)
        return;
    m_pToolbar->SaveButtonVolume(u"MIC_BTN");
    m_pToolbar->SaveButtonVolume(u"SPK_BTN");
}

void CVCAppBar::RefreshAudioButtons()
{
    if (!m_pToolbar)
        return;
    m_pToolbar->RefreshDeviceButton(u"MIC_BTN");
    m_pToolbar->RefreshDeviceButton(u"SPK_BTN");
}

void CVCAppBar::Pause(bool paused)
{
    if (m_RenderWnd.IsDestroyed())
        return;
    if (ComPtr<RenderEngine::IRenderMgr> mgr = m_RenderWnd.RenderMgr()) {
        mgr->Pause(m_RenderWnd.GetSafeHwnd(), paused);
        mgr->Redraw(m_RenderWnd.GetSafeHwnd());
    }
}

void CVCAppBar::OnSize(UINT kind, int cx, int cy)
{
    CVelmoBaseDlg::OnSize(kind, cx, cy);
    RECT body;
    GetBodyRect(&body);
    const bool pttShown = m_pPushToTalk && m_pPushToTalk->IsWindowAlive() && m_pWatchMgr && m_pWatchMgr->IsActive();
    const int toolbarTop = body.bottom - VelmoUI::ControllerSidebar::kHeight;
    if (m_pToolbar && m_pToolbar->IsWindowAlive()) {
        PlaceAppBar(m_pToolbar->GetWnd(), body.left, toolbarTop, RectWidth(body), VelmoUI::ControllerSidebar::kHeight);
        ::PostMessageW(m_pToolbar->GetHwnd(), WM_CALLUI_CLOSE_POPUPS, 0, 0);
    }
    if (!m_RenderWnd.IsDestroyed()) {
        const int top = body.top + 32;
        const int bottom = toolbarTop - (pttShown ? 71 : 1);
        PlaceAppBar(&m_RenderWnd, body.left, top, RectWidth(body), bottom - top);
    }
    if (!m_MenuBtn.IsDestroyed())
        m_MenuBtn.MoveTo(body.left + 31, body.top + 2);
    if (!m_MenuBtn2.IsDestroyed())
        m_MenuBtn2.MoveTo(body.left + 1, body.top + 2);
    if (!m_StandardView.IsDestroyed())
        m_StandardView.MoveTo(body.left + 1, body.top + 2);
    PlaceMenus();
    if (pttShown) {
        PlaceAppBar(m_pPushToTalk->GetWnd(), body.left, toolbarTop - kPttHeight, RectWidth(body), kPttHeight);
        m_pPushToTalk->GetWnd()->show();
    }
    Invalidate();
}

void CVCAppBar::PlaceMenus()
{
    if (m_MenuBtn.IsDestroyed())
        return;
    RECT body;
    GetBodyRect(&body);
    const POINT anchor = ClientToScreen(POINT{body.left + 1, body.top + 2 + RectHeight(m_MenuBtn.GetWindowRect())});
    for (CMenuBtn* button : {&m_MenuBtn, &m_MenuBtn2}) {
        button->m_nAnchorX = anchor.x;
        button->m_nAnchorY = anchor.y;
    }
}

void CVCAppBar::PlacePushToTalk()
{
    if (!m_pPushToTalk || !m_pPushToTalk->IsWindowAlive())
        return;
    RECT body;
    GetBodyRect(&body);
    PlaceAppBar(m_pPushToTalk->GetWnd(), body.left, body.bottom - 186, RectWidth(body), kPttHeight);
    if (m_pWatchMgr && m_pWatchMgr->IsActive() && !IsDestroyed())
        PlaceAppBar(&m_RenderWnd, body.left, body.top + 32, RectWidth(body), body.bottom - (body.top + 32) - 187);
}

// The bar may have moved since it was sized (docked again at the other edge): the menus open below the
// buttons where they are now.
LRESULT CVCAppBar::OnMenuButtonPressed(WPARAM, LPARAM)
{
    PlaceMenus();
    return 0;
}

LRESULT CVCAppBar::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    RECT body;
    GetBodyRect(&body);
    if (HDC dc = reinterpret_cast<HDC>(wParam))
        CDCEx(dc).FillSolidRect(0x000000, body);
    return TRUE;
}

void CVCAppBar::OnNotify(CEvtBase* event)
{
    if (!event)
        return;
    if (!IsDestroyed() && isVisible())
        FollowWatchTogether(event);
    // The base releases the event's reference, also while the bar is hidden.
    CObserver::OnNotify(event);
}

void CVCAppBar::FollowWatchTogether(CEvtBase* event)
{
    const bool strip = m_pPushToTalk && m_pPushToTalk->IsWindowAlive();
    switch (event->GetType()) {
    case VelmoUI::EvtWatchTogetherActiveChanged::kType:
        if (strip)
            m_pPushToTalk->SetActive(static_cast<VelmoUI::EvtWatchTogetherActiveChanged*>(event)->Active);
        break;
    case VelmoUI::EvtWatchTogetherEnableButtonChanged::kType:
        if (strip) {
            auto* e = static_cast<VelmoUI::EvtWatchTogetherEnableButtonChanged*>(event);
            if (e->Unlock)
                m_pPushToTalk->SetLocked(false);
            m_pPushToTalk->SetEnabled(e->Enabled);
        }
        break;
    case VelmoUI::EvtWatchTogetherMessageChanged::kType:
        if (strip)
            m_pPushToTalk->SetMessage(static_cast<VelmoUI::EvtWatchTogetherMessageChanged*>(event)->Text);
        break;
    case VelmoUI::EvtWatchTogetherMovePushToTalk::kType:
        PlacePushToTalk();
        break;
    default:
        break;
    }
}

// ---- Messages that go on to the call window --------------------------------------------------------------

LRESULT CVCAppBar::Relay(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pCallDlg)
        m_pCallDlg->PostMessage(message, wParam, lParam);
    return 0;
}

LRESULT CVCAppBar::OnItemEvent(WPARAM wParam, LPARAM lParam) { return Relay(WM_CALLUI_ITEM_EVENT, wParam, lParam); }
LRESULT CVCAppBar::OnCameraSettings(WPARAM, LPARAM) { return Relay(WM_CALLUI_CAMERA_SETTINGS, 0, 0); }
LRESULT CVCAppBar::OnMicAutoAdjust(WPARAM, LPARAM) { return Relay(WM_CALLUI_MIC_AUTO_ADJUST, 0, 0); }
LRESULT CVCAppBar::OnAddUsers(WPARAM wParam, LPARAM lParam) { return Relay(WM_VC_ADDUSERS, wParam, lParam); }

LRESULT CVCAppBar::OnPushToTalkMsg(WPARAM wParam, LPARAM lParam)
{
    if (m_pWatchMgr) {
        if (lParam == 0)
            m_pWatchMgr->SetPushToTalkPressed(wParam == 1);
        else if (lParam == 1)
            m_pWatchMgr->SetPushToTalkLocked(wParam == 1);
    }
    if (m_pCallDlg)
        m_pCallDlg->PostMessage(WM_CALLUI_PUSH_TO_TALK, wParam, lParam);
    return 0;
}

// The toolbar's end-call button and closing the bar end the call: after the end-of-call banner when
// that is due now, else at once.
LRESULT CVCAppBar::OnEndCall(WPARAM, LPARAM)
{
    if (m_pToolbar)
        m_pToolbar->DisableAll();
    if (!m_pCallDlg)
        return 0;
    CVCallDlg* call = m_pCallDlg;
    VelmoUI::ICallDlgHost* host = VelmoUI::GetCallDlgHost();
    if (host && host->IsEndBannerDue()) {
        call->ShowSideBar(false);
        call->PostMessage(WM_CALLUI_END_CALL, 0, 0);
    } else {
        call->PostMessage(WM_RENDER_FINISHED, 0, 0);
    }
    return 0;
}

// ---- The menus' commands ----------------------------------------------------------------------------------

void CVCAppBar::OnCommandRange(UINT id)
{
    CVCallDlg* call = m_pCallDlg;
    switch (id) {
    case kCmdContacts:
        ShowAddContacts(CAddContactsDlg::PAGE_CONTACTS);
        break;
    case kCmdPhone:
        if (IMainDlgHost* host = GetMainDlgHost())
            host->CloseContactListPopup();
        ShowAddContacts(CAddContactsDlg::PAGE_PHONE);
        break;
    case kCmdLink:
        ShowAddContacts(CAddContactsDlg::PAGE_CALLME_LINK);
        break;
    case kCmdBuyCredits:
        OnBuyCredits();
        break;
    case kCmdModerator:
        OpenModeratorPanel();
        break;
    case kCmdFullScreen:
        if (ComPtr<RenderEngine::IRenderMgr> mgr = m_RenderWnd.RenderMgr())
            mgr->SetFullScreenMode(m_RenderWnd.GetSafeHwnd(), nullptr, true, true, false);
        break;
    case kCmdChat:
        if (call)
            call->OpenChat();
        break;
    case kCmdRecord:
        OnRecord();
        break;
    case kCmdShare:
        OnShare();
        break;
    case kCmdSnapshot:
        OnSnapshot();
        break;
    case kCmdDial:
        if (call)
            call->ToggleDialerPanel();
        break;
    case kCmdLow:
    case kCmdStandard:
        if (call)
            if (CVideoCallMgr* mgr = GetVideoCallMgr())
                mgr->SetMeRenderMode(id == kCmdLow ? 3 : 0, false, true);
        break;
    case kCmdHigh:
    case kCmdHd:
        OnVideoHigh(id == kCmdHd);
        break;
    case kCmdBroadcast:
        if (call)
            call->ToggleBroadcast();
        break;
    default:
        break;
    }
}

void CVCAppBar::OnRecord()
{
    if (!m_pCallDlg)
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    ComPtr<RenderEngine::IRenderMgr> render = m_RenderWnd.RenderMgr();
    if (mgr && mgr->GetDesktopSharingUser() && render && !render->GetRecorder(0)) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Share screen"),
                           i18n::MsgCatalog::GetText(u"Please note that the screen sharing session cannot be recorded. "
                                                     u"Only the participants' audio and video will continue to be "
                                                     u"recorded."),
                           false);
        if (box.DoModal() != ::IDOK)
            return;
    }
    m_pCallDlg->ToggleRecording();
}

void CVCAppBar::OnShare()
{
    if (OtherSharing()) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Share screen"),
                           i18n::MsgCatalog::GetText(u"Another participant is currently sharing his/her \nscreen. You "
                                                     u"cannot share your screen at the \nmoment. \n\nPlease try "
                                                     u"again later."),
                           false);
        box.DoModal();
        return;
    }
    if (m_pCallDlg)
        m_pCallDlg->ToggleScreenSharing();
    m_nVisibility = 0;
}

void CVCAppBar::OnSnapshot()
{
    if (!m_pCallDlg)
        return;
    try {
        ComPtr<RenderEngine::IRenderMgr> mgr = m_RenderWnd.RenderMgr();
        const BitmapCore* shot = mgr && !m_RenderWnd.IsDestroyed() ? mgr->GetSnapShot(m_RenderWnd.GetSafeHwnd())
                                                                  : nullptr;
        m_pCallDlg->SaveSnapshot(shot, this);
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unexpected error by creating snapshot");
    }
}

void CVCAppBar::OnVideoHigh(bool hd)
{
    if (!m_pCallDlg)
        return;
    if (!m_pCallDlg->ConfirmHighQuality())
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CVCUser> own = mgr ? mgr->GetSelfUser() : CObjPtr<CVCUser>();
    const int mode = own ? own->m_Status.VideoQuality() : -1;
    if (!hd) {
        if (mode != kAppBarModeHigh)
            m_pCallDlg->SetVideoQuality(kAppBarModeHigh);
        return;
    }
    if (mode == kAppBarModeHD)
        return;
    m_pCallDlg->SetVideoQuality(kAppBarModeHD);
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
    CVideoCallMgr* mgr = GetVideoCallMgr();
    // The dial pad sits inside the bar: it would be left behind at the old edge.
    if (mgr && m_pCallDlg && mgr->GetCallUsersCount(false) > 0)
        if (incall::IDialerPanel* pad = m_pCallDlg->GetDialerPanel(); pad && pad->IsWindow())
            pad->Hide();
    CloseAddContacts(true);
    m_nEdge = edge;
    if (IsVisible())
        SetAppBarPos();
    // The local user's sharing leaves room for the bar at its new edge.
    if (mgr && mgr->GetDesktopSharingUser() && mgr->GetDesktopSharingUser().Get() == mgr->GetSelfUser().Get())
        mgr->RestartDesktopCapture();
    PlaceMenus();
}

void CVCAppBar::OnShareFullDesktop()
{
    if (m_pCallDlg && m_pCallDlg->IsFullAreaSharing()) {
        m_EscWatch.Stop();
        if (m_pTrayIcon)
            m_pTrayIcon->ShowBalloon(u"", u"", 100);
    } else {
        m_bFullDesktopNotice = true;
        if (!m_EscWatch.Start())
            LogWrite(VCAL_SITE(LOG_INFO), u"CVCAppBar: no desktop-wide Esc on this desktop");
    }
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->SwitchSharingMode();
}

LRESULT CVCAppBar::OnWorkAreaChange(WPARAM, LPARAM)
{
    if (!m_pCallDlg || !m_pCallDlg->IsFullAreaSharing() || !m_bFullDesktopNotice)
        return 0;
    m_bFullDesktopNotice = false;
    if (m_pTrayIcon) {
        const std::u16string title = i18n::MsgCatalog::GetText(u"Screen sharing");
        const std::u16string text = i18n::MsgCatalog::GetText(
            u"Your entire screen is now being shared.\n\nTo return to standard sharing view, right-click the "
            u"screen\nsharing icon in the tray, or press 'Esc'.");
        m_pTrayIcon->ShowBalloon(title.c_str(),
                                 text.c_str(), kFullDesktopBalloonMs);
    }
    return 0;
}

// ---- The panels beside the bar -------------------------------------------------------------------------

void CVCAppBar::CloseAddContacts(bool post)
{
    if (m_pAddContactsDlg && !m_pAddContactsDlg->IsDestroyed()) {
        if (post)
            m_pAddContactsDlg->PostMessage(WM_CLOSE, 0, 0);
        else
            m_pAddContactsDlg->SendMessage(WM_CLOSE, 0, 0);
    }
    if (!post)
        m_pAddContactsDlg = nullptr;
}

void CVCAppBar::ShowAddContacts(WORD page)
{
    CloseAddContacts(false);
    if (IsDestroyed())
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CGUIUsers> users = mgr ? mgr->GetInCallUsers() : CObjPtr<CGUIUsers>(new CGUIUsers);
    // The panel owns itself and tells the bar when it goes (WM_VC_ADDCONTACTS_CLOSED).
    auto* panel = new CAddContactsDlg(this, users.Get(), CAddContactsDlg::MODE_SIDE_BAR, page);
    if (!panel->Create())
        return;
    m_pAddContactsDlg = panel;
    // The telephone page takes the typing at once.
    if (page == CAddContactsDlg::PAGE_PHONE && panel->m_phonePage)
        if (win::ui::Window* number = panel->m_phonePage->GetWindow())
            number->setFocus();
}

void CVCAppBar::SetAddContactsLink(const std::u16string& text, int enabled)
{
    if (m_pAddContactsDlg && !m_pAddContactsDlg->IsDestroyed())
        m_pAddContactsDlg->SetPageLink(text, enabled);
}

void CVCAppBar::CloseAddContactsPhonePage()
{
    if (m_pAddContactsDlg && !m_pAddContactsDlg->IsDestroyed() && m_pAddContactsDlg->m_nPages == CAddContactsDlg::PAGE_PHONE)
        m_pAddContactsDlg->SendMessage(WM_CLOSE, 0, 0);
    m_pAddContactsDlg = nullptr;
}

LRESULT CVCAppBar::OnAddContactsClosed(WPARAM, LPARAM)
{
    m_pAddContactsDlg = nullptr;
    return 0;
}

void CVCAppBar::OpenModeratorPanel()
{
    if (m_pModeratorDlg && !m_pModeratorDlg->IsDestroyed())
        m_pModeratorDlg->SendMessage(WM_CLOSE, 0, 0);
    m_pModeratorDlg = nullptr;
    if (IsDestroyed())
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CGUIUsers> users = mgr ? mgr->GetInCallUsers() : CObjPtr<CGUIUsers>(new CGUIUsers);
    // Docked beside the bar; it owns itself and tells the bar when it goes (WM_VC_MODERATOR_CLOSED).
    auto* panel = new CModeratorDlg(this, users.Get(), true);
    if (panel->Open(this))
        m_pModeratorDlg = panel;
}

LRESULT CVCAppBar::OnModeratorClosed(WPARAM, LPARAM)
{
    m_pModeratorDlg = nullptr;
    return 0;
}

// Contacts dropped on the bar go to the call window, which calls those that may join.
LRESULT CVCAppBar::OnDropUsers(WPARAM, LPARAM lParam)
{
    try {
        // The users come as the message's payload (released with it), or as a record the sender holds.
        const std::shared_ptr<CStorageUsers> held = win::CurrentPayloadAs<CStorageUsers>();
        CStorageUsers* dropped = held ? held.get() : reinterpret_cast<CStorageUsers*>(lParam);
        if (m_pCallDlg && dropped)
            m_pCallDlg->SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped));
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCAppBar::OnDropUsers");
    }
    return 0;
}

// The address comes from the sign-in reply: only a web address is opened.
void CVCAppBar::OnBuyCredits()
{
    IMainDlgHost* host = GetMainDlgHost();
    const std::u16string address = host ? host->GetBuyCreditsUrl() : std::u16string();
    if (!address.empty() && win::ui::OpenAddress(address) == win::ui::OpenResult::Refused)
        LogWrite(VCAL_SITE(LOG_ERROR), u"CVCAppBar: the buy-credits address is not a web address");
}

void CVCAppBar::OnStandardView()
{
    CloseAddContacts(true);
    if (m_pCallDlg)
        m_pCallDlg->ShowSideBar(false);
    m_nVisibility = 1;
}

void CVCAppBar::OnCloseCmd() { SendMessage(WM_CLOSE, 0, 0); }

LRESULT CVCAppBar::OnCloseMsg(WPARAM, LPARAM) { return OnEndCall(0, 0); }

LRESULT CVCAppBar::OnDestroyBar(WPARAM wParam, LPARAM lParam)
{
    KillTimer(kRefreshTimer);
    m_EscWatch.Stop();
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->StopSharingTimeout();
    SetTrayIcon(false);
    if (m_pPushToTalk) {
        if (m_pPushToTalk->IsWindowAlive())
            m_pPushToTalk->DestroyWindow();
        m_pPushToTalk.reset();
    }
    if (m_pToolbar) {
        if (m_pToolbar->IsWindowAlive())
            m_pToolbar->DestroyWindow();
        m_pToolbar.reset();
    }
    if (m_pWatchMgr)
        m_pWatchMgr->Detach(this);
    if (m_pModeratorDlg && !m_pModeratorDlg->IsDestroyed())
        m_pModeratorDlg->SendMessage(WM_CLOSE, 0, 0);
    m_pModeratorDlg = nullptr;
    m_RenderWnd.Detach(this);
    if (m_pCallDlg)
        m_RenderWnd.Detach(m_pCallDlg);
    Revoke();
    // Sent, not posted: the panel must not outlive the bar it reports to.
    CloseAddContacts(false);
    const LRESULT result = OnDestroyMsg(wParam, lParam);
    if (m_pCallDlg)
        m_pCallDlg->OnSideBarDestroyed(this);
    return result;
}
