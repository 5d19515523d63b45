// The relay-server list fetched from the service's Spyne stand-in: GetVideoServices2 goes out with
// the signed-in account and its reply becomes the list of hosts. Requests go to loopback in the test's
// own network namespace.
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "services/tests/UsageTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "vcall/tests/VCallTestSupport.h"

namespace {

class ServerListService : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->m_sPassword = u"pw";
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    }
    void TearDown() override
    {
        mgr.reset();
        GetSignedInUser()->m_sPassword.clear();
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    http_peers::TestPki pki;
    velmo_test::ScopedMainDlgHost host;
    std::unique_ptr<CVideoCallMgr> mgr;
};

TEST_P(ServerListService, TheServicesListBecomesTheHosts)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    testsupport::TempFolder dir{"velmo-servers"};
    const std::string records = dir.Path() + "/records.jsonl";
    testsupport::ServerProcess standIn;
    http_peers::Nginx nginx;
    std::string json =
        soap_tests::CatalogueJson(std::vector{SOAPUtils::FindSoapMethod("Common::CInput_GetVideoServices2")}, {});
    ASSERT_EQ(json.back(), ']');
    json.replace(json.rfind('}'), 1, ",\"replies\":{\"WM011\":\"<iq r='0'><name>host1:443;host2:80</name></iq>\"}}");
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, dir, standIn, pki, nginx, records));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    CQOCMgr::Options qoc;
    qoc.startControlThread = false;
    mgr = std::make_unique<CVideoCallMgr>(std::make_unique<vcall_tests::ScriptedAvsClient>(), std::move(qoc));
    mgr->RequestServerList();
    ASSERT_TRUE(Run([&] { return !mgr->GetAvsServers().empty(); }));
    EXPECT_EQ(mgr->GetAvsServers(), (std::vector<std::u16string>{u"host1", u"host2"}));

    const auto recorded = usage_tests::ReadRecordedCalls(records);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "WM011");
    EXPECT_NE(recorded[0].p1.find("from='me'"), std::string::npos) << recorded[0].p1;
    EXPECT_NE(recorded[0].p1.find("pwd='pw'"), std::string::npos) << recorded[0].p1;
}

INSTANTIATE_TEST_SUITE_P(Headless, ServerListService, ::testing::Values(services_tests::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace
