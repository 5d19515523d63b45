// The main window's actions of the desktop command API: each keyword that needs the main window runs
// one of these. A command that needs a signed-in user and finds nobody signed in starts the sign-in
// and is kept under its key until the first roster after it (VelmoDlgPendingCommands.cpp replays it).
#include "app/VelmoDlg.h"
#include "app/ModuleWindows.h"

#include "app/CmdText.h"
#include "app/CmdUsers.h"
#include "app/CmdWnd.h"
#include "guidlgs/IMLoginDlg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ShellOpen.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/MyCardInfo.h"
#include "model/VODMgr.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "services/CmdClientReplies.h"
#include "services/Dialogs.h"
#include "services/SoapMethods.h"
#include "vcall/VideoCallMgr.h"

#include <filesystem>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The error codes the actions answer.
constexpr unsigned kErrorAccessDenied = 1, kErrorSyntax = 3, kErrorCallBusy = 6, kErrorNotApproved = 15,
                   kErrorAlreadyInCall = 17, kVelmoDlgCmdActionsErrorInvalidNumber = 22, kErrorTooManyUsers = 24,
                   kErrorCallingYourself = 29;
// More users than a conference takes (the command goes on all the same).
constexpr int kMaxCallees = 5;
// The contacts service's sources of the add-friends window.
constexpr DWORD kAddFriendsImport = 0, kAddFriendsSocial = 1, kAddFriendsChat = 3, kAddFriendsMail = 4,
                kAddFriendsSearch = 5;
// Usage statistics of the button commands.
constexpr UINT kStatisticVodButton = 102, kStatisticInviteByMailButton = 103, kStatisticImportButton = 104,
               kStatisticSendFilesButton = 105, kStatisticOpenVodn = 14;
// The main window's commands some actions run.
constexpr WPARAM kCmdSendFiles = 125, kCmdEditMyCard = 161, kCmdInvisible = 203, kCmdChangePassword = 234,
                 kCmdPictureFromFile = 246, kCmdPictureFromWebcam = 247, kCmdMostFrequent = 183,
                 kCmdImportPhone = 836;
// The own room, entered by the personal-room message with its usage statistic.
constexpr UINT kMsgOwnRoom = 0x1091;
constexpr WPARAM kStatisticOwnRoom = 223;
constexpr DWORD kBlocked = 0x8;

bool VelmoDlgCmdActionsCountsAsContact(CGUIUser* user) { return user && user->IsContact(); }
bool IsBlockedUser(CGUIUser* user) { return user && (user->m_dwSubscription.load() & kBlocked) != 0; }

void Reply(ICmdClientReplies* client, unsigned code)
{
    if (client)
        client->SendError(code);
}

// The service's own XMPP domain, without and with its at sign.
std::u16string ServiceDomain() { return CSettingsReg::CConn::LoadJabberDomain(); }
std::u16string WithSuffix(const std::u16string& id)
{
    return id.find(u'@') == std::u16string::npos ? id + u"@" + ServiceDomain() : id;
}

// The first two items of a text cut at blanks and commas.
std::pair<std::u16string, std::u16string> FirstTwo(const std::u16string& text)
{
    std::pair<std::u16string, std::u16string> out;
    int n = 0;
    CmdForEachListItem(text, u" ,", [&](const std::u16string& item) {
        (n++ == 0 ? out.first : out.second) = item;
        return n < 2;
    });
    return out;
}

// A box of its own text shown once at a time: nothing while one of that slot runs.
void ShowBoxOnce(CMessageBoxDlg*& slot, HWND owner, const char16_t* caption, const char16_t* text)
{
    if (slot)
        return;
    CMessageBoxDlg box(owner, kMsgBoxOk, i18n::MsgCatalog::GetText(caption), i18n::MsgCatalog::GetText(text), false);
    slot = &box;
    box.DoModal();
    slot = nullptr;
}

// The process-wide "box open" marks of the two refusals.
CMessageBoxDlg* s_callingYourselfBox = nullptr;
CMessageBoxDlg* s_addingYourselfBox = nullptr;

} // namespace

DWORD CVelmoDlg::CommandPage(const std::u16string& text) { return static_cast<DWORD>(std::max(0, CmdNumber(text))); }

bool CVelmoDlg::IsVideoMessageIdSafe(const std::u16string& id)
{
    if (id.empty() || id == u"." || id == u".." || id.find(u"..") != std::u16string::npos)
        return false;
    for (const char16_t c : id)
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool CVelmoDlg::RunSignedInOrKeep(int key, const std::u16string& text)
{
    if (m_bSignedIn)
        return true;
    SignOutOrSignIn();
    KeepDeferredCommand(key, text);
    return false;
}

void CVelmoDlg::KeepDeferredCommand(int key, const std::u16string& text) { m_pendingCommands[key] = text; }

void CVelmoDlg::ForgetPendingCommands()
{
    m_pendingCommands.clear();
    m_calleeCard.m_usage.Abort();
    m_calleeCard.SetClient(nullptr);
}

CObjPtr<CGUIUsers> CVelmoDlg::CommandUsers(const std::u16string& ids, bool addSuffix, bool (*keep)(CGUIUser*))
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    CmdForEachListItem(ids, u" ,", [&](const std::u16string& id) {
        const CObjPtr<CGUIUser> user = addSuffix ? GetUserById(WithSuffix(id)) : GetUserByIdAndDomain(id, u"");
        if (user && (!keep || keep(user.Get())))
            users->SetAt(user->GetUserName(), user);
        return true;
    });
    return users;
}

CObjPtr<CGUIUser> CVelmoDlg::CommandUser(const std::u16string& id, bool addSuffix)
{
    if (id.empty())
        return {};
    return addSuffix ? GetUserById(WithSuffix(id)) : GetUserByIdAndDomain(id, u"");
}

// ---- CALL

void CVelmoDlg::OnCommandCall(const std::u16string& args, ICmdClientReplies* client)
{
    if (!RunSignedInOrKeep(kPendingCall, args))
        return;
    CallUsersCmd(args, client);
}

void CVelmoDlg::CallUsersCmd(const std::u16string& ids, ICmdClientReplies* client)
{
    if (!m_bSignedIn) {
        SignOutOrSignIn();
        KeepDeferredCommand(kPendingCall, ids);
        return;
    }
    if (!m_pCallHosts) {
        Reply(client, kErrorCallBusy);
        return;
    }
    if (!ids.empty() && ids.front() == u'+') {
        Reply(client, kErrorAccessDenied);
        return;
    }
    const std::u16string own = GetSignedInUser()->GetJid();
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    bool ended = false;
    CmdForEachListItem(ids, u" ,", [&](const std::u16string& id) {
        if (id == own) {
            Reply(client, kErrorCallingYourself);
            ShowBoxOnce(s_callingYourselfBox, GetSafeHwnd(), u"Velmo", u"You cannot call yourself.");
            ended = true;
            return false;
        }
        const CObjPtr<CGUIUser> user = GetUserById(WithSuffix(id));
        if (!user) {
            Reply(client, kVelmoDlgCmdActionsErrorInvalidNumber);
            ended = true;
            return false;
        }
        if (IsBlockedUser(user.Get())) {
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Blocked contact"),
                               i18n::MsgCatalog::GetText(u"This contact is blocked and cannot communicate with you. "
                                                         u"would you like to unblock this contact?"),
                               false);
            if (box.DoModal() != IDYES)
                return true;
            SetUserBlocked(user.Get(), false, false, true);
        }
        users->SetAt(user->GetUserName(), user);
        return true;
    });
    if (ended)
        return;
    if (!RemoveUsersInCall(users.Get())) {
        Reply(client, kErrorAlreadyInCall);
        return;
    }
    if (users->GetCount() > kMaxCallees)
        Reply(client, kErrorTooManyUsers);
    if (users->GetCount() == 1) {
        RequestCalleeCard(users->GetAt(0).Get(), client);
        return;
    }
    StartVideoCallWith(users.Get(), client, u"");
}

void CVelmoDlg::RequestCalleeCard(CGUIUser* callee, ICmdClientReplies* client)
{
    // A newer one-callee call replaces the client waiting for the card.
    m_calleeCard.m_usage.Abort();
    m_calleeCard.SetClient(client);
    try {
        SOAPUtils::VCard2::CInput_GetUserInformation request;
        SOAPUtils::CSoapElement& card = request.Group("vcard");
        card["uid"] = callee->GetUserName();
        card["pid"] = u"";
        card["type"] = u"1";
        m_calleeCard.m_usage.Init(GUID{});
        request.Send(&m_calleeCard, SOAPUtils::COwner{m_calleeCard.m_usage});
    } catch (...) {
        m_calleeCard.OnWebErr(nullptr);
    }
}

void CVelmoDlg::CGetUserInformation::SetClient(ICmdClientReplies* client)
{
    m_client = client;
    auto* state = dynamic_cast<CCmdWnd::ClientState*>(client);
    m_clientKey = state ? state->Key() : nullptr;
}

ICmdClientReplies* CVelmoDlg::CGetUserInformation::TakeClient()
{
    ICmdClientReplies* client = m_client;
    m_client = nullptr;
    // An attached program may have gone while the card was asked for: only a client the command
    // window still holds is answered.
    if (!client)
        return nullptr;
    auto* wnd = dynamic_cast<CCmdWnd*>(CVelmoDlg::s_pCommandWindow);
    if (m_clientKey && (!wnd || wnd->FindClient(m_clientKey) != client))
        return nullptr;
    return client;
}

void CVelmoDlg::CGetUserInformation::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    CMyCardInfo card;
    if (reply)
        card.ReadXml(reply);
    if (card.m_strUid.empty())
        return;
    const CObjPtr<CGUIUser> user = m_dlg.GetUserByIdAndDomain(card.m_strUid, u"");
    if (!user)
        return;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(user->GetUserName(), user);
    m_dlg.StartVideoCallWith(users.Get(), TakeClient(), u"");
}

void CVelmoDlg::CGetUserInformation::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    if (ICmdClientReplies* client = TakeClient())
        client->SendError(kErrorNotApproved);
}

// ---- LOGIN, INVITE, LOGOUTLOGIN

void CVelmoDlg::OnCommandLogin(const std::u16string& args, ICmdClientReplies* client)
{
    const auto [id, password] = FirstTwo(args);
    if (id.empty() || password.empty()) {
        Reply(client, kErrorSyntax);
        return;
    }
    if (m_bSignedIn) {
        SignOutOrSignIn();
        if (m_bSignedIn)
            return; // the user kept the session
    }
    if (m_pLoginDlg)
        m_pLoginDlg->SignInWith(id, password);
}

void CVelmoDlg::OnCommandInvite(const std::u16string& args, ICmdClientReplies* client)
{
    auto [id, domain] = FirstTwo(args);
    if (id.empty()) {
        Reply(client, kErrorSyntax);
        return;
    }
    if (!RunSignedInOrKeep(kPendingInvite, args))
        return;
    if (domain.empty())
        domain = ServiceDomain();
    InviteCommandUser(id, domain, s_addingYourselfBox);
}

bool CVelmoDlg::InviteCommandUser(const std::u16string& id, const std::u16string& domain, CMessageBoxDlg*& ownBox)
{
    if (id == GetSignedInUser()->GetUserName()) {
        if (ownBox)
            return false;
        ShowBoxOnce(ownBox, GetSafeHwnd(), u"Velmo", u"You cannot add yourself");
        return false;
    }
    const CObjPtr<CGUIUser> user = GetUserByIdAndDomain(id, domain);
    if (!user)
        return false;
    if (VelmoDlgCmdActionsCountsAsContact(user.Get())) {
        CMessageBoxDlg box(nullptr, kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo"),
                           i18n::MsgCatalog::GetText(u"This user already exists in your contact list."), false);
        box.DoModal();
        return true;
    }
    if (CurrentModuleFactories().runAddUser)
        CurrentModuleFactories().runAddUser(nullptr, user.Get(), this, 0);
    return true;
}

void CVelmoDlg::OnCommandLogoutLogin(const std::u16string& args)
{
    ShowMainWindow(true);
    const std::u16string last = GetSignedInUser()->GetUserName();
    if (m_bSignedIn) {
        m_bSkipSignOutConfirmation = TRUE;
        SignOutOrSignIn();
    }
    if (!args.empty() && args == last) {
        SignOutOrSignIn();
        return;
    }
    if (m_pLoginDlg) {
        m_pLoginDlg->IdBox().SetWindowText(args);
        m_pLoginDlg->PasswordBox().SetWindowText(u"");
    }
}

// ---- video messages

void CVelmoDlg::OnCommandVod(const std::u16string& /*first*/, const std::u16string& id)
{
    if (!IsVideoMessageIdSafe(id))
        return;
    if (!RunSignedInOrKeep(kPendingVod, id))
        return;
    OpenVideoMessageById(id);
}

void CVelmoDlg::OpenVideoMessageById(const std::u16string& id)
{
    hist::CVODMgr* store = hist::GetVODMgr();
    hist::CVODMgrEntry* entry = store ? store->FindById(id) : nullptr;
    if (!entry) {
        CallGetVMByMsgIdService(id);
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(entry->GetCurrentFilePath(false)), error))
        ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, entry, 0);
    else
        ShowModule(MODULE_VIEW_VIDEO_MESSAGE, entry, 0);
}

void CVelmoDlg::OnCommandVodn(const std::u16string& sender, const std::u16string& id)
{
    if (!IsVideoMessageIdSafe(id))
        return;
    // The kept text is split back at its first colon: a sender with one could not be kept.
    if (!m_bSignedIn && sender.find(u':') != std::u16string::npos)
        return;
    if (!RunSignedInOrKeep(kPendingVodn, sender + u":" + id))
        return;
    OpenReceivedVideoMessage(sender, id);
}

bool CVelmoDlg::OpenReceivedVideoMessage(const std::u16string& sender, const std::u16string& id)
{
    if (sender == GetSignedInUser()->GetUserName()) {
        ShowVideoMessageNotViewable();
        return false;
    }
    const hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    entry->m_sId = id;
    entry->ChangeState(hist::CVODMgrEntry::kStateReceived);
    entry->m_dwFlags |= hist::CVODMgrEntry::kFlagEmailOnly;
    const CObjPtr<CGUIUser> from = GetUserByIdAndDomain(sender, u"");
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(entry->GetCurrentFilePath(false)), error)) {
        PostStatistic(kStatisticOpenVodn, 0);
        ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, entry.Get(), 0);
        return true;
    }
    if (!entry->m_pUsers)
        entry->m_pUsers = CObjPtr<CGUIUsers>(new CGUIUsers);
    if (IsAcceptedContact(from.Get()))
        entry->m_pUsers->SetAt(from->GetUserName(), from);
    if (entry->m_pUsers->GetCount())
        ShowModule(MODULE_VIEW_VIDEO_MESSAGE, entry.Get(), 0);
    return true;
}

// ---- the list commands

void CVelmoDlg::OnCommandChatCMD(const std::u16string& args, ICmdClientReplies* /*client*/)
{
    if (!RunSignedInOrKeep(kPendingChat, args))
        return;
    OpenCommandChat(args);
}

bool CVelmoDlg::OpenCommandChat(const std::u16string& ids)
{
    if (ids.empty()) {
        ShowModule(MODULE_CHAT, nullptr, u"", nullptr, 0, u"", 0);
        return true;
    }
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    bool noDomain = false;
    CmdForEachListItem(ids, u" ,", [&](const std::u16string& id) {
        if (id.find(u'@') == std::u16string::npos) {
            noDomain = true;
            return false;
        }
        if (const CObjPtr<CGUIUser> user = GetUserById(id))
            users->SetAt(user->GetUserName(), user);
        return true;
    });
    if (noDomain) {
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::OnCommandChatCMD() - one of the given users has no domain!!! aborting!!!");
        return false;
    }
    if (!users->GetCount() || !ConfirmBlockedUsers(users.Get()))
        return true;
    if (users->GetCount() == 1 || CanChatWithUsers(users.Get(), false))
        ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", 0);
    return true;
}

void CVelmoDlg::OnCommandVMCMD(const std::u16string& args, ICmdClientReplies* /*client*/)
{
    if (!RunSignedInOrKeep(kPendingVideoMessage, args))
        return;
    if (args.empty() || win::WStrICmp(args.c_str(), u"empty") == 0) {
        ShowModule(MODULE_RECORD_VIDEO_MESSAGE, nullptr, u"", nullptr, 0, u"", 0);
        return;
    }
    OpenForCommandUsers(MODULE_RECORD_VIDEO_MESSAGE, CommandUsers(args, true, IsAcceptedContact), 0);
}

void CVelmoDlg::OnCommandSendFilesCMD(const std::u16string& args, ICmdClientReplies* /*client*/)
{
    if (!RunSignedInOrKeep(kPendingSendFiles, args))
        return;
    if (args.empty()) {
        ShowModule(MODULE_SELECT_FILES, nullptr, u"", nullptr, 0, u"", 0);
        return;
    }
    OpenForCommandUsers(MODULE_SELECT_FILES, CommandUsers(args, true, IsAcceptedContact), 0);
}

void CVelmoDlg::OpenForCommandUsers(int module, const CObjPtr<CGUIUsers>& users, DWORD object)
{
    if (users && users->GetCount())
        ShowModule(module, users.Get(), u"", nullptr, object, u"", 0);
}

void CVelmoDlg::OnCommandRemoveContact(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingRemoveContact, args))
        OpenForCommandUsers(MODULE_REMOVE_CONTACT, CommandUsers(args, true, VelmoDlgCmdActionsCountsAsContact), 0);
}

void CVelmoDlg::OnCommandSendContactList(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingSendContactList, args))
        OpenForCommandUsers(MODULE_SEND_CONTACT_LIST, CommandUsers(args, true, IsAcceptedContact), 1);
}

// ---- one contact

void CVelmoDlg::OnCommandViewContactCard(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingViewContactCard, args))
        RunForCommandUser(kPendingViewContactCard, CommandUser(args, true));
}

void CVelmoDlg::OnCommandRenameContact(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingRenameContact, args))
        RunForCommandUser(kPendingRenameContact, CommandUser(args, true));
}

void CVelmoDlg::OnCommandReplaceContactPicture(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingReplaceContactPicture, args))
        RunForCommandUser(kPendingReplaceContactPicture, CommandUser(args, true));
}

void CVelmoDlg::OnCommandRestoreContactPicture(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingRestoreContactPicture, args))
        RunForCommandUser(kPendingRestoreContactPicture, CommandUser(args, true));
}

void CVelmoDlg::RunForCommandUser(int key, const CObjPtr<CGUIUser>& user)
{
    if (!user)
        return;
    CObjPtr<CGUIUsers> one(new CGUIUsers);
    one->SetAt(user->GetUserName(), user);
    switch (key) {
    case kPendingViewContactCard:
        if (VelmoDlgCmdActionsCountsAsContact(user.Get()))
            ShowModule(MODULE_CONTACT_CARD, one.Get(), u"", nullptr, 0, u"", 0);
        break;
    case kPendingRenameContact:
        if (IsAcceptedContact(user.Get()))
            ShowModule(MODULE_RENAME_CONTACT, one.Get(), u"", nullptr, 0, u"", 0);
        break;
    case kPendingReplaceContactPicture:
        if (IsAcceptedContact(user.Get()))
            ChangePictureFromFile(user.Get(), nullptr);
        break;
    case kPendingRestoreContactPicture:
        if (IsAcceptedContact(user.Get()))
            RestoreContactPicture(user.Get());
        break;
    default: break;
    }
}

void CVelmoDlg::OnCommandBlockCMD(const std::u16string& args)
{
    if (!m_bSignedIn) {
        ShowNotSignedInBox(GetSafeHwnd());
        return;
    }
    const CObjPtr<CGUIUser> user = CommandUser(args, true);
    if (VelmoDlgCmdActionsCountsAsContact(user.Get()) && !IsBlockedUser(user.Get())) {
        CObjPtr<CGUIUsers> one(new CGUIUsers);
        one->SetAt(user->GetUserName(), user);
        ShowModule(MODULE_BLOCK_CONTACT, one.Get(), u"", nullptr, 0, u"", 0);
    }
}

void CVelmoDlg::OnCommandUnblockCMD(const std::u16string& args)
{
    if (!m_bSignedIn) {
        ShowNotSignedInBox(GetSafeHwnd());
        return;
    }
    const CObjPtr<CGUIUser> user = CommandUser(args, true);
    if (VelmoDlgCmdActionsCountsAsContact(user.Get()) && IsBlockedUser(user.Get()))
        SetUserBlocked(user.Get(), false, false, true);
}

// ---- presence, settings, views, language

void CVelmoDlg::OnCommandChangeStatus(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingChangeStatus, args))
        ChangeStatusByCommand(args, true);
}

void CVelmoDlg::ChangeStatusByCommand(const std::u16string& text, bool askForInvisible)
{
    if (text.empty())
        return;
    if (text == u"3") {
        if (askForInvisible)
            SendMessage(WM_COMMAND, kCmdInvisible, 0);
        else
            SetMyStatus(PRESENCE_INVISIBLE, true);
        return;
    }
    const int status = text == u"1" ? PRESENCE_BUSY : text == u"4" ? PRESENCE_AWAY : PRESENCE_ONLINE;
    SetMyStatus(status, true);
}

void CVelmoDlg::OnCommandSettings(const std::u16string& args)
{
    if (args == u"Z") {
        ShowModule(MODULE_SETTINGS, nullptr, u"", nullptr, 0, u"", 0);
        return;
    }
    if (RunSignedInOrKeep(kPendingSettings, args))
        ShowModule(MODULE_SETTINGS, nullptr, u"", nullptr, CommandPage(args), u"", 0);
}

void CVelmoDlg::OnCommandSortBy(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingSortBy, args))
        SortOrViewByCommand(kPendingSortBy, args);
}

void CVelmoDlg::OnCommandViewBy(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingViewBy, args))
        SortOrViewByCommand(kPendingViewBy, args);
}

void CVelmoDlg::SortOrViewByCommand(int key, const std::u16string& text)
{
    static constexpr WPARAM kSort[] = {181, 182, 2124}, kView[] = {188, 186, 187};
    const int n = CmdNumber(text);
    if (n < 1 || n > 3)
        return;
    SendMessage(WM_COMMAND, (key == kPendingSortBy ? kSort : kView)[n - 1], 0);
}

void CVelmoDlg::OnCommandSetLang(const std::u16string& args)
{
    const i18n::LanguageInfo* language = args.empty() ? nullptr : i18n::FindLanguageByCode(args);
    if (!language)
        return;
    // The switch tells the windows only of a change.
    ChangeUiLanguage(language->number);
    m_nLastUiLanguage = i18n::Locale::Get().GetLanguageNumber();
}

// ---- the commands without a text

void CVelmoDlg::RunCommandAction(int key)
{
    switch (key) {
    case kPendingInviteByMail: OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsMail); break;
    case kPendingInviteVideoMessage: ShowNewVideoMessage(); break;
    case kPendingInviteSocial: OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsSocial); break;
    case kPendingInviteChat: OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsChat); break;
    case kPendingImport: OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsImport); break;
    case kPendingSendFilesButton:
        SendMessage(WM_COMMAND, kCmdSendFiles, 0);
        PostStatistic(kStatisticSendFilesButton, 0);
        break;
    case kPendingVodButton:
        ShowModule(MODULE_RECORD_VIDEO_MESSAGE, nullptr, u"", nullptr, 0, u"", 0);
        PostStatistic(kStatisticVodButton, 0);
        break;
    case kPendingEditMyCard: SendMessage(WM_COMMAND, kCmdEditMyCard, 0); break;
    case kPendingChangePassword: SendMessage(WM_COMMAND, kCmdChangePassword, 0); break;
    case kPendingPictureFromFile: SendMessage(WM_COMMAND, kCmdPictureFromFile, 0); break;
    case kPendingPictureFromWebcam: SendMessage(WM_COMMAND, kCmdPictureFromWebcam, 0); break;
    case kPendingHistoryVideoMessages: OpenModule(MODULE_HISTORY_VIDEO_MESSAGES); break;
    case kPendingHistoryCalls: OpenModule(MODULE_HISTORY_CALLS); break;
    case kPendingHistoryFiles: OpenModule(MODULE_HISTORY_FILES); break;
    case kPendingHistoryRecordings: OpenModule(MODULE_HISTORY_RECORDINGS); break;
    case kPendingPhoneBook: OpenModule(MODULE_PHONE_BOOK); break;
    case kPendingSearchContact:
    case kPendingSearchContactEx: OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsSearch); break;
    case kPendingMostFrequent: SendMessage(WM_COMMAND, kCmdMostFrequent, 0); break;
    case kPendingImportOutlook: SendMessage(WM_COMMAND, kCmdImportPhone, 0); break;
    case kPendingOwnRoom: PostMessage(kMsgOwnRoom, kStatisticOwnRoom, 0); break;
    case kPendingNewInvite: OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsImport); break;
    case kPendingFacebookInvite: OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsSocial); break;
    case kPendingWelcomeCenter: OpenModule(MODULE_WELCOME_CENTER); break;
    case kPendingCallSupport:
        if (const std::u16string& number = CGlobalParams::GetInstance()->m_sSupportPhone; !number.empty())
            CallPhoneNumber(u"", number, false);
        break;
    default: break;
    }
}

void CVelmoDlg::RunSignedInCommand(int key)
{
    if (RunSignedInOrKeep(key, u"1"))
        RunCommandAction(key);
}

void CVelmoDlg::OnCommandInvM() { RunSignedInCommand(kPendingInviteByMail); }
void CVelmoDlg::OnCommandInvVM() { RunSignedInCommand(kPendingInviteVideoMessage); }
void CVelmoDlg::OnCommandInvSN() { RunSignedInCommand(kPendingInviteSocial); }
void CVelmoDlg::OnCommandInvIM() { RunSignedInCommand(kPendingInviteChat); }
void CVelmoDlg::OnCommandImport() { RunSignedInCommand(kPendingImport); }
void CVelmoDlg::OnCommandBSendFiles() { RunSignedInCommand(kPendingSendFilesButton); }
void CVelmoDlg::OnCommandBVod() { RunSignedInCommand(kPendingVodButton); }
void CVelmoDlg::OnCommandEditMyCard() { RunSignedInCommand(kPendingEditMyCard); }
void CVelmoDlg::OnCommandChangePasswordCmd() { RunSignedInCommand(kPendingChangePassword); }
void CVelmoDlg::OnCommandChangeDisplayPicFromFile() { RunSignedInCommand(kPendingPictureFromFile); }
void CVelmoDlg::OnCommandChangeDisplayPicFromWebcam() { RunSignedInCommand(kPendingPictureFromWebcam); }
void CVelmoDlg::OnCommandHistoryVM() { RunSignedInCommand(kPendingHistoryVideoMessages); }
void CVelmoDlg::OnCommandHistoryVC() { RunSignedInCommand(kPendingHistoryCalls); }
void CVelmoDlg::OnCommandHistorySF() { RunSignedInCommand(kPendingHistoryFiles); }
void CVelmoDlg::OnCommandHistoryVCLR() { RunSignedInCommand(kPendingHistoryRecordings); }
void CVelmoDlg::OnCommandHistoryPB() { RunSignedInCommand(kPendingPhoneBook); }
void CVelmoDlg::OnCommandSearchContact(const std::u16string&) { RunSignedInCommand(kPendingSearchContact); }
void CVelmoDlg::OnCommandShowMostFrequently() { RunSignedInCommand(kPendingMostFrequent); }
void CVelmoDlg::OnCommandImportOutlook() { RunSignedInCommand(kPendingImportOutlook); }
void CVelmoDlg::OnCommandVelmoBuddy() { RunSignedInCommand(kPendingOwnRoom); }
void CVelmoDlg::OnCommandNewInvite() { RunSignedInCommand(kPendingNewInvite); }
void CVelmoDlg::OnCommandFacebookInvite() { RunSignedInCommand(kPendingFacebookInvite); }
void CVelmoDlg::OnCommandWelcomeCenter() { RunSignedInCommand(kPendingWelcomeCenter); }
void CVelmoDlg::OnCommandCallSupport() { RunSignedInCommand(kPendingCallSupport); }

void CVelmoDlg::OnCommandSearchContactEx(const std::u16string& args)
{
    if (RunSignedInOrKeep(kPendingSearchContactEx, args))
        RunCommandAction(kPendingSearchContactEx);
}

void CVelmoDlg::OnCommandBInviteByMail()
{
    // Kept under the key of INV_M: the two open the same window.
    if (!RunSignedInOrKeep(kPendingInviteByMail, u"1"))
        return;
    RunCommandAction(kPendingInviteByMail);
    PostStatistic(kStatisticInviteByMailButton, 0);
}

void CVelmoDlg::OnCommandBImport()
{
    OpenModule(MODULE_ADD_FRIENDS, 0, kAddFriendsImport);
    PostStatistic(kStatisticImportButton, 0);
}

void CVelmoDlg::OnCommandContactsTab()
{
    ShowMainWindow(true);
    if (!m_bSignedIn) {
        SignOutOrSignIn();
        KeepDeferredCommand(kPendingContactsTab, u"1");
    }
}

void CVelmoDlg::OnCommandClickBuyCredits()
{
    const std::u16string address = m_credits.GetBuyCreditsUrl();
    if (!address.empty())
        ShellOpen(address);
}

void CVelmoDlg::OnCommandSwitchSideBar()
{
    if (!m_bSignedIn) {
        ShowNotSignedInBox(GetSafeHwnd());
        return;
    }
    CModuleCallWindow* call = Modules().callWindow.get();
    if (call && call->HasWindow())
        call->ToggleSideBar();
}
