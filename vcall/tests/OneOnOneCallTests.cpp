// A one-on-one call between two call managers in one process: alice calls bob. Each side has its own
// doubles and its own signed-in id; the application messages one side sends are handed to the other
// through its message entry, and the test answers the joins of the scripted media-session clients.
#include "vcall/tests/CallPartiesFixture.h"

using namespace vcall_tests;

namespace {

constexpr WORD kAlicePorts[2] = {7000, 5000};
constexpr WORD kBobPorts[2] = {7100, 5100};

class OneOnOneCallTest : public CallPartiesTest {
protected:
    OneOnOneCallTest() : CallPartiesTest({u"ann@velmo.com/Home", u"ben@velmo.com/Office"}, {u"cleo@velmo.com", u"mal@velmo.com"}) {}

    // alice calls bob; the call query, bob's address information and the first joins are exchanged.
    void AliceCallsBob() { CallTo(alice, {&bob}); }
    void BobAnswers(int answer) { Answer(bob, alice, answer); }
    // Both sides' media clients come up in the session (relay ids 1 for alice, 2 for bob).
    void ClientsUp() { CallPartiesTest::ClientsUp({&alice, &bob}); }

    Side& alice = Party(0);
    Side& bob = Party(1);
};

// Where the call is hosted, depending on which side can host and whose join is answered first.
struct HostingCase {
    const char* name;
    bool aliceHosts;
    bool bobHosts;
    // The side whose first join is answered first (only when both host).
    bool aliceAnswersFirst;
    const char16_t* aliceHost; // where alice's last join went
    const char16_t* bobHost;
    int inCallState;
};

TEST_F(OneOnOneCallTest, ACallFromAliceToBobGoesUpAndEnds)
{
    const HostingCase cases[] = {
        {"bob's embedded server", true, true, true, u"198.51.100.2", u"127.0.0.1", kInCallOneOnOne},
        {"alice's embedded server", true, true, false, u"127.0.0.1", u"198.51.100.1", kInCallOneOnOne},
        {"a central server when neither hosts", false, false, true, u"relay.velmo.com", u"relay.velmo.com",
         kInCallConference},
    };
    // A picture cached for bob at alice's: his answer brings it up.
    Activate(alice);
    User(u"ben@velmo.com")->SaveCachedPicture(u"pic-ben", kOnePixelBmp, sizeof(kOnePixelBmp), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        User(u"ben@velmo.com")->m_Picture.Destroy();
        for (Side* side : {&alice, &bob}) {
            side->received.clear();
            side->sounds.played.clear();
            side->usage.statistics.clear();
            side->avs->pendingJoins.clear();
            side->avs->calls.clear();
        }
        Hosting(alice, c.aliceHosts, u"198.51.100.1", kAlicePorts);
        Hosting(bob, c.bobHosts, u"198.51.100.2", kBobPorts);

        AliceCallsBob();
        ASSERT_EQ(alice.State(), kCallerOneOnOne);
        ASSERT_EQ(bob.State(), kCalleeOneOnOne);
        ASSERT_TRUE(bob.mgr->m_pPopInfo) << "bob's pop-up opened";
        EXPECT_EQ(Count(bob.received, AIMSGID_VIDEO_CALL_QUERY), 1u);

        if (c.aliceAnswersFirst) {
            AnswerJoins(alice, true);
            AnswerJoins(bob, true);
        } else {
            AnswerJoins(bob, true);
            AnswerJoins(alice, true);
        }
        BobAnswers(1);
        // A central join starts once the call is accepted.
        AnswerJoins(alice, true);
        AnswerJoins(bob, true);

        EXPECT_EQ(alice.State(), c.inCallState);
        EXPECT_EQ(bob.State(), c.inCallState);
        EXPECT_TRUE(alice.mgr->m_bConnected && bob.mgr->m_bConnected);
        EXPECT_TRUE(alice.mgr->m_bAccepted && bob.mgr->m_bAccepted);
        EXPECT_FALSE(bob.mgr->m_pPopInfo);
        for (Side* side : {&alice, &bob}) {
            EXPECT_EQ(std::count(side->avs->calls.begin(), side->avs->calls.end(), "CreateMedia"), 1) << "the media started";
            // The render manager's answers (full screen, the tile menu) come back to call control.
            EXPECT_GE(side->render.sinkInstalls, 1) << "call control's render callbacks are installed";
        }
        EXPECT_EQ(Count(bob.received, AIMSGID_VIDEO_CONNECTED), 1u);
        EXPECT_EQ(Count(alice.received, AIMSGID_VIDEO_CALLEE_INFO), 1u) << "bob's address information";
        EXPECT_EQ(Count(alice.received, AIMSGID_VIDEO_CALL_ANSWER), 1u);
        EXPECT_FALSE(User(u"ben@velmo.com")->m_Picture.IsEmpty()) << "bob's picture refreshed from his answer";
        CObjPtr<CVCUserInfo> bobAtAlice = alice.mgr->FindCallUser(bob.jid);
        ASSERT_TRUE(bobAtAlice);
        EXPECT_EQ(bobAtAlice->strId, bob.jid) << "the full id bob answers from";
        EXPECT_EQ(bobAtAlice->strPhoneName, c.bobHosts ? u"198.51.100.2" : u"") << "the address bob announced";
        // The server the call is on, as each side names it.
        EXPECT_EQ(alice.mgr->m_nServerKind, c.inCallState == kInCallConference ? 3 : c.aliceHost == std::u16string(u"127.0.0.1") ? 1 : 2);

        ClientsUp();
        if (c.inCallState == kInCallConference) {
            // A call on a central server is the conference state's to end.
            CloseWindows();
            continue;
        }
        // bob hangs up.
        Activate(bob);
        bob.mgr->OnEndOfCall();
        Pump();
        EXPECT_EQ(alice.State(), kIdleCall);
        EXPECT_EQ(bob.State(), kIdleCall);
        EXPECT_TRUE(alice.mgr->m_bNoCall || alice.windows.callWindow);
        for (Side* side : {&alice, &bob}) {
            EXPECT_EQ(Count(side->sounds.played, kSoundEndOfCall), 1u) << win::Utf16ToUtf8(side->jid);
            std::map<DWORD, LONG> posted(side->usage.statistics.begin(), side->usage.statistics.end());
            EXPECT_EQ(posted.count(6), 1u) << "a call of two was recorded: " << win::Utf16ToUtf8(side->jid);
            EXPECT_EQ(side->mgr->GetLegsInCallCount(), 0u);
        }
        EXPECT_EQ(Count(alice.received, AIMSGID_VIDEO_ENDOFCALL), 1u);
        CloseWindows();
    }
}

TEST_F(OneOnOneCallTest, BobsJoinOnAlicesServerFailsAndTheCallMovesToBobsServer)
{
    Hosting(alice, true, u"198.51.100.1", kAlicePorts);
    Hosting(bob, true, u"198.51.100.2", kBobPorts);
    AliceCallsBob();
    // Bob tries alice's first port, then her second one, then reports the failure.
    AnswerJoins(bob, false);
    ASSERT_NE(LastJoin(bob), nullptr);
    EXPECT_EQ(LastJoin(bob)->m_Port, kAlicePorts[1]);
    AnswerJoins(bob, false);
    EXPECT_FALSE(alice.mgr->m_bSelfCanHost) << "alice's server is not reachable for bob";
    // alice is on bob's server and tells bob to join his own.
    AnswerJoins(alice, true);
    ASSERT_NE(LastJoin(bob), nullptr);
    EXPECT_EQ(LastJoin(bob)->m_Host, u"127.0.0.1");
    AnswerJoins(bob, true);
    BobAnswers(1);
    EXPECT_EQ(alice.State(), kInCallOneOnOne);
    EXPECT_EQ(bob.State(), kInCallOneOnOne);
}

TEST_F(OneOnOneCallTest, TheCalleesAnswersEndTheCall)
{
    struct Row {
        const char* name;
        int answer; // as the pop-up gives it: 0 reject, 2 chat
        size_t rejectedAfter;
    };
    for (const Row& row : {Row{"reject", 0, 1}, Row{"chat", 2, 0}}) {
        SCOPED_TRACE(row.name);
        alice.sounds.played.clear();
        AliceCallsBob();
        Activate(alice);
        alice.mgr->SetRejectedUsers(false);
        BobAnswers(row.answer);
        EXPECT_EQ(alice.State(), kIdleCall);
        EXPECT_EQ(bob.State(), kIdleCall);
        EXPECT_EQ(alice.mgr->GetRejectedUsers()->GetCount(), row.rejectedAfter);
        EXPECT_EQ(Count(alice.sounds.played, kSoundNoResponse), 1u);
        EXPECT_EQ(Count(alice.sounds.played, kSoundEndOfCall), 0u) << "the answer's sound in place of the end sound";
        CloseWindows();
    }

    // Busy: bob is in a web request when the query comes.
    Activate(bob);
    bob.mgr->m_bWebRequestActive = 1;
    AliceCallsBob();
    EXPECT_EQ(alice.State(), kIdleCall);
    EXPECT_EQ(alice.mgr->GetRejectedUsers()->GetCount(), 1u);
    EXPECT_EQ(bob.State(), kIdleCall);
}

TEST_F(OneOnOneCallTest, ACalleeThatNeverAnswersRingsOut)
{
    alice.windows.ringSeconds = 30;
    AliceCallsBob();
    Activate(alice);
    Advance(29000);
    EXPECT_EQ(alice.State(), kCallerOneOnOne);
    Advance(1000);
    Pump();
    EXPECT_EQ(alice.State(), kIdleCall);
    EXPECT_EQ(bob.State(), kIdleCall) << "bob's pop-up went with the cancel";
    EXPECT_FALSE(bob.mgr->m_pPopInfo);
    EXPECT_EQ(Count(bob.received, AIMSGID_VIDEO_CANCEL), 1u);
}

class UpCallTest : public OneOnOneCallTest {
protected:
    void SetUp() override
    {
        OneOnOneCallTest::SetUp();
        Hosting(alice, true, u"198.51.100.1", kAlicePorts);
        Hosting(bob, true, u"198.51.100.2", kBobPorts);
        AliceCallsBob();
        AnswerJoins(alice, true);
        AnswerJoins(bob, true);
        BobAnswers(1);
        ClientsUp();
        ASSERT_EQ(alice.State(), kInCallOneOnOne);
        ASSERT_EQ(bob.State(), kInCallOneOnOne);
    }
};

TEST_F(UpCallTest, AParticipantThatDoesNotComeBackWithinFiveSecondsEndsTheCall)
{
    // bob's client drops out and comes back in time: the call goes on.
    Activate(alice);
    alice.mgr->AvsClient_OnClientDown(bob.callId, 2);
    Advance(4999);
    alice.mgr->AvsClient_OnClientUp(bob.callId, 2);
    Advance(10000);
    EXPECT_EQ(alice.State(), kInCallOneOnOne);

    // It drops out again and stays away.
    alice.mgr->AvsClient_OnClientDown(bob.callId, 2);
    Advance(4999);
    EXPECT_EQ(alice.State(), kInCallOneOnOne);
    Advance(1);
    EXPECT_EQ(alice.State(), kIdleCall);
    EXPECT_EQ(alice.mgr->GetLegsInCallCount(), 0u);
}

TEST_F(UpCallTest, AThirdPartyAcceptedMovesBothToTheCentralServer)
{
    Activate(alice);
    auto query = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY));
    query->SetRelayServer(u"relay.velmo.com");
    query->SetSessionId(u"carol-session");
    alice.mgr->OnAIMsg(u"cleo@velmo.com/Lab", query.Get());
    ASSERT_TRUE(alice.mgr->m_pPopInfo) << "carol waits in a pop-up";
    EXPECT_EQ(alice.State(), kInCallOneOnOne);
    alice.mgr->CallAnswer(u"cleo@velmo.com/Lab", 1);
    Pump();
    EXPECT_EQ(alice.windows.callWindowRestores, 1) << "the call window comes back for the accepted caller";
    ASSERT_NE(LastJoin(alice), nullptr);
    EXPECT_EQ(LastJoin(alice)->m_Host, u"relay.velmo.com");
    ASSERT_NE(LastJoin(bob), nullptr);
    EXPECT_EQ(LastJoin(bob)->m_Host, u"relay.velmo.com") << "bob is told to move too";
    AnswerJoins(alice, true);
    AnswerJoins(bob, true);
    EXPECT_EQ(alice.State(), kInCallConference);
    EXPECT_EQ(bob.State(), kInCallConference);
    EXPECT_TRUE(alice.mgr->IsLegInCall(u"cleo@velmo.com/Lab", false));
}

// A message from an account that is not in the call changes nothing, in any state of the call; nor
// does a join result of another join or one that names no join.
TEST_F(OneOnOneCallTest, MessagesFromOutsideTheCallChangeNothing)
{
    // A stranger, and an account whose id the peer's begins with.
    auto fromStrangers = [&](Side& side, const std::u16string& lookalike) {
        Activate(side);
        const int state = side.State();
        const size_t joins = side.avs->pendingJoins.size();
        const size_t sent = side.messages.sentAIMsgs.size();
        const size_t legs = side.mgr->GetLegsInCallCount();
        const std::vector<std::u16string> strangers = {u"mal@velmo.com/Evil", lookalike};
        for (const std::u16string& stranger : strangers) {
            auto move = AIMsgAs<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>(CreateAIMsg(AIMSGID_VIDEO_CONNECT_TO_SERVER));
            move->SetServerKind(3);
            auto result = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_RESULT));
            result->SetServerKind(3);
            result->SetResult(0);
            auto info = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_INFO>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_INFO));
            info->SetExternalAddress(u"203.0.113.66");
            info->SetPort1(6666);
            for (ComPtr<IAIMsg> message :
                 {ComPtr<IAIMsg>(CreateAIMsg(AIMSGID_VIDEO_CANCEL)), ComPtr<IAIMsg>(CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL)),
                  ComPtr<IAIMsg>(move), ComPtr<IAIMsg>(result), ComPtr<IAIMsg>(info),
                  ComPtr<IAIMsg>(CreateAIMsg(AIMSGID_VIDEO_CONNECTED))}) {
                SCOPED_TRACE(win::Utf16ToUtf8(stranger) + " " + std::to_string(message->GetType()));
                side.mgr->OnAIMsg(stranger, message.Get());
                EXPECT_EQ(side.State(), state);
                EXPECT_EQ(side.avs->pendingJoins.size(), joins) << "no join started";
                EXPECT_EQ(side.mgr->GetLegsInCallCount(), legs);
            }
        }
        CObjPtr<CJoinSessionParams> stale(new CJoinSessionParams);
        for (int code : {vcConnectOK, vcConnectFail, vcAVSError}) {
            for (CAObject* record : {static_cast<CAObject*>(nullptr), static_cast<CAObject*>(stale.Get())}) {
                SCOPED_TRACE(std::to_string(code) + (record ? " another join" : " no join"));
                side.mgr->ProcessEvent(code, record);
                EXPECT_EQ(side.State(), state);
                EXPECT_EQ(side.avs->pendingJoins.size(), joins) << "no join started";
            }
        }
        // Nothing went to the users of the call (a cancel from a stranger is only reported to the window).
        for (size_t i = sent; i < side.messages.sentAIMsgs.size(); ++i) {
            const std::u16string& to = side.messages.sentAIMsgs[i].to;
            EXPECT_TRUE(std::find(strangers.begin(), strangers.end(), to) != strangers.end())
                << win::Utf16ToUtf8(to) << " " << side.messages.sentAIMsgs[i].type;
        }
    };
    auto fromMallory = [&](Side& side) { fromStrangers(side, &side == &alice ? u"ben@velmo.co" : u"ann@velmo.co"); };
    Hosting(alice, true, u"198.51.100.1", kAlicePorts);
    Hosting(bob, true, u"198.51.100.2", kBobPorts);
    AliceCallsBob();
    {
        SCOPED_TRACE("calling and being called");
        fromMallory(alice);
        fromMallory(bob);
        EXPECT_TRUE(bob.mgr->m_pPopInfo) << "bob's pop-up stays";
    }
    // bob joins alice's server and accepts; he waits for alice's confirmation.
    AnswerJoins(bob, true);
    BobAnswers(1);
    {
        SCOPED_TRACE("accepted, waiting for the confirmation");
        ASSERT_EQ(bob.State(), kCalleeOneOnOne);
        fromMallory(bob);
        EXPECT_FALSE(bob.mgr->m_bConnected);
    }
    AnswerJoins(alice, true);
    ASSERT_EQ(alice.State(), kInCallOneOnOne);
    ASSERT_EQ(bob.State(), kInCallOneOnOne);
    SCOPED_TRACE("in the call");
    fromMallory(alice);
    fromMallory(bob);
}

// The caller's checks of what the callee reports: a join report names the servers from the callee's
// side (its 1 is the caller's 2), and an internal address that is one of the caller's own is never
// joined (it would reach the caller's machine).
TEST_F(OneOnOneCallTest, TheCallerChecksTheCalleesReports)
{
    Hosting(alice, true, u"198.51.100.1", kAlicePorts);
    Hosting(bob, true, u"198.51.100.2", kBobPorts);
    Activate(alice);
    alice.mgr->SetAddress(u"10.9.8.7", false);
    Activate(bob);
    bob.mgr->SetAddress(u"10.9.8.7", false);
    AliceCallsBob();
    Activate(alice);
    ASSERT_EQ(alice.mgr->m_CalleeInfos.GetCount(), 1u);
    EXPECT_EQ(alice.mgr->m_CalleeInfos.GetAt(0)->m_LocalHost, u"");
    // Both ports of bob's external address fail: no join of the internal address follows.
    AnswerJoins(alice, false);
    AnswerJoins(alice, false);
    ASSERT_NE(LastJoin(alice), nullptr);
    EXPECT_EQ(LastJoin(alice)->m_Host, u"127.0.0.1") << "alice falls back to her own server";

    Activate(alice);
    ASSERT_EQ(alice.mgr->m_CalleeServerKind, 1) << "bob was asked onto alice's server";
    for (BYTE kind : {1, 2}) {
        auto report = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_RESULT));
        report->SetServerKind(kind);
        report->SetResult(1);
        alice.mgr->OnAIMsg(bob.jid, report.Get());
        EXPECT_EQ(alice.mgr->m_CalleeConnectState, kind == 2 ? 1 : 0) << "a report of kind " << int(kind);
    }
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Can't to connect to other by internal IP"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL:   Ignored"), nullptr);
}

// The called contact invites the caller into its conference: the caller's call becomes that one.
TEST_F(OneOnOneCallTest, ACrossingConferenceInvitationTakesTheCallerIntoIt)
{
    AliceCallsBob();
    Activate(alice);
    CObjPtr<CVCUserInfo> record = alice.mgr->FindCallUser(bob.jid);
    ASSERT_TRUE(record);
    record->m_bFlag1 = 1;
    const size_t sent = alice.messages.sentAIMsgs.size();
    auto query = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY));
    query->SetRelayServer(u"relay.velmo.com");
    query->SetSessionId(u"bob-conference");
    query->SetCallKind(CImplAIMsg_VIDEO_CALL_QUERY::kKindConference);
    query->SetJoin(1);
    alice.mgr->OnAIMsg(bob.jid, query.Get());
    EXPECT_EQ(alice.State(), kCalleeConference);
    EXPECT_TRUE(alice.mgr->m_bAccepted);
    EXPECT_EQ(alice.mgr->m_ConfId, u"bob-conference");
    EXPECT_EQ(record->m_bFlag1, 0);
    ASSERT_NE(LastJoin(alice), nullptr);
    EXPECT_EQ(LastJoin(alice)->m_Host, u"relay.velmo.com") << "alice joins bob's conference";
    for (size_t i = sent; i < alice.messages.sentAIMsgs.size(); ++i)
        EXPECT_NE(alice.messages.sentAIMsgs[i].type, AIMSGID_VIDEO_CALL_ANSWER) << "no busy answer";
}

} // namespace

// alice's call window closes right after her call started (before bob rang, or once he rings but
// before anyone joined a session): her end cancels the call at bob's, so that her next call rings
// there instead of meeting a callee still held by the first.
TEST_F(OneOnOneCallTest, ACallEndedAtOnceIsCancelledAtTheCalleeAndTheNextCallRings)
{
    // bob, who never answers, has no call window: only his pop-up.
    bob.windows.callWindow = false;
    for (const bool bobRangFirst : {false, true}) {
        SCOPED_TRACE(bobRangFirst ? "closed once bob rang" : "closed before bob's client had the call");
        bob.received.clear();
        Activate(alice);
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(BareId(bob.jid), User(BareId(bob.jid)));
        alice.mgr->CallTo(users.Get(), nullptr, 0, 0);
        if (bobRangFirst) {
            Pump();
            ASSERT_TRUE(bob.mgr->m_pPopInfo) << "bob rings";
        }
        // What the call window does on its close: its end of call, then its window goes.
        Activate(alice);
        alice.mgr->NotifyCallStatus(5, 0);
        alice.mgr->OnEndOfCall();
        alice.mgr->OnCloseDlg();
        Pump();
        EXPECT_EQ(alice.State(), kIdleCall);
        EXPECT_EQ(Count(bob.received, AIMSGID_VIDEO_CANCEL), 1u) << "alice's end reached bob";
        EXPECT_EQ(bob.State(), kIdleCall);
        EXPECT_FALSE(bob.mgr->m_pPopInfo) << "bob's pop-up went with the cancel";

        bob.received.clear();
        alice.received.clear();
        AliceCallsBob();
        EXPECT_EQ(alice.State(), kCallerOneOnOne) << "alice's second call is still ringing";
        EXPECT_EQ(bob.State(), kCalleeOneOnOne);
        EXPECT_TRUE(bob.mgr->m_pPopInfo) << "bob rings for the second call";
        EXPECT_EQ(Count(alice.received, AIMSGID_VIDEO_CALL_ANSWER), 0u) << "bob did not answer busy";
        Activate(alice);
        alice.mgr->OnEndOfCall();
        alice.mgr->OnCloseDlg();
        Pump();
        EXPECT_EQ(bob.State(), kIdleCall) << "the second call's end reached bob too";
    }
}
