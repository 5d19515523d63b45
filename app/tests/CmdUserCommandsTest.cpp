// The user commands over this test binary's own trusted connection: a user's presence and card
// properties, the removal of a contact and a contact's display name, with users made as the contact
// model holds them.
#include "app/CmdWnd.h"

#include "app/tests/CmdApiPeers.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace cmd_user_commands_test {

namespace {

using Texts = std::vector<std::u16string>;

using CmdUserCommandsTest = apptest::CmdContactsFixture;

TEST_F(CmdUserCommandsTest, PropertiesOfUsersAndTheirDisplayNames)
{
    Add(u"bob", PRESENCE_ONLINE, 0x1, u"Bob B");
    Add(u"carol", PRESENCE_INVISIBLE, 0x0, u"Carol");
    Add(u"dave", PRESENCE_UNKNOWN, 0x8 | 0x40);
    Add(u"erin", PRESENCE_OFFLINE_UNSEEN, 0x40);
    Add(u"frank", PRESENCE_UNKNOWN, 0x2);
    Add(u"gina", PRESENCE_BUSY, 0x1);
    apptest::OwnClient client(*m_loop, SocketPath());
    ASSERT_TRUE(client.Connected());
    const std::u16string ownCard = u"USER me HANDLE:me:DISPLAYNAME:" + own->GetGuiName();
    struct Row {
        const char* text;
        Texts replies;
    } rows[] = {
        {"GET USER bob STATUS", {u"USER bob STATUS ONLINE"}},
        {"GET USER carol STATUS", {u"USER carol STATUS INVISIBLE"}},
        {"GET USER dave STATUS", {u"USER dave STATUS BLOCKED"}},
        {"GET USER erin STATUS", {u"USER erin STATUS PENDING"}},
        {"GET USER frank STATUS", {u"USER frank STATUS UNKNOWN"}},
        {"GET USER gina STATUS", {u"USER gina STATUS BUSY"}},
        {"GET USER nobody STATUS", {u"USER nobody STATUS UNKNOWN"}},
        {"GET USER me STATUS", {u"USER me STATUS AWAY"}}, // the signed-in user's own
        {"GET USER bob HANDLE", {u"USER bob HANDLE bob"}},
        {"GET USER bob DISPLAYNAME", {u"USER bob DISPLAYNAME Bob B"}},
        {"GET USER bob COUNTRY", {u"ERROR 8 Invalid property"}},
        {"GET USER bob BIRTHDAY", {u"ERROR 8 Invalid property"}},
        {"GET USER bob status", {u"ERROR 3 Syntax error"}},
        {"GET USER bob STATUS ", {u"ERROR 3 Syntax error"}}, // the property is the whole rest
        {"GET USER bob", {u"ERROR 3 Syntax error"}},
        {"GET USER carol HANDLE", {u"ERROR 2 Invalid Id"}}, // not subscribed
        {"GET USER nobody HANDLE", {u"ERROR 2 Invalid Id"}},
        {"GET USER SHORT CARD", {ownCard}},
        {"GET DISPLAYNAME bob", {u"DISPLAYNAME bob DISPLAYNAME:Bob B"}},
        {"SET DISPLAYNAME gina x", {u"DISPLAYNAME gina DISPLAYNAME:"}},
        {"GET DISPLAYNAME carol", {u"ERROR 2 Invalid Id"}},
        {"GET DISPLAYNAME nobody", {u"ERROR 2 Invalid Id"}},
    };
    Texts all;
    for (const Row& row : rows) {
        EXPECT_EQ(Command(client, row.text), row.replies) << row.text;
        all.insert(all.end(), row.replies.begin(), row.replies.end());
    }
    // While a card request runs no other card is given, the short one neither.
    CCmdWnd::ClientState* record = wnd.FindClient(queued.at(0).first);
    ASSERT_NE(record, nullptr);
    record->userProp.requestId = u"R1";
    EXPECT_EQ(Command(client, "GET USER SHORT CARD"), Texts{u"ERROR 10 Other user's property get is active"});
    all.push_back(u"ERROR 10 Other user's property get is active");
    ASSERT_TRUE(Run([&] { return client.Lines().size() >= all.size(); }));
    EXPECT_EQ(client.Lines(), all);
}

TEST_F(CmdUserCommandsTest, OnlyASignedInUserRemovesAContactAndOnlyWithDelete)
{
    CGUIUser* bob = Add(u"bob", PRESENCE_ONLINE, 0x1);
    Add(u"carol", PRESENCE_ONLINE, 0x0);
    apptest::OwnClient client(*m_loop, SocketPath());
    ASSERT_TRUE(client.Connected());
    host.signedIn = false;
    EXPECT_EQ(Command(client, "SET USER bob DELETE"), Texts{u"ERROR 4 You need log in before"});
    host.signedIn = true;
    struct Row {
        const char* text;
        Texts replies;
    } rows[] = {
        {"SET USER me DELETE", {u"ERROR 2 Invalid Id"}},
        {"SET USER nobody DELETE", {u"ERROR 2 Invalid Id"}},
        {"SET USER bob", {u"ERROR 1 Access denied"}},
        {"SET USER bob REMOVE", {u"ERROR 3 Syntax error"}},
        {"SET USER bob delete", {u"ERROR 3 Syntax error"}},
        {"SET USER carol DELETE", {u"ERROR 2 Invalid Id"}}, // no contact
    };
    for (const Row& row : rows)
        EXPECT_EQ(Command(client, row.text), row.replies) << row.text;
    EXPECT_TRUE(host.removedContacts.empty());

    // The contact goes through the main window, which asks first: a set of that one user.
    std::vector<std::u16string> names;
    host.onRemoveContacts = [&](CGUIUsers* set) {
        for (size_t i = 0; set && i < set->GetCount(); ++i)
            names.push_back(set->GetAt(i)->GetUserName());
    };
    EXPECT_EQ(Command(client, "SET USER bob  DELETE now"), Texts{});
    ASSERT_EQ(host.removedContacts.size(), 1u);
    EXPECT_EQ(names, std::vector<std::u16string>{bob->GetUserName()});
}

TEST_F(CmdUserCommandsTest, CreateChatOpensAChatWithTheListedContacts)
{
    Add(u"bob", PRESENCE_ONLINE, 0x1);
    Add(u"gina", PRESENCE_AWAY, 0x2);
    Add(u"olga", PRESENCE_OFFLINE, 0x1);
    Add(u"ivan", PRESENCE_INVISIBLE, 0x1);
    Add(u"pete", PRESENCE_UNKNOWN, 0x1); // pending
    Add(u"nora", PRESENCE_ONLINE, 0x0);  // no contact
    std::vector<std::vector<std::u16string>> opened;
    host.onShow = [&](const velmo_test::ScriptedMainDlgHost::Shown& shown) {
        EXPECT_EQ(shown.module, 0);
        EXPECT_FALSE(shown.hasChatStart);
        std::vector<std::u16string> names;
        for (size_t i = 0; shown.users && i < shown.users->GetCount(); ++i)
            names.push_back(shown.users->GetAt(i)->GetUserName());
        opened.push_back(names);
    };
    apptest::OwnClient client(*m_loop, SocketPath());
    ASSERT_TRUE(client.Connected());
    using Names = std::vector<std::u16string>;
    struct Row {
        const char* text;
        Texts replies;
        Names chat; // empty: none opened
    } rows[] = {
        {"CREATE CHAT bob, gina", {}, {u"bob", u"gina"}},
        {"CREATE CHAT  me,bob ,nobody,nora", {}, {u"bob"}}, // the own user, unknown and non-contacts left out
        {"CREATE CHAT olga", {}, {u"olga"}},                // one offline contact may be asked
        {"CREATE CHAT bob olga", {u"ERROR 14 You cannot start a chat with more than one offline user."}, {}},
        {"CREATE CHAT bob,ivan", {u"ERROR 14 You cannot start a chat with more than one offline user."}, {}},
        {"CREATE CHAT bob,pete", {u"ERROR 13 One or more of the users you chose are currently in the 'Pending' list."}, {}},
        {"CREATE CHAT me", {u"ERROR 3 Syntax error"}, {}},
        {"CREATE CHAT", {u"ERROR 3 Syntax error"}, {}},
        {"CREATE", {u"ERROR 3 Syntax error"}, {}},
        {"CREATE chat bob", {u"ERROR 3 Syntax error"}, {}},
        {"CREATE GROUP bob", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        opened.clear();
        EXPECT_EQ(Command(client, row.text), row.replies);
        EXPECT_EQ(opened, row.chat.empty() ? std::vector<Names>{} : std::vector<Names>{row.chat});
    }
    host.signedIn = false;
    EXPECT_EQ(Command(client, "CREATE CHAT bob"), Texts{u"ERROR 4 You need log in before"});
    EXPECT_EQ(Command(client, "CREATE"), Texts{u"ERROR 3 Syntax error"}) << "an empty rest comes first";
}

} // namespace

} // namespace cmd_user_commands_test
