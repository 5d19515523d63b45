// The calling credit the sign-in reply carries, as the user meets it on the main window the program
// makes, against the stand-in service, a private Prosody and a relay server of the client's own code
// (in a network namespace of the test's own): the contact pane's dialer shows the balance once signed
// in, and the reply's destinations decide which numbers the dialer places. A North American number
// with a known area code reaches the relay server as a telephone call, one without gets the
// invalid-number box, a country outside the destinations gets the country box; a reply without the
// credit leaves the destinations empty and every country refused.
#include "app/MainDlgHost.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/ShownMainWindow.h"
#include "avsctrl/AvsParams.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/MessageBoxWnd.h"
#include "guidlgs/tests/SignInServicePeers.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "netutils/SockAPI.h"
#include "platform/win/Text.h"
#include "relayserver/AvsServer.h"
#include "rosterui/ManualDialerDlg.h"
#include "vcall/VideoCallMgr.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

constexpr const char16_t* kInvalid = u"The number you are trying to dial is invalid.";
constexpr const char16_t* kCountry = u"Dialing to this country code is not supported.";
// Beside the web service's four addresses.
constexpr const char* kRelayHost = "127.0.0.5";

// The service's relay server's telephone side: the numbers of the calls placed there.
struct PlacedCalls : ITelephoneLines {
    void OnPhoneMsg(CObjPtr<CUserBase>, CObjPtr<CAvsMsg> message) override
    {
        if (message->GetType() != AVSMSGID_PHONE_MAKE_CALL)
            return;
        std::lock_guard g(lock);
        numbers.push_back(win::Utf16ToUtf8(static_cast<CAvsMsg_PHONE_MAKE_CALL*>(message.Get())->m_strNumber));
    }
    void OnCallerLeft(CObjPtr<CUserBase>) override { ++callersLeft; }
    std::vector<std::string> Numbers()
    {
        std::lock_guard g(lock);
        return numbers;
    }
    std::mutex lock;
    std::vector<std::string> numbers;
    std::atomic<int> callersLeft{0};
};

class DialerCreditWiring : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        saved = CurrentModuleFactories();
        AssembleProgram();
        CDialogHost::Install();
    }
    void TearDown() override
    {
        mainHost.reset();
        QApplication::processEvents();
        if (relay) {
            relay->SetTelephoneLines(nullptr);
            relay.reset();
            SockApiUninitialize();
        }
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        me->m_sPassword.clear();
        JabberCtxVelmoPeers::TearDown();
    }
    // The stand-in's sign-in reply names the Prosody server and carries `credit`; GetRate answers a
    // rate paid from the credit, and the relay-server list names the test's relay server.
    bool StartService(const std::string& credit)
    {
        const std::string login = "<iq r='0'><login><params vcall_protocol='2'/><xmpp xmppiplist='localhost:" +
                                  std::to_string(prosody.Port()) + "'/>" + credit + "</login></iq>";
        const std::pair<const char*, std::string> answers[] = {
            {"Common3::CInput_InitializeLogin", login},
            {"CDR::CInput_GetRate", "<iq r='0'><params><usecredit>1</usecredit><rate>0.02</rate></params></iq>"},
            {"Common::CInput_GetVideoServices2", std::string("<iq r='0'><name>") + kRelayHost + "</name></iq>"},
        };
        std::vector<SOAPUtils::SoapMethodDesc> rows;
        for (const auto& [name, reply] : answers)
            rows.push_back(SOAPUtils::FindSoapMethod(name));
        std::string json = soap_tests::CatalogueJson(rows, {});
        // Each method is of a service of its own here: each entry gets its answer.
        for (const auto& [name, reply] : answers) {
            const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod(name);
            const size_t at = json.find("\"/" + std::string(row.servicePath) + "/" + row.service + ".asmx\"");
            const size_t end = at == std::string::npos ? at : json.find('}', at);
            if (end == std::string::npos)
                return false;
            json.insert(end, ",\"replies\":{\"" + std::string(row.method) + "\":\"" + reply + "\"}");
        }
        if (!soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record))
            return false;
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        TrustWebServiceAndXmpp(pki.Path("ca.pem"), service);
        return true;
    }
    // With the service's sign-in reply carrying `credit`, the main window signed in as alice through
    // its sign-in pane (`dlg`): its contact pane's dialer, null when that failed.
    CManualDialerDlg* SignedInDialer(const std::string& credit)
    {
        SockApiInitialize();
        relay = std::make_unique<CAvsServer>(
            Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)));
        relay->SetTelephoneLines(calls);
        // The service's relay servers listen on the central port of an address of their own.
        in_addr address{};
        ::inet_pton(AF_INET, kRelayHost, &address);
        relay->AddListenPort(CJoinSessionParams::kCentralServerPort, address.s_addr);
        if (!relay->InitCrypto() || !relay->StartTcpListeners() || !relay->StartUdpListeners() || !StartServer() ||
            !StartService(credit))
            return nullptr;
        jab->walk = false;
        me->SetJid(u"alice@localhost");
        dlg = apptest::MakeShownMainWindow(mainHost, jab.get());
        if (!dlg)
            return nullptr;
        dlg->LoginPane()->SignInWith(u"alice", u"pw-alice");
        if (!Run([&] { return dlg->m_nSignInsCompleted > 0 || dlg->LoginPane()->m_nFailures > 0; }) ||
            dlg->m_nSignInsCompleted != 1) {
            ADD_FAILURE() << "no sign-in: " << ::testing::PrintToString(jab->calls);
            return nullptr;
        }
        return dynamic_cast<CManualDialerDlg*>(dlg->ContactListDialer());
    }
    // Types `number` into the contact pane's dialer and clicks Dial: the texts of the message boxes
    // that came up (each closed as the user would).
    std::vector<std::u16string> DialFromPane(CManualDialerDlg& dialer, const char* number)
    {
        std::vector<std::u16string> texts;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<CMessageBoxWnd*>(w); box && box->IsModalRunning()) {
                    texts.push_back(box->Box().GetText());
                    box->SendMessage(WM_CLOSE, 0, 0);
                }
        });
        poll.start(10);
        dialer.SetNumberText(u"");
        QTest::keyClicks(dialer.GetNumberEdit().Editor(), number);
        CBtnEx& dial = *dialer.GetButton(CManualDialerDlg::IDC_DIAL);
        QTest::mouseClick(&dial, Qt::LeftButton, {}, QPoint(dial.width() / 2, dial.height() / 2));
        QApplication::processEvents();
        return texts;
    }
    // The requests of the stand-in's record made of the service `className` belongs to.
    size_t Requests(const char* className) const
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod(className);
        const std::string path = "/" + std::string(row.servicePath) + "/" + row.service + ".asmx";
        std::istringstream lines(testsupport::ReadTextFile(record));
        size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find("\"" + path + "\"") != std::string::npos;
        return n;
    }

    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> mainHost;
    CVelmoDlg* dlg = nullptr;
    testsupport::TempFolder service{"velmo-dialer-credit"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/calls.jsonl";
    std::shared_ptr<PlacedCalls> calls = std::make_shared<PlacedCalls>();
    std::unique_ptr<CAvsServer> relay;
};

TEST_P(DialerCreditWiring, TheSignInCreditShowsInTheDialerAndItsDestinationsAreDialled)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CManualDialerDlg* dialer =
        SignedInDialer("<credit amount='12.5' totalbalance='12.5' buycredit='1' destinations='1; 44; 49'/>");
    ASSERT_NE(dialer, nullptr);
    EXPECT_EQ(dialer->GetBalanceText(), u"12.50");
    EXPECT_EQ(dlg->m_strCreditsDestinations, u"1; 44; 49");

    const struct {
        const char* number;
        std::vector<std::u16string> boxes;
    } refused[] = {
        {"+15551234567", {kInvalid}}, // 555 names no area code
        {"+81312345678", {kCountry}}, // Japan is no destination
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(DialFromPane(*dialer, c.number), c.boxes);
        EXPECT_EQ(dlg->CallMgr().m_strPhoneNumber, u"");
    }
    EXPECT_EQ(Requests("CDR::CInput_GetRate"), 0u);

    EXPECT_EQ(Requests("Common::CInput_GetVideoServices2"), 0u);
    EXPECT_EQ(DialFromPane(*dialer, "+12125550123"), std::vector<std::u16string>{});
    EXPECT_EQ(dlg->CallMgr().m_strPhoneNumber, u"+12125550123");
    // The call manager asks the service for the number's rate and its relay servers, joins the
    // session there and places the call.
    EXPECT_TRUE(Run([&] { return !calls->Numbers().empty(); })) << testsupport::ReadTextFile(record);
    EXPECT_EQ(calls->Numbers(), std::vector<std::string>{"+12125550123"});
    EXPECT_EQ(Requests("CDR::CInput_GetRate"), 1u);
}

TEST_P(DialerCreditWiring, ASignInReplyWithoutTheCreditStillRefusesEveryCountry)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CManualDialerDlg* dialer = SignedInDialer("");
    ASSERT_NE(dialer, nullptr);
    EXPECT_EQ(dialer->GetBalanceText(), u"0.00");
    EXPECT_EQ(DialFromPane(*dialer, "+12125550123"), std::vector<std::u16string>{kCountry});
    EXPECT_EQ(dlg->CallMgr().m_strPhoneNumber, u"");
}

INSTANTIATE_ON_HEADLESS_LOOP(DialerCreditWiring);

} // namespace
} // namespace jabber_worker_tests
