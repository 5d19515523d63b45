// Outside programs' sessions against the stand-in web service (tools/soap_stand_in.py behind nginx,
// through the real SOAP client), driven by the python outside program over the command window's
// socket: the key check, the consent asked once, every time or never and kept in EA.Hist across a
// restart of the command window, a failed or mismatched check, and the end of a session. The user's
// answers come from a scripted asker that stores them in the entry as the consent dialog does (the
// dialog itself is tested on its own in guidlgs).
#include "app/CmdWnd.h"

#include "app/tests/CmdApiPeers.h"
#include "guidlgs/EditExternalAppDlg.h"
#include "model/EAMgr.h"
#include "model/GUIUsers.h"
#include "model/HistFile.h"
#include "model/tests/ModelTestSupport.h"
#include "services/AppShell.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cmd_session_test {

namespace {

using services_tests::GuiLoopKind;
using Lines = std::vector<std::string>;

struct StatisticsRecorder final : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { counted[id] += value; }
    void SetText(DWORD, const std::u16string&) override {}
    std::map<DWORD, DWORD> counted;
};

class CmdSessionTest : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.example");
        SetMainDlgHost(&host);
        host.signedIn = true;
        host.subject = &mainWindow;
        SetStatisticsTarget(GetCurrentThreadId(), &statistics);
        std::filesystem::create_directories(folder.Path() + "/cw");
        OpenWindow();
    }
    void TearDown() override
    {
        wnd.reset();
        hist::CEAMgr::ReleaseHistoryMgr();
        SetStatisticsTarget(0, nullptr);
        SetMainDlgHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    void OpenWindow()
    {
        wnd = std::make_unique<CCmdWnd>();
        wnd->SetConsentAsker([this](hist::CEAMgrEntry& entry) {
            asked.push_back(entry.m_sAppKey);
            if (answer >= hist::kConsentAlways && answer <= hist::kConsentNever) {
                entry.m_nConsent = answer;
                entry.GetOwner()->OnChanged(0);
            }
            return answer;
        });
        ASSERT_TRUE(wnd->CreateIn(*loop, folder.Path() + "/cw"));
    }
    void StartService()
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("API::CInput_QueryAPIPublisher");
        const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                                 ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                                 "\"],\"canned\":{\"" + row.method + "\":\"publisher.xml\"}}]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, service.Path() + "/calls.jsonl"));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // The service names the program of `key` (Example Recorder by Example Ltd).
    void Publish(const std::string& key)
    {
        service.WriteFile("publisher.xml", "<iq r='0'><app><appKey>" + key +
                                               "</appKey><appName>Example Recorder</appName><publisher>Example "
                                               "Ltd</publisher><info>not kept</info><domain>example.org</domain>"
                                               "</app></iq>");
    }
    // The outside program's run: what it printed, its acknowledgements left out.
    Lines RunClient(const std::vector<std::string>& steps)
    {
        apptest::CmdApiClient client(win::ipc::SocketPath(folder.Path() + "/cw", apptest::kCmdWndClass),
                                     folder.Path() + "/out" + std::to_string(++runs), steps);
        EXPECT_TRUE(client.Started());
        client.Watch(*loop, [&client] { client.Exited(); });
        EXPECT_TRUE(Run([&] { return client.Exited(); }));
        EXPECT_EQ(client.Status(), 0);
        Lines got;
        for (const std::string& line : client.Lines())
            if (line.rfind("ack ", 0) != 0)
                got.push_back(line);
        return got;
    }
    // A session request with `key`: the attach answer it got.
    std::string Session(const std::string& key)
    {
        const Lines got = RunClient({"send:SET SESSION " + key, "recv"});
        return got.empty() ? std::string() : got.back();
    }
    hist::CEAMgrEntry* Entry(const std::u16string& key) { return hist::GetEAMgr()->Find(key); }

    testsupport::TempFolder service{"velmo-cmdsession"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    velmo_test::ScriptedMainDlgHost host;
    CSubject mainWindow;
    StatisticsRecorder statistics;
    std::unique_ptr<CCmdWnd> wnd;
    int answer = hist::kConsentAlways;
    std::vector<std::u16string> asked;
    int runs = 0;
};

TEST_P(CmdSessionTest, TheUsersConsentIsAskedOnceEveryTimeOrNeverAndKeptAcrossARestart)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const std::string accepted = "attach 1 0", refused = "attach 0 2";

    // A new key asks; "Yes, always." lets the program in with its observers attached.
    Publish("always");
    answer = hist::kConsentAlways;
    std::vector<std::string> steps = {"send:SET SESSION always", "recv", "send:GET VERSION x", "replies:1"};
    const Lines first = RunClient(steps);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], accepted);
    EXPECT_EQ(first[1].rfind("reply VERSION ", 0), 0u) << "its commands run once it is attached";
    EXPECT_EQ(asked, std::vector<std::u16string>{u"always"});
    ASSERT_NE(Entry(u"always"), nullptr);
    EXPECT_EQ(Entry(u"always")->m_sAppName, u"Example Recorder");
    EXPECT_EQ(Entry(u"always")->m_sPublisher, u"Example Ltd");
    EXPECT_EQ(Entry(u"always")->m_sDomain, u"example.org");
    EXPECT_NE(Entry(u"always")->m_hWnd, nullptr) << "the accepted client's window";
    ASSERT_EQ(host.chatObservers.size(), 1u);
    EXPECT_TRUE(host.chatObservers[0].second) << "its chat observer goes to the open chats";
    EXPECT_EQ(wnd->PendingCount(), 0u);

    // "No, Never." refuses now and later without asking; "Yes, but ask me again" asks every time.
    Publish("never");
    answer = hist::kConsentNever;
    EXPECT_EQ(Session("never"), refused);
    Publish("ask");
    answer = hist::kConsentAskAgain;
    EXPECT_EQ(Session("ask"), accepted);
    EXPECT_EQ(Session("ask"), accepted);
    // A dialog closed without an answer refuses this time and keeps the stored answer.
    answer = CEditExternalAppDlg::kNoAnswer;
    EXPECT_EQ(Session("ask"), refused);
    EXPECT_EQ(Entry(u"ask")->m_nConsent, hist::kConsentAskAgain);
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"always", u"never", u"ask", u"ask", u"ask"}));
    EXPECT_EQ(statistics.counted[CCmdWnd::kStatisticSessionAccepted], 3u);
    EXPECT_EQ(statistics.counted[CCmdWnd::kStatisticSessionRefused], 2u);

    // The command window starts again with the history read back from EA.Hist: no more questions.
    wnd.reset();
    hist::CEAMgr::ReleaseHistoryMgr();
    const std::string path = win::Utf16ToUtf8(hist::GetHistoryFilePath(hist::kHistEA));
    const std::string plain = model_tests::DecipherHistory(path);
    using model_tests::Rec;
    const Rec always = Rec()
                           .Text16(0x20001, u"always")
                           .U32(0x402)
                           .U32(hist::kConsentAlways)
                           .Text16(0x20003, u"Example Recorder")
                           .Text16(0x20004, u"Example Ltd")
                           .Text16(0x20005, u"example.org")
                           .U32(0);
    EXPECT_EQ(plain.rfind(always.b, 0), 0u) << "the five records and the end, no window";
    EXPECT_NE(plain.find(Rec().Text16(0x20001, u"never").U32(0x402).U32(hist::kConsentNever).b), std::string::npos);
    OpenWindow();
    asked.clear();
    answer = hist::kConsentNever; // would refuse, were it asked
    Publish("always");
    EXPECT_EQ(Session("always"), accepted);
    Publish("never");
    EXPECT_EQ(Session("never"), refused);
    EXPECT_TRUE(asked.empty());
}

TEST_P(CmdSessionTest, AFailedOrMismatchedCheckRefusesAndChangesNothing)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    // The service answers for another program: that program's "always" is not borrowed.
    Publish("trusted-app");
    answer = hist::kConsentAlways;
    EXPECT_EQ(Session("trusted-app"), "attach 1 0");
    asked.clear();
    EXPECT_EQ(Session("other-app"), "attach 0 2");
    EXPECT_EQ(Entry(u"other-app"), nullptr);
    // The service's error.
    service.WriteFile("publisher.xml", "<iq r='-5'/>");
    EXPECT_EQ(Session("new-app"), "attach 0 2");
    EXPECT_EQ(Entry(u"new-app"), nullptr);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(hist::GetEAMgr()->GetCount(), 1);
    const std::string calls = testsupport::ReadTextFile(service.Path() + "/calls.jsonl");
    EXPECT_NE(calls.find("appKey='other-app'"), std::string::npos) << calls;
}

TEST_P(CmdSessionTest, GetSessionEndsTheSessionUntilANewOne)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Publish("k");
    const Lines got = RunClient({"send:SET SESSION k", "recv", "send:VCALLACTION ENABLECTRLS 1", "replies:1",
                                 "send:VCALLACTION CLICK 1 2", "send:GET SESSION x", "send:GET VERSION x",
                                 "send:SET SESSION k", "recv", "send:GET VERSION x", "replies:2"});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "attach 1 0");
    EXPECT_EQ(got[1], "reply ERROR 3 Syntax error") << "ENABLECTRLS needs its bits";
    EXPECT_EQ(got[2], "attach 1 3") << "the end of the session";
    EXPECT_EQ(got[3], "attach 1 0") << "nothing between: the command after the end was not run";
    EXPECT_EQ(got[4].rfind("reply VERSION ", 0), 0u);
    // The window hears of the client's end on its own loop, after the client's process is gone.
    EXPECT_TRUE(Run([&] { return mainWindow.GetObserverCount() == 0; })) << "the client is gone with its observers";
}

INSTANTIATE_TEST_SUITE_P(Loops, CmdSessionTest, ::testing::Values(GuiLoopKind::Headless), services_tests::LoopName);

} // namespace

} // namespace cmd_session_test
