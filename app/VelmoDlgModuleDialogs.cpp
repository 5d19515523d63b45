// The main window's contact and account modules: the group and contact-name windows, the
// send-contact-list windows, the receiving windows of file offers, the friend-request window, the
// block and remove confirmations (and what a confirmed removal does) and the log sender.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "AddInviteDlgs/FriendsRequestDlg.h"
#include "guiutils/ShellOpen.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/DownloadDlg.h"
#include "guidlgs/SendLogsDlg.h"
#include "model/ExtendedRosterMgr.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/threads/Tick.h"
#include "platform/ui/Messages.h"
#include "rosterui/BlockContactMsgBox.h"
#include "rosterui/DeleteGroupDlg.h"
#include "rosterui/GroupTree.h"
#include "rosterui/GroupsDlg.h"
#include "rosterui/IMMainDlg.h"
#include "rosterui/RemoveContactMsgBox.h"
#include "rosterui/RenameGroupDlg.h"
#include "rosterui/RenameUserDlg.h"
#include "rosterui/SendContactListDlg.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "runtime/SettingsRegRead.h"

#include <QApplication>
#include <QPointer>
#include <QUrl>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The roster limit while the sign-in reply has not set one.
constexpr int kDefaultRosterLimit = 1000;
// The sign-up limit: five accounts within an hour.
constexpr DWORD kSignUpHourMs = 3600000;
constexpr int kSignUpsPerHour = 5;
// The service's page that ends an installation's first sign-up: a setting of the connection group,
// and its address when the setting is missing.
constexpr const WCHAR* kInstallEndPageValue = u"InstallEndPage";
constexpr const WCHAR* kDefaultInstallEndPage = u"https://www.velmo.com/installend";

// `page` with the query "uid=%s&dmguid=%s", each value percent-encoded so that neither can add a
// parameter of its own.
std::u16string InstallEndAddress(const std::u16string& page, const std::u16string& id, const std::u16string& guid)
{
    const auto encoded = [](const std::u16string& value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdU16String(value))).toStdU16String();
    };
    const char16_t joiner = page.find(u'?') == std::u16string::npos ? u'?' : u'&';
    return page + joiner + u"uid=" + encoded(id) + u"&dmguid=" + encoded(guid);
}
// The friend-request window's option that sends the contact list to the new friend.
constexpr UINT kFriendsRequestSendList = CFriendsRequestDlg::IDC_SEND_LIST;

// The wait cursor for the length of a scope.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

CObjPtr<CGUIUser> VelmoDlgModuleDialogsFirstOf(CGUIUsers* users)
{
    return users && users->GetCount() ? users->GetAt(0) : CObjPtr<CGUIUser>();
}

// The "AutoAccept" value of the settings group "User": friend requests are accepted without asking.
bool AutoAcceptsFriends()
{
    CRegSettings reg;
    return reg.OpenSection(u"User", false, KEY_QUERY_VALUE) && settingsreg::ReadOr(reg, u"AutoAccept", 0) == 1;
}

} // namespace

void AddContactDialogFactories(ModuleFactories& f)
{
    f.makeContactDialog = [](int module, CGUIUser* contact,
                             const std::u16string& group) -> std::unique_ptr<CContactEditDlg> {
        switch (module) {
        case MODULE_GROUPS: return std::make_unique<CGroupsDlg>(group);
        case MODULE_RENAME_CONTACT: return std::make_unique<CRenameUserDlg>(contact);
        case MODULE_RENAME_GROUP: return std::make_unique<CRenameGroupDlg>(group);
        case MODULE_DELETE_GROUP: return std::make_unique<CDeleteGroupDlg>(group);
        default: return nullptr;
        }
    };
    f.makeSendContactList = [](const std::u16string& text, DWORD object) {
        return std::make_unique<CSendContactListDlg>(text, object);
    };
    f.makeDownloadFiles = [](hist::CFilesMgrEntry* offer) { return std::make_unique<CDownloadDlg>(offer); };
    f.makeFriendsRequest = [] { return std::make_unique<CFriendsRequestDlg>(); };
    f.makeSendLogs = [] { return std::make_unique<CSendLogsDlg>(); };
}

win::ui::Window* CVelmoDlg::ShowDialogModule(int module, CGUIUsers* users, const std::u16string& text, DWORD object,
                                             const std::u16string& text2)
{
    switch (module) {
    case MODULE_GROUPS:
    case MODULE_RENAME_GROUP:
    case MODULE_DELETE_GROUP: ShowContactDialogModule(module, nullptr, text); break;
    case MODULE_RENAME_CONTACT:
        if (const CObjPtr<CGUIUser> first = VelmoDlgModuleDialogsFirstOf(users))
            ShowContactDialogModule(module, first.Get(), u"");
        break;
    case MODULE_SEND_CONTACT_LIST: ShowSendContactListModule(users, text, object, text2); break;
    case MODULE_DOWNLOAD_FILES: ShowDownloadFilesModule(text); break;
    case MODULE_REQUEST_PRESENCE: return ShowFriendsRequestModule(VelmoDlgModuleDialogsFirstOf(users).Get());
    case MODULE_BLOCK_CONTACT:
        if (const CObjPtr<CGUIUser> first = VelmoDlgModuleDialogsFirstOf(users))
            ShowBlockContactModule(first.Get());
        break;
    case MODULE_REMOVE_CONTACT:
        if (users && users->GetCount())
            ShowRemoveContactModule(users);
        break;
    case MODULE_SEND_LOGS: ShowContactDialogModule(module, nullptr, u""); break;
    case MODULE_SIGN_UP: ShowSignUpModule(text); break;
    default: break;
    }
    return nullptr;
}

void CVelmoDlg::ShowContactDialogModule(int module, CGUIUser* contact, const std::u16string& group)
{
    // A group window needs its group; the groups window (17) makes one when it has none.
    if ((module == MODULE_RENAME_GROUP || module == MODULE_DELETE_GROUP) && group.empty())
        return;
    CModuleRegistry& reg = Modules();
    if (auto it = reg.dialogs.find(module); it != reg.dialogs.end()) {
        BringToFront(it->second.window);
        return;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<win::ui::Window> made;
    if (module == MODULE_SEND_LOGS) {
        std::unique_ptr<CSendLogsDlg> sender = factories.makeSendLogs ? factories.makeSendLogs() : nullptr;
        // Its window starts sending as it is made.
        if (!sender || !sender->Create())
            return;
        made = std::move(sender);
    } else {
        std::unique_ptr<CContactEditDlg> dialog =
            factories.makeContactDialog ? factories.makeContactDialog(module, contact, group) : nullptr;
        if (!dialog || !dialog->CreateModeless())
            return;
        made = std::move(dialog);
    }
    win::ui::Window* window = made.get();
    reg.dialogs[module] = Track(window, window, std::move(made));
    BringToFront(window);
}

void CVelmoDlg::ShowSendContactListModule(CGUIUsers* users, const std::u16string& text, DWORD object,
                                          const std::u16string& text2)
{
    if (object)
        if (win::ui::Window* open = FindSendContactListDlg(users, text)) {
            BringToFront(open);
            return;
        }
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CSendContactListDlg> made =
        factories.makeSendContactList ? factories.makeSendContactList(text, object) : nullptr;
    if (!made)
        return;
    made->SetAfterAdding(text2 == u"2");
    made->SetUsers(users);
    if (!made->CreateModeless())
        return;
    CSendContactListDlg* window = made.get();
    Modules().sendContactLists.push_back(Track(window, window, std::move(made)));
    BringToFront(window);
}

void CVelmoDlg::ShowDownloadFilesModule(const std::u16string& offerId)
{
    if (!m_bSignedIn || offerId.empty())
        return;
    const auto offer = hist::GetFilesMgr()->Find(offerId);
    if (!offer) {
        // The offer left the file history: a box says so, once.
        PostMessage(kMsgDownloadItemRemoved, 0, 0);
        return;
    }
    if (win::ui::Window* open = FindDownloadDlg(offerId)) {
        BringToFront(open);
        return;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CDownloadDlg> made = factories.makeDownloadFiles ? factories.makeDownloadFiles(offer) : nullptr;
    // Made, it shows itself.
    if (!made || !made->Create())
        return;
    CDownloadDlg* window = made.get();
    Modules().downloads.push_back(Track(window, window, std::move(made)));
}

win::ui::Window* CVelmoDlg::ShowFriendsRequestModule(CGUIUser* requester)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"Showing request for presence dialog (MODULE_REQUEST_PRESENCE)");
    if (!requester)
        return nullptr;
    const int limit = m_nMaxRosterUsers > 0 ? m_nMaxRosterUsers : kDefaultRosterLimit;
    const bool full = GetUsersCount() + 1 > limit;
    OpenModuleWindow<CFriendsRequestDlg>& open = Modules().friendsRequest;
    if (full) {
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"MODULE_REQUEST_PRESENCE - we have exceed the max limit of roster users.....[%ld]", limit);
        return open.object;
    }
    if (open.object) {
        open.object->AddRequest(requester, false);
        return open.object;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CFriendsRequestDlg> made = factories.makeFriendsRequest ? factories.makeFriendsRequest() : nullptr;
    if (!made)
        return nullptr;
    made->AddRequester(requester);
    if (!made->CreateModeless())
        return nullptr;
    // The window deletes itself once it is gone.
    CFriendsRequestDlg* window = made.release();
    open = Track(window, window);
    window->Attach(this);
    BringToFront(window);
    if (AutoAcceptsFriends()) {
        window->GetSendListBox().SetCheck(BST_UNCHECKED);
        window->SendMessage(WM_COMMAND, window->GetDoneBtn().isVisible() ? CFriendsRequestDlg::IDC_DONE
                                                                          : CFriendsRequestDlg::IDC_NEXT,
                            0);
    }
    return open.object;
}

void CVelmoDlg::ShowBlockContactModule(CGUIUser* contact)
{
    // The box belongs to the window the context menu was opened from, else to the main window.
    const HWND owner = m_hLastUsedTreeParent ? m_hLastUsedTreeParent : GetSafeHwnd();
    const bool mainPane = m_pMainDlg && m_hLastUsedTreeParent && m_hLastUsedTreeParent == m_pMainDlg->GetSafeHwnd();
    CBlockContactMsgBox box(contact, owner, mainPane);
    const QPointer<win::ui::Window> self(this);
    Modules().openMessageBox = &box;
    // The box tells the main window how it ended (the block follow-up) before it returns.
    box.DoModal();
    if (self)
        Modules().openMessageBox = nullptr;
}

void CVelmoDlg::ShowRemoveContactModule(CGUIUsers* users)
{
    const CObjPtr<CGUIUsers> keep(users);
    const HWND owner = m_hLastUsedTreeParent ? m_hLastUsedTreeParent : GetSafeHwnd();
    CRemoveContactMsgBox box(owner, users);
    const QPointer<win::ui::Window> self(this);
    Modules().openMessageBox = &box;
    const int answer = box.DoModal();
    if (!self)
        return;
    Modules().openMessageBox = nullptr;
    if (answer == IDYES)
        RemoveConfirmedContacts(users, box.IsBlockChosen());
}

void CVelmoDlg::RemoveConfirmedContacts(CGUIUsers* users, bool block)
{
    const WaitCursor wait;
    CloseContactWindowsOf(users);
    const CObjPtr<CGUIUsers> phoneBook(new CGUIUsers);
    for (const auto& [key, contact] : users->Entries())
        if (contact && !contact->GetPhoneBookGuid().empty())
            phoneBook->SetAt(contact->GetPhoneBookGuid(), contact);
    // A social-network friend stays a friend: it moves to the friends' group and nothing is deleted.
    if (const CObjPtr<CGUIUser> first = VelmoDlgModuleDialogsFirstOf(users); first && first->IsFacebookFriend(false)) {
        if (CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance())
            store->DBUpdateFacebookVelmoUser(first->m_sSocialId, first->GetUserName());
        first->SetGroups({i18n::MsgCatalog::GetText(u"Facebook friends on Velmo")});
        if (CGroupTree* tree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr)
            tree->SetGroupBy(1, TRUE, TRUE);
        return;
    }
    if (phoneBook->GetCount())
        if (CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance())
            store->PhoneBookDelete(phoneBook.Get(), true);
    RemoveContactsFromRoster(users);
    if (block)
        BlockContacts(users);
    Invalidate();
}

void CVelmoDlg::CloseContactWindowsOf(CGUIUsers* users)
{
    for (const auto& [key, contact] : users->Entries())
        CloseContactDialogsFor(contact.Get());
    CModuleRegistry& reg = Modules();
    reg.Prune();
    std::vector<QPointer<win::ui::Window>> closing;
    for (const auto& chat : reg.chats) {
        CObjPtr<CGUIUsers> session;
        chat.object->GetChatSession(session);
        if (!session)
            continue;
        for (const auto& [key, contact] : users->Entries())
            if (contact && session->Lookup(contact->GetUserName())) {
                closing.push_back(chat.window);
                break;
            }
    }
    // Each window leaves the registry as it goes.
    for (const auto& window : closing)
        if (window && !window->IsDestroyed())
            window->SendMessage(WM_CLOSE, 0, 0);
}

void CVelmoDlg::DeleteGroup()
{
    try {
        const CGroupTree* main = MainTree();
        if (const CGroupTreeItem* group = main ? main->GetSelectedGroup() : nullptr)
            ShowModule(MODULE_DELETE_GROUP, nullptr, group->m_strGroup, nullptr, 0, u"", 0);
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::DeleteGroup()");
    }
}

void CVelmoDlg::OpenInstallationEndPage(const std::u16string& newId)
{
    CRegSettings main;
    std::u16string guid;
    if (main.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", true, KEY_ALL_ACCESS)) {
        main.ReadString(u"DMGuid", guid, u"");
        main.WriteDword(u"Landing", 1);
    }
    const std::u16string page = CSettingsReg::CConn::LoadText(kInstallEndPageValue, kDefaultInstallEndPage);
    if (ShellOpen(InstallEndAddress(page, newId, guid)) != ShellOpenResult::Opened)
        LogWrite(VELMODLG_LOG(LOG_WARNING), u"CVelmoDlg::ShowModule() - module sign up. the installation-end page could not be opened");
}

void CVelmoDlg::ShowSignUpModule(const std::u16string& prefilledId)
{
    const DWORD now = GetTickCount();
    if (m_nSignUpCount == 0) {
        m_dwSignUpHourStart = now;
    } else if (now - m_dwSignUpHourStart >= kSignUpHourMs) {
        m_nSignUpCount = 1;
        m_dwSignUpHourStart = now;
    } else if (m_nSignUpCount == kSignUpsPerHour) {
        CSettingsReg::CGeneral general;
        general.Reset();
        general.Load();
        if (general.IsSMBAdmin == 0) {
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo"),
                               i18n::MsgCatalog::GetText(
                                   u"You have created too many Velmo accounts and no additional accounts will be allowed."),
                               false);
            box.DoModal();
            ShowMainWindow(false);
            return;
        }
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!factories.runSignUp)
        return;
    const QPointer<win::ui::Window> self(this);
    m_bAccountDlgRunning = true;
    std::u16string newId;
    const bool made = factories.runSignUp(this, prefilledId, this, newId);
    if (!self)
        return;
    m_bAccountDlgRunning = false;
    ShowMainWindow(false);
    if (!made)
        return;
    ++m_nSignUpCount;
    // The first roster of the new account looks for the user's known people.
    m_bNewRegistration = TRUE;
    if (m_pLoginDlg && m_pLoginDlg->IsFirstRun())
        OpenInstallationEndPage(newId);
    // The account exists either way: a sign-in that cannot start is the user's to retry.
    try {
        if (m_pLoginDlg)
            m_pLoginDlg->SignInWith(newId, GetSignedInUser()->GetPassword());
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::ShowModule() - module sign up. the sign-in could not start");
    }
}
