// A sign-in service for tests over a private Prosody: the SOAP stand-in answers InitializeLogin with a
// sign-in reply that names the test's XMPP server, and the web endpoints' authority is trusted beside
// the XMPP server's. Mixed into an XMPP peers fixture (it needs the fixture's Prosody).
#pragma once

#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "netutils/LayerTls.h"
#include "platform/win/Text.h"
#include "services/SoapMethods.h"
#include "services/tests/SoapTestSupport.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

template <class PeersFixture>
class SignInServicePeers : public PeersFixture {
protected:
    // The stand-in answers InitializeLogin with a sign-in reply naming the Prosody server, followed in
    // its login element by `moreOfTheReply`.
    bool StartService(const std::string& moreOfTheReply = "")
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common3::CInput_InitializeLogin")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        const std::string reply = "<iq r='0'><login><params vcall_protocol='2'/><xmpp xmppiplist='localhost:" +
                                  std::to_string(this->prosody.Port()) + "'/>" + moreOfTheReply + "</login></iq>";
        json.replace(json.rfind('}'), 1, ",\"replies\":{\"WM001\":\"" + reply + "\"}}");
        if (!soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx))
            return false;
        this->UseLoopbackEndpoints(pki.Path("ca.pem"));
        // The web endpoints' certificates come from the stand-in's authority, the XMPP server's from
        // the test authority: both are trusted.
        std::ifstream web(pki.Path("ca.pem")), xmpp(jabber_worker_tests::Pki("ca.pem"));
        std::string both((std::istreambuf_iterator<char>(web)), {});
        both.append(std::istreambuf_iterator<char>(xmpp), {});
        this->WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(service.WriteFile("authorities.pem", both)));
        return true;
    }

    testsupport::TempFolder service{"velmo-signin-xmpp"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};
