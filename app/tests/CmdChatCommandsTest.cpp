// The chat, file, recording, video-message, search and block commands and the trusted-only forwards
// to the main window, from this test binary's own trusted connection and from a real outside program
// (tools/cmdapi_client.py), with users made as the contact model holds them, scripted chat windows
// and a recorded-calls history in memory.
#include "app/CmdWnd.h"

#include "app/tests/AppTestEnv.h"
#include "app/tests/CmdApiPeers.h"
#include "guidlgs/ChatEvents.h"
#include "model/VCLRMgr.h"
#include "model/VODMgr.h"
#include "platform/win/Text.h"
#include "testing/RunTool.h"
#include "testing/ScriptedChatDlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace cmd_chat_commands_test {

namespace {

using Texts = std::vector<std::u16string>;
using Lines = std::vector<std::string>;
using Names = std::vector<std::u16string>;

Names NamesOf(CGUIUsers* users)
{
    Names names;
    for (size_t i = 0; users && i < users->GetCount(); ++i)
        names.push_back(users->GetAt(i)->GetUserName());
    return names;
}

class CmdChatCommandsTest : public apptest::CmdContactsFixture {
protected:
    void SetUp() override
    {
        CmdContactsFixture::SetUp();
        Add(u"bob", PRESENCE_ONLINE, 0x1);
        Add(u"gina", PRESENCE_AWAY, 0x2);
        Add(u"olga", PRESENCE_OFFLINE, 0x1);
        Add(u"pete", PRESENCE_UNKNOWN, 0x1); // pending
        Add(u"nora", PRESENCE_ONLINE, 0x0);  // no contact
        // Someone who is no contact, with an e-mail address as id.
        CObjPtr<CGUIUser> ann(new CGUIUser);
        ann->SetJid(u"ann@mail.example");
        users[u"ann@mail.example@"] = ann;
    }
};

TEST_F(CmdChatCommandsTest, ChatCommandsCloseInviteAndSendInTheNamedChatWindow)
{
    testing_chat::ScriptedChatDlg chat;
    host.chats = {{u"c1", &chat}};
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    const Texts syntax = {u"ERROR 3 Syntax error"};
    const Texts offline = {u"ERROR 14 You cannot start a chat with more than one offline user."};
    struct Row {
        const char* text;
        Texts replies;
        Names invited; // the set handed to the window, when `invites`
        bool invites;
    } rows[] = {
        {"CHAT", syntax, {}, false},
        {"CHAT c1", syntax, {}, false},
        {"CHAT nope CLOSE", {u"ERROR 2 Invalid Id"}, {}, false},
        {"CHAT c1 close", syntax, {}, false},
        {"CHAT c1 SEND hi", syntax, {}, false},
        {"CHAT c1 MESSAGE", syntax, {}, false},
        {"CHAT c1 MESSAGE ", syntax, {}, false},
        // Trimmed items; unknown users and non-contacts are left out.
        {"CHAT c1 ADDUSERS  bob , gina ,nobody, nora,", {}, {u"bob", u"gina"}, true},
        // An offline or pending contact stops the whole invitation.
        {"CHAT c1 ADDUSERS bob, olga", offline, {}, false},
        {"CHAT c1 ADDUSERS bob,pete", offline, {}, false},
        // Nobody usable: the window shows its empty-invitation note.
        {"CHAT c1 ADDUSERS nobody, nora", syntax, {}, true},
        {"CHAT c1 ADDUSERS", syntax, {}, true},
    };
    std::vector<std::pair<Names, int>> invitations;
    chat.onInvite = [&](CGUIUsers* set, int announce) { invitations.push_back({NamesOf(set), announce}); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        invitations.clear();
        EXPECT_EQ(Command(own, row.text), row.replies);
        ASSERT_EQ(invitations.size(), row.invites ? 1u : 0u);
        if (row.invites) {
            EXPECT_EQ(invitations[0], std::make_pair(row.invited, 1));
        }
    }
    // A window that reports offline participants takes nobody.
    chat.usersOffline = TRUE;
    invitations.clear();
    EXPECT_EQ(Command(own, "CHAT c1 ADDUSERS bob"), offline);
    EXPECT_TRUE(invitations.empty());
    EXPECT_TRUE(chat.lines.empty());

    // The message is everything after the blank that ends the verb, blanks and case kept.
    EXPECT_EQ(Command(own, "CHAT c1 MESSAGE  Hello,  World "), Texts{});
    ASSERT_EQ(chat.lines.size(), 1u);
    EXPECT_EQ(chat.lines[0].body, u" Hello,  World ");
    EXPECT_EQ(chat.lines[0].sender, nullptr) << "the user's own message";
    EXPECT_EQ(chat.lines[0].composing, FALSE);

    // CLOSE: the window closes at once, then the reply.
    EXPECT_EQ(Command(own, "CHAT c1 CLOSE"), (Texts{u"CHAT c1 STATUS CLOSE"}));
    EXPECT_EQ(chat.closed, 1);

    host.signedIn = false;
    EXPECT_EQ(Command(own, "CHAT c1 MESSAGE hi"), Texts{u"ERROR 4 You need log in before"});
    EXPECT_EQ(Command(own, "CHAT"), syntax) << "an empty rest comes first";
    EXPECT_EQ(chat.lines.size(), 1u);
}

TEST_F(CmdChatCommandsTest, ClosingAChatWindowGivesTheReplyAndTheObserversLine)
{
    testing_chat::ScriptedChatDlg chat;
    host.chats = {{u"c1", &chat}};
    CSubject session;
    chat.onClose = [&] { session.Notify(new CEvt_CHAT_STATUS(u"c1", CEvt_CHAT_STATUS::kClosed)); };
    onAttach = [&](CCmdWnd::ClientState& attached) { session.Attach(&attached.chat); };
    const Lines got = RunOutside({"CHAT c1 CLOSE"}, 2);
    EXPECT_EQ(got, (Lines{"CHAT c1 STATUS CLOSE", "CHAT c1 STATUS CLOSE"}));
    EXPECT_EQ(chat.closed, 1);
}

TEST_F(CmdChatCommandsTest, ChatPropertiesGiveTheActiveChatAndTheMembers)
{
    Add(u"ivan", PRESENCE_ONLINE, 0x1);
    testing_chat::ScriptedChatDlg chat;
    chat.session_source = [&](CObjPtr<CGUIUsers>& session) {
        session = CObjPtr<CGUIUsers>(new CGUIUsers);
        for (const char16_t* name : {u"ivan", u"bob"})
            session->SetAt(name, users.at(std::u16string(name) + u"@"));
    };
    host.chats = {{u"c1", &chat}};
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    struct Row {
        const char* text;
        Texts replies;
    } rows[] = {
        {"GET CHAT ACTIVE", {u"CHAT 0 ACTIVE"}},
        {"GET CHAT c1 USERS", {u"CHAT c1 USERS me,ivan,bob"}},
        {"GET CHAT c2 USERS", {u"ERROR 2 Invalid Id"}},
        {"GET CHAT c1 users", {}},
        {"GET CHAT c1 USERS x", {}},
        {"GET CHAT c1", {}},
        {"SET CHAT c1 USERS", {u"ERROR 3 Syntax error"}},
        {"SET CHAT ACTIVE", {u"ERROR 3 Syntax error"}},
        // Both steps run: the active chat, then the members of a chat named "ACTIVE".
        {"GET CHAT ACTIVE USERS", {u"CHAT 0 ACTIVE", u"ERROR 2 Invalid Id"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Command(own, row.text), row.replies) << row.text;
    host.activeChatId = u"c1";
    EXPECT_EQ(Command(own, "GET CHAT ACTIVE"), Texts{u"CHAT c1 ACTIVE"});
}

TEST_F(CmdChatCommandsTest, VideoMessagesAndFileSendingOpenForTheListedContacts)
{
    std::vector<std::pair<Names, Names>> messages; // user names and ids of each message's recipients
    host.onShowVideoMessage = [&](hist::CVODMgrEntry* entry) {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetState(), hist::CVODMgrEntry::kStateNone) << "a new message";
        Names ids;
        for (size_t i = 0; entry->m_pUsers && i < entry->m_pUsers->GetCount(); ++i)
            ids.push_back(entry->m_pUsers->GetAt(i)->GetJid());
        messages.push_back({NamesOf(entry->m_pUsers.Get()), ids});
    };
    std::vector<Names> sendings;
    host.onShow = [&](const velmo_test::ScriptedMainDlgHost::Shown& shown) {
        EXPECT_EQ(shown.module, 5);
        sendings.push_back(NamesOf(shown.users));
    };
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    const Texts pending = {u"ERROR 13 One or more of the users you chose are currently in the 'Pending' list."};

    // Contacts of any presence and e-mail addresses of non-contacts; other items are left out.
    EXPECT_EQ(Command(own, "VIDEOMSG bob, olga ,ann@mail.example,nora,nobody@x"), Texts{});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second,
              (Names{u"bob@velmo.example", u"olga@velmo.example", u"EMAIL:ann@mail.example"}));
    EXPECT_EQ(users.at(u"ann@mail.example@")->GetJid(), u"ann@mail.example") << "the shared user keeps its id";
    EXPECT_EQ(host.videoMessageModules, std::vector<int>{1});
    EXPECT_EQ(host.mainWindowShows.back(), true) << "brought to the front";
    EXPECT_EQ(Command(own, "VIDEOMSG bob,pete,gina"), pending);
    EXPECT_EQ(Command(own, "VIDEOMSG"), Texts{});
    ASSERT_EQ(messages.size(), 2u) << "no window for a pending contact; one without recipients";
    EXPECT_TRUE(messages[1].first.empty());

    struct Row {
        const char* text;
        Texts replies;
        Names sent; // empty: nothing opened
    } rows[] = {
        {"SENDFILES bob , gina", {}, {u"bob", u"gina"}},
        {"SENDFILES olga,nora,ann@mail.example", {}, {u"olga"}},
        {"SENDFILES ann@mail.example,nora", {u"ERROR 3 Syntax error"}, {}},
        {"SENDFILES", {u"ERROR 3 Syntax error"}, {}},
        {"SENDFILES gina,pete", pending, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        sendings.clear();
        EXPECT_EQ(Command(own, row.text), row.replies);
        EXPECT_EQ(sendings, row.sent.empty() ? std::vector<Names>{} : std::vector<Names>{row.sent});
    }
}

TEST_F(CmdChatCommandsTest, TrustedForwardsReachTheMainWindowAndOutsideProgramsAreRefused)
{
    using Action = velmo_test::ScriptedMainDlgHost::Action;
    struct Row {
        const char* text;
        Texts replies;
        const char16_t* action; // null: none
        const char16_t* actionText;
        const char16_t* actionText2;
    } rows[] = {
        {"CHATCMD bob,carol", {}, u"OnCommandChatCMD", u"bob,carol", u""},
        {"VMCMD empty", {}, u"OnCommandVMCMD", u"empty", u""},
        {"SENDFILESCMD  bob", {}, u"OnCommandSendFilesCMD", u" bob", u""},
        {"BSENDFILES x", {}, u"OnCommandBSendFiles", u"", u""},
        {"BVOD", {}, u"OnCommandBVod", u"", u""},
        {"VOD m1  v7 rest", {}, u"OnCommandVod", u"m1", u"v7"},
        {"VODN m1 v7", {}, u"OnCommandVodn", u"m1", u"v7"},
        {"VOD m1", {u"ERROR 3 Syntax error"}, nullptr, u"", u""},
        {"VODN", {u"ERROR 3 Syntax error"}, nullptr, u"", u""},
        {"SEARCHCONTACT x", {}, u"OnCommandSearchContact", u"", u""},
        {"SEARCHCONTACTEX bob", {}, u"OnCommandSearchContactEx", u"bob", u""},
        {"VIEWCONTACTCARD bob", {}, u"OnCommandViewContactCard", u"bob", u""},
        {"REMOVECONTACT bob carol", {}, u"OnCommandRemoveContact", u"bob carol", u""},
        {"BLOCKCMD bob", {}, u"OnCommandBlockCMD", u"bob", u""},
        {"UNBLOCKCMD bob", {}, u"OnCommandUnblockCMD", u"bob", u""},
        {"SENDCONTACTLIST bob", {}, u"OnCommandSendContactList", u"bob", u""},
        {"RENAMECONTACT bob Bobby", {}, u"OnCommandRenameContact", u"bob Bobby", u""},
        {"REPLACECONTACTPICTURE bob", {}, u"OnCommandReplaceContactPicture", u"bob", u""},
        {"RESTORECONTACTPICTURE bob", {}, u"OnCommandRestoreContactPicture", u"bob", u""},
        {"MANAGEBLOCKCONTACTS", {}, u"OnManageBlockedContacts", u"", u""},
    };
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        host.actions.clear();
        EXPECT_EQ(Command(own, row.text), row.replies);
        if (!row.action) {
            EXPECT_TRUE(host.actions.empty());
            continue;
        }
        ASSERT_EQ(host.actions.size(), 1u);
        const Action& a = host.actions[0];
        EXPECT_EQ(a.name, row.action);
        EXPECT_EQ(a.text, row.actionText);
        EXPECT_EQ(a.text2, row.actionText2);
        const bool withClient = a.name == u"OnCommandChatCMD" || a.name == u"OnCommandVMCMD" ||
                                a.name == u"OnCommandSendFilesCMD";
        EXPECT_EQ(a.client != nullptr, withClient);
    }
    // Signed out, the blocked-contacts management asks for the sign-in instead.
    host.signedIn = false;
    host.actions.clear();
    EXPECT_EQ(Command(own, "MANAGEBLOCKCONTACTS"), Texts{});
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].name, u"CheckSignedIn");

    host.actions.clear();
    std::vector<std::string> commands;
    for (const Row& row : rows)
        commands.push_back(row.text);
    const Lines got = RunOutside(commands, commands.size());
    EXPECT_EQ(got, Lines(commands.size(), "ERROR 1 Access denied"));
    EXPECT_TRUE(host.actions.empty());
}

TEST_F(CmdChatCommandsTest, SearchListsTheDirectorysContactsAndBlockAnswersTheNewState)
{
    GetUserDirectory().RemoveAll();
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    EXPECT_EQ(Command(own, "SEARCH CONTACTS"), Texts{u"CONTACTS "});
    struct Made {
        const char16_t* id;
        int presence;
        DWORD flags;
    } made[] = {
        {u"sam@velmo.example", PRESENCE_ONLINE, 0x1},           {u"tess@velmo.example", PRESENCE_OFFLINE_UNSEEN, 0x2 | 0x8},
        {u"uma@velmo.example", PRESENCE_ONLINE, 0x0},           {u"vic@velmo.example", PRESENCE_INVISIBLE, 0x1},
        {u"walt@velmo.example", PRESENCE_UNKNOWN, 0x1 | 0x40}, {u"xena@velmo.example", PRESENCE_AWAY, 0x1},
        {u"yuri@velmo.example", PRESENCE_BUSY, 0x1},
    };
    for (const Made& m : made) {
        int created = 0;
        const CObjPtr<CGUIUser> user = GetOrCreateUser(m.id, created, true);
        ASSERT_TRUE(user);
        user->m_nPresence = m.presence;
        user->SetSubscriptionFlags(m.flags);
    }
    EXPECT_EQ(Command(own, "SEARCH CONTACTS"),
              Texts{u"CONTACTS sam:Online:UB,tess:Offline:B,vic:Invisible:UB,walt:Unknown:UB,xena:Away:UB,"
                    u"yuri:Busy:UB"});
    EXPECT_EQ(Command(own, "SEARCH contacts"), Texts{});
    EXPECT_EQ(Command(own, "SEARCH"), Texts{});

    // BLOCK: the main window acts on the user; the reply tells the state it left.
    host.onBlockOrUnblock = [](CGUIUser* user) { user->SetSubscriptionFlags(user->m_dwSubscription.load() ^ 0x8); };
    EXPECT_EQ(Command(own, "BLOCK bob"), Texts{u"BLOCK bob TRUE"});
    EXPECT_EQ(Command(own, "BLOCK bob"), Texts{u"BLOCK bob FALSE"});
    ASSERT_EQ(host.blockedOrUnblocked.size(), 2u);
    EXPECT_EQ(host.blockedOrUnblocked[0], users.at(u"bob@").Get());
    EXPECT_EQ(host.mainWindowShows.back(), true);
    host.onBlockOrUnblock = nullptr;
    EXPECT_EQ(Command(own, "BLOCK nora"), Texts{u"BLOCK nora FALSE"}) << "anyone known, contact or not";
    EXPECT_EQ(Command(own, "BLOCK nobody"), Texts{});
    EXPECT_EQ(Command(own, "BLOCK"), Texts{});
    EXPECT_EQ(host.blockedOrUnblocked.size(), 3u);
    GetUserDirectory().RemoveAll();
}

// The recorded calls of a history in memory.
class CmdRecordedTest : public CmdChatCommandsTest {
protected:
    // The recorded files are this test's own, not those of the user's documents folder.
    apptest::UserFolders folders{"vrec"};
    void TearDown() override
    {
        hist::CVCLRMgr::ReleaseHistoryMgr();
        CmdChatCommandsTest::TearDown();
    }
    hist::CVCLRMgrEntry* AddRecording(const std::u16string& name, int status, const std::u16string& fileId)
    {
        hist::CVCLRMgrEntry* e = hist::GetVCLRMgr()->AddEntry();
        e->m_sName = name;
        e->m_nStatus = status;
        e->m_sFileId = fileId;
        return e;
    }
    // Whether xmllint reads the text as a well-formed document.
    bool WellFormed(const std::u16string& xml)
    {
        const std::string path = m_folder + "/files.xml";
        std::ofstream(path) << win::Utf16ToUtf8(xml);
        return testsupport::RunTool({"xmllint", "--noout", path}).status == 0;
    }
};

TEST_F(CmdRecordedTest, RecordedCallsAreListedAsFilesDocuments)
{
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    Texts empty = Command(own, "GET RECORDED LOCAL");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], u"RECORDED LOCAL <files/>");
    EXPECT_TRUE(WellFormed(empty[0].substr(15)));

    hist::CVCLRMgrEntry* call = AddRecording(u"call <1>", hist::CVCLRMgrEntry::kStatusConverted, u"F1");
    call->m_nSize = 4000000000u;
    call->m_nDuration = 75;
    call->m_ftTime = 133000000000000000ull;
    call->m_pUsers = CObjPtr<CGUIUsers>(new CGUIUsers);
    call->m_pUsers->SetAt(u"bob", users.at(u"bob@"));
    call->m_pUsers->SetAt(u"gina", users.at(u"gina@"));
    AddRecording(u"live", hist::CVCLRMgrEntry::kStatusLive, u"");
    AddRecording(u"failed", hist::CVCLRMgrEntry::kStatusFailed, u"");
    AddRecording(u"", hist::CVCLRMgrEntry::kStatusConverted, u"F0"); // no name
    hist::CVCLRMgrEntry* published = AddRecording(u"", hist::CVCLRMgrEntry::kStatusOnServer, u"F2");
    published->m_sTitle = u"Talk & more";
    published->m_sUrl = u"store/a";
    AddRecording(u"coming", hist::CVCLRMgrEntry::kStatusDownloading, u"F3");

    const std::u16string callPath = call->GetFilePath();
    const Texts local = Command(own, "SET RECORDED LOCAL x");
    ASSERT_EQ(local.size(), 1u);
    // Names and paths reach the document as values, escaped; the attributes in their fixed order.
    std::u16string folder = callPath.substr(0, callPath.rfind(u'/') + 1);
    for (size_t at = 0; (at = folder.find(u'&', at)) != std::u16string::npos; at += 5)
        folder.replace(at, 1, u"&amp;");
    EXPECT_EQ(local[0], u"RECORDED LOCAL <files><file path=\"" + folder + u"call &lt;1&gt;.flv\" name=\"call &lt;1&gt;\" "
                        u"id=\"F1\" size=\"4000000000\" duration=\"75\" time=\"133000000000000000\"><users>"
                        u"<user id=\"bob\"/><user id=\"gina\"/></users></file><file path=\"" + folder +
                        u"coming.flv\" name=\"coming\" id=\"F3\" size=\"0\" duration=\"0\" time=\"0\"/></files>");
    EXPECT_TRUE(WellFormed(local[0].substr(15)));

    // Published: the service's name and the portal's addresses in place of path and name.
    const Texts pub = Command(own, "GET RECORDED PUBLISHED");
    ASSERT_EQ(pub.size(), 1u);
    const std::u16string& files = pub[0];
    EXPECT_EQ(files.rfind(u"RECORDED PUBLISHED <files><file name=\"Talk &amp; more\" EmbedCode=\"&lt;html&gt;", 0), 0u);
    std::u16string page;
    published->GetEmbedHtml(page);
    EXPECT_NE(files.find(u"\" ViewURL=\"" + page + u"\" FileURL=\"" + published->GetPlayUrl() +
                         u"\" id=\"F2\" size=\"0\" duration=\"0\" time=\"0\"/><file name=\"\" EmbedCode="),
              std::u16string::npos);
    EXPECT_NE(files.find(u"id=\"F3\""), std::u16string::npos);
    EXPECT_EQ(files.find(u"id=\"F1\""), std::u16string::npos);
    EXPECT_TRUE(WellFormed(files.substr(19)));

    // The one entry of a file id, bare or as its file name; none for an id the history lacks.
    const std::u16string created = hist::GetVCLRMgr()->BuildRecordedFilesXml(hist::CVCLRMgr::kFilesCreated, u"F1.flv");
    EXPECT_EQ(created.rfind(u"<files><file path=", 0), 0u);
    EXPECT_EQ(created.find(u"<file ", 10), std::u16string::npos);
    EXPECT_EQ(hist::GetVCLRMgr()->BuildRecordedFilesXml(hist::CVCLRMgr::kFilesUploaded, u"F2").rfind(
                  u"<files><file name=\"Talk &amp; more\"", 0),
              0u);
    EXPECT_EQ(hist::GetVCLRMgr()->BuildRecordedFilesXml(hist::CVCLRMgr::kFilesUploaded, u"F9"), u"<files/>");
    EXPECT_EQ(hist::GetVCLRMgr()->BuildRecordedFilesXml(hist::CVCLRMgr::kFilesCreated, u""), u"<files/>");
}

TEST_F(CmdRecordedTest, UploadsTakeOnlyRecordingsOfTheHistoryAndALoadingListWaits)
{
    AddRecording(u"call1", hist::CVCLRMgrEntry::kStatusConverted, u"F1");
    AddRecording(u"live", hist::CVCLRMgrEntry::kStatusLive, u"");
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    const Texts notFound = {u"ERROR 25 The file you requested to upload is not found."};
    struct Row {
        const char* text;
        Texts replies;
        const char16_t* name; // the upload asked of the recorded-calls window; null: none
        const char16_t* value;
    } rows[] = {
        {"SET RECORDED UPLOAD call1", {}, u"call1", u""},
        {"SET RECORDED UPLOAD  F1.flv  public more", {}, u"F1.flv", u"public"},
        {"SET RECORDED UPLOAD F1", {}, u"F1", u""},
        {"SET RECORDED UPLOAD", notFound, nullptr, nullptr},
        {"SET RECORDED UPLOAD live", notFound, nullptr, nullptr},
        {"SET RECORDED UPLOAD /etc/passwd", notFound, nullptr, nullptr},
        {"SET RECORDED UPLOAD ../call1", notFound, nullptr, nullptr},
        {"SET RECORDED UPLOAD F1.FLV", notFound, nullptr, nullptr},
        {"GET RECORDED UPLOAD call1", {}, nullptr, nullptr},
        {"RECORDED LOCAL", {}, nullptr, nullptr}, // the plain form does nothing
        {"GET RECORDED local", {}, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        host.shownForClient.clear();
        EXPECT_EQ(Command(own, row.text), row.replies);
        ASSERT_EQ(host.shownForClient.size(), row.name ? 1u : 0u);
        if (!row.name)
            continue;
        const auto& shown = host.shownForClient[0];
        EXPECT_EQ(shown.module, 12);
        EXPECT_EQ(shown.text, row.name);
        EXPECT_EQ(shown.text2, row.value);
        EXPECT_EQ(shown.value, 1u);
        EXPECT_NE(shown.client, nullptr);
    }

    // While the history loads, the recorded-calls window answers the published list later.
    hist::GetVCLRMgr()->SetBusy(true);
    host.shownForClient.clear();
    EXPECT_EQ(Command(own, "GET RECORDED PUBLISHED"), Texts{});
    ASSERT_EQ(host.shownForClient.size(), 1u);
    EXPECT_EQ(host.shownForClient[0].module, 12);
    EXPECT_EQ(host.shownForClient[0].value, 3u);
    EXPECT_TRUE(host.shownForClient[0].text.empty());
    hist::GetVCLRMgr()->SetBusy(false);
    EXPECT_EQ(Command(own, "SET RECORDED PUBLISHED"), Texts{u"RECORDED PUBLISHED <files/>"});
}

} // namespace

} // namespace cmd_chat_commands_test
