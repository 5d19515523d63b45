// The main window's remove and block actions over a private Prosody with slixmpp contacts: a confirmed
// removal takes the contact out of the server roster (as another session of the same account and the
// contact itself read it back), blocking through the confirmation stores the privacy list "blist"
// denying the contact, and unblocking stores it again without the contact.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/ui/Messages.h"
#include "testing/ScriptedHosts.h"

#include <string>

namespace jabber_worker_tests {
namespace {

class ContactActionsPeers : public JabberCtxVelmoPeers {
protected:
    // Signs alice in with the main window made over her context, and carol (signed in on her own
    // slixmpp client) as a two-way contact.
    void SetUpSession()
    {
        ASSERT_TRUE(StartServer({"carol", "dave"}));
        ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
        mainHost = std::make_unique<CMainDlgHost>(jab.get(), nullptr);
        ASSERT_TRUE(mainHost->Create());
        dlg = mainHost->MainDlg();
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(carolPeer.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
        carol = Befriend(u"carol");
        ASSERT_TRUE(carol);
        // Another session of alice's reads the roster and the privacy list from the server.
        ASSERT_TRUE(aliceElsewhere.Start(prosody.Port(), "alice@localhost/other", "pw-alice"));
    }
    void TearDown() override
    {
        aliceElsewhere.Quit();
        carolPeer.Quit();
        mainHost.reset();
        JabberCtxVelmoPeers::TearDown();
    }
    // True once the server answered a request sent after everything posted so far (the stream keeps
    // its order).
    bool RoundTrip()
    {
        const int before = jab->Count("Prefs");
        ComPtr<CTaskEx> fetch(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_PRIVATE_PREFS));
        PostTask(fetch);
        return Run([&] { return jab->Count("Prefs") > before; });
    }
    // Makes alice follow `name`@localhost, whose client `peer` accepts alice's request without asking
    // back: the contact once alice receives its presence, null when that fails.
    CObjPtr<CGUIUser> Follow(const char16_t* name, Peer& peer)
    {
        if (!peer.Cmd("answer manual"))
            return {};
        ComPtr<CTaskEx> ask(new CTaskEx_JabOut_RequestSubscription(std::u16string(name) + u"@localhost", nullptr));
        PostTask(ask);
        // Once the server has handled the request, the contact's answer finds it pending.
        if (!RoundTrip() || !peer.Cmd("allow alice@localhost"))
            return {};
        if (!Run([&] { return User(name) && (User(name)->m_dwSubscription & 0x1); })) {
            ADD_FAILURE() << "no answer to the request: " << ::testing::PrintToString(jab->calls);
            return {};
        }
        return User(name);
    }
    std::string Reply(Peer& peer, const std::string& command)
    {
        std::string reply;
        EXPECT_TRUE(peer.Cmd(command, &reply)) << command;
        return reply;
    }
    CObjPtr<CGUIUsers> Carol() const
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        list->SetAt(carol->GetUserName(), carol);
        return list;
    }

    apptest::UserFolders folders{"vcactx"};
    velmo_test::ScriptedDialogHost boxes;
    std::unique_ptr<CMainDlgHost> mainHost;
    CVelmoDlg* dlg = nullptr;
    Peer carolPeer, aliceElsewhere;
    CObjPtr<CGUIUser> carol;
};

// The remove command confirmed (without blocking): dave, whom alice follows without following her,
// leaves alice's roster on the server (alice's other session finds no item, and dave keeps no
// subscription either); carol, who also follows alice, is only unsubscribed from, so
// that her item stays with her following alice. Nothing was blocked.
TEST_P(ContactActionsPeers, ConfirmedRemovalRemovesTheContactFromTheServerRoster)
{
    SetUpSession();
    if (HasFatalFailure())
        return;
    Peer davePeer;
    ASSERT_TRUE(davePeer.Start(prosody.Port(), "dave@localhost/one", "pw-dave"));
    const CObjPtr<CGUIUser> dave = Follow(u"dave", davePeer);
    ASSERT_TRUE(dave);
    ASSERT_EQ(Reply(davePeer, "roster alice@localhost"), " from ");
    boxes.boxAnswer = IDYES;
    CObjPtr<CGUIUsers> target(new CGUIUsers);
    target->SetAt(dave->GetUserName(), dave);
    dlg->SetTargetUsers(3, target.Get());
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(209, 0), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u) << "the remove confirmation only";
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(Reply(aliceElsewhere, "roster dave@localhost"), " none ");
    EXPECT_EQ(Reply(davePeer, "roster alice@localhost"), " none ");

    ASSERT_EQ(Reply(carolPeer, "roster alice@localhost"), " both ");
    dlg->SetTargetUsers(3, Carol().Get());
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(209, 0), 0);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(Reply(aliceElsewhere, "roster carol@localhost"), " from ");
    EXPECT_EQ(Reply(carolPeer, "roster alice@localhost"), " to ");
    EXPECT_EQ(carol->m_dwSubscription & 0x9u, 0u) << "neither followed nor blocked";
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(Reply(aliceElsewhere, "privacy blist"), " ") << "no list was stored";
    davePeer.Quit();
}

// Removing with the block option ticked also stores the privacy list denying carol.
TEST_P(ContactActionsPeers, RemovalWithTheBlockOptionAlsoStoresThePrivacyList)
{
    SetUpSession();
    if (HasFatalFailure())
        return;
    boxes.boxAnswer = IDYES;
    boxes.boxCheckState = 2;
    dlg->RemoveContacts(Carol().Get());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(Reply(aliceElsewhere, "roster carol@localhost"), " from ");
    EXPECT_EQ(Reply(aliceElsewhere, "privacy blist"), " deny,jid,carol@localhost,1,message+iq+presence-out;allow,,,2,");
}

// Blocking carol through the block confirmation stores "blist" denying her, and her messages are held
// at the server; unblocking asks nothing, stores the list again without her, and her messages arrive.
TEST_P(ContactActionsPeers, BlockingAndUnblockingStoreThePrivacyList)
{
    SetUpSession();
    if (HasFatalFailure())
        return;
    boxes.boxAnswer = IDYES;
    dlg->BlockOrUnblockContact(carol.Get());
    ASSERT_EQ(boxes.boxes.size(), 1u) << "the block confirmation";
    EXPECT_EQ(carol->m_dwSubscription & 0x8u, 0x8u);
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(Reply(aliceElsewhere, "privacy blist"), " deny,jid,carol@localhost,1,message+iq+presence-out;allow,,,2,");
    EXPECT_EQ(Reply(aliceElsewhere, "roster carol@localhost"), " both ") << "blocking keeps the contact";
    // The server checks a message to the bare JID against the list of the session of highest
    // priority: the other session goes.
    aliceElsewhere.Quit();

    // carol's roster query returns only after the server handled her message.
    ASSERT_TRUE(carolPeer.Cmd("message alice@localhost held"));
    ASSERT_TRUE(carolPeer.Cmd("roster alice@localhost"));
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(jab->Has("Msg carol@localhost held"));

    dlg->BlockOrUnblockContact(carol.Get());
    EXPECT_EQ(boxes.boxes.size(), 1u) << "unblocking asks nothing";
    EXPECT_EQ(carol->m_dwSubscription & 0x8u, 0u);
    ASSERT_TRUE(RoundTrip());
    ASSERT_TRUE(carolPeer.Cmd("message alice@localhost back"));
    ASSERT_TRUE(Run([&] { return jab->Has("Msg carol@localhost back"); })) << ::testing::PrintToString(jab->calls);
    EXPECT_FALSE(jab->Has("Msg carol@localhost held"));
    Peer aliceAgain;
    ASSERT_TRUE(aliceAgain.Start(prosody.Port(), "alice@localhost/again", "pw-alice"));
    EXPECT_EQ(Reply(aliceAgain, "privacy blist"), " allow,,,1,");
    aliceAgain.Quit();
}

INSTANTIATE_ON_HEADLESS_LOOP(ContactActionsPeers);

} // namespace
} // namespace jabber_worker_tests
