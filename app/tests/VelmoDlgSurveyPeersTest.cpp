// The post-call survey against the SOAP stand-in (nginx's TLS in front, in a network namespace of the
// test's own): at the end of a call the main window sends the call's survey record, and the address of
// the reply opens in the web-page pop-up; an empty address, one that is not a web page and a reply
// without one open nothing, and nothing is asked while signed out.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "platform/ui/Window.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <Poco/JSON/Parser.h>

#include <sstream>

namespace velmo_dlg_survey_peers_test {

namespace {

using testsupport::ReadTextFile;

struct RecordingWebPopup : CModuleWebPopup {
    explicit RecordingWebPopup(std::vector<std::u16string>& a) : addresses(a) {}
    win::ui::Window* Window() override { return &window; }
    bool Create(const std::u16string& address, int m) override
    {
        addresses.push_back(address);
        mode = m;
        return true;
    }
    void Navigate(const std::u16string& address) override { addresses.push_back(address); }
    void SetMode(int m) override { mode = m; }
    win::ui::Window window;
    std::vector<std::u16string>& addresses;
    int mode = 0;
};

class SurveyPeers : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeWebPopup = [this] { return std::make_unique<RecordingWebPopup>(addresses); };
    }
    void TearDown() override
    {
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    std::vector<std::string> Bodies() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            Poco::JSON::Parser parser;
            out.push_back(parser.parse(line).extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("p1"));
        }
        return out;
    }

    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder service{"velmo-survey-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    ModuleFactories saved;
    std::vector<std::u16string> addresses;
};

} // namespace

TEST_P(SurveyPeers, TheSurveysAddressOpensInTheWebPopup)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("Survey::CInput_InitSurvey");
    const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                             ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                             "\"],\"canned\":{\"" + row.method + "\":\"survey.xml\"}}]";
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg& main = *host.MainDlg();
    PostCallSurveyRecord* r = host.GetSurveyRecord();
    ASSERT_EQ(r, &main.m_surveyRecord);
    r->userId = u"me@velmo.com/home";
    r->relayServer = u"10.1.2.3";
    r->cpuModel = u"Cpu <X>";
    r->cpuSpeed = 2400;
    r->minutes = 3;
    r->serviceUsers = 2;
    r->phoneUsers = 1;
    r->centralRelay = true;
    r->lossIn = 4;
    r->memoryMB = 8192;
    r->postCallAdViewed = true;
    const auto endOfCall = [&](size_t calls) {
        main.SendMessage(CVelmoDlg::kMsgShowVCSurvey, 0, 0);
        return Run([&] { return Bodies().size() == calls; }, 30000);
    };

    service.WriteFile("survey.xml", "<iq r='0'><survey>https://survey.velmo.test/s?id=1</survey></iq>");
    main.SendMessage(CVelmoDlg::kMsgShowVCSurvey, 0, 0);
    main.m_bSignedIn = TRUE;
    ASSERT_TRUE(endOfCall(1)) << "signed out nothing was asked";
    ASSERT_TRUE(Run([&] { return addresses.size() == 1; }, 30000));
    EXPECT_EQ(addresses[0], u"https://survey.velmo.test/s?id=1");
    const std::string body = Bodies()[0];
    for (const char* part : {"velmo_id='me@velmo.com/home'", "avs_country='10.1.2.3'", "cpu_model='Cpu &lt;X&gt;'",
                             "cpu_speed='2400'", "call_duration='3'", "velmo_users='2'", "phone_users='1'",
                             "call_type='1'", "avg_pl_in='4'", "memory='8192'", "post_call_add='0'",
                             "post_call_add_viewed='1'"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;

    // Replies that open nothing, then one that does: only its address arrives.
    for (const char* reply : {"<iq r='0'><survey></survey></iq>", "<iq r='0'><survey>file:///etc/passwd</survey></iq>",
                              "<iq r='0'><other>https://x.velmo.test/</other></iq>"}) {
        service.WriteFile("survey.xml", reply);
        ASSERT_TRUE(endOfCall(Bodies().size() + 1)) << reply;
    }
    service.WriteFile("survey.xml", "<iq r='0'><survey>https://survey.velmo.test/s?id=2</survey></iq>");
    ASSERT_TRUE(endOfCall(5));
    ASSERT_TRUE(Run([&] { return addresses.size() == 2; }, 30000));
    EXPECT_EQ(addresses[1], u"https://survey.velmo.test/s?id=2");
    EXPECT_TRUE(main.m_bPopupShown);
    main.m_bSignedIn = FALSE;
    main.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Qt, SurveyPeers, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace velmo_dlg_survey_peers_test
