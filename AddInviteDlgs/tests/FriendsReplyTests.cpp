// The readers of what the service and the sign-in pages hand the friend finder's source pages stop at
// their bound: a GetFriends answer, a Facebook matching answer and a Twitter friend-details text that
// list more people than a page takes give the first ones only, and a Twitter map that is full takes
// no new friend but still refreshes the ones it has.
#include "AddInviteDlgs/AddFacebookFriendsDlg.h"
#include "AddInviteDlgs/AddTwitterFriendsDlg.h"
#include "AddInviteDlgs/FriendsReply.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using velmo_test::N;

// `count` children made by `item` under <iq><tag>..</tag></iq>; the reply element a sink gets (the
// first child of "iq").
struct Reply {
    Reply(const std::string& tag, int count, std::string (*item)(int))
    {
        std::string text = "<iq><" + tag + ">";
        for (int i = 0; i < count; ++i)
            text += item(i);
        text += "</" + tag + "></iq>";
        root = ReadFriendDetails(win::Utf8ToUtf16(text));
    }
    NETUtils::IXmlNamedNode* Get() const { return root ? root->GetFirstChild() : nullptr; }
    ComPtr<NETUtils::IXmlElement> root;
};

std::string Person(int i) { return "<item value='p" + std::to_string(i) + "@mail.example'/>"; }

std::string Match(int i)
{
    const std::string n = std::to_string(i);
    return "<c><fbid>f" + n + "</fbid><velmoid>v" + n + "</velmoid><domain>d</domain></c>";
}

std::string Details(std::u16string_view uids)
{
    std::string text = "<friends>";
    for (char16_t uid : uids)
        text += std::string("<f><uid>") + static_cast<char>(uid) + "</uid><name>" + static_cast<char>(uid) + "</name></f>";
    return text + "</friends>";
}

} // namespace

TEST(FriendsReplyBounds, AnswersLongerThanTheBoundGiveTheirFirstEntries)
{
    SysUtilsInitialize();
    InitContactModel();
    struct Case {
        int items;
        size_t limit;
        size_t expected;
    };
    for (const Case c : {Case{3, 5, 3}, Case{5, 5, 5}, Case{8, 5, 5}, Case{1, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.items) + " of " + std::to_string(c.limit));
        const Reply friends("query", c.items, Person);
        bool hasQuery = false;
        const auto people = ReadGetFriendsReply(friends.Get(), AFS_GMAIL, &hasQuery, c.limit);
        EXPECT_TRUE(hasQuery);
        ASSERT_EQ(people.size(), c.expected);
        if (!people.empty()) {
            EXPECT_EQ(N(people.back()->GetKey()), "p" + std::to_string(c.expected - 1) + "@mail.example");
        }

        const Reply matching("contacts", c.items, Match);
        std::map<std::u16string, std::u16string> ids, domains;
        EXPECT_TRUE(ReadFacebookMatching(matching.Get(), ids, domains, c.limit));
        EXPECT_EQ(ids.size(), c.expected);
        EXPECT_EQ(domains.size(), c.expected);
        EXPECT_EQ(ids.count(u"f" + win::Utf8ToUtf16(std::to_string(c.items - 1))), c.items <= static_cast<int>(c.limit) ? 1u : 0u);
    }
}

TEST(FriendsReplyBounds, AFullTwitterMapRefreshesItsFriendsAndTakesNoNewOne)
{
    SysUtilsInitialize();
    std::map<std::u16string, TwitterFriend> friends;
    EXPECT_EQ(ReadTwitterFriendDetails(win::Utf8ToUtf16(Details(u"abc")), friends, 3), 3);
    // Every friend element is counted, whether the map took it or not.
    EXPECT_EQ(ReadTwitterFriendDetails(win::Utf8ToUtf16("<friends><f><uid>b</uid><name>B2</name></f>"
                                                         "<f><uid>z</uid><name>Z</name></f></friends>"),
                                       friends, 3),
              2);
    std::vector<std::string> kept;
    for (const auto& [uid, person] : friends)
        kept.push_back(N(uid) + "=" + N(person.name));
    EXPECT_EQ(kept, (std::vector<std::string>{"a=a", "b=B2", "c=c"}));
}
