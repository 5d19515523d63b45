// The main window's desktop command actions and their replay after a sign-in, on the headless loop:
// which commands wait for the sign-in and under which key, which windows the actions ask for, the
// error answers of CALL, and the order and the ends of the replay.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/MainWindowTest.h"
#include "app/tests/RecordingModuleWindows.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/SelectFilesDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "runtime/SettingsReg.h"
#include "services/CmdClientReplies.h"
#include "services/Dialogs.h"
#include "settings/SettingsDlg.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <string>
#include <vector>

namespace velmo_dlg_cmd_actions_test {

namespace {

// An asking program: the error codes it was sent.
struct Client : ICmdClientReplies {
    void SendReply(const std::u16string&, const std::u16string&, const std::u16string&) override {}
    void SendError(unsigned code) override { errors.push_back(code); }
    std::vector<unsigned> errors;
};

using Request = apptest::ModuleRequest;

class CmdActionsTest : public apptest::MainWindowTest {
protected:
    CmdActionsTest() : MainWindowTest("vcmdact", u"alice@velmo.com") {}
    void SetUp() override
    {
        StartMainWindow();
        GetSignedInUser()->m_nPresence = PRESENCE_ONLINE;
        ModuleFactories& f = CurrentModuleFactories();
        f.watchModuleRequest = apptest::RecordModuleRequests(requests);
        // No window is made: the requests are what the tests look at.
        f.makeChat = [] { return std::unique_ptr<CChatWnd>(); };
        f.makeSettings = [] { return std::unique_ptr<CSettingsDlg>(); };
        f.makeVideoMessage = [](int, hist::CVODMgrEntry*) { return std::unique_ptr<CVMsgWnd>(); };
        f.makeSelectFiles = [] { return std::unique_ptr<CSelectFilesDlg>(); };
        f.makeDownloadVideoMessage = [](hist::CVODMgrEntry*) { return std::unique_ptr<CModuleDownloadVideoMessage>(); };
        // The add-friends hub is modal: not run here.
        f.runAddFriends = [](win::ui::Window*, DWORD) { return win::ui::IDCANCEL; };
        ASSERT_TRUE(MakeMainWindow());
    }
    void TearDown() override
    {
        EndMainWindow();
    }
    // A contact of the signed-in user's (subscribed, `flags` its subscription word).
    CObjPtr<CGUIUser> Contact(const char16_t* jid, DWORD flags = 3, int presence = PRESENCE_ONLINE)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(flags);
        u->m_nPresence = presence;
        return u;
    }
    std::map<int, std::u16string> Kept() const
    {
        return {dlg.PendingCommands().begin(), dlg.PendingCommands().end()};
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.text);
        return texts;
    }

    std::vector<Request> requests;
};

// Signed out, a command is kept under its key (a later text of the same key replaces the earlier
// one) and nothing opens; the commands that need no sign-in, or refuse without one, keep nothing.
TEST_F(CmdActionsTest, SignedOutCommandsAreKeptUnderTheirKeys)
{
    Client client;
    dlg.m_bSignedIn = FALSE;
    dlg.OnCommandCall(u"bob", &client);
    dlg.OnCommandCall(u"carol, dave", &client);
    dlg.OnCommandBInviteByMail();
    dlg.OnCommandInvM();
    dlg.OnCommandSettings(u"4");
    dlg.OnCommandVodn(u"bob", u"m1");
    dlg.OnCommandChangePasswordCmd();
    // Refused or run at once: the settings page 0, the block commands, an unsafe message id.
    dlg.OnCommandSettings(u"Z");
    dlg.OnCommandBlockCMD(u"bob");
    dlg.OnCommandUnblockCMD(u"bob");
    dlg.OnCommandVod(u"x", u"../../etc/passwd");
    dlg.OnCommandVodn(u"bob", u"a/b");
    dlg.OnCommandInvite(u"", &client);

    EXPECT_EQ(Kept(), (std::map<int, std::u16string>{{2, u"carol, dave"}, {6, u"bob:m1"}, {7, u"1"}, {25, u"4"}, {27, u"1"}}));
    EXPECT_EQ(requests, (std::vector<Request>{{MODULE_SETTINGS, u"", 0, 0}}));
    const std::u16string notSignedIn = u"You must be logged in to complete the operation.";
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{notSignedIn, notSignedIn}));
    EXPECT_EQ(client.errors, std::vector<unsigned>{3}) << "an empty INVITE is refused before anything";
}

// Signed in, the actions ask for their windows with the users the id lists name: suffixed ids, each
// once, only the kinds of user the command takes.
TEST_F(CmdActionsTest, SignedInActionsOpenTheirWindowsForTheUsersTheyTake)
{
    dlg.m_bSignedIn = TRUE;
    Contact(u"bob@velmo.com");
    Contact(u"carol@velmo.com");
    Contact(u"eve@velmo.com", 0x8 | 0x3); // blocked
    Contact(u"pending@velmo.com", 0x2);   // a contact, not subscribed
    struct Case {
        std::function<void()> run;
        std::vector<Request> expected;
    };
    const Case cases[] = {
        {[&] { dlg.OnCommandVMCMD(u"EMPTY", nullptr); }, {{MODULE_RECORD_VIDEO_MESSAGE, u"", 0, 0}}},
        {[&] { dlg.OnCommandVMCMD(u"bob carol,,bob", nullptr); }, {{MODULE_RECORD_VIDEO_MESSAGE, u"bob,carol", 0, 0}}},
        {[&] { dlg.OnCommandVMCMD(u"pending stranger", nullptr); }, {}},
        {[&] { dlg.OnCommandSendFilesCMD(u"", nullptr); }, {{MODULE_SELECT_FILES, u"", 0, 0}}},
        {[&] { dlg.OnCommandRemoveContact(u"pending,bob"); }, {{MODULE_REMOVE_CONTACT, u"pending,bob", 0, 0}}},
        {[&] { dlg.OnCommandSendContactList(u"pending,carol"); }, {{MODULE_SEND_CONTACT_LIST, u"carol", 1, 0}}},
        {[&] { dlg.OnCommandViewContactCard(u"bob"); }, {{MODULE_CONTACT_CARD, u"bob", 0, 0}}},
        {[&] { dlg.OnCommandViewContactCard(u"stranger"); }, {}},
        {[&] { dlg.OnCommandRenameContact(u"pending"); }, {}},
        {[&] { dlg.OnCommandBlockCMD(u"bob"); }, {{MODULE_BLOCK_CONTACT, u"bob", 0, 0}}},
        {[&] { dlg.OnCommandBlockCMD(u"eve"); }, {}},
        {[&] { dlg.OnCommandChatCMD(u"", nullptr); }, {{MODULE_CHAT, u"", 0, 0}}},
        {[&] { dlg.OnCommandChatCMD(u"bob@velmo.com carol", nullptr); }, {}},
        {[&] { dlg.OnCommandChatCMD(u"bob@velmo.com,carol@velmo.com", nullptr); }, {{MODULE_CHAT, u"bob,carol", 0, 0}}},
        {[&] { dlg.OnCommandSettings(u"6"); }, {{MODULE_SETTINGS, u"", 6, 0}}},
        {[&] { dlg.OnCommandSettings(u"page"); }, {{MODULE_SETTINGS, u"", 0, 0}}},
        {[&] { dlg.OnCommandInvSN(); }, {{MODULE_ADD_FRIENDS, u"", 0, 1}}},
        {[&] { dlg.OnCommandSearchContactEx(u"anything"); }, {{MODULE_ADD_FRIENDS, u"", 0, 5}}},
        {[&] { dlg.OnCommandHistoryVC(); }, {{MODULE_HISTORY_CALLS, u"", 0, 0}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        requests.clear();
        cases[i].run();
        EXPECT_EQ(requests, cases[i].expected);
    }
    EXPECT_TRUE(dlg.PendingCommands().empty());
}

TEST_F(CmdActionsTest, ChangeStatusAndUnblockSetTheirStates)
{
    dlg.m_bSignedIn = TRUE;
    for (const auto& [text, presence] : std::vector<std::pair<std::u16string, int>>{
             {u"1", PRESENCE_BUSY}, {u"4", PRESENCE_AWAY}, {u"9", PRESENCE_ONLINE}, {u"2", PRESENCE_ONLINE}}) {
        GetSignedInUser()->m_nPresence = 0;
        dlg.OnCommandChangeStatus(text);
        EXPECT_EQ(GetSignedInUser()->m_nPresence, presence) << std::string(text.begin(), text.end());
    }
    CObjPtr<CGUIUser> eve = Contact(u"eve@velmo.com", 0x8 | 0x3);
    dlg.OnCommandUnblockCMD(u"eve");
    EXPECT_EQ(eve->m_dwSubscription.load() & 0x8, 0u);
}

// CALL's refusals: a number, the own id (before any other), more callees than a conference takes.
TEST_F(CmdActionsTest, CallAnswersItsErrors)
{
    dlg.m_bSignedIn = TRUE;
    Client number, self, many;
    dlg.OnCommandCall(u"+4912345", &number);
    EXPECT_EQ(number.errors, std::vector<unsigned>{1});
    dlg.OnCommandCall(u"alice@velmo.com,bob", &self);
    EXPECT_EQ(self.errors, std::vector<unsigned>{29});
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"You cannot call yourself."});
    std::u16string seven;
    for (const char16_t* name : {u"u1", u"u2", u"u3", u"u4", u"u5", u"u6", u"u7"}) {
        Contact((std::u16string(name) + u"@velmo.com").c_str());
        seven += std::u16string(name) + u" ";
    }
    dlg.OnCommandCall(seven, &many);
    ASSERT_FALSE(many.errors.empty());
    EXPECT_EQ(many.errors.front(), 24u) << "the call goes on after the warning";
}

// The replay runs the kept commands in its own order, each once, and ends where a step must.
TEST_F(CmdActionsTest, TheReplayRunsInItsOrderAndEndsWhereAStepMust)
{
    Contact(u"bob@velmo.com");
    struct Case {
        std::vector<std::pair<int, std::u16string>> kept;
        std::vector<Request> opened;
        std::vector<int> left; // the keys still kept after the replay
        std::vector<std::u16string> boxes;
    };
    const Case cases[] = {
        // Chat (42) after the calls history (31) after the settings (25 runs after 31), each once.
        {{{42, u"bob@velmo.com"}, {25, u"x"}, {31, u"1"}},
         {{MODULE_HISTORY_CALLS, u"", 0, 0}, {MODULE_SETTINGS, u"", 0, 0}, {MODULE_CHAT, u"bob", 0, 0}},
         {},
         {}},
        // The own name's invitation ends the replay: what comes after it waits for the sign-out.
        {{{4, u"alice"}, {31, u"1"}}, {}, {31}, {u"You cannot add yourself"}},
        // A VODN without a sender ends it too.
        {{{6, u":m1"}, {31, u"1"}}, {}, {31}, {}},
        // A chat id without a domain ends it, logged.
        {{{42, u"bob"}, {43, u""}}, {}, {43}, {}},
        // The video message commands look the ids up as user names: no suffix, "empty" is an id.
        {{{43, u"bob"}, {44, u""}},
         {{MODULE_RECORD_VIDEO_MESSAGE, u"bob", 0, 0}, {MODULE_SELECT_FILES, u"", 0, 0}},
         {},
         {}},
        // The own room's entry stays, and the replay ends with it.
        {{{66, u"1"}}, {}, {66}, {}},
    };
    dlg.m_bSignedIn = TRUE;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        requests.clear();
        boxes.boxes.clear();
        for (const auto& [key, text] : cases[i].kept)
            dlg.KeepDeferredCommand(key, text);
        dlg.OnRunPendingCommands(0, 0);
        EXPECT_EQ(requests, cases[i].opened);
        std::vector<int> left;
        for (const auto& [key, text] : Kept())
            left.push_back(key);
        EXPECT_EQ(left, cases[i].left);
        EXPECT_EQ(BoxTexts(), cases[i].boxes);
        dlg.ForgetPendingCommands();
    }
}

// A kept "3" makes the own presence invisible without the question the command asks.
TEST_F(CmdActionsTest, AKeptInvisibleStatusIsSetWithoutAsking)
{
    dlg.m_bSignedIn = TRUE;
    dlg.KeepDeferredCommand(24, u"3");
    dlg.OnRunPendingCommands(0, 0);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, PRESENCE_INVISIBLE);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The first roster's message reaches the replay through the window's message map, posted as the
// roster handler posts it.
TEST_F(CmdActionsTest, TheFirstRostersMessageRunsTheKeptCommands)
{
    dlg.m_bSignedIn = TRUE;
    dlg.KeepDeferredCommand(25, u"3");
    dlg.KeepDeferredCommand(31, u"1");
    dlg.PostMessage(CVelmoDlg::kMsgRunPendingCommands, 0, 0);
    for (int i = 0; i < 100 && requests.size() < 2; ++i)
        QApplication::processEvents();
    EXPECT_EQ(requests, (std::vector<Request>{{MODULE_HISTORY_CALLS, u"", 0, 0}, {MODULE_SETTINGS, u"", 3, 0}}));
    EXPECT_TRUE(dlg.PendingCommands().empty());
    // With nothing kept the message opens nothing.
    requests.clear();
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kMsgRunPendingCommands, 0, 0), 0);
    EXPECT_TRUE(requests.empty());
}

// A kept call runs before a kept chat, and its refusal does not end the replay: the own id's call
// shows its box before the chat window is asked for. A kept received video message opens as the
// signed-in command opens it.
TEST_F(CmdActionsTest, AKeptCallRunsBeforeAKeptChat)
{
    Contact(u"bob@velmo.com");
    size_t boxesAtChat = 0;
    const auto watch = CurrentModuleFactories().watchModuleRequest;
    CurrentModuleFactories().watchModuleRequest = [&](int module, CGUIUsers* users, DWORD object, DWORD extra) {
        if (module == MODULE_CHAT)
            boxesAtChat = boxes.boxes.size();
        watch(module, users, object, extra);
    };
    dlg.m_bSignedIn = TRUE;
    dlg.KeepDeferredCommand(42, u"bob@velmo.com");
    dlg.KeepDeferredCommand(2, u"alice@velmo.com");
    dlg.KeepDeferredCommand(6, u"bob:m7");
    dlg.OnRunPendingCommands(0, 0);
    EXPECT_EQ(requests, (std::vector<Request>{{MODULE_DOWNLOAD_VIDEO_MESSAGE, u"", 0, 0}, {MODULE_CHAT, u"bob", 0, 0}}));
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"You cannot call yourself."});
    EXPECT_EQ(boxesAtChat, 1u);
    EXPECT_TRUE(dlg.PendingCommands().empty());
}

// SETTINGS "Z" opens the first page at once without a sign-in; a page number waits for one.
TEST_F(CmdActionsTest, SettingsZOpensAtOnceWithoutASignIn)
{
    CIMLoginDlg* pane = dlg.LoginPane();
    ASSERT_NE(pane, nullptr);
    pane->m_strUser = u"alice";
    dlg.m_bSignedIn = FALSE;
    const int started = pane->m_nSignInsStarted;
    dlg.OnCommandSettings(u"Z");
    EXPECT_EQ(pane->m_nSignInsStarted, started);
    EXPECT_EQ(requests, (std::vector<Request>{{MODULE_SETTINGS, u"", 0, 0}}));
    EXPECT_TRUE(dlg.PendingCommands().empty());
    requests.clear();
    dlg.OnCommandSettings(u"4");
    EXPECT_EQ(pane->m_nSignInsStarted, started + 1);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(Kept(), (std::map<int, std::u16string>{{25, u"4"}}));
}

// LOGIN hands the id and the password (each up to a blank or a comma) to the sign-in pane, in both
// states, and keeps nothing: the password goes nowhere else.
TEST_F(CmdActionsTest, LoginHandsThePasswordToTheSignInPaneOnly)
{
    CIMLoginDlg* pane = dlg.LoginPane();
    ASSERT_NE(pane, nullptr);
    Client client;
    dlg.m_bSignedIn = FALSE;
    dlg.OnCommandLogin(u"bob", &client);
    dlg.OnCommandLogin(u" ,", &client);
    EXPECT_EQ(client.errors, (std::vector<unsigned>{3, 3}));
    const int started = pane->m_nSignInsStarted;
    // One sign-in only: without the network worker here, a second would fail to abort the first.
    dlg.OnCommandLogin(u"bob  se,cret x", &client);
    EXPECT_EQ(pane->m_nSignInsStarted, started + 1);
    EXPECT_EQ(pane->m_strSignInId, u"bob");
    EXPECT_EQ(pane->m_strPassword, u"se");
    EXPECT_TRUE(dlg.PendingCommands().empty());
    EXPECT_EQ(client.errors.size(), 2u) << "a sign-in is not answered";
}

// INVITE looks a lone id up in the service's own domain and an id with a domain in that one; the own
// name and a contact get their boxes instead of the add-contact dialog.
TEST_F(CmdActionsTest, InviteAddsTheContactInItsDomain)
{
    dlg.m_bSignedIn = TRUE;
    GetSignedInUser()->SetJid(u"alice@" + CSettingsReg::CConn::LoadJabberDomain());
    std::vector<std::u16string> added;
    CurrentModuleFactories().runAddUser = [&](win::ui::Window*, CGUIUser* user, CObserver* observer, int) {
        EXPECT_EQ(observer, static_cast<CObserver*>(&dlg));
        added.push_back(user->GetJid());
        return 0;
    };
    Contact(u"carol@other.example");
    Client client;
    dlg.OnCommandInvite(u"bob", &client);
    dlg.OnCommandInvite(u"dave other.example", &client);
    dlg.OnCommandInvite(u"carol,other.example", &client);
    dlg.OnCommandInvite(u"alice", &client);
    EXPECT_EQ(added, (std::vector<std::u16string>{u"bob@" + CSettingsReg::CConn::LoadJabberDomain(),
                                                  u"dave@other.example"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"This user already exists in your contact list.",
                                                       u"You cannot add yourself"}));
    EXPECT_TRUE(client.errors.empty());
}

// LOGOUTLOGIN with the signed-in user's own id signs out without the question and starts the sign-in
// again; with another id it leaves that id in the sign-in pane, its password emptied.
TEST_F(CmdActionsTest, LogoutLoginSignsOutAndInAgainAsTheSameUser)
{
    CIMLoginDlg* pane = dlg.LoginPane();
    ASSERT_NE(pane, nullptr);
    pane->m_strUser = u"alice";
    dlg.m_bSignedIn = TRUE;
    const int started = pane->m_nSignInsStarted;
    dlg.OnCommandLogoutLogin(u"alice");
    EXPECT_FALSE(dlg.m_bSignedIn);
    EXPECT_FALSE(dlg.m_bSkipSignOutConfirmation) << "the sign-out clears it";
    EXPECT_EQ(pane->m_nSignInsStarted, started + 1);
    EXPECT_EQ(pane->m_strSignInId, u"alice");
    EXPECT_TRUE(boxes.boxes.empty()) << "no question";

    pane->StopSignIn();
    pane->PasswordBox().SetWindowText(u"old");
    dlg.OnCommandLogoutLogin(u"bob");
    EXPECT_EQ(pane->m_nSignInsStarted, started + 1);
    EXPECT_EQ(pane->IdBox().GetWindowText(), u"bob");
    EXPECT_EQ(pane->PasswordBox().GetWindowText(), u"");
}

// VODN signed in: the own name's message cannot be viewed; another sender's message that is not on
// disk is downloaded. Unsafe ids open and keep nothing.
TEST_F(CmdActionsTest, ReceivedVideoMessagesOpenOrAreRefused)
{
    dlg.m_bSignedIn = TRUE;
    dlg.OnCommandVodn(u"alice", u"m1");
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"This video message cannot be viewed."});
    dlg.OnCommandVodn(u"bob", u"m2");
    EXPECT_EQ(requests, (std::vector<Request>{{MODULE_DOWNLOAD_VIDEO_MESSAGE, u"", 0, 0}}));
    requests.clear();
    for (const char16_t* id : {u"../m3", u"a\\b", u"m\x01"}) {
        dlg.OnCommandVodn(u"bob", id);
        dlg.OnCommandVod(u"x", id);
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(dlg.PendingCommands().empty());
}

TEST(CmdActionIds, UnsafeVideoMessageIdsAreRefused)
{
    for (const char16_t* id : {u"", u"..", u"a/b", u"a\\b", u"../x", u"x\n", u"a..b"})
        EXPECT_FALSE(CVelmoDlg::IsVideoMessageIdSafe(id)) << std::string(id, id + std::char_traits<char16_t>::length(id));
    for (const char16_t* id : {u"0f3c-22", u"abc.def", u"m1"})
        EXPECT_TRUE(CVelmoDlg::IsVideoMessageIdSafe(id));
}

} // namespace

} // namespace velmo_dlg_cmd_actions_test
