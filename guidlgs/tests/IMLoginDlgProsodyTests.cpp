// The sign-in pane end to end: the SOAP stand-in answers InitializeLogin with a reply that names a
// private Prosody holding the account, and the pane's sign-in connects the real own-service context
// there and completes the sign-in (in a network namespace of the test's own).
#include "guidlgs/IMLoginDlg.h"

#include "guidlgs/tests/SignInServicePeers.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"

namespace jabber_worker_tests {
namespace {

class SignInToProsody : public SignInServicePeers<JabberCtxVelmoPeers> {
protected:
    void TearDown() override
    {
        pane.reset();
        me->m_sPassword.clear();
        JabberCtxVelmoPeers::TearDown();
    }

    std::unique_ptr<CIMLoginDlg> pane;
};

// The pane's sign-in as alice: the reply's server list reaches the context, the context signs in to
// Prosody and sends its presence, and the main window hears that the sign-in completed.
TEST_P(SignInToProsody, ASignInByThePaneConnectsTheMainXmppContext)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartService());
    host.mainJabber = jab.get();
    // The per-user store is open before the connection, as the sign-in completion leaves it.
    jab->walk = false;
    me->SetJid(u"alice@localhost");
    jab->LoadRosterFromDB(false);
    ASSERT_TRUE(Run([&] { return jab->Has("DBGetRoster"); }));
    pane = std::make_unique<CIMLoginDlg>(nullptr);
    ASSERT_TRUE(pane->CreateModeless());
    pane->SignInWith(u"alice", u"pw-alice");
    ASSERT_TRUE(Run([&] { return host.signInsCompleted > 0 || pane->m_nFailures > 0; }));
    EXPECT_EQ(pane->m_nFailures, 0);
    EXPECT_EQ(host.signInsCompleted, 1);
    ASSERT_TRUE(Run([&] { return jab->Has("SetPresence") || jab->Has("Error"); }))
        << ::testing::PrintToString(jab->calls) << prosody.Log();
    EXPECT_TRUE(jab->Has("SetPresence")) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(me->GetPassword(), u"pw-alice");
    EXPECT_EQ(pane->m_nVCallProtocol, 2);
}

INSTANTIATE_ON_HEADLESS_LOOP(SignInToProsody);

} // namespace
} // namespace jabber_worker_tests
