// The built program driven through its command window, end to end: signed in to a private Prosody
// (bob, with alice in his roster) and to the web service's stand-in behind nginx, with alice as an
// independent slixmpp contact (testing/call_peer.py). Commands that arrive while bob is signed out
// start the sign-in and run after his first roster; an outside program (tools/cmdapi_client.py)
// gets only CALL through, and a one-callee CALL answers the failure of the callee's card.
#include "app/e2e/tests/ProgramOnServices.h"
#include "testing/CallPeer.h"
#include "testing/NetNamespace.h"
#include "testing/PipeProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using testsupport::ReadTextFile;
using e2e::Lines;

// The outside program's key, which the user let in for good before.
constexpr char kAppKey[] = "e2e-recorder";

class CmdActionsEndToEnd : public e2e::ProgramOnServices {
protected:
    CmdActionsEndToEnd() : ProgramOnServices("ce", "velmo-cmdactions") {}
    void TearDown() override
    {
        alice.Quit();
        ProgramOnServices::TearDown();
    }

    // The stand-in with the callee's card and the outside program's publisher from files the test
    // writes.
    bool StartWebService()
    {
        service.WriteFile("card.xml", "<iq r='0'><vcard uid='alice' displayname='Alice'/></iq>");
        service.WriteFile("publisher.xml", std::string("<iq r='0'><app><appKey>") + kAppKey +
                                               "</appKey><appName>Recorder</appName><publisher>Example</publisher>"
                                               "<domain>example.org</domain></app></iq>");
        return ProgramOnServices::StartWebService({{"VCard2::CInput_GetUserInformation", "card.xml"},
                                                   {"API::CInput_QueryAPIPublisher", "publisher.xml"}});
    }

    // bob's profile, with the outside program let in.
    bool WriteProfile() { return ProgramOnServices::WriteProfile(false) && LetTheOutsideProgramIn(kAppKey); }

    // A second start of the program with `url`, which hands its command to the running one.
    static void StartAgainWith(const std::string& url)
    {
        const testsupport::ToolRun run = testsupport::RunTool({Program(), url});
        EXPECT_EQ(run.status, 0) << url << ": " << run.err;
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
    std::string Diagnostics() const
    {
        return "\nprogram: " + ProgramOutput() + "\nalice: " + alice.Transcript() +
               "\nservice: " + ReadTextFile(Record());
    }

    testsupport::CallPeer alice;
};

TEST_F(CmdActionsEndToEnd, CommandsWaitForTheSignInAndOutsideProgramsOnlyCall)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(pki.made);
    ASSERT_TRUE(StartXmpp({"alice"}));
    ASSERT_TRUE(StartWebService());
    ASSERT_TRUE(WriteProfile());
    ASSERT_TRUE(alice.Start(prosody.Port(), "alice@localhost", "pw-alice"));
    ASSERT_TRUE(StartProgram()) << Diagnostics();

    // Signed out, the outside program is told that nobody is signed in.
    EXPECT_EQ(OutsideProgram({"find"}), (Lines{"attach 0 3", "ack 1"}));

    // Two later starts ask for a call with alice and a chat with her while bob is signed out. The
    // service holds its answers until both are in, so that both wait for the sign-in they start.
    ASSERT_GT(standIn.Pid(), 0) << "the stand-in ended"; // kill(-1) would stop every process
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
