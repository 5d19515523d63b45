// The full card of GET USER ... CARD from the stand-in web service (tools/soap_stand_in.py behind
// nginx, through the real SOAP client): the card's fields as the reply gives them, the failure of the
// request, and one request per client at a time, asked over this test binary's trusted connection.
#include "app/CmdWnd.h"

#include "app/tests/CmdApiPeers.h"
#include "model/GUIUsers.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cmd_card_test {

namespace {

using services_tests::GuiLoopKind;
using Texts = std::vector<std::u16string>;

class CmdCardTest : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.example");
        SetMainDlgHost(&host);
        host.signedIn = true;
        wnd.SetReplyWatcher([this](CCmdWnd::ClientKey client, const std::u16string& line) {
            queued.push_back(line);
            key = client;
        });
        std::filesystem::create_directories(folder.Path() + "/cw");
        ASSERT_TRUE(wnd.CreateIn(*loop, folder.Path() + "/cw"));
    }
    void TearDown() override
    {
        wnd.Destroy();
        SetMainDlgHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    void StartService()
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("VCard2::CInput_GetUserInformation");
        const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                                 ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                                 "\"],\"canned\":{\"" + row.method + "\":\"card.xml\"}}]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, service.Path() + "/calls.jsonl"));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    std::string SocketPath() const { return win::ipc::SocketPath(folder.Path() + "/cw", apptest::kCmdWndClass); }
    // Sends a command and gives the lines queued until it was answered.
    Texts Command(apptest::OwnClient& own, const std::string& text)
    {
        queued.clear();
        const uint32_t sequence = own.Send(text);
        EXPECT_TRUE(Run([&] { return own.Answered(sequence); })) << text;
        return queued;
    }
    // Waits for the next `count` lines from the service's reply.
    Texts Await(size_t count)
    {
        EXPECT_TRUE(Run([&] { return queued.size() >= count; }));
        return queued;
    }
    CCmdWnd::ClientState* Record() { return wnd.FindClient(key); }

    testsupport::TempFolder service{"velmo-cmdcard"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    velmo_test::ScriptedMainDlgHost host;
    CCmdWnd wnd;
    CCmdWnd::ClientKey key = nullptr;
    Texts queued;
};

TEST_P(CmdCardTest, TheCardComesFromTheServiceOneRequestAtATime)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    apptest::OwnClient own(*loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    ASSERT_EQ(Command(own, "GET VERSION x").size(), 1u); // the client's record is known from here
    ASSERT_NE(Record(), nullptr);

    // A card without a language: no LANGUAGE pair at all; the id lower-cased, the fields as given.
    service.WriteFile("card.xml", "<iq r='0'><vcard uid='Bob' displayname='Bob B' country='DE' city='' st='BY' "
                                  "preferredlanguage='' gender='m' birthday='1990-01-02' mail='x@y'/></iq>");
    EXPECT_EQ(Command(own, "GET USER Bob CARD"), Texts{});
    EXPECT_FALSE(Record()->userProp.requestId.empty());
    // While it runs, no other card is given.
    EXPECT_EQ(Command(own, "GET USER SELF CARD"), Texts{u"ERROR 10 Other user's property get is active"});
    EXPECT_EQ(Command(own, "GET USER SHORT CARD"), Texts{u"ERROR 10 Other user's property get is active"});
    queued.clear();
    EXPECT_EQ(Await(1), Texts{u"USER bob HANDLE:Bob:DISPLAYNAME:Bob B:COUNTRY:DE:STATE:BY:GENDER:m:BIRTHDAY:1990-01-02:"});
    EXPECT_TRUE(Record()->userProp.requestId.empty());

    // With a language the pair stands twice, the second time at the end; SELF asks for the own card.
    service.WriteFile("card.xml", "<iq r='0'><vcard uid='me' displayname='Me' preferredlanguage='fr'/></iq>");
    EXPECT_EQ(Command(own, "GET USER SELF CARD"), Texts{});
    queued.clear();
    EXPECT_EQ(Await(1), Texts{u"USER me HANDLE:me:DISPLAYNAME:Me:LANGUAGE:fr:LANGUAGE:fr:"});
    const std::string calls = testsupport::ReadTextFile(service.Path() + "/calls.jsonl");
    EXPECT_NE(calls.find("uid='Bob'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("uid='me'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("type='1'"), std::string::npos) << calls;

    // A card without an id tells nothing, but the request is over.
    service.WriteFile("card.xml", "<iq r='0'><vcard displayname='Nobody'/></iq>");
    EXPECT_EQ(Command(own, "GET USER ghost CARD"), Texts{});
    ASSERT_TRUE(Run([&] { return Record()->userProp.requestId.empty(); }));
    EXPECT_TRUE(queued.empty());

    // The service's error ends the request with the request's id.
    service.WriteFile("card.xml", "<iq r='-5'/>");
    EXPECT_EQ(Command(own, "GET USER bob CARD"), Texts{});
    const std::u16string id = Record()->userProp.requestId;
    EXPECT_EQ(id.size(), 36u);
    queued.clear();
    EXPECT_EQ(Await(1), Texts{u"USER " + id + u" STATUS ABORTED"});
    EXPECT_TRUE(Record()->userProp.requestId.empty());
    EXPECT_EQ(Command(own, "GET USER SHORT CARD"), Texts{u"USER me HANDLE:me:DISPLAYNAME:" + GetSignedInUser()->GetGuiName()});
}

INSTANTIATE_TEST_SUITE_P(Loops, CmdCardTest, ::testing::Values(GuiLoopKind::Headless), services_tests::LoopName);

} // namespace

} // namespace cmd_card_test
