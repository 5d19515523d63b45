// The tests on a contact list that menus and commands go by: each list of the table against every
// test, and the chat test's strict flag for a contact that only a mobile push reaches.
#include "model/GUIUsers.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

CObjPtr<CGUIUser> Contact(const std::u16string& jid, int presence)
{
    CObjPtr<CGUIUser> user(new CGUIUser);
    user->SetJid(jid);
    user->m_nPresence = presence;
    return user;
}

CObjPtr<CGUIUsers> List(std::initializer_list<CObjPtr<CGUIUser>> contacts)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (const CObjPtr<CGUIUser>& c : contacts)
        users->SetAt(c->GetJid(), c);
    return users;
}

TEST(ContactListTests, EachTestAnswersByTheTypesAndPresencesOfTheList)
{
    const std::u16string social = u"-77@" + GetSocialChatDomain();
    ASSERT_EQ(Contact(social, 2)->GetUserType(), USER_FACEBOOK);
    const auto online = [] { return Contact(u"ann@velmo.test", PRESENCE_ONLINE); };
    const auto entry = [](int presence) { return Contact(std::u16string(kPrefixPhoneBook) + u"4", presence); };
    const struct {
        const char* what;
        CObjPtr<CGUIUsers> users;
        bool chat, nonPhoneBook, unknown, placeholder, socialChat, phoneBook;
    } rows[] = {
        {"empty", List({}), false, false, false, false, false, false},
        {"null", {}, false, false, false, false, false, false},
        {"online, away and busy", List({online(), Contact(u"bo@velmo.test", 4), Contact(u"cy@velmo.test", 1)}), true,
         true, false, false, false, false},
        {"one offline among them", List({online(), Contact(u"dee@velmo.test", PRESENCE_OFFLINE)}), false, true, false,
         false, false, false},
        {"a pending contact", List({online(), Contact(u"eve@velmo.test", PRESENCE_UNKNOWN)}), false, true, true,
         false, false, false},
        {"a phone-book entry of unknown presence", List({entry(PRESENCE_UNKNOWN)}), false, false, false, false, false,
         true},
        {"a phone-book entry beside a contact", List({entry(PRESENCE_ONLINE), online()}), true, true, false, false,
         false, true},
        {"a buddy entry", List({Contact(std::u16string(kPrefixBuddy) + u"x", 2)}), true, true, false, true, false,
         false},
        {"a connect entry", List({Contact(std::u16string(kPrefixConnectFacebook) + u"x", 0)}), false, true, false,
         true, false, false},
        {"a social-network chat contact", List({Contact(social, PRESENCE_ONLINE)}), true, true, false, false, true,
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const CGUIUsers* users = r.users.Get();
        EXPECT_EQ(CanChatWithUsers(users, true), r.chat);
        EXPECT_EQ(CanChatWithUsers(users, false), r.chat);
        EXPECT_EQ(HasNonPhoneBookUsers(users), r.nonPhoneBook);
        EXPECT_EQ(HasUnknownPresenceUsers(users), r.unknown);
        EXPECT_EQ(HasPlaceholderEntries(users), r.placeholder);
        EXPECT_EQ(HasFacebookChatUsers(users), r.socialChat);
        EXPECT_EQ(HasPhoneBookEntries(users), r.phoneBook);
    }
}

TEST(ContactListTests, AContactOnlyAPushReachesPassesTheChatTestOnlyWhenNotStrict)
{
    velmo_test::ScopedMainDlgHost host;
    host.xmppConnected = true;
    CObjPtr<CGUIUser> pushed = Contact(u"fay@velmo.test", PRESENCE_OFFLINE);
    pushed->m_bOnMobilePushable = 1;
    const CObjPtr<CGUIUsers> users = List({Contact(u"gus@velmo.test", PRESENCE_AWAY), pushed});
    EXPECT_FALSE(CanChatWithUsers(users.Get(), true));
    EXPECT_TRUE(CanChatWithUsers(users.Get(), false));
    // Only over a live connection does a push reach anyone.
    host.xmppConnected = false;
    EXPECT_FALSE(CanChatWithUsers(users.Get(), false));
}

} // namespace
