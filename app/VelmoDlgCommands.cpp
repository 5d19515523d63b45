// The main window's command table: the commands of its menus, menu buttons and keyboard accelerators,
// each routed to its handler. The rows that are one call are written here; the others call the
// handlers of the window's other parts.
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "guiutils/ShellOpen.h"
#include "model/AppHelpers.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Messages.h"
#include "rosterui/GroupTree.h"

namespace {

using win::ui::GetKeyState;

// The keyboard accelerators of the main window.
struct Accelerator {
    bool ctrl, shift, alt;
    WPARAM key;
    UINT command;
};
constexpr Accelerator kAccelerators[] = {
    {true, true, false, 'F', 125},  {true, true, false, 'M', 190},  {true, true, false, 'T', 123},
    {true, true, false, 'D', 172},  {false, false, true, 'O', 116}, {false, false, true, 'C', 117},
    {false, false, true, 'A', 118}, {false, false, true, 'H', 119}, {false, false, true, 'S', 164},
    {true, false, false, 'Q', 166},
};

// Partner links of the help menu and the password page.
constexpr int kLinkHelpTopics = 1, kLinkFaq = 2, kLinkSupport = 5, kLinkChangePassword = 6;
constexpr int kShowMaximized = 3, kShowNormal = 5;
// Posted by the web-call entry's "Start a call": the own room with its usage statistic.
// The chat origins that command 123 hands on.
constexpr int kOriginHistory = 10, kOriginMenuButton = 50;

bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

} // namespace

// One row: the command and what it does, with `dlg` the main window.
#define VELMO_COMMAND(id, ...)                                                                             \
    {WM_COMMAND, 0, id, id, [](::win::ui::Window* w, WPARAM, LPARAM) -> LRESULT {                           \
         [[maybe_unused]] CVelmoDlg& dlg = *static_cast<CVelmoDlg*>(w);                                    \
         __VA_ARGS__;                                                                                      \
         return 0;                                                                                         \
     }},

const win::ui::MessageMap* CVelmoDlg::GetCommandMap()
{
    using ThisClass = CVelmoDlg;
    static const win::ui::MessageMapEntry entries[] = {
        ON_MESSAGE(WM_TRAYICON_NOTIFY, &CVelmoDlg::OnTrayIconNotify)
        // The menu buttons and the account, picture and presence menus.
        VELMO_COMMAND(116, dlg.PressMenuButton(dlg.m_btnProduct, false))
        VELMO_COMMAND(117, dlg.PressMenuButton(dlg.m_btnContacts, true))
        VELMO_COMMAND(118, dlg.PressMenuButton(dlg.m_btnActions, true))
        VELMO_COMMAND(119, dlg.PressMenuButton(dlg.m_btnHelp, false))
        VELMO_COMMAND(198, dlg.ChangeOwnPresence(PRESENCE_ONLINE))
        VELMO_COMMAND(200, dlg.ChangeOwnPresence(PRESENCE_BUSY))
        VELMO_COMMAND(201, dlg.ChangeOwnPresence(PRESENCE_AWAY))
        VELMO_COMMAND(203, dlg.OnStatusInvisible())
        ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &CVelmoDlg::OnContactDoubleClick)
        ON_MESSAGE(kMsgAutoBusy, &CVelmoDlg::OnAutoBusy)
        ON_MESSAGE(kMsgSendContactListAfterAddUser, &CVelmoDlg::OnSendContactListAfterAddUser)
        VELMO_COMMAND(161, dlg.OpenModule(MODULE_EDIT_MY_CARD))
        VELMO_COMMAND(234, dlg.OnCommandChangePassword())
        VELMO_COMMAND(247, dlg.OpenModule(MODULE_DISPLAY_PICTURE))
        VELMO_COMMAND(246, dlg.ChangePictureFromFile(nullptr, nullptr))
        VELMO_COMMAND(9421, dlg.OnCopyMyId())
        VELMO_COMMAND(2248, dlg.OpenModule(MODULE_HISTORY_VIDEO_MESSAGES))
        VELMO_COMMAND(2249, dlg.OpenModule(MODULE_HISTORY_CALLS))
        VELMO_COMMAND(2250, dlg.OpenModule(MODULE_HISTORY_FILES))
        VELMO_COMMAND(2251, dlg.OpenModule(MODULE_PHONE_BOOK))
        VELMO_COMMAND(2252, dlg.OpenModule(MODULE_HISTORY_RECORDINGS))
        VELMO_COMMAND(2440, dlg.OpenModule(MODULE_CHAT_HISTORY))
        VELMO_COMMAND(164, dlg.OpenModule(MODULE_SETTINGS))
        VELMO_COMMAND(165, dlg.OnSignOut())
        VELMO_COMMAND(166, dlg.OnFileExit())
        VELMO_COMMAND(242, dlg.SendMessage(WM_CLOSE))
        VELMO_COMMAND(243, dlg.ShowMainWindow(true))
        // The contacts menu and the view options.
        VELMO_COMMAND(172, dlg.OpenAddFriendsHub(5))
        VELMO_COMMAND(173, dlg.OpenModule(MODULE_ADD_FRIENDS, 1, 0))
        VELMO_COMMAND(kCmdManageBlockedContacts, dlg.OpenModule(MODULE_SETTINGS, 6))
        VELMO_COMMAND(178, dlg.OpenModule(MODULE_GROUPS))
        VELMO_COMMAND(180, dlg.OnCommandDeleteGroup())
        VELMO_COMMAND(179, dlg.OnCommandEditGroup())
        VELMO_COMMAND(233, dlg.OnCommandRenameGroup())
        VELMO_COMMAND(181, dlg.OnCommandGroupBy(0))
        VELMO_COMMAND(182, dlg.OnCommandGroupBy(1))
        VELMO_COMMAND(2124, dlg.OnCommandGroupBy(2))
        VELMO_COMMAND(183, dlg.OnCommandMostFrequent())
        VELMO_COMMAND(186, dlg.OnCommandViewMode(0))
        VELMO_COMMAND(187, dlg.OnCommandViewMode(1))
        VELMO_COMMAND(188, dlg.OnCommandViewMode(2))
        VELMO_COMMAND(2311, dlg.OnCommandActionButtons())
        // The contact menus.
        VELMO_COMMAND(122, dlg.StartVideoCallWithTargetUsers())
        VELMO_COMMAND(124, dlg.StartVideoCallWithTargetUsers())
        VELMO_COMMAND(2360, dlg.OpenModule(MODULE_ADD_PHONE_NUMBER))
        VELMO_COMMAND(123, dlg.StartChatWithTargetUsers(dlg.ChatOrigin()))
        VELMO_COMMAND(190, dlg.SendVideoMessageToTargetUsers())
        VELMO_COMMAND(125, dlg.OnCommandSendFiles())
        VELMO_COMMAND(2150, dlg.OpenModuleForTargetUsers(MODULE_SEND_CONTACT_LIST, u"", 1))
        VELMO_COMMAND(205, dlg.OpenModuleForTargetUsers(MODULE_CONTACT_CARD, u"", dlg.FromMainTree()))
        VELMO_COMMAND(2338, if (const CObjPtr<CGUIUser> first = dlg.FirstTargetUser())
                                dlg.OpenModuleForTargetUsers(MODULE_CHAT_HISTORY, first->GetUserName(),
                                                             dlg.FromMainTree()))
        VELMO_COMMAND(207, dlg.OpenModuleForTargetUsers(MODULE_RENAME_CONTACT, u"", 0))
        VELMO_COMMAND(209, dlg.RemoveContacts(nullptr))
        VELMO_COMMAND(208, if (const CObjPtr<CGUIUser> first = dlg.FirstTargetUser())
                               dlg.ChangePictureFromFile(first.Get(), nullptr))
        VELMO_COMMAND(257, if (const CObjPtr<CGUIUser> first = dlg.FirstTargetUser())
                               dlg.RestoreContactPicture(first.Get()))
        VELMO_COMMAND(210, if (dlg.m_pMainDlg) {
            const CObjPtr<CGUIUsers> selected = dlg.m_pMainDlg->GetSelectedUsers(dlg.m_nTargetSource, dlg.m_pTargetUsers.Get());
            dlg.BlockOrUnblockContact(selected && selected->GetCount() ? selected->GetAt(0).Get() : nullptr);
            dlg.m_pMainDlg->UpdateControls();
        })
        VELMO_COMMAND(211, dlg.OnReportAbuse())
        VELMO_COMMAND(559, dlg.OnReportAbuse())
        VELMO_COMMAND(552, dlg.OnAddContact())
        VELMO_COMMAND(838, dlg.OnDialContactNumber(838))
        VELMO_COMMAND(839, dlg.OnDialContactNumber(839))
        VELMO_COMMAND(840, dlg.OnDialContactNumber(840))
        VELMO_COMMAND(841, dlg.OnDialContactNumber(841))
        VELMO_COMMAND(842, dlg.OnDialContactNumber(842))
        VELMO_COMMAND(843, dlg.OnDialContactNumber(843))
        VELMO_COMMAND(2618, dlg.OnCommandResendOrCopyToGroup())
        VELMO_COMMAND(2141, dlg.OnCommandRemoveFromGroup())
        ON_COMMAND_RANGE(2600, 2799, &CVelmoDlg::OnCommandCopyToGroup)
        ON_COMMAND_RANGE(2800, 2999, &CVelmoDlg::OnCommandMoveToGroup)
        VELMO_COMMAND(859, dlg.OnUnlinkFacebook())
        VELMO_COMMAND(879, dlg.OnLinkToFacebook())
        VELMO_COMMAND(2322, dlg.OnCommandSendCallMeLink())
        VELMO_COMMAND(852, dlg.PostTargetUsersMessage(CVelmoDlg::kMsgSendEmailInvitation))
        VELMO_COMMAND(2323, dlg.PostTargetUsersMessage(CVelmoDlg::kMsgSendEmailInvitation))
        VELMO_COMMAND(2110, dlg.PostMessage(kMainDlgMsgOpenOwnParlor, kStatisticWebCallStart, 0))
        VELMO_COMMAND(2359, {})
        // The phone numbers of contacts, the phone book's import, the web-call entry's commands.
        ON_MESSAGE(kMsgShowPhoneBookImport, &CVelmoDlg::OnShowPhoneBookImportMsg)
        VELMO_COMMAND(844, dlg.OnCommandEditPhoneNumbers())
        VELMO_COMMAND(836, dlg.OnCommandImportPhone())
        VELMO_COMMAND(2111, dlg.SendMessage(kMainDlgMsgOpenNewestVMsg, 0, 0))
        VELMO_COMMAND(2109, dlg.OnCommandToggleBuddyEntry())
        VELMO_COMMAND(9422, dlg.OnCommandCopyCallMeLink())
        VELMO_COMMAND(2314, {})
        VELMO_COMMAND(590, if (dlg.m_pMainDlg) dlg.m_pMainDlg->OnBtnParlor())
        // The rooms of the room list, a contact's Parlor, a fetched picture of a contact's other id.
        ON_COMMAND_RANGE(595, 800, &CVelmoDlg::OnEnterRoomCommand)
        VELMO_COMMAND(864, dlg.OnEnterContactParlor())
        ON_MESSAGE(CVelmoDlg::kMsgContactPictureFetched, &CVelmoDlg::OnContactPictureFetched)
        // The phone-book contacts, and what the call side reports of the calling credit.
        VELMO_COMMAND(853, dlg.OnAddPhoneContact())
        VELMO_COMMAND(851, dlg.OnRemovePhoneBookContacts())
        ON_MESSAGE(kMainDlgMsgEditPhoneBookContact, &CVelmoDlg::OnEditTargetPhoneContact)
        ON_MESSAGE(CVelmoDlg::kMsgRemainingCallTime, &CVelmoDlg::OnRemainingCallTimeMsg)
        ON_MESSAGE(kMainDlgMsgBillingTick, &CVelmoDlg::OnBillingTickMsg)
        ON_MESSAGE(CVelmoDlg::kMsgCreditsOwnerLeaving, &CVelmoDlg::OnCreditsOwnerLeavingMsg)
        // The help menu.
        VELMO_COMMAND(193, OpenPartnerLink(kLinkHelpTopics, true))
        VELMO_COMMAND(815, dlg.OpenModule(MODULE_WELCOME_CENTER))
        VELMO_COMMAND(814, OpenPartnerLink(kLinkFaq, true))
        VELMO_COMMAND(256, dlg.OnCommandSupportCenter())
        VELMO_COMMAND(215, dlg.OpenModule(MODULE_UPDATE_VERSION, 1))
        VELMO_COMMAND(194, dlg.OpenModule(MODULE_ABOUT))
        // The call-me link and the small handlers of other windows' messages.
        ON_MESSAGE(CVelmoDlg::WM_ENABLE_CALL_ME_LINK, &CVelmoDlg::OnEnableCallMeLink)
        ON_MESSAGE(WM_DISPLAYCHANGE, &CVelmoDlg::OnDisplayChangeMsg)
        ON_MESSAGE(win::ui::WM_QUERYENDSESSION, &CVelmoDlg::OnQueryEndSession)
        ON_MESSAGE(CVelmoDlg::kWmEndSession, &CVelmoDlg::OnEndSession)
        ON_MESSAGE(WM_RELOGIN_NOW, &CVelmoDlg::OnReloginNow)
        ON_MESSAGE(CVelmoDlg::kMsgRecordVideoMessageTo, &CVelmoDlg::OnRecordVideoMessageTo)
        ON_MESSAGE(kMainDlgMsgShowGroupCallOptOut, &CVelmoDlg::OnShowGroupCallOptOut)
        ON_MESSAGE(kMainDlgMsgOpenOwnParlor, &CVelmoDlg::OnOpenOwnParlor)
        {0, 0, 0, 0, nullptr}};
    static const win::ui::MessageMap map = {&CVelmoBaseDlg::GetThisMessageMap, entries};
    return &map;
}

#undef VELMO_COMMAND

bool CVelmoDlg::TranslateAccelerator(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return false;
    const bool ctrl = KeyDown(win::ui::VK_CONTROL), shift = KeyDown(win::ui::VK_SHIFT),
               alt = KeyDown(win::ui::VK_MENU);
    for (const Accelerator& a : kAccelerators) {
        if (a.key != msg.wParam || a.ctrl != ctrl || a.shift != shift || a.alt != alt)
            continue;
        SendMessage(WM_COMMAND, MAKEWPARAM(a.command, win::ui::kAcceleratorCode), 0);
        return true;
    }
    return false;
}

void CVelmoDlg::PressMenuButton(CMenuBtn& button, bool needsSignIn)
{
    if (!isVisible() || (needsSignIn && !m_bSignedIn) || !button.GetSafeHwnd())
        return;
    button.SendMessage(WM_LBUTTONUP, 0, 0);
}

void CVelmoDlg::ChangeOwnPresence(int presence)
{
    if (GetSignedInUser()->m_nPresence != presence)
        SetMyStatus(presence, true);
}

void CVelmoDlg::OpenModule(int module, DWORD object, DWORD extra)
{
    ShowModule(module, nullptr, u"", nullptr, object, u"", extra);
}

CObjPtr<CGUIUser> CVelmoDlg::FirstTargetUser()
{
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    return users && users->GetCount() ? users->GetAt(0) : CObjPtr<CGUIUser>();
}

void CVelmoDlg::OpenModuleForTargetUsers(int module, const std::u16string& text, DWORD object)
{
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (!users || !users->GetCount() || !users->GetAt(0))
        return;
    ShowModule(module, users.Get(), text, nullptr, object, u"", 0);
}

DWORD CVelmoDlg::FromMainTree() const
{
    const CGroupTree* main = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    return !m_hLastUsedTree || (main && main->GetSafeHwnd() == m_hLastUsedTree) ? 1 : 0;
}

int CVelmoDlg::LastUsedTreeKind() const
{
    const auto* tree = dynamic_cast<const CGroupTree*>(win::ui::Window::FromHandle(m_hLastUsedTree));
    return tree ? tree->m_nListKind : -1;
}

int CVelmoDlg::ChatOrigin() const
{
    switch (m_nTargetSource) {
    case 10:
    case 11:
    case 12:
    case 47:
        return kOriginHistory;
    case kSourceContactList:
        switch (LastUsedTreeKind()) {
        case 0:
            return 6;
        case 1:
            return 4;
        case 2:
            return 5;
        default:
            return 0;
        }
    case kSourceMenuBtn:
        return kOriginMenuButton;
    default:
        return 0;
    }
}

void CVelmoDlg::OpenPartnerLink(int link, bool maximized)
{
    const std::u16string url = BuildPartnerLinkUrl(link);
    if (!url.empty())
        ShellOpen(url, {}, {}, maximized ? kShowMaximized : kShowNormal);
}

void CVelmoDlg::OpenAddFriendsHub(DWORD source)
{
    if (m_bSignedIn)
        OpenModule(MODULE_ADD_FRIENDS, 5, source);
}

void CVelmoDlg::OnCommandChangePassword()
{
    if (CGlobalParams::GetInstance()->m_bPartnerDispatcher != 0)
        OpenPartnerLink(kLinkChangePassword, true);
    else
        OpenModule(MODULE_CHANGE_PASSWORD);
}

void CVelmoDlg::StartVideoCallWithTargetUsers()
{
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (users && users->GetCount() && users->GetAt(0))
        StartVideoCallWith(users.Get(), nullptr, u"");
}

void CVelmoDlg::OnCommandSendFiles()
{
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (!m_bSignedIn || !users || !users->GetCount() || !users->GetAt(0) || HasUnknownPresenceUsers(users.Get()))
        return;
    ShowModule(MODULE_SELECT_FILES, users.Get(), u"", nullptr, 0, u"", 0);
}

void CVelmoDlg::OnCommandSupportCenter()
{
    if (!m_bSignedIn) {
        OpenPartnerLink(kLinkSupport, true);
        return;
    }
    const std::u16string& url = CGlobalParams::GetInstance()->m_sSupportUrl;
    if (!url.empty())
        ShellOpen(url, {}, {}, kShowMaximized);
}

void CVelmoDlg::OnCommandDeleteGroup()
{
    const CGroupTree* tree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    if (tree && tree->m_nGroupBy == 1)
        DeleteGroup();
}

void CVelmoDlg::OnCommandSendCallMeLink() { PostTargetUsersMessage(kMainDlgMsgSendCallMeLink); }
