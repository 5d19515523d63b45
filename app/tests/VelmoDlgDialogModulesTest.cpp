// The main window's contact and account modules on the offscreen platform: the group, contact-name,
// send-contact-list and friend-request windows open once with their titles and are forgotten when
// they go; the friend request follows the roster limit; the block and remove confirmations and what a
// confirmed removal does; the receiving window of a file offer.
#include "AddInviteDlgs/FriendsRequestDlg.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/DownloadDlg.h"
#include "rosterui/SendContactListDlg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/ExtendedRosterMgr.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "platform/ui/Messages.h"
#include "platform/ui/OpenAddress.h"
#include "guidlgs/IMLoginDlg.h"
#include "platform/threads/Tick.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "services/Dialogs.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/OpenerPipe.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velmo_dlg_dialog_modules_test {

namespace {

// The main window's host as the program's: the windows' closings reach the main window.
class ForwardingHost : public velmo_test::ScriptedMainDlgHost {
public:
    void OnModuleIsClosing(int module, LPARAM value) override
    {
        ScriptedMainDlgHost::OnModuleIsClosing(module, value);
        if (dlg)
            dlg->OnModuleIsClosing(module, value);
    }
};

// The main XMPP context, recording the roster removals.
class RosterCtx : public RecordingVelmoCtx {
public:
    void RemoveUsers(CGUIUsers* contacts) override
    {
        std::u16string names;
        for (const auto& [key, user] : contacts->Entries())
            names += (names.empty() ? u"" : u",") + user->GetUserName();
        removed.push_back(names);
    }
    void RemoveUser(CGUIUser*, int) override {}
    void SetBlacklist() override {}
    void SendDisconnectToUser(CGUIUser*) override {}
    void UpdateUserInDB(CGUIUser*) override {}
    std::vector<std::u16string> removed;
};

// The phone-book requests the store starts.
struct PhoneBookRequests : CExtendedRosterObserver {
    void OnPhoneBookUISetState(CAObject* o) override
    {
        if (auto* s = dynamic_cast<CPhoneBookUIState*>(o); s && s->m_nState == CPhoneBookUIState::kSent)
            ++sent;
    }
    int sent = 0;
};

class DialogModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        // The addresses the windows open go to the stand-in opener, never to the machine's browser.
        win::ui::SetAddressLauncher([this](const std::u16string& address) {
            addresses.push_back(address);
            return true;
        });
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        host.dlg = &dlg;
        SetMainDlgHost(&host);
        ASSERT_TRUE(dlg.CreateModeless());
        CExtendedRosterMgr::GetInstance()->Attach(&phoneBook);
    }
    void TearDown() override
    {
        CExtendedRosterMgr::GetInstance()->Detach(&phoneBook);
        CExtendedRosterMgr::ReleaseInstance();
        dlg.DestroyWindow();
        QApplication::processEvents();
        win::ui::SetAddressLauncher(nullptr);
        SetMainDlgHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(3);
        u->m_nPresence = 2;
        return u;
    }
    static CObjPtr<CGUIUsers> List(std::initializer_list<CObjPtr<CGUIUser>> contacts)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const auto& c : contacts)
            list->SetAt(c->GetUserName(), c);
        return list;
    }
    // The window the registry holds for a module, or null.
    win::ui::Window* Open(int module)
    {
        CModuleRegistry& reg = dlg.Modules();
        reg.Prune();
        if (module == MODULE_SEND_CONTACT_LIST)
            return reg.sendContactLists.empty() ? nullptr : reg.sendContactLists.back().window.data();
        if (module == MODULE_REQUEST_PRESENCE)
            return reg.friendsRequest.window.data();
        if (module == MODULE_DOWNLOAD_FILES)
            return reg.downloads.empty() ? nullptr : reg.downloads.back().window.data();
        auto it = reg.dialogs.find(module);
        return it == reg.dialogs.end() ? nullptr : it->second.window.data();
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.caption + u": " + b.text);
        return texts;
    }

    apptest::UserFolders folders{"vdlgmod"};
    win::ui::QtLoop qt;
    velmo_test::ScriptedDialogHost boxes;
    // What the windows opened, in order.
    std::vector<std::u16string> addresses;
    ForwardingHost host;
    PhoneBookRequests phoneBook;
    RosterCtx ctx;
    CVelmoDlg dlg{&ctx, nullptr};
};

// The first account made on an installation's first run (no account was remembered when the main
// window started) sets "Landing" and opens the service's installation-end page for the new id and the
// installation's id, each value encoded so that neither adds a parameter; on a later run the account
// makes no page. Either way the new account's first roster looks for the user's known people.
class SignUpRunTest : public DialogModulesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        WriteUserSettings(GetParam() ? u"" : u"bob");
        CRegSettings main;
        ASSERT_TRUE(main.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", true, KEY_ALL_ACCESS));
        main.WriteString(u"DMGuid", u"{5F0C}&uid=x");
        main.WriteDword(u"Landing", 0);
        std::filesystem::create_directories(root / "bin");
        opened = std::make_unique<testsupport::OpenerPipe>((root / "opened").string());
        opened->WriteOpener((root / "bin").string());
        env.Set("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));
        DialogModulesTest::SetUp();
        // The page goes through the program's own opener, to the stand-in "xdg-open" first on PATH.
        win::ui::SetAddressLauncher(nullptr);
    }
    void TearDown() override
    {
        DialogModulesTest::TearDown();
        WriteUserSettings(u"");
        CRegSettings main;
        if (main.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", true, KEY_ALL_ACCESS)) {
            main.WriteString(u"DMGuid", u"");
            main.WriteDword(u"Landing", 0);
        }
        opened.reset();
        std::filesystem::remove_all(root);
    }
    static void WriteUserSettings(const char16_t* user)
    {
        CRegSettings settings;
        ASSERT_TRUE(settings.OpenSection(u"User", true, KEY_ALL_ACCESS));
        for (const char16_t* name : {u"WebRegistration", u"Password", u"SignInAs"})
            settings.WriteString(name, u"");
        settings.WriteString(u"User", user);
    }
    static DWORD Landing()
    {
        CRegSettings main;
        return main.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_READ) ? main.ReadDword(u"Landing")
                                                                                          : 0;
    }

    std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / ("vsignup" + std::to_string(::getpid()));
    std::unique_ptr<testsupport::OpenerPipe> opened;
    testsupport::EnvGuard env;
};

TEST_P(SignUpRunTest, TheFirstRunsAccountOpensTheInstallationEndPage)
{
    const bool firstRun = GetParam();
    ASSERT_NE(dlg.LoginPane(), nullptr);
    EXPECT_EQ(dlg.LoginPane()->IsFirstRun(), firstRun);
    const ModuleFactories saved = CurrentModuleFactories();
    CurrentModuleFactories().runSignUp = [](win::ui::Window*, const std::u16string&, CObserver*, std::u16string& id) {
        id = u"new user";
        return true;
    };
    dlg.ShowModule(MODULE_SIGN_UP, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_TRUE(dlg.m_bNewRegistration);
    EXPECT_EQ(Landing(), firstRun ? 1u : 0u);
    if (firstRun) {
        EXPECT_EQ(opened->Next(), "https://www.velmo.com/installend?uid=new%20user&dmguid=%7B5F0C%7D%26uid%3Dx\n");
    CurrentModuleFactories() = saved;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SignUpRunTest, ::testing::Bool());

} // namespace

// Each contact module opens its window shown with its title, once: a second request brings up the
// same one. Closed, the window is forgotten. Without what it needs (a contact, a group) nothing opens.
TEST_F(DialogModulesTest, ContactModulesOpenTheirWindowOnceAndForgetItWhenItGoes)
{
    const CObjPtr<CGUIUsers> bob = List({Contact(u"bob@velmo.test")});
    struct Case {
        int module;
        CGUIUsers* users;
        const char16_t* text;
        const char16_t* title;
    };
    const Case cases[] = {
        {MODULE_GROUPS, nullptr, u"Friends", u"Edit group"},
        {MODULE_RENAME_CONTACT, bob.Get(), u"", u"Rename contact"},
        {MODULE_RENAME_GROUP, nullptr, u"Friends", u"Rename group"},
        {MODULE_DELETE_GROUP, nullptr, u"Friends", u"Delete group"},
        {MODULE_SEND_CONTACT_LIST, bob.Get(), u"", u"Suggest friends"},
        {MODULE_REQUEST_PRESENCE, bob.Get(), u"", u"FRIENDS REQUEST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        dlg.SetTargetUsers(27, bob.Get());
        win::ui::Window* answered = dlg.ShowModule(c.module, c.users, c.text, nullptr, 1, u"", 0);
        EXPECT_EQ(dlg.GetTargetSource(), 62);
        const QPointer<win::ui::Window> window = Open(c.module);
        ASSERT_TRUE(window);
        EXPECT_EQ(answered, c.module == MODULE_REQUEST_PRESENCE ? window.data() : nullptr) << "only 30 is answered";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->GetWindowText(), c.title);
        dlg.ShowModule(c.module, c.users, c.text, nullptr, 1, u"", 0);
        EXPECT_EQ(Open(c.module), window.data());
        if (c.module == MODULE_SEND_CONTACT_LIST) {
            EXPECT_EQ(dlg.Modules().sendContactLists.size(), 1u) << "the same list and users with an object";
        }
        window->SendMessage(WM_CLOSE, 0, 0);
        QApplication::processEvents();
        EXPECT_EQ(Open(c.module), nullptr);
    }
    EXPECT_TRUE(dlg.Modules().dialogs.empty());

    dlg.ShowModule(MODULE_RENAME_CONTACT, nullptr, u"", nullptr, 0, u"", 0);
    dlg.ShowModule(MODULE_RENAME_GROUP, nullptr, u"", nullptr, 0, u"", 0);
    dlg.ShowModule(MODULE_DELETE_GROUP, bob.Get(), u"", nullptr, 0, u"", 0);
    dlg.ShowModule(MODULE_REQUEST_PRESENCE, nullptr, u"", nullptr, 0, u"", 0);
    EXPECT_TRUE(dlg.Modules().dialogs.empty());
    EXPECT_EQ(Open(MODULE_REQUEST_PRESENCE), nullptr);

    // Without an object a second list window opens for the same users.
    dlg.ShowModule(MODULE_SEND_CONTACT_LIST, bob.Get(), u"", nullptr, 0, u"2", 0);
    dlg.ShowModule(MODULE_SEND_CONTACT_LIST, bob.Get(), u"", nullptr, 0, u"2", 0);
    EXPECT_EQ(dlg.Modules().sendContactLists.size(), 2u);
}

// A friend request opens the window while the roster has room for one more contact; a full roster
// only logs. A second request joins the open window's queue. The phone-number editor waits for a
// pending phone-book update, whose window is asked for instead.
TEST_F(DialogModulesTest, TheFriendRequestFollowsTheRosterLimit)
{
    dlg.m_nMaxRosterUsers = 3;
    Contact(u"bob@velmo.test");
    Contact(u"carol@velmo.test");
    const CObjPtr<CGUIUser> dan = Contact(u"dan@velmo.test");
    dan->SetSubscriptionFlags(0);
    EXPECT_NE(dlg.ShowModule(MODULE_REQUEST_PRESENCE, List({dan}).Get(), u"", nullptr, 0, u"", 0), nullptr)
        << "2 contacts and 1 more fit 3";
    auto* window = dynamic_cast<CFriendsRequestDlg*>(Open(MODULE_REQUEST_PRESENCE));
    ASSERT_NE(window, nullptr);
    const CObjPtr<CGUIUser> eve = Contact(u"eve@velmo.test");
    eve->SetSubscriptionFlags(0);
    dlg.ShowModule(MODULE_REQUEST_PRESENCE, List({eve}).Get(), u"", nullptr, 0, u"", 0);
    EXPECT_EQ(window->GetQueue().GetCount(), 2u);

    Contact(u"fay@velmo.test");
    const CObjPtr<CGUIUser> gus = Contact(u"gus@velmo.test");
    gus->SetSubscriptionFlags(0);
    dlg.ShowModule(MODULE_REQUEST_PRESENCE, List({gus}).Get(), u"", nullptr, 0, u"", 0);
    EXPECT_EQ(window->GetQueue().GetCount(), 2u) << "3 contacts and 1 more exceed 3";
    window->DestroyWindow();
    QApplication::processEvents();
    EXPECT_EQ(dlg.ShowModule(MODULE_REQUEST_PRESENCE, List({gus}).Get(), u"", nullptr, 0, u"", 0), nullptr);
    EXPECT_EQ(Open(MODULE_REQUEST_PRESENCE), nullptr);

    dlg.m_bPhoneBookUpdateOption = TRUE;
    dlg.ShowModule(MODULE_ADD_PHONE_NUMBER, List({gus}).Get(), u"", nullptr, 0, u"", 0);
    EXPECT_TRUE(dlg.m_pPhoneBookUpdateState);
}

// Blocking asks once, owned by the main window, without the remove option away from the contact
// list pane; Yes blocks. The remove confirmation's Yes closes the contacts' chats, removes them from
// the roster in one request and blocks them when asked; No changes nothing; a social-network friend
// only moves to its friends' group, its linked phone-book entry kept.
TEST_F(DialogModulesTest, TheBlockAndRemoveConfirmations)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test"), carol = Contact(u"carol@velmo.test");
    boxes.boxAnswer = IDYES;
    dlg.BlockOrUnblockContact(bob.Get());
    ASSERT_EQ(BoxTexts(), std::vector<std::u16string>{u"Block contact: Are you sure you want to block bob?"});
    EXPECT_EQ(boxes.boxes[0].parent, dlg.GetSafeHwnd());
    EXPECT_FALSE(boxes.boxes[0].checkBox);
    EXPECT_EQ(bob->m_dwSubscription & 8u, 8u);
    EXPECT_EQ(dlg.Modules().openMessageBox, nullptr);

    bob->SetSubscriptionFlags(3);
    boxes.boxes.clear();
    boxes.boxAnswer = IDNO;
    dlg.ShowModule(MODULE_REMOVE_CONTACT, List({bob, carol}).Get(), u"", nullptr, 0, u"", 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{
                              u"Remove contact: Are you sure you want to remove these contacts from your contact list?"});
    EXPECT_TRUE(ctx.removed.empty());

    const QPointer<win::ui::Window> chat = dlg.ShowModule(MODULE_CHAT, List({bob}).Get(), u"", nullptr, 0, u"", 0);
    ASSERT_TRUE(chat);
    boxes.boxAnswer = IDYES;
    boxes.boxCheckState = 2;
    dlg.ShowModule(MODULE_REMOVE_CONTACT, List({bob, carol}).Get(), u"", nullptr, 0, u"", 0);
    QApplication::processEvents();
    EXPECT_TRUE(!chat || chat->IsDestroyed()) << "the contact's chat closed";
    EXPECT_EQ(ctx.removed, std::vector<std::u16string>{u"bob,carol"});
    EXPECT_EQ(bob->m_dwSubscription & 8u, 8u);
    EXPECT_EQ(carol->m_dwSubscription & 8u, 8u);

    const CObjPtr<CGUIUser> dan = Contact(u"dan@velmo.test");
    dan->m_sSocialId = u"fb-100";
    dan->SetGroups({u"Work"});
    dan->SetPhoneBookGuid(u"guid-8");
    dlg.ShowModule(MODULE_REMOVE_CONTACT, List({dan}).Get(), u"", nullptr, 0, u"", 0);
    EXPECT_EQ(dan->GetGroups(), std::vector<std::u16string>{u"Facebook friends on Velmo"});
    EXPECT_EQ(ctx.removed.size(), 1u) << "a social-network friend is not removed";
    EXPECT_EQ(phoneBook.sent, 0) << "nor its phone-book entry";
    EXPECT_EQ(dan->m_dwSubscription & 8u, 0u);
}

// The receiving window of a file offer opens once per offer while signed in; an offer gone from the
// file history shows the removed-item box instead. Closed, the window is forgotten.
TEST_F(DialogModulesTest, AFileOfferOpensItsReceivingWindowOnce)
{
    hist::DynObjPtr<hist::CFilesMgrEntry> offer = hist::CFilesMgrEntry::Create();
    offer->m_sId = u"offer-1";
    offer->m_pUser = Contact(u"bob@velmo.test");
    hist::GetFilesMgr()->AddEntry(offer.Get(), false);

    dlg.ShowModule(MODULE_DOWNLOAD_FILES, nullptr, u"offer-1", nullptr, 0, u"", 0);
    EXPECT_EQ(Open(MODULE_DOWNLOAD_FILES), nullptr) << "not signed in";
    dlg.m_bSignedIn = TRUE;
    dlg.ShowModule(MODULE_DOWNLOAD_FILES, nullptr, u"offer-1", nullptr, 0, u"", 0);
    const QPointer<win::ui::Window> window = Open(MODULE_DOWNLOAD_FILES);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dynamic_cast<CDownloadDlg*>(window.data())->GetFileId(), u"offer-1");
    dlg.ShowModule(MODULE_DOWNLOAD_FILES, nullptr, u"offer-1", nullptr, 0, u"", 0);
    EXPECT_EQ(dlg.Modules().downloads.size(), 1u);

    dlg.ShowModule(MODULE_DOWNLOAD_FILES, nullptr, u"offer-2", nullptr, 0, u"", 0);
    QApplication::processEvents();
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Download files: The item was already removed."});

    window->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.Modules().downloads.empty());
    dlg.m_bSignedIn = FALSE;
}

// A pop-up clicked on its action opens what it announced: a file offer its receiving window, a
// received contact list the window of its contacts. Closed otherwise, it opens nothing.
TEST_F(DialogModulesTest, AClickedPopupOpensTheOfferOrTheContactList)
{
    CSettingsReg::CNotifications notify;
    notify.Reset();
    ASSERT_TRUE(notify.Save());
    const ModuleFactories saved = CurrentModuleFactories();
    std::vector<apptest::RecordingPopup*> popups;
    CurrentModuleFactories().makePopup = [&](int slot, int ms, bool held) {
        auto p = std::make_unique<apptest::RecordingPopup>(slot, ms, held);
        popups.push_back(p.get());
        return p;
    };
    CurrentModuleFactories().playSound = [](UINT) {};
    hist::DynObjPtr<hist::CFilesMgrEntry> offer = hist::CFilesMgrEntry::Create();
    offer->m_sId = u"offer-9";
    hist::GetFilesMgr()->AddEntry(offer.Get(), false);
    dlg.m_bSignedIn = TRUE;
    const CObjPtr<CGUIUsers> bob = List({Contact(u"bob@velmo.test")});

    struct Case {
        int kind, result;
        const char16_t* text;
        int module;
    };
    for (const Case c : {Case{2, 0, u"offer-9", -1}, Case{2, 1, u"offer-9", MODULE_DOWNLOAD_FILES},
                         Case{4, 1, u"<send_clist/>", MODULE_SEND_CONTACT_LIST}}) {
        SCOPED_TRACE(c.kind * 10 + c.result);
        win::ui::Window* window = dlg.ShowModule(MODULE_POP_DLG, bob.Get(), c.text, nullptr, c.kind, u"", 0);
        ASSERT_NE(window, nullptr);
        popups.back()->result = c.result;
        dlg.OnModuleIsClosing(MODULE_POP_DLG, reinterpret_cast<LPARAM>(window));
        EXPECT_EQ(Open(MODULE_DOWNLOAD_FILES) != nullptr, c.module == MODULE_DOWNLOAD_FILES);
        EXPECT_EQ(Open(MODULE_SEND_CONTACT_LIST) != nullptr, c.module == MODULE_SEND_CONTACT_LIST);
        if (c.module == MODULE_SEND_CONTACT_LIST) {
            auto* list = dynamic_cast<CSendContactListDlg*>(Open(c.module));
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->GetWindowText(), u"Suggested friends");
            EXPECT_EQ(list->GetText(), c.text);
        }
        if (win::ui::Window* opened = Open(c.module); opened)
            opened->SendMessage(WM_CLOSE, 0, 0);
        QApplication::processEvents();
    }
    dlg.m_bSignedIn = FALSE;
    CurrentModuleFactories() = saved;
    notify.Reset();
    notify.Save();
}

// Five accounts may be made within an hour; a sixth is refused with a box while the hour lasts.
// Once it has passed the count starts again at one, so four more are allowed. A business
// administrator is never refused. An account made signs in at once.
TEST_F(DialogModulesTest, SignUpsAreLimitedToFiveAnHour)
{
    win::FreezeTickClock(true);
    const int64_t offset = win::GetTickOffset();
    const ModuleFactories saved = CurrentModuleFactories();
    int made = 0;
    CurrentModuleFactories().runSignUp = [&](win::ui::Window* owner, const std::u16string&, CObserver* observer,
                                             std::u16string& id) {
        EXPECT_EQ(owner, &dlg);
        EXPECT_EQ(observer, &dlg);
        EXPECT_TRUE(dlg.m_bAccountDlgRunning);
        id = u"new" + std::u16string(1, char16_t(u'a' + made++));
        return true;
    };
    const auto attempt = [&](int times) {
        for (int i = 0; i < times; ++i)
            dlg.ShowModule(MODULE_SIGN_UP, nullptr, u"", nullptr, 0, u"", 0);
    };
    CSettingsReg::CGeneral general;
    general.Reset();
    general.IsSMBAdmin = 0;
    ASSERT_TRUE(general.Save());

    attempt(6);
    EXPECT_EQ(made, 5);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{
                              u"Velmo: You have created too many Velmo accounts and no additional accounts will be allowed."});
    ASSERT_NE(dlg.LoginPane(), nullptr);
    EXPECT_EQ(dlg.LoginPane()->m_strSignInId, u"newa") << "the first account signed in";
    EXPECT_FALSE(dlg.m_bAccountDlgRunning);
    win::SetTickOffset(offset + 3599999);
    attempt(1);
    EXPECT_EQ(made, 5) << "the hour has not passed";
    win::SetTickOffset(offset + 3600000);
    attempt(5);
    EXPECT_EQ(made, 9) << "four more after the hour";
    general.IsSMBAdmin = 1;
    ASSERT_TRUE(general.Save());
    attempt(2);
    EXPECT_EQ(made, 11);
    EXPECT_EQ(boxes.boxes.size(), 3u);
    // On the installation's first run each account made opens the installation-end page for its id.
    ASSERT_EQ(addresses.size(), dlg.LoginPane()->IsFirstRun() ? 11u : 0u);
    for (size_t i = 0; i < addresses.size(); ++i)
        EXPECT_EQ(addresses[i].rfind(u"https://www.velmo.com/installend?uid=new" + std::u16string(1, char16_t(u'a' + i)) + u"&", 0), 0u)
            << win::Utf16ToUtf8(addresses[i]);

    general.Reset();
    general.Save();
    CurrentModuleFactories() = saved;
    win::SetTickOffset(offset);
    win::FreezeTickClock(false);
}

// The dialogs of a contact or a group close for it: the rename window of that contact only, and the
// groups, rename-group and delete-group windows whose group it is; the others stay open.
TEST_F(DialogModulesTest, TheDialogsOfAContactOrAGroupCloseForIt)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    const CObjPtr<CGUIUser> carol = Contact(u"carol@velmo.test");
    dlg.ShowModule(MODULE_RENAME_CONTACT, List({bob}).Get(), u"", nullptr, 0, u"", 0);
    dlg.ShowModule(MODULE_GROUPS, nullptr, u"Work", nullptr, 0, u"", 0);
    dlg.ShowModule(MODULE_RENAME_GROUP, nullptr, u"Work", nullptr, 0, u"", 0);
    dlg.ShowModule(MODULE_DELETE_GROUP, nullptr, u"Home", nullptr, 0, u"", 0);
    auto openModules = [&] {
        QApplication::processEvents();
        std::vector<int> modules;
        dlg.Modules().Prune();
        for (const auto& [module, open] : dlg.Modules().dialogs)
            modules.push_back(module);
        return modules;
    };
    ASSERT_EQ(openModules(), (std::vector<int>{MODULE_GROUPS, MODULE_RENAME_CONTACT, MODULE_RENAME_GROUP, MODULE_DELETE_GROUP}));

    dlg.CloseContactDialogsFor(carol.Get());
    dlg.CloseContactDialogsFor(u"Bob");
    dlg.CloseContactDialogsFor(u"");
    dlg.CloseContactDialogsFor(static_cast<CGUIUser*>(nullptr));
    EXPECT_EQ(openModules().size(), 4u) << "nothing of theirs is open";
    dlg.CloseContactDialogsFor(u"Work");
    EXPECT_EQ(openModules(), (std::vector<int>{MODULE_RENAME_CONTACT, MODULE_DELETE_GROUP}));
    dlg.CloseContactDialogsFor(bob.Get());
    EXPECT_EQ(openModules(), std::vector<int>{MODULE_DELETE_GROUP});
}

} // namespace velmo_dlg_dialog_modules_test
