// A one-on-one call between two call managers in one process: alice calls bob. Each side has its own
// doubles and its own signed-in id; the application messages one side sends are handed to the other
// through its message entry, and the test answers the joins of the scripted media-session clients.
#include "model/GlobalParams.h"
#include "platform/ui/HeadlessLoop.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

#include <deque>

using namespace vcall_tests;

namespace {

// Messages of one side, also queued for the test to hand over.
class QueuedMessages : public RecordingMessages {
public:
    void SendAIMsg(const std::u16string& to, IAIMsg* message) override
    {
        RecordingMessages::SendAIMsg(to, message);
        out.push_back({to, ComPtr<IAIMsg>(message)});
    }
    struct Out {
        std::u16string to;
        ComPtr<IAIMsg> message;
    };
    std::deque<Out> out;
};

struct Side {
    explicit Side(std::u16string id) : jid(std::move(id)) {}
    VCallHosts Hosts()
    {
        VCallHosts hosts;
        hosts.windows = &windows;
        hosts.sounds = &sounds;
        hosts.render = &render;
        hosts.devices = &devices;
        hosts.usage = &usage;
        hosts.messenger = &messages;
        hosts.custom = &messages;
        hosts.history = &history;
        hosts.quality = &quality;
        return hosts;
    }
    int State() const { return mgr->GetCommandHandler().GetCurrentIndex(); }
    // The types of the application messages this side received, in order.
    std::vector<WORD> received;

    const std::u16string jid;
    // The id its client takes part in the relay session with.
    std::u16string callId;
    RecordingWindows windows;
    RecordingSounds sounds;
    RecordingRender render;
    ScriptedDevices devices;
    RecordingUsage usage;
    QueuedMessages messages;
    RecordingHistory history;
    ScriptedQuality quality;
    ScriptedAvsClient* avs = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
};

constexpr WORD kAlicePorts[2] = {7000, 5000};
constexpr WORD kBobPorts[2] = {7100, 5100};
constexpr int kSoundEndOfCall = 9;
constexpr int kSoundNoResponse = 7;

class OneOnOneCallTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        win::FreezeTickClock(true); // the clock moves only with Advance
        m_savedOffset = win::GetTickOffset();
        win::ui::SetProcessGuiLoop(&loop);
        CallMgrTest::SetUp();
        mgr.reset();
        CGlobalParams::GetInstance()->m_nPrivacyFlags = 3;
        // Each account is a contact of its own, made before any of them is the signed-in one (the
        // directory would otherwise hand out the signed-in user for its name).
        for (const char16_t* id : {u"ann@velmo.com", u"ben@velmo.com", u"cleo@velmo.com", u"mal@velmo.com"})
            User(id);
        for (Side* side : {&alice, &bob}) {
            Activate(*side);
            auto client = std::make_unique<ScriptedAvsClient>();
            side->avs = client.get();
            CQOCMgr::Options qoc;
            qoc.startControlThread = false;
            side->mgr = std::make_unique<CVideoCallMgr>(std::move(client), std::move(qoc));
            side->mgr->ResetForSignIn();
            side->callId = side->mgr->GetLocalCallId();
            side->mgr->SetServerList(u"relay.velmo.com");
        }
    }
    void TearDown() override
    {
        for (Side* side : {&alice, &bob}) {
            Activate(*side);
            side->mgr.reset();
        }
        CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
    }

    // The side that acts next: its id is the signed-in one and its doubles are the registered hosts.
    void Activate(Side& side)
    {
        GetSignedInUser()->SetJid(side.jid);
        SetVCallHosts(side.Hosts());
    }
    // Gives a side its embedded relay server (ports and an external address) or none.
    void Hosting(Side& side, bool hosts, const char16_t* address, const WORD ports[2])
    {
        Activate(side);
        side.mgr->SetAddress(hosts ? address : u"", true);
        side.mgr->SetLocalPorts(hosts ? ports[0] : 0, hosts ? ports[1] : 0, 0);
    }
    Side* SideOf(const std::u16string& id)
    {
        for (Side* side : {&alice, &bob})
            if (IsSameUserId(id, side->jid) >= 0)
                return side;
        return nullptr;
    }
    // Hands every queued message to its addressee until none is left; messages to anyone else are
    // dropped.
    void Pump()
    {
        for (int handed = 0; handed < 500; ++handed) {
            Side* from = !alice.messages.out.empty() ? &alice : !bob.messages.out.empty() ? &bob : nullptr;
            if (!from)
                return;
            QueuedMessages::Out next = from->messages.out.front();
            from->messages.out.pop_front();
            Side* to = SideOf(next.to);
            if (!to)
                continue;
            to->received.push_back(next.message->GetType());
            Activate(*to);
            to->mgr->OnAIMsg(from->jid, next.message.Get());
        }
        ADD_FAILURE() << "the messages never stop";
    }
    // Answers the joins a side started, in order (a join already abandoned is answered too), then hands
    // over what followed.
    void AnswerJoins(Side& side, bool joined)
    {
        Activate(side);
        std::vector<CObjPtr<CJoinSessionParams>> joins;
        joins.swap(side.avs->pendingJoins);
        for (const auto& join : joins)
            side.mgr->ProcessEvent(joined ? vcConnectOK : vcConnectFail, join.Get());
        Pump();
    }
    CJoinSessionParams* LastJoin(Side& side) const
    {
        return side.avs->pendingJoins.empty() ? nullptr : side.avs->pendingJoins.back().Get();
    }
    // alice calls bob; the call query, bob's address information and the first joins are exchanged.
    void AliceCallsBob()
    {
        Activate(alice);
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(u"ben@velmo.com", User(u"ben@velmo.com"));
        alice.mgr->CallTo(users.Get(), nullptr, 0, 0);
        Pump();
    }
    void BobAnswers(int answer)
    {
        Activate(bob);
        bob.mgr->CallAnswer(alice.jid, answer);
        Pump();
    }
    // Both sides' media clients come up in the session (relay ids 1 for alice, 2 for bob).
    void ClientsUp()
    {
        for (Side* side : {&alice, &bob}) {
            Activate(*side);
            side->mgr->AvsClient_OnClientUp(alice.callId, 1);
            side->mgr->AvsClient_OnClientUp(bob.callId, 2);
        }
    }
    // Both call windows close after a call (the end of the call waits for them).
    void CloseWindows()
    {
        for (Side* side : {&alice, &bob}) {
            Activate(*side);
            side->mgr->OnCloseDlg();
        }
        Pump();
    }
    // Moves the clock on and runs whatever fell due.
    void Advance(int64_t ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        while (loop.PumpPending()) {
        }
    }
    static size_t Count(const std::vector<WORD>& types, WORD type)
    {
        return size_t(std::count(types.begin(), types.end(), type));
    }
    static size_t Count(const std::vector<int>& sounds, int id) { return size_t(std::count(sounds.begin(), sounds.end(), id)); }

    win::ui::HeadlessLoop loop;
    int64_t m_savedOffset = 0;
    Side alice{u"ann@velmo.com/Home"};
    Side bob{u"ben@velmo.com/Office"};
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
        for (Side* side : {&alice, &bob})
            EXPECT_EQ(std::count(side->avs->calls.begin(), side->avs->calls.end(), "CreateMedia"), 1) << "the media started";
        EXPECT_EQ(Count(bob.received, AIMSGID_VIDEO_CONNECTED), 1u);
        EXPECT_EQ(Count(alice.received, AIMSGID_VIDEO_CALLEE_INFO), 1u) << "bob's address information";
        EXPECT_EQ(Count(alice.received, AIMSGID_VIDEO_CALL_ANSWER), 1u);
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

// A message from an account that is not in the call changes nothing, in any state of the call.
TEST_F(OneOnOneCallTest, MessagesFromOutsideTheCallChangeNothing)
{
    const std::u16string mallory = u"mal@velmo.com/Evil";
    auto fromMallory = [&](Side& side) {
        Activate(side);
        const int state = side.State();
        const size_t joins = side.avs->pendingJoins.size();
        const size_t sent = side.messages.sentAIMsgs.size();
        const size_t legs = side.mgr->GetLegsInCallCount();
        auto move = AIMsgAs<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>(CreateAIMsg(AIMSGID_VIDEO_CONNECT_TO_SERVER));
        move->SetServerKind(3);
        auto result = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_RESULT));
        result->SetServerKind(3);
        result->SetResult(0);
        auto info = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_INFO>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_INFO));
        info->SetExternalAddress(u"203.0.113.66");
        info->SetPort1(6666);
        for (ComPtr<IAIMsg> message : {ComPtr<IAIMsg>(CreateAIMsg(AIMSGID_VIDEO_CANCEL)),
                                       ComPtr<IAIMsg>(CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL)), ComPtr<IAIMsg>(move),
                                       ComPtr<IAIMsg>(result), ComPtr<IAIMsg>(info)}) {
            SCOPED_TRACE(message->GetType());
            side.mgr->OnAIMsg(mallory, message.Get());
            EXPECT_EQ(side.State(), state);
            EXPECT_EQ(side.avs->pendingJoins.size(), joins) << "no join started";
            EXPECT_EQ(side.mgr->GetLegsInCallCount(), legs);
        }
        // Nothing went to the users of the call (a cancel from a stranger is only reported to the window).
        for (size_t i = sent; i < side.messages.sentAIMsgs.size(); ++i)
            EXPECT_EQ(side.messages.sentAIMsgs[i].to, mallory) << side.messages.sentAIMsgs[i].type;
    };
    Hosting(alice, true, u"198.51.100.1", kAlicePorts);
    Hosting(bob, true, u"198.51.100.2", kBobPorts);
    AliceCallsBob();
    {
        SCOPED_TRACE("calling and being called");
        fromMallory(alice);
        fromMallory(bob);
        EXPECT_TRUE(bob.mgr->m_pPopInfo) << "bob's pop-up stays";
    }
    AnswerJoins(alice, true);
    AnswerJoins(bob, true);
    BobAnswers(1);
    ASSERT_EQ(alice.State(), kInCallOneOnOne);
    SCOPED_TRACE("in the call");
    fromMallory(alice);
    fromMallory(bob);
}

} // namespace
