// The main window's ethnicity request against the web services' stand-in (nginx's TLS in front, in a
// network namespace of the test's own): the text goes in the vCard request, answered or failed.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ServerProcess.h"
#include "testing/HttpPeers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace ethnicity_request_test {

namespace {

class EthnicityRequest : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"ann@velmo.test");
    }
    void TearDown() override
    {
        host.reset();
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    void Start()
    {
        const std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("VCard2::CInput_SetEthnicity")};
        ASSERT_TRUE(
            soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
    }
    std::vector<std::string> Calls() const
    {
        return testsupport::ReadTextLines(record);
    }

    testsupport::TempFolder service{"velmo-ethn"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/calls.jsonl";
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

} // namespace

// Each request carries its text as the vCard's ethnicity, the second one as well after the first
// was answered; the service's fault on it changes nothing.
TEST_P(EthnicityRequest, TheTextGoesInTheVCardRequest)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Start());
    dlg->CallWSToSetEthnicity(u"4");
    ASSERT_TRUE(Run([&] { return Calls().size() == 1; })) << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    for (const char* part : {"vcard", "ethnicity='4'"})
        EXPECT_NE(Calls()[0].find(part), std::string::npos) << part << " in " << Calls()[0];

    { std::ofstream fail(record + ".fail"); }
    dlg->CallWSToSetEthnicity(u"7");
    ASSERT_TRUE(Run([&] { return Calls().size() == 2; }));
    EXPECT_NE(Calls()[1].find("ethnicity='7'"), std::string::npos) << Calls()[1];
    dlg->DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Loops, EthnicityRequest, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace ethnicity_request_test
