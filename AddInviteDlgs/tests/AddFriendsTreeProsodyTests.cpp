// "Add" in the add-friends tree against a real server: the service's XMPP context signed in to a
// private Prosody as alice, and bob as an independent slixmpp contact; pressing Add on bob's row makes
// bob receive alice's subscription request.
#include "AddInviteDlgs/AddFriendsTree.h"

#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/GUIUsers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

using namespace jabber_worker_tests;

struct Watch : CObserver {
    ~Watch() override { DetachAll(); }
};

// The main window as the tree sees it: the signed-in context, its contacts and its observer.
class TreeHost : public velmo_test::ScopedMainDlgHost {
public:
    explicit TreeHost(CJabberCtxVelmo& jabber) : m_jabber(jabber) {}
    std::vector<std::string> added, states;
    Watch observer;
    IJabberCtx* MainJabberCtx() override { return &m_jabber; }
    bool IsXmppConnected() override { return m_jabber.IsConnected(); }
    CObserver* MainWindowObserver() override { return &observer; }
    CGUIUser* GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain) override
    {
        CObjPtr<CGUIUser> u = m_jabber.GetUserEx(true, id + u"@" + domain, false);
        if (u)
            u->AddRefObj(); // the caller's reference
        return u.Get();
    }
    void AddUsers(CGUIUsers* users, bool) override
    {
        for (size_t i = 0; users && i < users->GetCount(); ++i)
            added.push_back(win::Utf16ToUtf8(users->GetAt(i)->GetUserName()));
    }
    void NotifyUserState(CGUIUser* contact, int state, int subState) override
    {
        states.push_back(win::Utf16ToUtf8(contact->GetUserName()) + " " + std::to_string(state) + "/" +
                         std::to_string(subState));
    }

private:
    CJabberCtxVelmo& m_jabber;
};

class TreeAddPeers : public JabberCtxVelmoPeers {
protected:
    void TearDown() override
    {
        tree.reset();
        treeHost.reset();
        JabberCtxVelmoPeers::TearDown();
    }
    std::unique_ptr<TreeHost> treeHost;
    std::unique_ptr<CAddFriendsTree> tree;
};

} // namespace

TEST_P(TreeAddPeers, AddSendsTheContactASubscriptionRequest)
{
    // The notification e-mails' request goes nowhere off this machine.
    UseLoopbackEndpoints(Pki("ca.pem"));
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));

    treeHost = std::make_unique<TreeHost>(*jab);
    tree = std::make_unique<CAddFriendsTree>();
    tree->resize(400, 400);
    tree->Init(FALSE);
    tree->show();
    CObjPtr<CAddFriendsUser> person(
        new CAddFriendsUser(u"g", u"Bob Builder", u"bob", u"bob", u"bob@mail.example", AFS_GMAIL, 1));
    person->m_sXmppDomain = u"localhost";
    tree->BeginUpdate();
    tree->AddUser(person.Get(), u"g");
    tree->EndUpdate(u"g", u"nobody");
    QCoreApplication::processEvents();
    AddFriendsTreeItem* row = tree->GetUserRows(person.Get()).at(0);
    const RECT add = tree->GetRowButtonRect(row, AddFriendsTreeItem::SLOT_MAIN);
    const POINT at{add.left + 5, add.top + 5 - tree->GetScrollOffset()};
    tree->Click(at, true, false);
    tree->Click(at, false, false);

    // bob accepts every request and asks back: once alice hears the acceptance, bob had the request.
    CObjPtr<CGUIUser> contact;
    ASSERT_TRUE(Run([&] {
        contact = jab->GetUser(u"bob@localhost", false, 0);
        return contact && (contact->m_dwSubscription & 0x1);
    }))
        << ::testing::PrintToString(jab->calls) << bob.Transcript();
    std::string requests;
    ASSERT_TRUE(bob.Cmd("requests", &requests));
    EXPECT_EQ(requests, " alice@localhost:") << "one request, without a text";
    // The request put bob on the main window's list; the tree reported his state first.
    ASSERT_FALSE(treeHost->added.empty());
    EXPECT_EQ(treeHost->added[0], "bob");
    ASSERT_FALSE(treeHost->states.empty());
    EXPECT_EQ(treeHost->states[0], "bob 0/5");
    EXPECT_EQ(person->m_bAdded, 1u);
    EXPECT_NE(row->state, AddFriendsTreeItem::STATE_IDLE) << "spinning or done";
    bob.Quit();
}

INSTANTIATE_TEST_SUITE_P(Qt, TreeAddPeers, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);
