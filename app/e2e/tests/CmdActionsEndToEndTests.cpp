// The built program driven through its command window, end to end: signed in to a private Prosody
// (bob, with alice in his roster) and to the web service's stand-in behind nginx, with alice as an
// independent slixmpp contact (testing/call_peer.py). Commands that arrive while bob is signed out
// start the sign-in and run after his first roster; an outside program (tools/cmdapi_client.py)
// gets only CALL through, and a one-callee CALL answers the failure of the callee's card.
#include "app/Velmo.h"
#include "app/tests/AppTestEnv.h"
#include "model/EAMgr.h"
#include "model/HistFile.h"
#include "model/GUIUsers.h"
#include "platform/ipc/MsgSocket.h"
#include "netutils/LayerTls.h"
#include "platform/ui/GuiLoopFactory.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/SoapMethods.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/CallPeer.h"
#include "testing/HttpPeers.h"
#include "testing/NetNamespace.h"
#include "testing/PipeProcess.h"
#include "testing/ProsodyServer.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadTextFile;
using Lines = std::vector<std::string>;

const std::string& Program()
{
    static const std::string path = std::string(VELMO_BINARY_DIR) + "/app/velmo";
    return path;
}

// The outside program's key, which the user let in for good before.
constexpr char kAppKey[] = "e2e-recorder";

class CmdActionsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"prosody", "nginx", "saslpasswd2", "unshare"})
            if (!testsupport::ProgramOnPath(program))
                GTEST_SKIP() << program << " is not installed";
        if (testsupport::RunProgram({"/usr/bin/python3", "-c", "import slixmpp"}) != 0)
            GTEST_SKIP() << "python3-slixmpp is not installed";
    }
    void TearDown() override
    {
        alice.Quit();
        if (velmo.IsRunning())
            velmo.Stop();
    }

    // Prosody with bob (the program's account) and alice, each in the other's roster.
    bool StartXmpp()
    {
        testsupport::ProsodyOptions options;
        options.certificate = pki.Path("server.pem");
        options.key = pki.Path("server.key");
        options.cyrusMechanisms = "DIGEST-MD5 PLAIN"; // PLAIN (over TLS) for the slixmpp contact only
        options.extraModules = {"privacy_lists"};
        std::string why;
        if (!prosody.Start(options, &why) || !prosody.AddUser("bob", "pw-bob", &why) ||
            !prosody.AddUser("alice", "pw-alice", &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        const fs::path rosters = fs::path(prosody.Folder()) / "data" / "localhost" / "roster";
        fs::create_directories(rosters);
        for (const auto& [user, other] : {std::pair{"bob", "alice"}, std::pair{"alice", "bob"}}) {
            std::ofstream roster(rosters / (std::string(user) + ".dat"));
            roster << "return {\n  [false] = { [\"version\"] = 1; };\n  [\"" << other
                   << "@localhost\"] = { [\"subscription\"] = \"both\"; [\"name\"] = \"" << other
                   << "\"; [\"groups\"] = {}; };\n};\n";
        }
        return true;
    }

    // The stand-in answering every method the program knows (the local service's catalogue), the
    // callee's card and the outside program's publisher from files the test writes.
    bool StartWebService()
    {
        const std::string tool = std::string(VELMO_BINARY_DIR) + "/tools/local-service/velmo-local-profile";
        const testsupport::ToolRun catalogue = testsupport::RunTool(
            {tool, "catalogue", "localhost:" + std::to_string(prosody.Port()), "127.0.0.2:443"});
        if (catalogue.status != 0) {
            ADD_FAILURE() << catalogue.err;
            return false;
        }
        std::string json = catalogue.out;
        for (const auto& [method, file] : {std::pair{"VCard2::CInput_GetUserInformation", "card.xml"},
                                           std::pair{"API::CInput_QueryAPIPublisher", "publisher.xml"}}) {
            const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod(method);
            const std::string entry =
                "{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service + ".asmx\"";
            const size_t at = json.find(entry);
            if (at == std::string::npos) {
                ADD_FAILURE() << "no service of " << method << " in " << json;
                return false;
            }
            json.insert(at + 1, "\"canned\":{\"" + std::string(row.method) + "\":\"" + file + "\"},");
        }
        service.WriteFile("card.xml", "<iq r='0'><vcard uid='alice' displayname='Alice'/></iq>");
        service.WriteFile("publisher.xml", std::string("<iq r='0'><app><appKey>") + kAppKey +
                                               "</appKey><appName>Recorder</appName><publisher>Example</publisher>"
                                               "<domain>example.org</domain></app></iq>");
        return soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, Record());
    }

    // bob's profile: the local service's profile of a remembered account that does not sign in at
    // start, its endpoints on loopback with the tests' authority; the outside program let in.
    bool WriteProfile()
    {
        const std::string tool = std::string(VELMO_BINARY_DIR) + "/tools/local-service/velmo-local-profile";
        const testsupport::ToolRun profile = testsupport::RunTool({tool, "settings"}, "user=bob\npassword=pw-bob\nsignauto=0\n");
        if (profile.status != 0) {
            ADD_FAILURE() << profile.out << profile.err;
            return false;
        }
        CRegSettings conn;
        bool ok = conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS);
        for (const auto& [name, value] : {std::pair{u"WebApi", u"127.0.0.1"}, std::pair{u"WebStats", u"127.0.0.2"},
                                          std::pair{u"WebCdr", u"127.0.0.3"}, std::pair{u"WebGraph", u"127.0.0.4"}})
            ok = ok && conn.WriteString(name, value);
        ok = ok && conn.WriteString(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(pki.Path("ca.pem")));
        return ok && LetTheOutsideProgramIn();
    }
    // The user's answer "Yes, always." for the outside program's key, kept in bob's store.
    static bool LetTheOutsideProgramIn()
    {
        std::unique_ptr<win::ui::IGuiLoop> loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
        win::ui::SetProcessGuiLoop(loop.get());
        InitContactModel();
        GetSignedInUser()->SetJid(u"bob@localhost");
        bool ok = false;
        {
            hist::CHistoryMgrPtr<hist::CEAMgr> store(hist::GetEAMgr());
            hist::DynObjPtr<hist::CEAMgrEntry> entry(new hist::CEAMgrEntry);
            entry->m_sAppKey = win::Utf8ToUtf16(kAppKey);
            entry->m_nConsent = hist::kConsentAlways;
            store->AddEntry(entry.Get());
            store->OnChanged(0);
            store->SaveNow();
            ok = fs::exists(win::Utf16ToUtf8(hist::GetHistoryFilePath(hist::kHistEA)));
        }
        hist::CEAMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
        return ok;
    }

    // Starts the program; true once its command window answers.
    bool StartProgram()
    {
        std::string error;
        if (!velmo.Start({Program()}, user.root.string(), (user.root / "velmo.out").string(), &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return apptest::WaitForProgramWindow(velmo, win::ipc::InstanceFolder(), kSingleInstanceName);
    }
    // A second start of the program with `url`, which hands its command to the running one.
    static void StartAgainWith(const std::string& url)
    {
        const testsupport::ToolRun run = testsupport::RunTool({Program(), url});
        EXPECT_EQ(run.status, 0) << url << ": " << run.err;
    }

    // The outside program's run over the command window's socket: what it printed.
    static Lines OutsideProgram(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/cmdapi_client.py",
                                         win::ipc::SocketPath(win::ipc::InstanceFolder(), kSingleInstanceName)};
        argv.insert(argv.end(), steps.begin(), steps.end());
        const testsupport::ToolRun run = testsupport::RunTool(argv, {}, {}, testsupport::kWaitLimitMs * 3);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        Lines lines;
        for (size_t at = 0; at < run.out.size();) {
            const size_t end = run.out.find('\n', at);
            lines.push_back(run.out.substr(at, end - at));
            at = end == std::string::npos ? run.out.size() : end + 1;
        }
        return lines;
    }

    // The next call query alice reads ("10 ..."), with its sender; empty when none came.
    std::string NextCallQuery(std::string& from)
    {
        std::string line;
        while (alice.Next(from, line))
            if (line.rfind("10 ", 0) == 0)
                return line;
        return {};
    }
    std::string Record() const { return service.Path() + "/calls.jsonl"; }
    std::string Diagnostics() const
    {
        return "\nprogram: " + ReadTextFile((user.root / "velmo.out").string()) + "\nalice: " + alice.Transcript() +
               "\nservice: " + ReadTextFile(Record());
    }

    apptest::UserFolders user{"ce"};
    http_peers::TestPki pki;
    testsupport::ProsodyServer prosody;
    testsupport::TempFolder service{"velmo-cmdactions"};
    testsupport::ServerProcess standIn;
    http_peers::Nginx nginx;
    testsupport::CallPeer alice;
    testsupport::ServerProcess velmo;
};

TEST_F(CmdActionsEndToEnd, CommandsWaitForTheSignInAndOutsideProgramsOnlyCall)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(pki.made);
    ASSERT_TRUE(StartXmpp());
    ASSERT_TRUE(StartWebService());
    ASSERT_TRUE(WriteProfile());
    ASSERT_TRUE(alice.Start(prosody.Port(), "alice@localhost", "pw-alice"));
    ASSERT_TRUE(StartProgram()) << Diagnostics();

    // Signed out, the outside program is told that nobody is signed in.
    EXPECT_EQ(OutsideProgram({"find"}), (Lines{"attach 0 3", "ack 1"}));

    // Two later starts ask for a call with alice and a chat with her while bob is signed out. The
    // service holds its answers until both are in, so that both wait for the sign-in they start.
    ASSERT_EQ(::kill(standIn.Pid(), SIGSTOP), 0);
    StartAgainWith("velmo:?call?alice");
    StartAgainWith("velmo:?chat?alice@localhost");
    ASSERT_EQ(::kill(standIn.Pid(), SIGCONT), 0);

    // After bob's first roster the call runs first: the service is asked for alice's card (one
    // callee), whose answer places the call, and alice reads bob's call query.
    std::string from;
    const std::string query = NextCallQuery(from);
    ASSERT_FALSE(query.empty()) << Diagnostics();
    EXPECT_EQ(from.rfind("bob@localhost/", 0), 0u) << from;
    const std::string calls = ReadTextFile(Record());
    EXPECT_NE(calls.find("uid='alice'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("type='1'"), std::string::npos) << calls;

    // An outside program attaches with its key. Its chat observer follows the chat windows open then:
    // a line alice sends reaches it from the chat with her that the kept chat command opened (a window
    // opened only by the line would not be followed).
    testsupport::PipeProcess outside;
    ASSERT_TRUE(outside.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/cmdapi_client.py",
                               win::ipc::SocketPath(win::ipc::InstanceFolder(), kSingleInstanceName), "find",
                               "send:SET SESSION " + std::string(kAppKey), "recv", "replies:1", "send:CALL carol",
                               "replies:2", "send:CHATCMD alice@localhost", "send:SETTINGS 2", "send:INV_M",
                               "send:LOGIN bob pw", "replies:6"}));
    Lines got;
    for (std::string line; got.size() < 4 && outside.ReadLine(line);)
        got.push_back(line);
    ASSERT_EQ(got, (Lines{"attach 1 1", "ack 0", "ack 1", "attach 1 0"})) << Diagnostics();
    // It may call, but nothing of the trusted keywords: a callee whose card the service fails is
    // answered with error 15.
    service.WriteFile("card.xml", "<iq r='-5'/>");
    ASSERT_TRUE(alice.Chat("bob@localhost", "hello bob"));
    for (std::string line; outside.ReadLine(line);)
        got.push_back(line);
    EXPECT_EQ(outside.Finish(), 0) << outside.Transcript();
    Lines replies;
    for (const std::string& line : got)
        if (line.rfind("reply ", 0) == 0)
            replies.push_back(line.substr(6));
    ASSERT_EQ(replies.size(), 6u) << ::testing::PrintToString(got) << Diagnostics();
    EXPECT_EQ(replies[0].rfind("CHAT ", 0), 0u) << replies[0];
    EXPECT_NE(replies[0].find(" MESSAGE "), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find("hello bob"), std::string::npos) << replies[0];
    EXPECT_EQ(replies[1], "ERROR 15 This opperation was not approved by user.");
    for (size_t i = 2; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], "ERROR 1 Access denied") << i;
    EXPECT_NE(ReadTextFile(Record()).find("uid='carol'"), std::string::npos);
}

} // namespace
