// Call signalling between call control and an independent client through a real XMPP server: the call
// manager signs in to a private Prosody through the own-service context, and a slixmpp contact plays
// the other side. The contact decodes the call query field by field and answers as the test tells it;
// its answers become the call manager's events; the senders' messages reach it exactly as sent.
#include "vcall/tests/CallProsodyFixture.h"

#include <fstream>

namespace vcall_tests {
namespace {

// One Prosody for both halves: a call query to the callee and its answers, then the call-end and
// cancel senders.
TEST_P(CallOverProsodyTest, SignallingWithASlixmppCallee)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    mgr->ResetForSignIn();
    CallPeer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/callee", "pw-bob"));
    const std::string bobFull = "bob@localhost/callee";
    // A line from bob reaches alice after bob's presence reached the server, so that messages to bob's
    // bare id find his session.
    ASSERT_TRUE(bob.Chat("alice@localhost/home", "ready"));
    ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost"); })) << ::testing::PrintToString(jab->calls);
    const std::u16string own = mgr->GetLocalCallId();

    // A call to bob with the own embedded server offered: the server list is fresh, so the query goes out
    // at once over its first server. Bob, only called so far, hears no call information about it.
    mgr->SetServerList(u"relay.velmo.com:443;relay2.velmo.com:443");
    mgr->m_ConfId = u"conf-7";
    mgr->SetLocalPorts(7000, 5000, 0);
    mgr->m_bSelfCanHost = 1;
    mgr->m_ExternalAddress = u"198.51.100.2";
    mgr->m_LocalAddress = u"10.0.0.2";
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    int created = 0;
    users->SetAt(u"bob@localhost", GetOrCreateUser(u"bob@localhost", created, true));
    mgr->StartCall(users.Get(), 0, 0, 0);
    std::string from, line;
    ASSERT_TRUE(bob.Next(from, line)) << bob.Transcript() << prosody.Log();
    EXPECT_EQ(from, "alice@localhost/home");
    const std::string queryFields = "10 " + PeerText(u"198.51.100.2") + " " + PeerText(u"10.0.0.2") + " n:7000 n:5000 " +
                                    PeerText(u"relay.velmo.com") + " " + PeerText(u"conf-7") + " n:0 n:0 n:1 ";
    EXPECT_EQ(line.substr(0, queryFields.size()), queryFields) << line;
    EXPECT_NE(line.find(" " + PeerText(own) + " "), std::string::npos) << "the caller id: " << line;
    EXPECT_EQ(line.substr(line.size() - 4), " n:0") << "a regular caller: " << line;

    // The callee's answers, as a real callee sends them, become the call events.
    ASSERT_TRUE(bob.Send("-", "11 " + PeerText(u"203.0.113.9") + " " + PeerText(u"192.168.1.9") + " n:7001 n:5001"));
    ASSERT_TRUE(bob.Send("-", "15 n:" + std::to_string(vcAccept) + " n:1 " + PeerText(u"bob@localhost") + " " + PeerText(u"Bob") +
                                  " " + PeerText(u"") + " n:0"));
    ASSERT_TRUE(bob.Send("-", "13 n:1 n:1"));
    ASSERT_TRUE(Run([&] { return state->fed.size() >= 3; })) << state->fed.size() << bob.Transcript();
    ASSERT_EQ(state->fed.size(), 3u);
    EXPECT_EQ(state->fed[0].code, vcCalleeInfo);
    auto* callee = dynamic_cast<CCalleeInfo*>(state->fed[0].record.Get());
    ASSERT_TRUE(callee);
    EXPECT_EQ(callee->m_SenderId, u"bob@localhost/callee");
    EXPECT_EQ(callee->m_ExternalHost, u"203.0.113.9");
    EXPECT_EQ(callee->m_LocalHost, u"192.168.1.9");
    EXPECT_EQ(callee->m_Port1, 7001);
    EXPECT_EQ(callee->m_Port2, 5001);
    EXPECT_EQ(state->fed[1].code, vcCallAnswer);
    auto* answer = dynamic_cast<CCallAnswer*>(state->fed[1].record.Get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->m_Answer, vcAccept);
    EXPECT_EQ(answer->m_SenderId, u"bob@localhost/callee");
    EXPECT_EQ(state->fed[2].code, vcCaleeConnectOK);
    auto* result = dynamic_cast<CCalleeResult*>(state->fed[2].record.Get());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->m_ServerKind, 1);
    EXPECT_EQ(result->m_SenderId, u"bob@localhost/callee");

    // The local user answers a pop-up of bob's call with "chat": a chat window with bob opens, and bob is
    // asked to chat.
    CObjPtr<CCallQuery> popQuery(new CCallQuery);
    popQuery->m_CallerId = u"bob@localhost/callee";
    mgr->m_pPopInfo = new CPopInfo(popQuery.Get());
    host.modules.clear();
    mgr->CallAnswer(u"bob@localhost/callee", 2);
    EXPECT_EQ(host.modules, (std::vector<std::pair<int, std::u16string>>{{MODULE_CHAT, u"bob"}}));
    ASSERT_TRUE(bob.Next(from, line)) << bob.Transcript();
    EXPECT_EQ(from + " " + line, "alice@localhost/home 24");

    // The senders: connect to "our" server arrives as kind 2, one end of call, and a cancel with its
    // call information 5.
    mgr->m_bNoCall = 0;
    mgr->AddUserToCall(u"bob@localhost", false, 0);
    mgr->m_PeerId = u"bob@localhost/callee";
    mgr->SendConnectToServer(1);
    mgr->SendEndOfCall();
    mgr->SendCancel(mgr->GetSelfUser()->GetId(), u"bob@localhost", false);
    auto info = AIMsgAs<CImplAIMsg_VIDEO_CALL_INFO>(CreateAIMsg(AIMSGID_VIDEO_CALL_INFO));
    info->SetFrom(BareId(mgr->GetSelfUser()->GetId()));
    info->SetTo(u"bob@localhost");
    info->SetAnswer(vcCancel);
    const std::vector<std::string> expected = {"12 n:2", "17", "16", aimsg_tests::DumpLine(info.Get())};
    std::vector<std::string> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(bob.Next(from, line)) << bob.Transcript();
        EXPECT_EQ(from, "alice@localhost/home");
        seen.push_back(line);
    }
    EXPECT_EQ(seen, expected);

    // Nothing else came: the peer's own message to itself through the server is the next one it reads.
    ASSERT_TRUE(bob.Send(bobFull, "14"));
    ASSERT_TRUE(bob.Next(from, line));
    EXPECT_EQ(from + " " + line, bobFull + " 14");
    bob.Quit();
    jab->Disconnect(false);
    WorkerBarrier();
}

// A call from outside the service, relayed by the service's bridge account: the bridge's query enters
// the outside-caller state, the local acceptance answers the bridge with the session to join, and a
// second query while the call is set up is answered busy.
// The outside caller meets alice's real call states.
class OutsideCallerOverProsodyTest : public CallOverProsodyTest {
protected:
    OutsideCallerOverProsodyTest() : CallOverProsodyTest(true) {}
};

TEST_P(OutsideCallerOverProsodyTest, AnOutsideCallerThroughTheBridge)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    mgr->ResetForSignIn();
    std::ofstream(programFolder.Path() + "/velmo.ini") << "[config]\nOutsideCallBridge=bob@localhost\n";
    mgr->LoadCallConfig();
    mgr->SetServerList(u"relay.velmo.com:443");
    mgr->m_NextServerCheck = ~0ULL;
    mgr->m_CenterServer = u"relay.velmo.com";
    CallPeer bridge;
    ASSERT_TRUE(bridge.Start(prosody.Port(), "bob@localhost/bridge", "pw-bob"));
    ASSERT_TRUE(bridge.Chat("alice@localhost/home", "ready"));
    ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost"); })) << ::testing::PrintToString(jab->calls);

    const std::string query = "26 " + PeerText(u"Guest") + " " + PeerText(u"Guest-7@outside.velmo.com");
    ASSERT_TRUE(bridge.Send("alice@localhost/home", query));
    // The idle state enters the outside-caller state with the query and opens the pop-up.
    ASSERT_TRUE(Run([&] { return mgr->GetCommandHandler().GetCurrentIndex() == kCalleeAlien; })) << bridge.Transcript();
    ASSERT_TRUE(mgr->m_pPopInfo);
    ASSERT_TRUE(mgr->m_pPopInfo->m_pQuery);
    EXPECT_EQ(mgr->m_pPopInfo->m_pQuery->m_CallerId, u"bob@localhost/bridge");
    EXPECT_TRUE(mgr->IsIdInCall(u"bob@localhost/bridge"));

    // A second query of the bridge while this one waits: busy, as an answer for an outside caller.
    ASSERT_TRUE(bridge.Send("alice@localhost/home", "26 " + PeerText(u"Guest 8") + " " + PeerText(u"Guest-8@outside.velmo.com")));
    ASSERT_TRUE(Run([&] {
        return std::count_if(jab->calls.begin(), jab->calls.end(),
                             [](const std::string& c) { return c.rfind("Msg bob@localhost", 0) == 0; }) == 3;
    })) << ::testing::PrintToString(jab->calls);
    std::string from, line;
    ASSERT_TRUE(bridge.Next(from, line)) << bridge.Transcript() << prosody.Log();
    EXPECT_EQ(from, "alice@localhost/home");
    EXPECT_EQ(line, "27 " + PeerText(u"relay.velmo.com") + " " + PeerText(u"") + " n:" + std::to_string(vcBusy));

    // The local user accepts: the bridge learns the server and session, and the join starts there.
    mgr->CallAnswer(u"bob@localhost/bridge", 1);
    ASSERT_TRUE(bridge.Next(from, line)) << bridge.Transcript();
    EXPECT_EQ(line, "27 " + PeerText(u"relay.velmo.com") + " " + PeerText(mgr->m_ConfId) + " n:" + std::to_string(vcAccept));
    EXPECT_FALSE(mgr->m_ConfId.empty()) << "the call window gave the call its session id";
    EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kInCallConference);
    CObjPtr<CVCUserInfo> guest = mgr->FindCallUser(u"guest-7@outside.velmo.com");
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->m_LinkedId, u"bob@localhost/bridge");
    mgr->EndCall();
    bridge.Quit();
    jab->Disconnect(false);
    WorkerBarrier();
}

INSTANTIATE_ON_HEADLESS_LOOP(CallOverProsodyTest);
INSTANTIATE_ON_HEADLESS_LOOP(OutsideCallerOverProsodyTest);

} // namespace
} // namespace vcall_tests
