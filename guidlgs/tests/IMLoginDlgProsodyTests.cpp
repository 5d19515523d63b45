// The sign-in pane end to end: the SOAP stand-in answers InitializeLogin with a reply that names a
// private Prosody holding the account, and the pane's sign-in connects the real own-service context
// there and completes the sign-in (in a network namespace of the test's own).
#include "guidlgs/IMLoginDlg.h"

#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "services/SoapMethods.h"
#include "services/tests/SoapTestSupport.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

class SignInToProsody : public JabberCtxVelmoPeers {
protected:
    void TearDown() override
    {
        pane.reset();
        me->m_sPassword.clear();
        JabberCtxVelmoPeers::TearDown();
    }
    // The stand-in answers InitializeLogin with a sign-in reply naming the Prosody server.
    bool StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common3::CInput_InitializeLogin")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        const std::string reply = "<iq r='0'><login><params vcall_protocol='2'/><xmpp xmppiplist='localhost:" +
                                  std::to_string(prosody.Port()) + "'/></login></iq>";
        json.replace(json.rfind('}'), 1, ",\"replies\":{\"WM001\":\"" + reply + "\"}}");
        if (!soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx))
            return false;
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        // The web endpoints' certificates come from the stand-in's authority, the XMPP server's from
        // the test authority: both are trusted.
        std::ifstream web(pki.Path("ca.pem")), xmpp(Pki("ca.pem"));
        std::string both((std::istreambuf_iterator<char>(web)), {});
        both.append(std::istreambuf_iterator<char>(xmpp), {});
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(service.WriteFile("authorities.pem", both)));
        return true;
    }

    std::unique_ptr<CIMLoginDlg> pane;
    testsupport::TempFolder service{"velmo-signin-xmpp"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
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
