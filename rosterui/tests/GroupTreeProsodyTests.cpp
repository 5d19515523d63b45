// The contact tree over a real roster: alice's thirty contacts in several groups come from a private
// Prosody through the own-service context; slixmpp contacts change their presence and another
// session of alice's moves a contact to another group, and the offscreen tree files and orders them.
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/tests/TreeTestSupport.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>


namespace jabber_worker_tests {
namespace {

using Names = std::vector<std::u16string>;
using treetest::ContactsUnder;
using treetest::GroupRows;
using treetest::GroupsOf;
using treetest::Tr;

class TreeOnProsody : public JabberCtxVelmoPeers {
protected:
    void TearDown() override
    {
        hostWnd.reset();
        parent.reset();
        JabberCtxVelmoPeers::TearDown();
    }
    void MakeTree(BOOL dragDrop = FALSE)
    {
        parent = std::make_unique<treetest::SpyParent>();
        parent->resize(240, 600);
        hostWnd = std::make_unique<CGroupTreeEx>(dragDrop, parent.get());
        hostWnd->setGeometry(0, 0, 240, 600);
        ASSERT_TRUE(hostWnd->CreateModeless());
        tree = &hostWnd->GetTree();
        tree->SetItemHeight(3);
        tree->m_wFlags = TREE_OWN_LIST;
        tree->SetFilter(1);
    }
    bool Settle()
    {
        return Run([this] { return !tree->m_bSortPending && !hostWnd->m_bUpdatePending; });
    }

    std::unique_ptr<treetest::SpyParent> parent;
    std::unique_ptr<CGroupTreeEx> hostWnd;
    CGroupTree* tree = nullptr;
};

const char* const kGroups[] = {"Family", "Work", "Chess"};

std::string Contact(int i) { return "c" + std::to_string(10 + i) + "@localhost"; }

} // namespace

TEST_P(TreeOnProsody, RosterIsFiledOrderedAndFollowsPresenceAndGroupMoves)
{
    ASSERT_TRUE(StartServer({"carol", "dave"}));
    // alice's roster on the server, written by another session of hers: 27 contacts in three groups,
    // and the three live contacts in "Work".
    {
        Peer setup;
        ASSERT_TRUE(setup.Start(prosody.Port(), "alice@localhost/setup", "pw-alice"));
        for (int i = 0; i < 27; ++i)
            ASSERT_TRUE(setup.Cmd("group " + Contact(i) + " " + kGroups[i % 3]));
        for (const char* name : {"bob", "carol", "dave"})
            ASSERT_TRUE(setup.Cmd(std::string("group ") + name + "@localhost Work"));
        setup.Quit();
    }
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob, carol, dave;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(carol.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    ASSERT_TRUE(dave.Start(prosody.Port(), "dave@localhost/one", "pw-dave"));
    for (const char16_t* name : {u"bob", u"carol", u"dave"})
        ASSERT_TRUE(Befriend(name)) << win::Utf16ToUtf8(name);
    ASSERT_TRUE(Run([&] { return User(u"dave")->IsInGroup(u"Work"); }))
        << ::testing::PrintToString(User(u"dave")->GetGroups());

    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (int i = 0; i < 27; ++i) {
        // Roster items without a subscription are known to the directory only.
        CObjPtr<CGUIUser> u = GetUserDirectory().Lookup(u"c" + win::Utf8ToUtf16(std::to_string(10 + i)));
        ASSERT_TRUE(u) << Contact(i);
        users->SetAt(u->GetUserName(), u);
    }
    for (const char16_t* name : {u"bob", u"carol", u"dave"})
        users->SetAt(name, User(name));
    ASSERT_EQ(users->GetCount(), 30u);

    MakeTree();
    tree->m_nGroupBy = 1;
    tree->SetUsers(users.Get());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{u"Velmo", u"Chess", u"Family", u"Work"}));
    EXPECT_EQ(ContactsUnder(*tree, u"Velmo").size(), 30u);
    EXPECT_EQ(ContactsUnder(*tree, u"Family").size(), 9u);
    EXPECT_EQ(ContactsUnder(*tree, u"Work").size(), 12u);

    // By status: the unconfirmed roster items wait under "Pending", the friends are online by name.
    tree->SetGroupBy(0, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"Online"), Tr(u"Pending")}));
    EXPECT_EQ(ContactsUnder(*tree, Tr(u"Pending")).size(), 27u);
    const auto online = [&] {
        Names names;
        for (const std::u16string& n : ContactsUnder(*tree, Tr(u"Online")))
            names.push_back(n.substr(0, n.find(u'@')));
        return names;
    };
    EXPECT_EQ(online(), (Names{u"bob", u"carol", u"dave"}));

    // Away and do-not-disturb (the service's presence travels as the priority) move behind online.
    ASSERT_TRUE(bob.Cmd("presence 4 away"));
    ASSERT_TRUE(Run([&] { return User(u"bob")->m_nPresence == PRESENCE_AWAY; }));
    ASSERT_TRUE(carol.Cmd("presence 1 busy"));
    ASSERT_TRUE(Run([&] { return User(u"carol")->m_nPresence == PRESENCE_BUSY; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(online(), (Names{u"dave", u"bob", u"carol"}));

    // Unavailable: to "Offline".
    ASSERT_TRUE(dave.Cmd("unavailable"));
    ASSERT_TRUE(Run([&] { return GroupsOf(*tree, User(u"dave").Get()) == Names{Tr(u"Offline")}; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(online(), (Names{u"bob", u"carol"}));

    // Another session of alice's moves bob to "Chess"; the main window regroups a tree grouped by
    // groups when told so, and bob is filed under his new group.
    tree->SetGroupBy(1, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    host.pushEvents.clear();
    {
        Peer elsewhere;
        ASSERT_TRUE(elsewhere.Start(prosody.Port(), "alice@localhost/other", "pw-alice"));
        ASSERT_TRUE(elsewhere.Cmd("group bob@localhost Chess"));
        elsewhere.Quit();
    }
    ASSERT_TRUE(Run([&] {
        return std::find(host.pushEvents.begin(), host.pushEvents.end(), "regroup") != host.pushEvents.end();
    }));
    tree->SetGroupBy(tree->m_nGroupBy, TRUE, TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupsOf(*tree, User(u"bob").Get()), (Names{u"Chess", u"Velmo"}));
    EXPECT_EQ(ContactsUnder(*tree, u"Work").size(), 11u);

    bob.Quit();
    carol.Quit();
    dave.Quit();
}

// Contacts dragged from one group of alice's list to another: the server's roster follows, and another
// session of alice's hears each change as a roster push.
TEST_P(TreeOnProsody, ACopyOrMoveByDropReachesTheRosterOfAnotherSession)
{
    ASSERT_TRUE(StartServer({"carol"}));
    {
        Peer setup;
        ASSERT_TRUE(setup.Start(prosody.Port(), "alice@localhost/setup", "pw-alice"));
        ASSERT_TRUE(setup.Cmd("group bob@localhost Work"));
        ASSERT_TRUE(setup.Cmd("group carol@localhost Chess"));
        setup.Quit();
    }
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob, carol;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(carol.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    ASSERT_TRUE(Befriend(u"bob"));
    ASSERT_TRUE(Befriend(u"carol"));
    ASSERT_TRUE(Run([&] { return User(u"bob")->IsInGroup(u"Work") && User(u"carol")->IsInGroup(u"Chess"); }));
    Peer other;
    ASSERT_TRUE(other.Start(prosody.Port(), "alice@localhost/other", "pw-alice"));

    // The main window: its contact look-up and its XMPP context.
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    host.mainJabber = jab.get();
    host.userById = [this](const std::u16string& id) -> CGUIUser* {
        CObjPtr<CGUIUser> u = jab->GetUserEx(true, id, false);
        if (u)
            u->AddRefObj();
        return u.Get();
    };
    MakeTree(TRUE);
    tree->m_nGroupBy = 1;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(u"bob", User(u"bob"));
    users->SetAt(u"carol", User(u"carol"));
    tree->SetUsers(users.Get());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(GroupRows(*tree), (Names{u"Velmo", u"Chess", u"Work"}));

    const auto drop = [&](const char16_t* id, const char16_t* from, const char16_t* to, bool ctrl) {
        QMimeData mime;
        const std::vector<BYTE> users = dropformat::BuildUsersBlock({id}, {from});
        mime.setData(QStringLiteral("CLIPBOARD_FORMAT_USERS"),
                     QByteArray(reinterpret_cast<const char*>(users.data()), static_cast<qsizetype>(users.size())));
        mime.setData(QStringLiteral("CLIPBOARD_FORMAT_SOURCE_STATE"), QByteArray("\x01\0\0\0", 4));
        RECT r{};
        ASSERT_TRUE(tree->GetItemRect(tree->m_groupMap.at(to)->m_hItem, &r));
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(tree, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::NoButton, mods);
        QCoreApplication::sendEvent(tree, &dropped);
        EXPECT_EQ(dropped.dropAction(), ctrl ? Qt::CopyAction : Qt::MoveAction);
    };
    std::string reply;
    // A copy with Ctrl: bob is in both groups.
    drop(u"bob@localhost", u"Work", u"Chess", true);
    ASSERT_TRUE(Run([&] { return User(u"bob")->IsInGroup(u"Chess"); })) << "the drop is carried out after it";
    ASSERT_TRUE(other.Cmd("pushed bob@localhost Chess,Work", &reply));
    EXPECT_EQ(reply, " Chess,Work");
    // A move: carol leaves "Chess" for "Work".
    drop(u"carol@localhost", u"Chess", u"Work", false);
    ASSERT_TRUE(Run([&] { return !User(u"carol")->IsInGroup(u"Chess"); }));
    ASSERT_TRUE(other.Cmd("pushed carol@localhost Work", &reply));
    EXPECT_EQ(reply, " Work");
    ASSERT_TRUE(other.Cmd("roster carol@localhost", &reply));
    EXPECT_EQ(reply, " both Work");
    ASSERT_TRUE(other.Cmd("roster bob@localhost", &reply));
    EXPECT_EQ(reply, " both Chess,Work");
    EXPECT_EQ(User(u"carol")->GetGroups(), (Names{Tr(u"All"), u"Work"}));
    // The tree re-filed both.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupsOf(*tree, User(u"bob").Get()), (Names{u"Chess", u"Velmo", u"Work"}));
    EXPECT_EQ(GroupsOf(*tree, User(u"carol").Get()), (Names{u"Velmo", u"Work"}));

    other.Quit();
    bob.Quit();
    carol.Quit();
}

// The main list over a real sign-in: with no account of the service in the roster the own list shows
// its notice; once a friend is online the tree replaces it. The context tells it is ready meanwhile.
TEST_P(TreeOnProsody, TheOwnListShowsTheNoticeUntilAFriendIsOnline)
{
    ASSERT_TRUE(StartServer({}));
    EXPECT_FALSE(jab->IsReady());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    EXPECT_TRUE(jab->IsReady());
    EXPECT_FALSE(jab->IsConnecting()) << "connected";
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    host.mainJabber = jab.get();

    parent = std::make_unique<treetest::SpyParent>();
    parent->resize(260, 500);
    CBuddyListDlg panel(parent.get(), TRUE);
    panel.setGeometry(0, 0, 260, 500);
    ASSERT_TRUE(panel.CreateModeless());
    parent->show();
    panel.show();
    panel.SelectList(1);
    ASSERT_TRUE(Run([&] { return panel.GetTree().m_nFilter == 1; }));
    CObjPtr<CGUIUsers> none(new CGUIUsers);
    panel.AddUsers(none.Get(), nullptr);
    EXPECT_TRUE(panel.m_bNoticeShown);
    EXPECT_TRUE(panel.m_btnAddFriendsBig.isVisible());
    EXPECT_FALSE(panel.GetTreeHost().isVisible());

    Peer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    CObjPtr<CGUIUser> friendBob = Befriend(u"bob");
    ASSERT_TRUE(friendBob);
    ASSERT_TRUE(Run([&] { return friendBob->m_nPresence == PRESENCE_ONLINE; }));
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(friendBob->GetUserName(), friendBob);
    panel.AddUsers(users.Get(), nullptr);
    EXPECT_FALSE(panel.m_bNoticeShown);
    EXPECT_TRUE(panel.GetTreeHost().isVisible());
    EXPECT_FALSE(panel.m_btnAddFriendsBig.isVisible());
    bob.Quit();

    jab->Disconnect(true);
    EXPECT_FALSE(jab->IsReady());
    EXPECT_FALSE(jab->IsConnecting());
    host.mainJabber = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Loops, TreeOnProsody, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace jabber_worker_tests
