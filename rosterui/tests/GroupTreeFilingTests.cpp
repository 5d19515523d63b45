#include "rosterui/tests/TreeTestSupport.h"

#include <string>
#include <vector>

namespace group_tree_filing_tests {

using namespace treetest;

namespace {

using Names = std::vector<std::u16string>;

enum Kind { Account, AccountOffline, AccountUnconfirmed, SocialChat, PhoneBook, Promo, FacebookFriend };

CObjPtr<CGUIUser> Make(Kind kind)
{
    switch (kind) {
    case Account:
        return Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work", u"Family"});
    case AccountOffline:
        return Contact(u"ann@velmo.com", u"Ann", PRESENCE_OFFLINE, {u"Work"});
    case AccountUnconfirmed:
        return Contact(u"ann@velmo.com", u"Ann", PRESENCE_UNKNOWN, {u"Work"});
    case SocialChat:
        return Contact(u"-100@" + GetSocialChatDomain(), u"Sam", PRESENCE_ONLINE, {u"Work"});
    case PhoneBook: {
        CObjPtr<CGUIUser> u = Contact(CGUIUser::MakePhoneBookJid(7), u"Pete", PRESENCE_UNKNOWN, {}, false);
        u->SetGroups({Tr(u"Phone")});
        return u;
    }
    case Promo:
        return Contact(u"BUDDY:webcall", u"Web Call", PRESENCE_ONLINE, {}, false);
    case FacebookFriend: {
        CObjPtr<CGUIUser> u = Contact(u"fred@velmo.com", u"Fred", PRESENCE_ONLINE, {Tr(u"Facebook friends on Velmo")});
        u->m_sSocialId = u"1234";
        return u;
    }
    }
    return {};
}

struct FilingCase {
    const char* what;
    int filter;
    int groupBy;
    int viewMode;
    Kind kind;
    Names bulk;   // groups after AddUsers
    Names single; // groups after AddUser
};

const Names kNone;

} // namespace

// One table over filter, grouping, view mode and kind, filed as a batch and one by one.
TEST_F(TreeFixture, FilingTableForBatchAndSingleContacts)
{
    const std::u16string online = Tr(u"Online"), offline = Tr(u"Offline"), pending = Tr(u"Pending"),
                         all = Tr(u"All"), phone = Tr(u"Phone"), friends = Tr(u"Facebook friends on Velmo");
    const FilingCase cases[] = {
        {"status, account online", 0, 0, 0, Account, {online}, {online}},
        {"status, account offline", 0, 0, 0, AccountOffline, {offline}, {offline}},
        {"status, account unconfirmed", 0, 0, 0, AccountUnconfirmed, {pending}, {pending}},
        {"status, own filter keeps social chat out", 1, 0, 0, SocialChat, kNone, kNone},
        {"status, social filter shows social chat", 2, 0, 0, SocialChat, {online}, {online}},
        {"status, social filter keeps accounts out", 2, 0, 0, Account, kNone, kNone},
        {"status, phone book entry under its group", 0, 0, 0, PhoneBook, {phone}, {pending}},
        {"status, own filter: friend is a status row", 1, 0, 0, FacebookFriend, {online}, {online}},
        {"groups, all filter: accounts only under Velmo in a batch", 0, 1, 0, Account, {u"Velmo"},
         {u"Family", u"Velmo", u"Work"}},
        {"groups, own filter: own groups and Velmo", 1, 1, 0, Account, {u"Family", u"Velmo", u"Work"},
         {u"Family", u"Velmo", u"Work"}},
        {"groups, social chat under Facebook only in a batch", 0, 1, 0, SocialChat, {u"Facebook"}, {u"Work"}},
        {"groups, social filter", 2, 1, 0, SocialChat, {u"Facebook"}, {u"Work"}},
        {"groups, phone book entry", 0, 1, 0, PhoneBook, {phone}, {phone}},
        {"groups, promotional entry", 1, 1, 0, Promo, {u"Velmo"}, {u"Velmo"}},
        {"all, account", 0, 2, 0, Account, {all}, {all}},
        {"all, own filter keeps social chat out", 1, 2, 0, SocialChat, kNone, kNone},
        {"all, social filter", 2, 2, 0, SocialChat, {all}, {all}},
        {"flat list has no group rows", 0, 1, 3, Account, {u""}, {u""}},
        {"no filter files nothing", -1, 0, 0, Account, kNone, kNone},
    };
    for (const FilingCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool bulk : {true, false}) {
            SCOPED_TRACE(bulk ? "batch" : "single");
            tree->SetUsers(Users({}).Get());
            tree->m_nFilter = c.filter;
            tree->m_nViewMode = c.viewMode;
            tree->SetGroupBy(c.groupBy, TRUE, FALSE);
            CObjPtr<CGUIUser> user = Make(c.kind);
            if (bulk)
                tree->AddUsers(Users({user}).Get(), nullptr, TRUE);
            else
                tree->AddUser(user.Get(), nullptr);
            EXPECT_EQ(GroupsOf(*tree, user.Get()), bulk ? c.bulk : c.single);
            ASSERT_TRUE(Settle());
        }
    }
}

TEST_F(TreeFixture, FixedGroupsFollowFilterGroupingAndOwnList)
{
    const auto shown = [this](int filter, int groupBy, WORD flags) {
        tree->m_wFlags = flags;
        tree->m_nFilter = filter;
        tree->SetGroupBy(groupBy, TRUE, FALSE);
        Names names = GroupRows(*tree);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(shown(0, 0, 0), (Names{Tr(u"Offline"), Tr(u"Online")}));
    EXPECT_EQ(shown(0, 0, TREE_OWN_LIST), (Names{Tr(u"Offline"), Tr(u"Online"), Tr(u"Pending")}));
    EXPECT_EQ(shown(1, 0, TREE_OWN_LIST), (Names{Tr(u"Pending")}));
    EXPECT_EQ(shown(0, 1, 0), (Names{u"Facebook", u"Velmo"}));
    EXPECT_EQ(shown(2, 1, 0), (Names{u"Facebook"}));
    EXPECT_EQ(shown(0, 2, 0), (Names{Tr(u"All")}));
    EXPECT_EQ(shown(-1, 0, TREE_OWN_LIST), Names{});
    // Only "Found" and "Skype contacts" may exist in a special-groups tree.
    EXPECT_EQ(shown(0, 0, TREE_SPECIAL_GROUPS_ONLY), Names{});
    EXPECT_FALSE(tree->InsertGroup(Tr(u"All")));
    EXPECT_FALSE(tree->InsertGroup(u"Work"));
    EXPECT_TRUE(tree->InsertGroup(Tr(u"Skype contacts")));
    EXPECT_FALSE(tree->InsertGroup(u""));
    ASSERT_TRUE(Settle());

    // Own list by status with the own filter: "Online" comes with its first contact.
    tree->m_wFlags = TREE_OWN_LIST;
    tree->m_nFilter = 1;
    CObjPtr<CGUIUser> ann = Make(Account);
    tree->SetUsers(Users({ann}).Get());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"Online"), Tr(u"Pending")}));
}

TEST_F(TreeFixture, FacebookFriendsGroupNeedsFewAccountsAndReachableFriends)
{
    tree->m_nFilter = 1;
    CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers = 1;
    const std::u16string friends = Tr(u"Facebook friends on Velmo");
    CObjPtr<CGUIUser> a1 = Contact(u"a1@velmo.com", u"A1", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> a2 = Contact(u"a2@velmo.com", u"A2", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> fred = Make(FacebookFriend); // online: by status it is an "Online" row; by groups:
    tree->SetGroupBy(1, TRUE, FALSE);
    tree->AddUsers(Users({a1, a2, fred}).Get(), nullptr, TRUE);
    // Two accounts are more than one: the group is not made.
    EXPECT_FALSE(tree->IsGroupShown(friends));
    EXPECT_EQ(tree->m_nAccountUsers, 3);

    CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers = 5;
    tree->SetGroupBy(1, TRUE, FALSE);
    EXPECT_TRUE(tree->IsGroupShown(friends));
    EXPECT_EQ(GroupsOf(*tree, fred.Get()), (Names{friends, u"Velmo"}));

    // Once it exists, further reachable friends join whatever the count; unreachable ones do not.
    CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers = 0;
    CObjPtr<CGUIUser> gina = Contact(u"gina@velmo.com", u"Gina", PRESENCE_AWAY, {friends});
    gina->m_sSocialId = u"55";
    CObjPtr<CGUIUser> hank = Contact(u"hank@velmo.com", u"Hank", PRESENCE_OFFLINE, {friends});
    hank->m_sSocialId = u"56";
    tree->AddUsers(Users({gina, hank}).Get(), nullptr, TRUE);
    EXPECT_EQ(GroupsOf(*tree, gina.Get()), (Names{friends, u"Velmo"}));
    EXPECT_EQ(GroupsOf(*tree, hank.Get()), (Names{u"Velmo"}));
    ASSERT_TRUE(Settle());
}

TEST_F(TreeFixture, MostFrequentGroupTakesAtMostTheGivenContacts)
{
    tree->m_bShowMostFrequent = TRUE;
    tree->m_wFlags = TREE_OWN_LIST;
    const std::u16string mfc = Tr(u"Most frequently called");
    CObjPtr<CGUIUser> ann = Make(Account);
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", PRESENCE_OFFLINE);
    CObjPtr<CGUIUsers> top = Users({bob});
    tree->SetGroupBy(0, TRUE, FALSE);
    tree->AddUsers(Users({ann, bob}).Get(), top.Get(), TRUE);
    EXPECT_EQ(GroupsOf(*tree, bob.Get()), (Names{mfc, Tr(u"Offline")}));
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{Tr(u"Online")}));
    // Under the social filter the group is not created.
    tree->m_nFilter = 2;
    tree->SetGroupBy(0, TRUE, FALSE);
    EXPECT_FALSE(tree->IsGroupShown(mfc));
    ASSERT_TRUE(Settle());
}

TEST_F(TreeFixture, RemoveUserKeepsBuiltInGroupsAndIndexesCountAccounts)
{
    tree->SetGroupBy(1, TRUE, FALSE);
    tree->m_nFilter = 1;
    tree->SetGroupBy(1, TRUE, FALSE);
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", PRESENCE_ONLINE, {u"Work", u"Chess"});
    tree->AddUsers(Users({ann, bob}).Get(), nullptr, TRUE);
    EXPECT_EQ(tree->m_nAccountUsers, 2);
    EXPECT_EQ(tree->m_itemIndex.at(u"bob")->m_items.size(), 3u);

    tree->RemoveUser(bob.Get(), TRUE);
    EXPECT_FALSE(tree->IsGroupShown(u"Chess")); // emptied roster group goes
    EXPECT_TRUE(tree->IsGroupShown(u"Work"));
    EXPECT_TRUE(tree->IsGroupShown(u"Velmo")); // built in: stays
    EXPECT_EQ(tree->m_nAccountUsers, 1);
    EXPECT_EQ(tree->m_itemIndex.count(u"bob"), 0u);
    EXPECT_EQ(bob->GetObserverCount(), 0u);
    EXPECT_FALSE(tree->m_spUsers->Lookup(u"bob"));

    // Removing one of two rows keeps the entry and the count; the last row takes both.
    std::list<HTREEITEM> rows;
    tree->GetUserItems(ann.Get(), rows);
    ASSERT_EQ(rows.size(), 2u);
    tree->DeleteIndexedItem(rows.front());
    EXPECT_EQ(tree->m_nAccountUsers, 1);
    tree->DeleteIndexedItem(rows.back());
    EXPECT_EQ(tree->m_nAccountUsers, 0);
    EXPECT_EQ(tree->m_itemIndex.count(u"ann"), 0u);

    // Deleting every row frees every record and empties the group map.
    tree->DeleteAllItems();
    EXPECT_TRUE(tree->m_groupMap.empty());
    EXPECT_TRUE(tree->m_groupIndex.empty());
    ASSERT_TRUE(Settle());
}

TEST_F(TreeFixture, ByStatusASecondAddOfAHeldContactChangesNothing)
{
    CObjPtr<CGUIUser> ann = Make(Account);
    tree->SetGroupBy(0, TRUE, FALSE);
    tree->AddUser(ann.Get(), nullptr);
    ann->m_nPresence = PRESENCE_OFFLINE;
    EXPECT_TRUE(tree->AddUser(ann.Get(), nullptr));
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{Tr(u"Online")}));
    tree->RemoveUser(ann.Get(), FALSE);
    tree->AddUser(ann.Get(), nullptr);
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{Tr(u"Offline")}));
    ASSERT_TRUE(Settle());
}

TEST_F(TreeFixture, CompactTreeHangsContactsUnderOneHiddenRoot)
{
    tree->m_bCompact = TRUE;
    tree->m_nViewMode = 3;
    CObjPtr<CGUIUser> ann = Make(Account);
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", PRESENCE_OFFLINE);
    tree->SetGroupBy(0, TRUE, FALSE);
    tree->AddUsers(Users({ann, bob}).Get(), nullptr, TRUE);
    HTREEITEM root = tree->GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree->GetItemText(root), u"a");
    EXPECT_EQ(tree->GetItemData(root), 0);
    EXPECT_EQ(tree->GetNextSiblingItem(root), nullptr);
    EXPECT_EQ(tree->GetChildCount(root), 2u);
    EXPECT_EQ(tree->GetItemIntegral(tree->GetChildItem(root)), 30); // compact size 1: large rows
    ASSERT_TRUE(Settle());
}

TEST_F(TreeFixture, QuickFindMatchesNameStartsWordStartsUserNamesAndNumbers)
{
    CObjPtr<CGUIUser> anna = Contact(u"zed1@velmo.com", u"Anna Berg", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob  annan", PRESENCE_OFFLINE);
    CObjPtr<CGUIUser> carl = Contact(u"carl@velmo.com", u"Carl Xan", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> andy = Contact(u"an_dy@velmo.com", u"Mr X", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> pete = Contact(CGUIUser::MakePhoneBookJid(9), u"Pete", PRESENCE_UNKNOWN, {}, false);
    CObjPtr<CGUIUser::CUserExtraData> number(new CGUIUser::CUserExtraData);
    number->m_sNumber = u" +4930123";
    number->m_nType = 1;
    pete->m_ExtraData.Add(number);
    CObjPtr<CGUIUser::CUserExtraData> hidden(new CGUIUser::CUserExtraData);
    hidden->m_sNumber = u"555";
    hidden->m_nType = 3;
    pete->m_ExtraData.Add(hidden);
    tree->SetUsers(Users({anna, bob, carl, andy, pete}).Get());
    ASSERT_TRUE(Settle());

    // Blanks while no find is active only store the text.
    const Names before = GroupRows(*tree);
    tree->QuickFind(u"   ", nullptr);
    EXPECT_EQ(tree->m_strFind, u"   ");
    EXPECT_FALSE(tree->m_bFindActive);
    EXPECT_EQ(GroupRows(*tree), before);

    tree->QuickFind(u" AN", nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(tree->m_bFindActive);
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"Found")}));
    Names found = ContactsUnder(*tree, Tr(u"Found"));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Names{u"Anna Berg", u"Bob  annan", u"Mr X"}));
    // Observed are only the matches.
    EXPECT_EQ(carl->GetObserverCount(), 0u);
    EXPECT_EQ(anna->GetObserverCount(), 1u);

    tree->QuickFind(u"4930", nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ContactsUnder(*tree, Tr(u"Found")), (Names{u"Pete"}));
    tree->QuickFind(u"555", nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(ContactsUnder(*tree, Tr(u"Found")).empty());

    // The empty text ends the find and regroups.
    tree->QuickFind(u"", nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(tree->m_bFindActive);
    EXPECT_EQ(GroupRows(*tree), before);
    EXPECT_EQ(carl->GetObserverCount(), 1u);

    // A special-groups tree shows "Found" only.
    tree->m_wFlags = TREE_SPECIAL_GROUPS_ONLY;
    tree->SetGroupBy(0, TRUE, TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(GroupRows(*tree).empty());
    tree->QuickFind(u"bob", nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"Found")}));
}

TEST_F(TreeFixture, SetViewModeWithTheModeInForceChangesNothing)
{
    CObjPtr<CGUIUser> ann = Make(Account);
    tree->SetUsers(Users({ann}).Get());
    ASSERT_TRUE(Settle());
    const size_t rows = tree->GetCount();
    tree->SetViewMode(0);
    EXPECT_FALSE(tree->m_bSortPending);
    EXPECT_EQ(tree->GetCount(), rows);
    tree->SetViewMode(2);
    ASSERT_TRUE(Settle());
    std::list<HTREEITEM> items;
    tree->GetUserItems(ann.Get(), items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(tree->GetItemIntegral(items.front()), 10);
}

} // namespace group_tree_filing_tests
