// The calling credit end to end: over a private Prosody the service's own account ("iis01") sends the
// credits notice (application message 30) to the signed-in main window, which asks GetCredits of the
// SOAP stand-in (nginx's TLS in front, in a network namespace of the test's own) and shows the answer
// in the contact pane's (recording) dialer; each canned answer leaves out one attribute of the credit,
// the last one the whole element.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "im/AIMsg.h"
#include "im/tests/AIMsgTestSupport.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/win/Text.h"
#include "services/SoapMethods.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/DialerPageDoubles.h"
#include "vcall/tests/CallProsodyFixture.h"

#include <QApplication>

#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

using vcall_tests::CallPeer;

class CreditsPeers : public JabberCtxVelmoPeers {
protected:
    // The stand-in answering GetCredits with the text of "credits.xml" in its folder.
    bool StartService()
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("Common3::CInput_GetCredits");
        const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                                 ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                                 "\"],\"canned\":{\"" + row.method + "\":\"credits.xml\"}}]";
        if (!soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record))
            return false;
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        return true;
    }
    int DialerNotes() const
    {
        return static_cast<int>(std::count_if(pages.log.calls.begin(), pages.log.calls.end(), [](const std::u16string& c) {
            return c.rfind(u"dialer: credits ", 0) == 0;
        }));
    }
    std::u16string LastDialerNote() const
    {
        for (auto it = pages.log.calls.rbegin(); it != pages.log.calls.rend(); ++it)
            if (it->rfind(u"dialer: credits ", 0) == 0)
                return it->substr(16);
        return u"(none)";
    }
    size_t Requests() const
    {
        const std::string text = testsupport::ReadTextFile(record);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // Made before the main window, so that its contact pane builds the recording dialer.
    velmo_test::ScopedDialerPageMakers pages;
    testsupport::TempFolder service{"velmo-credits"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/calls.jsonl";
};

// The credit with every attribute, less the one named (empty: none left out).
std::string CreditReply(const std::string& without, const std::string& total)
{
    const std::pair<const char*, std::string> attributes[] = {
        {"amount", "2.5"},        {"totalbalance", total},     {"buycredit", "1"},
        {"destinations", "1; 44"}, {"autorecharge", "1"},       {"mincreditbalance", "1.5"},
        {"urlbuycredits", "https://velmo.test/buy?a=1&amp;b=2"},
    };
    std::string credit = "<credit";
    for (const auto& [name, value] : attributes)
        if (without != name)
            credit += " " + std::string(name) + "='" + value + "'";
    return "<iq r='0'><credits>" + credit + "/></credits></iq>";
}

TEST_P(CreditsPeers, TheServicesCreditsNoticeFetchesTheCreditForTheDialer)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer({"iis01"}));
    ASSERT_TRUE(StartService());
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    const std::string alice = win::Utf16ToUtf8(me->GetFullJid());
    const std::string notice = aimsg_tests::DumpLine(CreateAIMsg(AIMSGID_CREDITS_REQUEST).Get());
    const auto received = [&](const char* sender) {
        return std::count_if(jab->calls.begin(), jab->calls.end(), [&](const std::string& c) {
            return c.rfind(std::string("Msg ") + sender + "@localhost ", 0) == 0;
        });
    };

    // From an ordinary contact the notice asks for nothing.
    CallPeer bob, iis;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(bob.Send(alice, notice));
    ASSERT_TRUE(Run([&] { return received("bob") == 1; })) << ::testing::PrintToString(jab->calls);
    EXPECT_FALSE(dlg->m_bCreditsUpdateRequested);
    EXPECT_EQ(Requests(), 0u);

    ASSERT_TRUE(iis.Start(prosody.Port(), "iis01@localhost/one", "pw-iis01"));
    struct Round {
        std::string reply;
        const char16_t* dialer; // talk time as shown and cents
        float amount, minimum;
        bool buy, autoRecharge;
        const char16_t *destinations, *url;
    };
    const char16_t* url = u"https://velmo.test/buy?a=1&b=2";
    const Round rounds[] = {
        {CreditReply("", "0.125"), u"<B>0</B> 13", 2.5f, 1.5f, true, true, u"1; 44", url},
        {CreditReply("", "0.124"), u"<B>0</B> 12", 2.5f, 1.5f, true, true, u"1; 44", url},
        {CreditReply("amount", "0.124"), u"<B>0</B> 12", 0.0f, 1.5f, true, true, u"1; 44", url},
        {CreditReply("totalbalance", "0.124"), u"<B>0</B> 0", 2.5f, 1.5f, true, true, u"1; 44", url},
        {CreditReply("buycredit", "0.124"), u"<B>0</B> 12", 2.5f, 1.5f, false, true, u"1; 44", url},
        {CreditReply("destinations", "0.124"), u"<B>0</B> 12", 2.5f, 1.5f, true, true, u"", url},
        // An empty auto-recharge keeps the flag as it was.
        {CreditReply("autorecharge", "0.124"), u"<B>0</B> 12", 2.5f, 1.5f, true, true, u"1; 44", url},
        {CreditReply("mincreditbalance", "0.124"), u"<B>0</B> 12", 2.5f, 0.0f, true, true, u"1; 44", url},
        {CreditReply("urlbuycredits", "0.124"), u"<B>0</B> 12", 2.5f, 1.5f, true, true, u"1; 44", u""},
        // No credit at all: the values stay those of the round before, and are shown again.
        {"<iq r='0'><credits/></iq>", u"<B>0</B> 12", 2.5f, 1.5f, true, true, u"1; 44", u""},
    };
    size_t requests = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.reply);
        service.WriteFile("credits.xml", round.reply);
        const int notes = DialerNotes();
        ASSERT_TRUE(iis.Send(alice, notice));
        ASSERT_TRUE(Run([&] { return DialerNotes() == notes + 1; }, 30000))
            << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
        EXPECT_EQ(LastDialerNote(), round.dialer);
        EXPECT_EQ(Requests(), ++requests);
        EXPECT_FALSE(dlg->m_bCreditsUpdateRequested);
        const CCredits& c = dlg->m_credits;
        EXPECT_FLOAT_EQ(c.GetAmount(), round.amount);
        EXPECT_FLOAT_EQ(c.GetMinCreditBalance(), round.minimum);
        EXPECT_EQ(c.IsBuyCredit(), round.buy);
        EXPECT_EQ(c.IsAutoRecharge(), round.autoRecharge);
        EXPECT_EQ(c.GetDestinations(), round.destinations);
        EXPECT_EQ(c.GetBuyCreditsUrl(), round.url);
        EXPECT_EQ(mainHost.GetBuyCreditsUrl(), round.url);
    }
    // The request names the signed-in user and the client's version, in that order.
    const std::string calls = testsupport::ReadTextFile(record);
    const size_t user = calls.find("userID='alice'");
    ASSERT_NE(user, std::string::npos) << calls;
    EXPECT_NE(calls.find("ver='", user), std::string::npos) << calls;

    bob.Quit();
    iis.Quit();
    dlg->DestroyWindow();
    QApplication::processEvents();
}

INSTANTIATE_ON_HEADLESS_LOOP(CreditsPeers);

} // namespace
} // namespace jabber_worker_tests
