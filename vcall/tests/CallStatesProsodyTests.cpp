// Alice's real call states over the real wire: her call manager, signed in to a private Prosody, calls
// a slixmpp contact that answers as the test tells it, in ways a second client of this system would
// not: it never answers, it crosses the call with its own conference invitation, it moves an up call
// to the central server; and a third account that is not in the call tries to end it, to steer it or
// to silence the contact. The contact also calls alice.
#include "vcall/tests/CallProsodyFixture.h"

#include "vcall/CustomMessages.h"

namespace vcall_tests {
namespace {

const std::string kAlice = "alice@localhost/home";
const std::string kBob = "bob@localhost/callee";

class CallStatesOverProsodyTest : public CallOverProsodyTest {
protected:
    CallStatesOverProsodyTest() : CallOverProsodyTest(true) {}

    void SetUp() override
    {
        CallOverProsodyTest::SetUp();
        m_savedOffset = win::GetTickOffset();
        // Every application message alice takes, as "SENDER/RESOURCE TYPE", once call control had it.
        host.onAIMsg = [this](const std::u16string& from, const std::u16string& resource, IAIMsg* message) {
            link->OnAIMsg(from, resource, message);
            taken.push_back(win::Utf16ToUtf8(from + u"/" + resource) + " " + std::to_string(message->GetType()));
        };
    }
    void TearDown() override
    {
        if (mgr && State() != kIdleCall)
            mgr->EndCall();
        bob.Quit();
        if (jab) {
            jab->Disconnect(false);
            WorkerBarrier();
        }
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
        CallOverProsodyTest::TearDown();
    }

    // Prosody with alice, bob and carol; alice signed in with a central server on her list; bob's
    // slixmpp client signed in and its presence at the server. From here the tick clock moves only by
    // hand (Advance).
    void Start()
    {
        ASSERT_TRUE(StartServer({"carol"}));
        ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
        mgr->ResetForSignIn();
        mgr->SetServerList(u"relay.velmo.com:443");
        ASSERT_TRUE(bob.Start(prosody.Port(), kBob, "pw-bob"));
        // A line from bob reaches alice after his presence reached the server, so that messages to his
        // bare id find his session.
        ASSERT_TRUE(bob.Chat(kAlice, "ready"));
        ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost"); })) << ::testing::PrintToString(jab->calls);
        win::FreezeTickClock(true);
    }
    // alice calls bob; bob reads the call query.
    void AliceCallsBob()
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        int created = 0;
        users->SetAt(u"bob@localhost", GetOrCreateUser(u"bob@localhost", created, true));
        mgr->CallTo(users.Get(), nullptr, 0, 0);
        ASSERT_EQ(State(), kCallerOneOnOne);
        const std::string query = NextAtBob();
        ASSERT_EQ(query.substr(0, kAlice.size() + 4), kAlice + " 10 ") << query;
    }
    // bob answers as a callee of this system without an embedded server would: his addresses without
    // ports, his join of alice's server, his acceptance. alice's own join is answered on the way; the
    // call is up on alice's server once alice confirmed it to bob.
    void BobAcceptsOnAlicesServer()
    {
        ASSERT_TRUE(BobSays("11 " + PeerText(u"203.0.113.9") + " " + PeerText(u"192.168.1.9") + " n:0 n:0"));
        ASSERT_TRUE(Run([&] { return !avs->pendingJoins.empty(); })) << bob.Transcript();
        ASSERT_EQ(avs->pendingJoins.back()->m_Host, u"127.0.0.1") << "alice joins her own server";
        AnswerJoin();
        ASSERT_TRUE(BobSays("13 n:2 n:1"));
        ASSERT_EQ(NextAtBob(), kAlice + " 14") << "alice confirms the connection";
        ASSERT_TRUE(BobSays("15 n:" + std::to_string(vcAccept) + " n:1 " + PeerText(u"bob@localhost") + " " +
                                      PeerText(u"Bob") + " " + PeerText(u"") + " n:0"));
        ASSERT_TRUE(Run([&] { return State() == kInCallOneOnOne; })) << State();
        EXPECT_TRUE(mgr->m_bConnected && mgr->m_bAccepted);
        EXPECT_EQ(mgr->m_nServerKind, 1);
        mgr->AvsClient_OnClientUp(mgr->GetLocalCallId(), 1);
        mgr->AvsClient_OnClientUp(u"bob@localhost", 2);
    }
    // The scripted media-session client reports the join in progress done.
    void AnswerJoin()
    {
        std::vector<CObjPtr<CJoinSessionParams>> joins;
        joins.swap(avs->pendingJoins);
        for (const auto& join : joins)
            mgr->ProcessEvent(vcConnectOK, join.Get());
    }
    // `peer` sends alice the message of `line`; true once call control took it.
    bool ToAlice(CallPeer& peer, const std::string& jid, const std::string& line)
    {
        const std::string entry = jid + " " + line.substr(0, line.find(' '));
        const auto seen = [&] { return size_t(std::count(taken.begin(), taken.end(), entry)); };
        const size_t before = seen();
        if (!peer.Send(kAlice, line))
            return false;
        const bool arrived = Run([&] { return seen() > before; });
        EXPECT_TRUE(arrived) << entry << " " << peer.Transcript();
        return arrived;
    }
    bool BobSays(const std::string& line) { return ToAlice(bob, kBob, line); }
    // The next message bob reads, as "SENDER LINE".
    std::string NextAtBob()
    {
        std::string from, line;
        if (!bob.Next(from, line))
            return "nothing: " + bob.Transcript();
        return from + " " + line;
    }
    // Nothing more reached `peer`: once alice's messages left, its own message to itself is the next
    // one it reads.
    void NothingMoreAt(CallPeer& peer, const std::string& jid)
    {
        WorkerBarrier();
        ASSERT_TRUE(peer.Send(jid, "14"));
        std::string from, line;
        ASSERT_TRUE(peer.Next(from, line)) << peer.Transcript();
        EXPECT_EQ(from + " " + line, jid + " 14");
    }
    void NothingMoreAtBob() { NothingMoreAt(bob, kBob); }
    // Forgets whatever alice sent `peer` so far. The marker goes out on alice's own stream, behind
    // everything she sent before it, so it cannot overtake her last message as a marker of the peer's
    // own could; it is a credits request, which call control never sends.
    void DrainAt(CallPeer& peer, const std::string& jid)
    {
        ComPtr<CImplAIMsg> marker = CreateAIMsg(AIMSGID_CREDITS_REQUEST);
        ASSERT_TRUE(marker);
        link->SendAIMsg(win::Utf8ToUtf16(jid), marker.Get());
        WorkerBarrier();
        std::string from, line;
        while (peer.Next(from, line))
            if (from + " " + line == kAlice + " " + std::to_string(AIMSGID_CREDITS_REQUEST))
                return;
        FAIL() << peer.Transcript();
    }
    // Moves the clock on and runs whatever fell due.
    void Advance(int64_t ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        auto* headless = dynamic_cast<win::ui::HeadlessLoop*>(inner.get());
        ASSERT_TRUE(headless);
        while (headless->PumpPending()) {
        }
    }
    int State() const { return mgr->GetCommandHandler().GetCurrentIndex(); }

    CallPeer bob;
    std::vector<std::string> taken;

private:
    int64_t m_savedOffset = 0;
};

// bob never answers: when the ring time is over alice cancels the call to him and is idle again.
TEST_P(CallStatesOverProsodyTest, ACallThatIsNeverAnsweredRingsOut)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    windows.ringSeconds = 30;
    ASSERT_NO_FATAL_FAILURE(AliceCallsBob());
    Advance(29999);
    EXPECT_EQ(State(), kCallerOneOnOne);
    Advance(1);
    ASSERT_TRUE(Run([&] { return State() == kIdleCall; })) << State();
    // The call ended as any call does: bob, who was only called, left it with the cancel.
    EXPECT_EQ(std::count(sounds.played.begin(), sounds.played.end(), kSoundEndOfCall), 1);
    EXPECT_EQ(std::count(sounds.played.begin(), sounds.played.end(), kSoundNoResponse), 0);
    EXPECT_EQ(mgr->GetLegsInCallCount(), 0u);
    EXPECT_FALSE(mgr->IsIdInCall(win::Utf8ToUtf16(kBob)));
    // The call to bob is reported as one that rang out.
    EXPECT_EQ(std::count_if(usage.metrics.begin(), usage.metrics.end(),
                            [](const std::string& m) { return m.find("\"StartCallStatus\": \"TO\"") != std::string::npos; }),
              1)
        << ::testing::PrintToString(usage.metrics);

    // bob hears the cancel only: he was never in the call, so no call information and no end of call.
    EXPECT_EQ(NextAtBob(), kAlice + " 16");
    NothingMoreAtBob();
}

// bob answers alice's call with an invitation into his conference: alice takes it and joins the
// server and session it names.
TEST_P(CallStatesOverProsodyTest, ACrossingConferenceInvitationTakesTheCallerIntoIt)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(AliceCallsBob());
    const std::string invitation = "10 " + PeerText(u"") + " " + PeerText(u"") + " n:0 n:0 " + PeerText(u"conf.velmo.com") +
                                   " " + PeerText(u"bob-conference") + " n:1 n:1 n:0 " + PeerText(u"") + " " + PeerText(u"") +
                                   " " + PeerText(u"") + " n:0";
    ASSERT_TRUE(BobSays(invitation));
    ASSERT_TRUE(Run([&] { return State() != kCallerOneOnOne; })) << bob.Transcript();
    EXPECT_EQ(State(), kCalleeConference);
    EXPECT_TRUE(mgr->m_bAccepted);
    EXPECT_EQ(mgr->m_ConfId, u"bob-conference");
    EXPECT_EQ(mgr->m_PeerId, win::Utf8ToUtf16(kBob));
    ASSERT_EQ(avs->pendingJoins.size(), 1u);
    EXPECT_EQ(avs->pendingJoins[0]->m_Host, u"conf.velmo.com");
    EXPECT_EQ(avs->pendingJoins[0]->m_Session, u"bob-conference");
    EXPECT_TRUE(mgr->IsIdInCall(win::Utf8ToUtf16(kBob)));
    NothingMoreAtBob(); // no busy answer
}

// In an up call on alice's server bob's client drops out and bob asks alice to move to the central
// server: alice joins it, keeps bob in the call past the client-down time-out, and is in the
// conference state once her join is done, telling bob so.
TEST_P(CallStatesOverProsodyTest, ThePeerMovesAnUpCallToTheCentralServer)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    mgr->SetAddress(u"198.51.100.1", true);
    mgr->SetLocalPorts(7000, 5000, 0);
    ASSERT_NO_FATAL_FAILURE(AliceCallsBob());
    ASSERT_NO_FATAL_FAILURE(BobAcceptsOnAlicesServer());

    mgr->AvsClient_OnClientDown(u"bob@localhost", 2);
    const size_t windowStates = windows.states.size();
    ASSERT_TRUE(BobSays("12 n:3"));
    ASSERT_TRUE(Run([&] { return !avs->pendingJoins.empty(); })) << bob.Transcript();
    EXPECT_EQ(avs->pendingJoins.back()->m_Host, u"relay.velmo.com");
    EXPECT_EQ(mgr->m_nServerKind, 3);
    using WindowStates = std::vector<std::pair<int, LONG>>;
    EXPECT_EQ(WindowStates(windows.states.begin() + windowStates, windows.states.end()), (WindowStates{{4, 0}}))
        << "the call window shows the switch";
    Advance(6000);
    EXPECT_EQ(State(), kInCallOneOnOne) << "bob is not dropped while he moves";
    EXPECT_TRUE(mgr->IsIdInCall(win::Utf8ToUtf16(kBob)));

    AnswerJoin();
    EXPECT_EQ(State(), kInCallConference);
    EXPECT_EQ(NextAtBob(), kAlice + " 14");
    NothingMoreAtBob();
}

// carol, who is not in the call, cancels it and ends it: the up call goes on untouched.
TEST_P(CallStatesOverProsodyTest, ACancelAndAnEndFromOutsideTheCallChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    mgr->SetAddress(u"198.51.100.1", true);
    mgr->SetLocalPorts(7000, 5000, 0);
    ASSERT_NO_FATAL_FAILURE(AliceCallsBob());
    ASSERT_NO_FATAL_FAILURE(BobAcceptsOnAlicesServer());
    const size_t legs = mgr->GetLegsInCallCount();
    const std::vector<std::string> mediaCalls = avs->calls;

    CallPeer carol;
    ASSERT_TRUE(carol.Start(prosody.Port(), "carol@localhost/lab", "pw-carol"));
    for (const char* line : {"16", "17"})
        ASSERT_TRUE(ToAlice(carol, "carol@localhost/lab", line));
    EXPECT_EQ(State(), kInCallOneOnOne);
    EXPECT_TRUE(mgr->m_bConnected && mgr->m_bAccepted);
    EXPECT_EQ(mgr->GetLegsInCallCount(), legs);
    EXPECT_TRUE(mgr->IsIdInCall(win::Utf8ToUtf16(kBob)));
    EXPECT_TRUE(avs->pendingJoins.empty());
    EXPECT_EQ(avs->calls, mediaCalls) << "the session is neither left nor joined";
    EXPECT_EQ(std::count(sounds.played.begin(), sounds.played.end(), kSoundEndOfCall), 0);
    NothingMoreAtBob();
    NothingMoreAt(carol, "carol@localhost/lab");
    carol.Quit();
}

// When carol, an account outside the call, sends her messages while bob calls alice.
enum class Moment { BeforeTheQuery, WhileItRings, InTheCall };

struct Outsider {
    const char* name;
    Moment when;
    std::vector<std::string> lines; // carol's messages, in aimsg_peer.py's line form
};

// A participant's status as its custom-message text: sender and reported participant as given.
std::u16string StatusText(DWORD sender, DWORD reported, BYTE camera, BYTE recording)
{
    CM_Status status(sender);
    status.Status().SetRemoteID(reported);
    status.Status().SetByte(CVCUserStatus::kCameraPresent, 1);
    status.Status().SetByte(CVCUserStatus::kCameraState, camera);
    status.Status().SetByte(CVCUserStatus::kRecording, recording);
    return status.Serialize();
}

std::string InCallMessage(const std::u16string& text) { return "9 " + PeerText(text); }

// bob calls alice (the service's call protocol 1: alice's addresses go out once she accepts), alice
// accepts and joins bob's embedded server, the call comes up; bob's client reports its camera over the
// relay session, and bob ends the call over IM. carol's messages, at each point of that call, change
// nothing: not the server alice joins, not the answer bob gets, not the call, not what alice takes
// from bob. The calls follow one another, each with one row of carol's.
TEST_P(CallStatesOverProsodyTest, AThirdAccountChangesNothingInACallBetweenTwoOthers)
{
    constexpr DWORD kAliceRid = 1;
    constexpr DWORD kBobRid = 2;
    const std::string carolId = "carol@localhost/lab";
    const std::vector<Outsider> rows = {
        {"end", Moment::InTheCall, {InCallMessage(u"7:ffff:63:"), InCallMessage(u"7:ffff:2:")}},
        {"address before the call", Moment::BeforeTheQuery,
         {"11 " + PeerText(u"192.0.2.66") + " " + PeerText(u"192.0.2.67") + " n:9000 n:9001"}},
        {"address while it rings", Moment::WhileItRings,
         {"11 " + PeerText(u"192.0.2.66") + " " + PeerText(u"192.0.2.67") + " n:9000 n:9001"}},
        {"duplicate-filter poison", Moment::InTheCall, {InCallMessage(u"4:ffffffff:2:"), InCallMessage(u"1:ffffffff:2:")}},
        {"status of another", Moment::InTheCall, {InCallMessage(StatusText(kBobRid, kBobRid, 0, 1))}},
        {"call query", Moment::WhileItRings,
         {"10 " + PeerText(u"192.0.2.66") + " " + PeerText(u"") + " n:9000 n:0 " + PeerText(u"relay.velmo.com") + " " +
          PeerText(u"carol-session") + " n:2 n:0 n:1 " + PeerText(u"carol@localhost") + " " + PeerText(u"Carol") + " " +
          PeerText(u"") + " n:0"}},
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    CGlobalParams::GetInstance()->m_nPrivacyFlags |= 1; // calls from anyone ring
    mgr->m_VCallProtocol = 1;
    mgr->SetAddress(u"198.51.100.1", true);
    mgr->SetLocalPorts(7000, 5000, 0);
    CallPeer carol;
    ASSERT_TRUE(carol.Start(prosody.Port(), carolId, "pw-carol"));
    const auto carolSays = [&](Moment now, const Outsider& row) {
        if (row.when != now)
            return;
        for (const std::string& line : row.lines)
            ASSERT_TRUE(ToAlice(carol, carolId, line)) << line;
    };
    const std::string bobQuery = "10 " + PeerText(u"203.0.113.9") + " " + PeerText(u"192.168.1.9") + " n:7001 n:5001 " +
                                 PeerText(u"relay.velmo.com") + " " + PeerText(u"bob-session") + " n:2 n:0 n:0 " +
                                 PeerText(u"") + " " + PeerText(u"") + " " + PeerText(u"") + " n:0";

    for (const Outsider& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(State(), kIdleCall);
        ASSERT_NO_FATAL_FAILURE(carolSays(Moment::BeforeTheQuery, row));
        ASSERT_TRUE(BobSays(bobQuery));
        ASSERT_EQ(State(), kCalleeOneOnOne);
        ASSERT_NO_FATAL_FAILURE(carolSays(Moment::WhileItRings, row));
        ASSERT_EQ(State(), kCalleeOneOnOne);

        // alice accepts: her addresses and her answer go to bob, and she joins bob's server.
        mgr->CallAnswer(win::Utf8ToUtf16(kBob), 1);
        EXPECT_EQ(NextAtBob().substr(0, kAlice.size() + 3), kAlice + " 11");
        EXPECT_EQ(NextAtBob(), kAlice + " 15 n:0 n:0 " + PeerText(u"") + " " + PeerText(u"") + " " + PeerText(u"") + " n:0")
            << "bob's query carried no extension: his answer carries none";
        ASSERT_EQ(avs->pendingJoins.size(), 1u);
        EXPECT_EQ(avs->pendingJoins[0]->m_Host, u"203.0.113.9");
        EXPECT_EQ(avs->pendingJoins[0]->m_Port, 7001);
        AnswerJoin();
        EXPECT_EQ(NextAtBob().substr(0, kAlice.size() + 3), kAlice + " 13");
        ASSERT_TRUE(BobSays("14"));
        ASSERT_EQ(State(), kInCallOneOnOne);
        mgr->AvsClient_OnClientUp(mgr->GetLocalCallId(), kAliceRid);
        mgr->AvsClient_OnClientUp(win::Utf8ToUtf16(kBob), kBobRid);
        CObjPtr<CVCUser> bobInCall = mgr->GetAVSUsers().Lookup(kBobRid);
        ASSERT_TRUE(bobInCall);

        const BYTE cameraBefore = bobInCall->m_Status.CameraState();
        const std::vector<std::string> mediaCalls = avs->calls;
        const size_t relayMessages = avs->customMsgs.size();
        ASSERT_NO_FATAL_FAILURE(carolSays(Moment::InTheCall, row));
        EXPECT_EQ(State(), kInCallOneOnOne);
        EXPECT_EQ(avs->calls, mediaCalls);
        EXPECT_EQ(avs->customMsgs.size(), relayMessages) << "nobody was sent a status";
        EXPECT_EQ(bobInCall->m_Status.Recording(), 0);
        EXPECT_EQ(bobInCall->m_Status.CameraState(), cameraBefore);
        EXPECT_EQ(mgr->m_RecordingCount, 0);

        // bob's own camera report through the relay session is taken.
        mgr->AvsClient_OnCustomMsg(kBobRid, StatusText(kBobRid, kBobRid, 1, 0));
        EXPECT_EQ(bobInCall->m_Status.CameraState(), 1) << "bob's report was not dropped";

        // bob ends the call with his in-call message over IM.
        ASSERT_TRUE(BobSays(InCallMessage(CM_CustomEndCall(kBobRid).Serialize())));
        EXPECT_EQ(State(), kIdleCall);
        if (State() != kIdleCall)
            mgr->EndCall(); // the next row starts from idle all the same
        mgr->OnCloseDlg(); // as the main window closes the call window after the end
        DrainAt(bob, kBob);
    }
    carol.Quit();
}

INSTANTIATE_ON_HEADLESS_LOOP(CallStatesOverProsodyTest);

} // namespace
} // namespace vcall_tests
