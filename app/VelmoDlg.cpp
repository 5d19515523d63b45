#include "app/VelmoDlg.h"

#include "app/ModuleWindows.h"
#include "app/PostedReference.h"
#include "app/VCallHostsRegistrar.h"
#include "app/Velmo.h"
#include "platform/win/ShellFolders.h"
#include "devices/MediaDeviceMgr.h"
#include "guidlgs/EventBrowserDlg.h"
#include "relayserver/AvsServerPlus.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/RenderWnd.h"
#include "app/MainWindowIds.h"

#include "im/ChatHistoryMgr.h"
#include "im/JabberCtxFacebook.h"
#include "model/ExtendedRosterMgr.h"
#include "im/JabberCtxVelmo.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "guiutils/DCEx.h"
#include "guiutils/GuiNotifier.h"
#include "model/Languages.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SkinPictures.h"
#include "model/GlobalParams.h"
#include "rosterui/GroupTree.h"
#include "platform/threads/Handle.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "runtime/RegSettings.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"

#include <algorithm>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// Two private messages that other parts of the program send and that the main window only accepts.
constexpr UINT kMsgIgnoredFirst = 0xFED, kMsgIgnoredSecond = 0x1030;
// Timers armed by the parts of the window that sign in and out.
constexpr UINT_PTR kTimerLoginOwn = 1, kTimerTrayAnimation = 6, kTimerOutbox = 9,
                   kTimerFacebookReconnect = 16;
constexpr char16_t kSignedOutTimerText[] = u"CVelmoDlg::OnTimer() - timer reached during sign out...ignore";
// A contact's subscription flags that mark a request sent and never answered.
constexpr DWORD kSubscriptionMask = 0x67, kSubscriptionAskedOnly = 0x20;
// The banner column's width that a set-up web banner of the contact pane takes.
constexpr int kBannerColumnWidth = 167;
// The menus the menu-bar buttons drop.
constexpr UINT kMenuProduct = 157, kMenuContacts = 158, kMenuActions = 121, kMenuHelp = 159;
// The minimum client height and the minimum widths with the contact pane's side panel closed or open,
// without and with the banner column.
constexpr int kMinHeight = 690;
constexpr int kMinWidthClosed = 330, kMinWidthClosedBanner = 497;
constexpr int kMinWidthOpen = 839, kMinWidthOpenBanner = 1006;
// The tray icon: its id and the picture it starts with.
constexpr UINT kTrayIconPicture = 261;
// The menu band behind the menu-bar buttons, the picture 17010 that start-up loads and the strip of
// menu command pictures.
constexpr UINT kBandPicture = 870, kStartPicture = 17010, kMenuStripPicture = 2101;
// The other pictures the main window holds for itself, its menus and its lists, and its animated
// waiting picture.
constexpr UINT kSharedPictures[] = {832, 2019, 835, 17033, 150, 2076, 2107, 17020, 6928, 2106, 17019};
constexpr UINT kWaitingAnimation = 834;
// Menu command id -> cell of the menu picture strip.
constexpr std::pair<int, int> kMenuImages[] = {
    {198, 0}, {200, 2}, {203, 1},   {201, 3},  {193, 21},  {164, 8},   {122, 4},   {124, 5},
    {123, 14}, {190, 15}, {172, 10}, {173, 11}, {552, 11},  {859, 7},   {879, 7},   {231, 12},
    {210, 19}, {161, 9}, {209, 18},  {205, 16}, {255, 13},  {554, 22},  {559, 20},  {211, 20},
    {2338, 17}, {819, 23}, {582, 28}, {583, 29}, {2110, 4}, {9452, 37}, {9453, 38}, {9451, 39}};
// The window-state key, and the default size's parts: the frame's side and top borders, the caption,
// the client width and the client height; a stored height below the least is not used.
constexpr char16_t kMainKey[] = u"Software\\Velmo\\Main";
constexpr int kStateBorder = 8, kStateCaption = 31, kStateClientWidth = 277, kStateClientHeight = 583;
constexpr int kStateLeastHeight = 700;
// The sign-up module window.
constexpr int kModuleSignUp = 54;
// The web registration's cookie value that marks a registration through the social network.
constexpr char16_t kSocialRegistration[] = u"3";
} // namespace

BEGIN_MESSAGE_MAP(CVelmoDlg, CVelmoDlgCommandMap)
ON_WM_SIZE()
ON_MESSAGE(WM_CLOSE, (static_cast<LRESULT (CVelmoDlg::*)(WPARAM, LPARAM)>(&CVelmoDlg::OnClose)))
ON_MESSAGE(CVelmoDlg::kMsgLogoutPageDone, &CVelmoDlg::OnLogoutPageDone)
ON_MESSAGE(CVelmoDlg::kMsgExitVelmo, &CVelmoDlg::OnExitVELMOMsg)
ON_MESSAGE(CVelmoDlg::kMsgDownloadItemRemoved, &CVelmoDlg::OnDownloadItemRemoved)
ON_MESSAGE(win::ui::WM_POWERBROADCAST, &CVelmoDlg::OnPowerBroadcast)
ON_MESSAGE(WM_SHOW_MAIN_WINDOW, &CVelmoDlg::OnShowMainWindowRequest)
ON_MESSAGE(WM_TIMER, &CVelmoDlg::OnTimerMsg)
ON_MESSAGE(WM_DESTROY, &CVelmoDlg::OnDestroy)
ON_MESSAGE(kMsgIgnoredFirst, &CVelmoDlg::OnIgnored)
ON_MESSAGE(kMsgIgnoredSecond, &CVelmoDlg::OnIgnored)
ON_MESSAGE(WM_CREATE, &CVelmoDlg::OnCreateMsg)
ON_MESSAGE(WM_MODULE_IS_CLOSING, &CVelmoDlg::OnModuleIsClosingMsg)
ON_MESSAGE(WM_FETCH_ALIAS_PICTURE, &CVelmoDlg::OnDownloadContactPictureMsg)
ON_MESSAGE(WM_INVITE_TO_CHAT, &CVelmoDlg::OnOpenFacebookChatMsg)
ON_MESSAGE(kMainDlgMsgSendCallMeLink, &CVelmoDlg::OnSendCallMeLinkMsg)
ON_MESSAGE(CVelmoDlg::kMsgSendEmailInvitation, &CVelmoDlg::OnSendEmailInvitationMsg)
ON_MESSAGE(CVelmoDlg::kMsgEmailInvitationNotice, &CVelmoDlg::OnEmailInvitationNoticeMsg)
ON_MESSAGE(CVelmoDlg::kMsgCallMeLinkNotice, &CVelmoDlg::OnCallMeLinkNoticeMsg)
ON_MESSAGE(kMainDlgMsgPhoneCallContact, &CVelmoDlg::OnUnansweredCallOfferMsg)
ON_MESSAGE(CVelmoDlg::kMsgEndRecording, &CVelmoDlg::OnEndRecordingMsg)
ON_MESSAGE(WM_CLOSE_CALL_POPUP, &CVelmoDlg::OnCloseCallPopupMsg)
ON_MESSAGE(WM_CALL_CANCELLED_BY, &CVelmoDlg::OnCallCancelledByMsg)
ON_MESSAGE(WM_SHOW_CALL_WINDOW, &CVelmoDlg::OnShowCallWindowMsg)
ON_MESSAGE(WM_SHOW_CALL_POPUP, &CVelmoDlg::OnShowCallPopupMsg)
ON_MESSAGE(WM_NEW_SESSION_ID, &CVelmoDlg::OnNewSessionIdMsg)
ON_MESSAGE(WM_CALL_REFUSED, &CVelmoDlg::OnConferenceLimit)
ON_MESSAGE(WM_ROOM_NOT_ACTIVE, &CVelmoDlg::OnShowConferenceRoom)
ON_MESSAGE(CVelmoDlg::kMsgAddContactsAfterCall, &CVelmoDlg::OnAddContactsAfterVCMsg)
ON_MESSAGE(CVelmoDlg::kMsgInviteFacebookUsers, &CVelmoDlg::OnInviteFacebookUserMsg)
ON_MESSAGE(CVelmoDlg::kMsgLoadSocialSettings, &CVelmoDlg::OnLoadSocialSettingsMsg)
ON_MESSAGE(kMainDlgMsgConnectFacebook, &CVelmoDlg::OnToggleFacebookChatMsg)
ON_MESSAGE(CVelmoDlg::kMsgSelfPictureDownloaded, &CVelmoDlg::OnSelfPictureDownloadedMsg)
ON_MESSAGE(CVelmoDlg::kMsgSavePhoneNumber, &CVelmoDlg::OnSavePhoneNumberMsg)
ON_MESSAGE(CVelmoDlg::kMsgNoResponse, &CVelmoDlg::OnNoResponseMsg)
ON_MESSAGE(kMainDlgMsgOpenNewestVMsg, &CVelmoDlg::OnOpenNewestBuddyVideoMessageMsg)
ON_MESSAGE(CVelmoDlg::kMsgShowVCSurvey, &CVelmoDlg::OnShowVCSurveyMsg)
ON_MESSAGE(CVelmoDlg::kMsgShowWelcomeDlg, &CVelmoDlg::OnShowWelcomeDlg)
ON_MESSAGE(CVelmoDlg::kMsgRunPendingCommands, &CVelmoDlg::OnRunPendingCommands)
ON_MESSAGE(CVelmoDlg::kMsgNoWelcomeShown, &CVelmoDlg::OnNoWelcomeShownMsg)
ON_MESSAGE(CVelmoDlg::WM_SHOW_MARKETING_POPUP, &CVelmoDlg::OnShowMarketingPopup)
ON_MESSAGE(CVelmoDlg::kMsgRefreshLastGroupItem, &CVelmoDlg::OnRefreshLastGroupItem)
ON_MESSAGE(WM_WATCH_TOGETHER_PANEL_USED, &CVelmoDlg::OnWatchTogetherPanelMsg)
ON_MESSAGE(CVelmoDlg::WM_WATCH_TOGETHER_VIDEO, &CVelmoDlg::OnWatchTogetherVideoChosen)
ON_MESSAGE(kMainDlgMsgOpenWatchTogether, &CVelmoDlg::OnContactListWatchTogether)
ON_COMMAND(593, &CVelmoDlg::OnCommandCallMeBadge)
ON_COMMAND(594, &CVelmoDlg::OnCommandVideoChatRoom)
ON_COMMAND(229, &CVelmoDlg::OnLanguageEnglish)
ON_COMMAND_RANGE(298, 548, &CVelmoDlg::OnLanguageCommand)
END_MESSAGE_MAP()

LRESULT CVelmoDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Inside a catch block: the error object of the exception being handled.
    const auto report = [this] {
        ComPtr<SYSUtils::IErrorInfoEx> error;
        error.Attach(ErrorInfoFromCurrentException());
        OnUnhandledGuiErr(error.Get());
    };
    try {
        return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
    } catch (const SYSUtils::SYSUtilsException&) {
        report();
    } catch (const std::exception&) {
        report();
    }
    return TRUE;
}

void CVelmoDlg::OnUnhandledGuiErr(SYSUtils::IErrorInfoEx* error)
{
    SYSUtils::WStrRef text;
    if (error)
        error->GetDescription(text);
    if (error && !text.View().empty())
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"%s", std::u16string(text.View()).c_str());
    else
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"OnUnhandledGuiErr");
}

CVelmoDlg::CVelmoDlg(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized)
    : CVelmoBaseDlg(IDD, nullptr), m_pJabberCtx(jabber), m_pJabberFB(social), m_bStartMinimized(startMinimized),
      m_bStartMinimizedCopy(startMinimized)
{
    // The main window's frame is wider than the other dialogs'.
    m_nFrameWidth = 8;
    m_nFrameHeight = 8;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->m_nPreviousPresence = me->m_nPresence;
    me->m_nPresence = 5;
    LoadWindowState();
    LogWrite(VELMODLG_LOG(LOG_INFO), u"Velmo version is : %s", GetAppVersionString().c_str());
    i18n::Locale::Get().AddCatalog(u"Velmo");
    if (m_nUILanguage != i18n::Locale::Get().GetLanguageNumber())
        ChangeUiLanguage(m_nUILanguage);
    m_nLastUiLanguage = i18n::Locale::Get().GetLanguageNumber();
    // Call control's hosts first, then the call manager, which hears the main window's events.
    m_pCallHosts = std::make_unique<CVCallHostsRegistrar>(*this, jabber);
    Attach(&m_pCallHosts->CallMgr());
    CreateAvsServer();
    m_internetDetection.Attach(this);
    m_internetDetection.Start();
    // Plugged and unplugged devices.
    if (g_pMediaDeviceMgr)
        g_pMediaDeviceMgr->Attach(this);
}

CVideoCallMgr& CVelmoDlg::CallMgr() { return m_pCallHosts->CallMgr(); }

CVelmoDlg::~CVelmoDlg()
{
    StopCampaignWorker();
    DestroySocialPage();
    if (m_hSessionEvent)
        CloseHandle(m_hSessionEvent);
    // The module windows that still live go first.
    m_pModules.reset();
    if (g_pMediaDeviceMgr)
        g_pMediaDeviceMgr->Detach(this);
    m_internetDetection.Detach(this);
    m_internetDetection.Stop();
    // The menus must not draw with the strip once it is gone.
    for (auto it = MenuImageMap().begin(); it != MenuImageMap().end();)
        it = it->second.m_pImg == &m_imgMenuStrip ? MenuImageMap().erase(it) : std::next(it);
    m_trayIcon.Tray().Hide();
    // The relay server reports its ports to the call manager until it stops.
    m_pAvsServer.reset();
    // The call manager stops hearing the main window before it goes with its hosts.
    Detach(&m_pCallHosts->CallMgr());
    m_pCallHosts.reset();
    // The contacts go with the main window that shows them, after the call manager that uses them.
    GetUserDirectory().RemoveAll();
    // The panes and buttons are children of this window: they go before the window's own parts.
    m_pLoginDlg.reset();
    m_pMainDlg.reset();
    DeleteObject(m_hBandPattern);
}

LRESULT CVelmoDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    setGeometry(0, 0, m_nPlaceWidth, m_nPlaceHeight);
    const RECT client = GetClientRect();
    m_nClientWidth = client.right - client.left;
    m_nClientHeight = client.bottom - client.top;
    EnsureSkinPictures();
    m_pTrayIconPicture = LoadSkinIcon(kTrayIconPicture);
    const std::u16string tip = i18n::MsgCatalog::GetText(u"Velmo ") + GetStatusText(0, true);
    // A panel that shows the icon's menu itself is given the one the icon's right click pops up.
    m_trayIcon.Tray().SetMenu([this] { return MakeTrayMenu(); });
    m_trayIcon.Add(this, kTrayIconId, m_pTrayIconPicture.get(), tip.c_str());
    return 0;
}

void CVelmoDlg::OnDraw(HDC dc)
{
    if (!m_hBandPattern)
        return;
    // The band behind the menu-bar buttons, one pixel higher than its picture, across the client area.
    const RECT client = GetClientRect();
    const RECT band{client.left, client.top, client.right, client.top + m_imgBand.GetHeight() + 1};
    CDCEx(dc).TilePattern(m_hBandPattern, band, POINT{client.left, client.top});
}

void CVelmoDlg::SetDefaultPlacement()
{
    m_nPlaceX = m_nPlaceY = 0;
    m_nPlaceWidth = 2 * kStateBorder + kStateClientWidth;
    m_nPlaceHeight = kStateBorder + kStateClientHeight + kStateCaption;
    m_nUILanguage = i18n::Locale::GetSystemLanguage();
}

void CVelmoDlg::LoadWindowState()
{
    SetDefaultPlacement();
    CRegSettings key;
    if (!key.OpenPath(kMainKey, true))
        return;
    // A stored width is never used: the window is as wide as its frame and contact pane.
    key.ReadDword(u"Width");
    const int height = static_cast<int32_t>(key.ReadDword(u"Height"));
    if (height >= kStateLeastHeight)
        m_nPlaceHeight = height;
    const DWORD x = key.ReadDword(u"XPos3.5"), y = key.ReadDword(u"YPos3.5");
    m_nPlaceX = x == static_cast<DWORD>(-1) ? 0 : static_cast<int32_t>(x);
    m_nPlaceY = y == static_cast<DWORD>(-1) ? 0 : static_cast<int32_t>(y);
    std::u16string link;
    key.ReadString(u"RegistrationLink", link, u"");
    if (!link.empty())
        m_strRegistrationLink = link;
    // A partner's installation names its own forgotten-password page.
    CGlobalParams::GetInstance()->m_bWebForgotPassword = key.ReadDword(u"WebAccountForgotPassword") == 1 ? 1 : 0;
    if (key.ReadDword(u"Maximized") == 1) {
        m_nPlaceX = m_nPlaceY = 0;
        m_nPlaceWidth = 2 * kStateBorder + kStateClientWidth;
        m_nPlaceHeight = kStateBorder + kStateClientHeight + kStateCaption;
    }
    const DWORD language = key.ReadDword(u"Language");
    m_nUILanguage = language == static_cast<DWORD>(-1) || static_cast<int>(language) == i18n::kLanguageUnknown
                        ? i18n::kLanguageEnglish
                        : static_cast<int>(language);
}

void CVelmoDlg::SaveWindowState()
{
    CRegSettings key;
    if (!key.OpenPath(kMainKey, false))
        return;
    if (!isMinimized()) {
        key.WriteDword(u"Width", static_cast<DWORD>(m_nPlaceWidth));
        key.WriteDword(u"Height", static_cast<DWORD>(m_nPlaceHeight));
        key.WriteDword(u"XPos3.5", static_cast<DWORD>(m_nPlaceX));
        key.WriteDword(u"YPos3.5", static_cast<DWORD>(m_nPlaceY));
    }
    key.WriteDword(u"Language", static_cast<DWORD>(i18n::Locale::Get().GetLanguageNumber()));
    key.WriteDword(u"Maximized", isMaximized() ? 1 : 0);
}

void CVelmoDlg::InitMenuImages()
{
    m_imgMenuStrip.LoadPngResource(nullptr, kMenuStripPicture);
    m_images.menuStrip = &m_imgMenuStrip;
    for (const auto& [command, cell] : kMenuImages)
        MenuImageMap()[command] = CImgDescXP{&m_imgMenuStrip, cell};
}

void CVelmoDlg::PlaceWindow(bool hidden)
{
    if (isMaximized())
        showNormal();
    const RECT work = win::ui::GetWorkArea();
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    // The window keeps its minimum tracking size (itself capped by the screen).
    const int width = std::min(std::max(m_nPlaceWidth, minimumWidth()), workWidth);
    const int height = std::min(std::max(m_nPlaceHeight, minimumHeight()), workHeight);
    int x = m_nPlaceX, y = m_nPlaceY;
    const bool offArea = x < work.left || x >= work.right || y < work.top || y >= work.bottom;
    if (x == 0 || y == 0 || offArea) {
        x = work.left + (workWidth - width) / 2;
        y = work.top + (workHeight - height) / 2;
    }
    if (x + width > work.right)
        x = work.right - width;
    m_nPlaceHeight = height;
    setGeometry(x, y, width, height);
    if (hidden)
        hide();
    else
        show();
}

void CVelmoDlg::HandleWebRegistration()
{
    if (m_bSignedIn || m_bWebRegistrationHandled)
        return;
    CRegSettings user;
    std::u16string stored;
    if (user.OpenSection(u"User", false, KEY_READ))
        stored = user.ReadStringRaw(u"WebRegistration");
    CGlobalParams* params = CGlobalParams::GetInstance();
    const std::u16string account = params->GetCookieValue(4);
    const std::u16string kind = params->GetCookieValue(8);
    const bool social = m_pLoginDlg->m_bSocialSignIn != 0;
    const bool socialKind = kind == kSocialRegistration;
    const auto storeAccount = [&account] {
        CRegSettings w;
        if (w.OpenSection(u"User", true, KEY_READ | KEY_WRITE))
            w.WriteString(u"WebRegistration", account);
    };
    const auto signInFor = [&](const std::u16string& id) {
        m_pLoginDlg->StopSignIn();
        ShowMainWindow(false);
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->SetDisplayName(u"");
        me->m_nPresence = -2;
        me->SetJid(id);
        m_pLoginDlg->m_nDrawState = 2;
        m_pLoginDlg->Invalidate();
        m_pLoginDlg->SignInFor(id);
        storeAccount();
        m_bWebRegistrationHandled = TRUE;
    };
    if (social && account.empty() && !socialKind) {
        DWORD raw = static_cast<DWORD>(-1);
        CUserRegKey main;
        if (main.Open(u"Software\\Velmo\\Main", false))
            main.ReadDword(u"RegistrationCount", raw, raw);
        const int count = static_cast<int32_t>(raw);
        if (count == 0)
            return;
        if (count > 0 && m_pMainDlg)
            m_pMainDlg->SetRegisrationCount();
        if (params->m_bWebAccountCreateAccount) {
            m_bWebRegistrationHandled = TRUE;
            ShowMainWindow(false);
            return;
        }
        DWORD biz = 0;
        CUserRegKey bizKey;
        if (bizKey.OpenA("Software\\Velmo\\Main", false))
            bizKey.ReadDwordA("IsBiz", 0, biz);
        if (biz == 0)
            ShowModule(kModuleSignUp, nullptr, u"", nullptr, 0, u"", 0);
        else
            signInFor(u"");
        return;
    }
    if (social && socialKind && stored != kind) {
        m_bWebRegistrationHandled = TRUE;
        ShowMainWindow(false);
        m_pLoginDlg->m_bSocialSignInRequest = 1;
        m_pLoginDlg->OnConnectWithFacebook();
        storeAccount();
        return;
    }
    if (!account.empty() && account != stored)
        signInFor(account);
}

BOOL CVelmoDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_jumpList.UseDesktopEntry(CVelmoApp::kDesktopEntryId, win::ToNativePath(win::GetProgramPath()));
    // The presence overlay is drawn over this window's own icon.
    m_jumpList.UseWindow(this);
    m_jumpList.UpdateTasks(CJumpList::kSignedOut);
    GetSignedInUser()->Attach(this);
    CreatePanes();
    InitMenuButtons();
    InitMenuImages();
    SetMenuBarTexts();
    LayoutPanes();
    EnableMenuButtons(false);
    SetTimer(kTimerTray, 10000);
    SetTimer(kTimerHover, 100);
    // Sleep and shut-down come from logind.
    StartPowerEvents();
    m_imgStart.LoadPngResource(nullptr, kStartPicture);
    LoadSharedPictures();
    if (m_imgBand.LoadPngResource(nullptr, kBandPicture))
        m_hBandPattern = MakePatternBitmap(m_imgBand);
    // The menu-bar buttons draw only their text: the band goes on under them, each starting at the
    // client area's top as the band does. (A child window shows its own picture, not what the window
    // behind it painted there.)
    if (m_hBandPattern)
        for (CMenuBtn* b : {&m_btnProduct, &m_btnContacts, &m_btnActions, &m_btnHelp})
            if (!b->m_hBackBrush)
                b->m_hBackBrush = CreatePatternBrush(m_hBandPattern);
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
    const bool minimized = m_bStartMinimized && stayMinimized;
    PlaceWindow(true);
    if (!minimized)
        PostMessage(WM_SHOW_MAIN_WINDOW, 1, 0);
    m_bStartMinimized = FALSE;
    m_pLoginDlg->setFocus();
    // The Outlook-installed flag stays 0: there is no machine-wide mail client registration here.
    HandleWebRegistration();
    m_pLoginDlg->SignInAutomatically();
    return FALSE;
}

void CVelmoDlg::CreatePanes()
{
    m_pMainDlg = std::make_unique<CIMMainDlg>(this);
    m_pMainDlg->onBannerClosed = [this] { ShrinkForBannerClose(); };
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

void CVelmoDlg::LoadSharedPictures()
{
    for (UINT id : kSharedPictures)
        if (!m_sharedPictures[id].LoadPngResource(nullptr, id))
            m_sharedPictures.erase(id);
    m_images.waiting = nullptr;
    m_images.waitingFrames = 0;
    m_images.waitingFrame = 0;
    if (m_animWaiting.LoadResource(nullptr, kWaitingAnimation, "GIF") && m_animWaiting.GetFrameCount() > 0) {
        m_images.waitingFrames = static_cast<int>(m_animWaiting.GetFrameCount());
        m_images.waiting = &m_imgWaitingFrame;
        SelectAnimationFrame(0);
    }
}

const BitmapCore* CVelmoDlg::SharedPicture(UINT id) const
{
    auto it = m_sharedPictures.find(id);
    return it == m_sharedPictures.end() ? nullptr : &it->second;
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
    // Closing keeps the program running in the tray. A desktop without a notification area has no
    // icon to bring a hidden window back: there the window is minimised, to stay in the task list.
    if (win::ui::TrayIcon::IsAvailable())
        hide();
    else
        showMinimized();
    return 0;
}

LRESULT CVelmoDlg::OnShowMainWindowRequest(WPARAM front, LPARAM)
{
    ShowMainWindow(front != 0);
    return 0;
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

LRESULT CVelmoDlg::OnTimerMsg(WPARAM id, LPARAM)
{
    OnTimer(static_cast<UINT_PTR>(id));
    return 0;
}

void CVelmoDlg::OnTimer(UINT_PTR id)
{
    CVelmoBaseDlg::OnTimer(id);
    switch (id) {
    case kTimerHover:
        SwitchHoveredMenu();
        break;
    case kTimerTray:
        UpdateTrayIcon(m_nTrayState);
        UpdateSleepBlock();
        break;
    case kTimerTrayAnimation:
        m_nTrayFrame = m_nTrayFrame >= kTrayLastFrame ? kTrayFirstFrame : m_nTrayFrame + 1;
        if (std::unique_ptr<BitmapCore> frame = LoadSkinIcon(m_nTrayFrame)) {
            m_pTrayIconPicture = std::move(frame);
            m_nTrayIconId = m_nTrayFrame;
            m_trayIcon.SetIcon(m_pTrayIconPicture.get());
        }
        break;
    case kTimerResubscribe:
        KillResubscribeTimer();
        ResubscribePendingContacts();
        break;
    case kTimerOutbox:
        KillTimer(kTimerOutbox);
        SendOutboxVideoMessages();
        break;
    case kTimerJabberReconnect:
        LogWrite(VELMODLG_LOG(LOG_WARNING), u"CVelmoDlg::OnTimer() : Timeout arrived, try to reconnect ");
        if (m_nReconnectTimer)
            KillTimer(m_nReconnectTimer);
        m_nReconnectTimer = 0;
        m_nReconnectPriority = 0;
        m_dwReconnectStart = 0;
        MakeJabberReconnect();
        break;
    case kTimerUpdatePeriod:
        KillTimer(kTimerUpdatePeriod);
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::OnTimer() - IDT_UPDATE_PERIOD has been reached calling web service to update login");
        if (!m_bSignedIn) {
            LogWrite(VELMODLG_LOG(LOG_INFO), kSignedOutTimerText);
        } else if (m_pLoginDlg && m_pLoginDlg->m_bDefaultConfig) {
            LogWrite(VELMODLG_LOG(LOG_INFO),
                     u"CVelmoDlg::OnTimer() - IDT_UPDATE_PERIOD, default xml flag is set --> calling force login");
            ForceLogin();
        } else {
            LogWrite(VELMODLG_LOG(LOG_INFO),
                     u"CVelmoDlg::OnTimer() - IDT_UPDATE_PERIOD, default xml flag is not set --> calling update");
            CallWebserviceToUpdateLogin(false);
        }
        break;
    case kTimerGracePeriod:
        KillTimer(kTimerGracePeriod);
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnTimer() - IDT_GRACE_PERIOD reached");
        if (!m_bSignedIn) {
            LogWrite(VELMODLG_LOG(LOG_INFO), kSignedOutTimerText);
        } else {
            LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnTimer() - we should not reach grace timer unless something "
                                             u"is wrong with update service -> calling force login");
            ForceLogin();
        }
        break;
    case kTimerResumeReconnect:
        OnResumeReconnect();
        break;
    case kTimerBuddyMessage:
        KillTimer(kTimerBuddyMessage);
        ShowPendingBuddyMessage();
        break;
    case kTimerFacebookReconnect:
        KillTimer(kTimerFacebookReconnect);
        if (m_pJabberFB && !m_pJabberFB->IsConnected() && !m_pJabberFB->IsConnecting())
            ConnectFacebookJabber(false);
        break;
    case kTimerFacebookFriends: {
        KillTimer(kTimerFacebookFriends);
        // The friend matching stops once the contact list holds more account contacts than it is for.
        const CGroupTree* tree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
        if (tree && tree->m_nAccountUsers > CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers)
            break;
        RefreshFacebookFriends();
        break;
    }
    case kTimerPushableRosters:
        PostGetPushableRoster();
        break;
    default:
        break;
    }
}

void CVelmoDlg::SwitchHoveredMenu()
{
    CMenuBtn* const buttons[] = {&m_btnProduct, &m_btnContacts, &m_btnActions, &m_btnHelp};
    const CMenuBtn* open = nullptr;
    for (CMenuBtn* b : buttons)
        if (b->IsMenuOpen())
            open = b;
    if (!open)
        return;
    win::ui::Window* under = win::ui::Window::WindowFromPoint(win::ui::Window::GetCursorPos());
    for (CMenuBtn* b : buttons) {
        if (under == b && b->isEnabled() && b != open) {
            b->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
            b->PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
        }
    }
}

void CVelmoDlg::ResubscribePendingContacts()
{
    if (!IsXmppConnected())
        return;
    const auto entries = GetUserDirectory().Entries();
    for (size_t i = entries.size(); i-- > 0;) {
        CGUIUser* contact = entries[i].second.Get();
        if (contact && (contact->m_dwSubscription & kSubscriptionMask) == kSubscriptionAskedOnly)
            m_pJabberCtx->RequestSubscribtion(contact, std::u16string(), false);
    }
}

void CVelmoDlg::KillTimers()
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::KillTimers()");
    for (UINT_PTR id : {kTimerLoginOwn, kTimerJabberReconnect, kTimerUpdatePeriod, kTimerGracePeriod,
                        kTimerBuddyMessage, kTimerFacebookFriends, kTimerPushableRosters, kTimerTrayAnimation})
        KillTimer(id);
    SetTimer(kTimerTray, 10000);
    UpdateTrayIcon(0);
}

void CVelmoDlg::DestroyOwnedPopups()
{
    for (HWND* owned : {&m_hSurveyWnd, &m_hSurveyCompanionWnd, &m_hConferenceRoomDlg, &m_hPhoneItemEditor}) {
        if (*owned && ::IsWindow(*owned))
            if (win::ui::Window* window = win::ui::Window::FromHandle(*owned))
                window->DestroyWindow();
        *owned = nullptr;
    }
    m_pEventBrowser.reset();
    DestroySocialPage();
}

void CVelmoDlg::ReplaceLogoutPage()
{
    if (m_pEventBrowser) {
        if (!m_pEventBrowser->IsDestroyed())
            m_pEventBrowser->DestroyWindow();
        m_pEventBrowser.reset();
    }
    m_pEventBrowser = MakeLogoutPage(CGlobalParams::GetInstance()->GetFacebookLogoutUrl());
    if (!m_pEventBrowser)
        LogWrite(VELMODLG_LOG(LOG_WARNING), u"CVelmoDlg::ReplaceLogoutPage() - the sign-out page window was not made");
}

std::unique_ptr<win::ui::Window> CVelmoDlg::MakeLogoutPage(const std::u16string& address)
{
    auto page = std::make_unique<CEventBrowserDlg>(this, address);
    if (!page->CreateModeless())
        return nullptr;
    page->hide();
    return page;
}

bool CVelmoDlg::ReplaceLogoutPageOnSignOut()
{
    const FacebookParams& social = CGlobalParams::GetInstance()->m_Facebook;
    if (social.m_sAccessToken.empty() || social.m_sAppLink.empty())
        return false;
    ReplaceLogoutPage();
    return true;
}

LRESULT CVelmoDlg::OnModuleIsClosingMsg(WPARAM module, LPARAM value)
{
    OnModuleIsClosing(static_cast<int>(module), value);
    return 0;
}

LRESULT CVelmoDlg::OnDownloadContactPictureMsg(WPARAM contact, LPARAM participant)
{
    // Posted by call control as counted objects.
    const CObjPtr<CAObject> user = TakePosted(reinterpret_cast<CAObject*>(contact));
    const CObjPtr<CAObject> other = TakePosted(reinterpret_cast<CAObject*>(participant));
    return OnDownloadContactPicture(dynamic_cast<CGUIUser*>(user.Get()), other.Get());
}

LRESULT CVelmoDlg::OnOpenFacebookChatMsg(WPARAM users, LPARAM)
{
    const CObjPtr<CAObject> list = TakePosted(reinterpret_cast<CAObject*>(users));
    return OnOpenFacebookChat(dynamic_cast<CGUIUsers*>(list.Get()), 0);
}

LRESULT CVelmoDlg::OnSendCallMeLinkMsg(WPARAM users, LPARAM)
{
    const CObjPtr<CGUIUsers> list = TakePosted(reinterpret_cast<CGUIUsers*>(users));
    SendCallMeLinkToUsers(list.Get());
    return 0;
}

LRESULT CVelmoDlg::OnUnansweredCallOfferMsg(WPARAM contact, LPARAM)
{
    const CObjPtr<CGUIUser> user = TakePosted(reinterpret_cast<CGUIUser*>(contact));
    // The contact tree's phone call: the chooser of the contact's numbers.
    return OnUnansweredCallOffer(user.Get(), 1);
}

LRESULT CVelmoDlg::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    if (!m_bTeardownDone)
        DisconnectAll();
    m_bSignedIn = FALSE;
    DestroyOwnedPopups();
    // A box still open gives way as if cancelled.
    if (m_pModules && m_pModules->openMessageBox)
        static_cast<CMessageBoxDlg*>(const_cast<void*>(m_pModules->openMessageBox))->EndDialog(win::ui::IDCANCEL);
    KillResubscribeTimer();
    KillTimers();
    KillTimer(kTimerHover);
    KillTimer(kTimerTray);
    if (!isMinimized()) {
        const RECT r = GetWindowRect();
        m_nPlaceX = r.left;
        m_nPlaceY = r.top;
        m_nPlaceWidth = r.right - r.left;
        m_nPlaceHeight = r.bottom - r.top;
    }
    SaveWindowState();
    GetSignedInUser()->Detach(this);
    if (m_pMainDlg)
        m_pMainDlg->DestroyWindow();
    // The launcher's tasks stay as the last status left them: they start the program again.
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}
