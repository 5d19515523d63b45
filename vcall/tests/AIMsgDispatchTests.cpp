// Call-signalling application messages from other clients: each reaches the funnel with its event
// code and record, and the few that are answered or filtered before the state machine.
#include "im/AIMsg.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vcall_tests;

namespace {

const std::u16string kBobDesk = u"bob@velmo.com/desk";
const std::u16string kMe = u"me@velmo.com/home";

class AIMsgDispatchTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        // The contacts are process-wide: each test starts with none, whatever an earlier one left.
        GetUserDirectory().RemoveAll();
        main.userById = [](const std::u16string& id) { return User(id).Detach(); };
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->SetResource(u"home");
        for (int index : {kIdleCall, kCallerOneOnOne}) {
            states[index] = std::make_shared<RecordingState>(mgr.get(), &mgr->GetCommandHandler());
            mgr->GetCommandHandler().ReplaceHandler(index, states[index]);
        }
    }
    void TearDown() override
    {
        // The signed-in user is process-wide: later tests expect nobody signed in.
        GetSignedInUser()->SetJid(u"");
        GetSignedInUser()->SetResource(u"");
        CallMgrTest::TearDown();
        GetUserDirectory().RemoveAll();
    }
    std::vector<RecordingState::Fed>& Fed() { return states[mgr->GetCommandHandler().GetCurrentIndex()]->fed; }

    template <class T>
    static ComPtr<T> Make()
    {
        return AIMsgAs<T>(CreateAIMsg(T::kType));
    }
    // The one event fed, with its record as T (null when it has none or another class).
    template <class T>
    T* OnlyRecord(int code)
    {
        EXPECT_EQ(Fed().size(), 1u);
        if (Fed().size() != 1)
            return nullptr;
        EXPECT_EQ(Fed()[0].code, code) << static_cast<int>(Fed()[0].code);
        return RecordAs<T>(Fed()[0].record.Get());
    }
    bool Logged(const std::u16string& text, DWORD level)
    {
        for (const auto& r : Records())
            if (r.text == text)
                return r.level == level;
        return false;
    }

    std::shared_ptr<RecordingState> states[2];
};

TEST_F(AIMsgDispatchTest, CallQueryReachesTheFunnelWithItsFields)
{
    auto msg = Make<CImplAIMsg_VIDEO_CALL_QUERY>();
    msg->SetExternalAddress(u"198.51.100.7");
    msg->SetLocalAddress(u"127.0.0.1");
    msg->SetPort1(5000);
    msg->SetPort2(5001);
    msg->SetRelayServer(u"relay.velmo.com");
    msg->SetSessionId(u"S-1");
    msg->SetCallKind(3);
    msg->SetJoin(1);
    msg->SetExtLevel(1);
    msg->SetDisplayName(u"  Bob B  ");
    msg->SetCallerId(u"bob@velmo.com/desk");
    msg->SetPictureUrl(u"https://pics/bob.jpeg");
    msg->SetUserType(USER_APPLET); // a caller claiming to be an outside user
    mgr->OnAIMsg(kBobDesk, msg);

    CCallQuery* q = OnlyRecord<CCallQuery>(vcCallQuery);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->m_LocalAddress, u"");
    EXPECT_EQ(q->m_ExternalAddress, u"198.51.100.7");
    EXPECT_EQ(q->m_Port1, 5000);
    EXPECT_EQ(q->m_Port2, 5001);
    EXPECT_EQ(q->m_Server, u"relay.velmo.com");
    EXPECT_EQ(q->m_SessionId, u"S-1");
    EXPECT_TRUE(q->m_bConference && q->m_bVideo && q->m_bJoin);
    EXPECT_FALSE(q->m_bApplet);
    EXPECT_EQ(q->m_CallerId, kBobDesk);
    EXPECT_EQ(q->m_OutsideUserId, u"bob@velmo.com/desk");
    EXPECT_EQ(q->m_CallerUserType, USER_APPLET);
    CObjPtr<CGUIUser> bob = User(kBobDesk);
    EXPECT_EQ(bob->GetDisplayName(), u"Bob B");
    EXPECT_EQ(bob->m_sPictureUrl, u"https://pics/bob.jpeg");
    EXPECT_EQ(bob->GetUserType(), USER_REGULAR) << "a caller does not choose its own user type";
    EXPECT_FALSE(mgr->m_pLastCallQuery) << "kept only once its call or its pop-up took it";
    ASSERT_EQ(history.incoming.size(), 1u);
    EXPECT_TRUE(Logged(u"VCVMSG: CallQuery from bob@velmo.com/desk", LOG_INFO));
    EXPECT_TRUE(Logged(u"VCVMSG:   198.51.100.7;127.0.0.1:5000:5001 relay.velmo.com S-1 to conference ", LOG_INFO));
}

// A conference invitation from the peer this client is calling is not a new incoming call.
TEST_F(AIMsgDispatchTest, JoinQueryFromThePeerBeingCalledIsNotRecordedAsIncoming)
{
    struct Case {
        int state;
        BYTE kind, join;
        size_t incoming;
    };
    for (const Case& c : {Case{kCallerOneOnOne, 1, 1, 0}, Case{kCallerOneOnOne, 1, 0, 1}, Case{kIdleCall, 1, 1, 1}}) {
        history.incoming.clear();
        mgr->m_PeerId = u"bob@velmo.com";
        mgr->GetCommandHandler().SwitchTo(c.state);
        auto msg = Make<CImplAIMsg_VIDEO_CALL_QUERY>();
        msg->SetCallKind(c.kind);
        msg->SetJoin(c.join);
        mgr->OnAIMsg(kBobDesk, msg);
        EXPECT_EQ(history.incoming.size(), c.incoming) << c.state << " " << int(c.join);
        EXPECT_EQ(Fed().back().code, vcCallQuery);
    }
}

TEST_F(AIMsgDispatchTest, EachSignallingTypeFeedsItsEvent)
{
    StartCall({u"bob@velmo.com"});
    ConnectParticipant(u"bob@velmo.com", 2);
    struct Case {
        const char* what;
        std::function<ComPtr<CImplAIMsg>()> make;
        int code;
        std::function<void(CAObject*)> check;
    };
    const Case cases[] = {
        {"custom",
         [] {
             auto m = Make<CImplAIMsg_VIDEO_AVS_CM>();
             m->SetText(u"3:1:2:");
             return ComPtr<CImplAIMsg>(m.Get());
         },
         vcCustomMsg,
         [](CAObject* r) {
             EXPECT_EQ(RecordAs<CCustomMsg>(r)->m_Text, u"3:1:2:");
             EXPECT_EQ(RecordAs<CCustomMsg>(r)->m_Sender, 2u) << "bob's relay id";
         }},
        {"callee info",
         [] {
             auto m = Make<CImplAIMsg_VIDEO_CALLEE_INFO>();
             m->SetExternalAddress(u"203.0.113.9");
             m->SetLocalAddress(u"127.0.0.1");
             m->SetPort1(7);
             return ComPtr<CImplAIMsg>(m.Get());
         },
         vcCalleeInfo,
         [](CAObject* r) {
             auto* i = RecordAs<CCalleeInfo>(r);
             EXPECT_EQ(i->m_SenderId, kBobDesk);
             EXPECT_EQ(i->m_ExternalHost, u"203.0.113.9");
             EXPECT_EQ(i->m_LocalHost, u"");
             EXPECT_EQ(i->m_Port1, 7);
         }},
        {"connect to server",
         [] {
             auto m = Make<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>();
             m->SetServerKind(2);
             return ComPtr<CImplAIMsg>(m.Get());
         },
         vcConnectToServer,
         [](CAObject* r) {
             EXPECT_EQ(RecordAs<CConnectToSrv>(r)->m_ServerKind, 2);
             EXPECT_EQ(RecordAs<CConnectToSrv>(r)->m_SenderId, kBobDesk);
         }},
        {"callee connected",
         [] {
             auto m = Make<CImplAIMsg_VIDEO_CALLEE_RESULT>();
             m->SetServerKind(3);
             m->SetResult(1);
             return ComPtr<CImplAIMsg>(m.Get());
         },
         vcCaleeConnectOK, [](CAObject* r) { EXPECT_EQ(RecordAs<CCalleeResult>(r)->m_ServerKind, 3); }},
        {"connected", [] { return CreateAIMsg(AIMSGID_VIDEO_CONNECTED); }, vcConnected,
         [](CAObject* r) { EXPECT_EQ(r, nullptr); }},
        {"answer",
         [] {
             auto m = Make<CImplAIMsg_VIDEO_CALL_ANSWER>();
             m->SetAnswer(vcBusy);
             m->SetExtLevel(1);
             m->SetAnswererId(u"bob-outside");
             return ComPtr<CImplAIMsg>(m.Get());
         },
         vcCallAnswer,
         [](CAObject* r) {
             auto* a = RecordAs<CCallAnswer>(r);
             EXPECT_EQ(a->m_Answer, vcBusy);
             EXPECT_EQ(a->m_SenderId, kBobDesk);
             EXPECT_EQ(a->m_OutsideUserId, u"bob-outside");
             EXPECT_FALSE(a->m_bTimeout);
         }},
        {"cancel", [] { return CreateAIMsg(AIMSGID_VIDEO_CANCEL); }, vcCallCancel,
         [](CAObject* r) {
             auto* c = RecordAs<CCancelCall>(r);
             EXPECT_EQ(c->m_SenderId, kBobDesk);
             EXPECT_EQ(c->m_AddresseeId, kMe);
         }},
        {"end of call", [] { return CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL); }, vcEndOfCall,
         [](CAObject* r) { EXPECT_EQ(RecordAs<CEndCall>(r)->m_SenderId, kBobDesk); }},
        {"call info",
         [] {
             auto m = Make<CImplAIMsg_VIDEO_CALL_INFO>();
             m->SetFrom(u"a@velmo.com");
             m->SetTo(u"b@velmo.com");
             m->SetAnswer(vcReject);
             return ComPtr<CImplAIMsg>(m.Get());
         },
         vcCallInfo,
         [](CAObject* r) {
             auto* i = RecordAs<CCallInfo>(r);
             EXPECT_EQ(i->m_From, u"a@velmo.com");
             EXPECT_EQ(i->m_To, u"b@velmo.com");
             EXPECT_EQ(i->m_Answer, vcReject);
         }},
        {"broadcast cancel excepting another instance",
         [] {
             auto m = Make<CImplAIMsg_VIDEO_CANCEL_BROADCAST>();
             m->SetExceptedId(u"me@velmo.com/office");
             return ComPtr<CImplAIMsg>(m.Get());
         },
         vcCallCancel, [](CAObject* r) { EXPECT_EQ(RecordAs<CCancelCall>(r)->m_AddresseeId, kMe); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fed().clear();
        ComPtr<CImplAIMsg> m = c.make();
        mgr->OnAIMsg(kBobDesk, m);
        ASSERT_EQ(Fed().size(), 1u);
        EXPECT_EQ(Fed()[0].code, c.code) << static_cast<int>(Fed()[0].code);
        c.check(Fed()[0].record.Get());
    }
    // Types that are not call signalling are left alone.
    Fed().clear();
    mgr->OnAIMsg(kBobDesk, CreateAIMsg(AIMSGID_SYSTEM_MESSAGE));
    mgr->OnAIMsg(kBobDesk, CreateAIMsg(AIMSGID_VIDEO));
    EXPECT_TRUE(Fed().empty());
}

TEST_F(AIMsgDispatchTest, CalleeResultFailureNamesTheServer)
{
    auto m = Make<CImplAIMsg_VIDEO_CALLEE_RESULT>();
    m->SetServerKind(7);
    m->SetResult(0);
    mgr->OnAIMsg(kBobDesk, m);
    ASSERT_TRUE(OnlyRecord<CCalleeResult>(vcCaleeConnectFail));
    EXPECT_TRUE(Logged(u"VCVMSG: Callee bob@velmo.com/desk connected failed to our server", LOG_INFO));
}

TEST_F(AIMsgDispatchTest, CalleeInfosAreKeptPerInstanceUnderTheNewProtocol)
{
    mgr->m_VCallProtocol = 1;
    auto info = [&](const std::u16string& from, WORD port) {
        auto m = Make<CImplAIMsg_VIDEO_CALLEE_INFO>();
        m->SetPort1(port);
        mgr->OnAIMsg(from, m);
    };
    mgr->m_PeerId = u"bob@velmo.com"; // the contact being called
    info(u"carol@velmo.com/desk", 9);
    info(kBobDesk, 1);
    info(kBobDesk, 2);
    info(u"bob@velmo.com/phone", 3);
    info(u"bobby@velmo.com/desk", 9);
    EXPECT_TRUE(Fed().empty());
    ASSERT_EQ(mgr->m_CalleeInfos.GetCount(), 2u) << "only the other party's instances";
    EXPECT_EQ(mgr->m_CalleeInfos.Lookup(kBobDesk)->m_Port1, 2);
    EXPECT_EQ(mgr->m_CalleeInfos.Lookup(u"bob@velmo.com/phone")->m_Port1, 3);
}

// In-call messages over IM come only from a participant of the call's session, which they reach under
// its relay id.
TEST_F(AIMsgDispatchTest, InCallMessagesOverImOnlyFromParticipants)
{
    StartCall({u"bob@velmo.com"});
    ConnectParticipant(u"bob@velmo.com/desk", 2);
    auto custom = [](const std::u16string& text) {
        auto m = Make<CImplAIMsg_VIDEO_AVS_CM>();
        m->SetText(text);
        return m;
    };
    mgr->OnAIMsg(u"carol@velmo.com/desk", custom(u"7:ffff:63:"));
    mgr->OnAIMsg(u"bob@velmo.com/phone", custom(u"7:ffff:2:")); // another instance of bob's
    EXPECT_TRUE(Fed().empty());
    EXPECT_TRUE(Logged(u"VCVMSG: In-call message from carol@velmo.com/desk dropped: not in our call", LOG_WARNING));
    mgr->OnAIMsg(kBobDesk, custom(u"3:1:2:"));
    CCustomMsg* record = OnlyRecord<CCustomMsg>(vcCustomMsg);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_Sender, 2u);
}

TEST_F(AIMsgDispatchTest, AnAnswerFromOutsideTheCallIsAnsweredWithACancel)
{
    StartCall({u"carol@velmo.com"});
    auto m = Make<CImplAIMsg_VIDEO_CALL_ANSWER>();
    mgr->OnAIMsg(kBobDesk, m);
    EXPECT_TRUE(Fed().empty());
    ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
    EXPECT_EQ(messages.sentAIMsgs[0].to, kBobDesk);
    EXPECT_EQ(messages.sentAIMsgs[0].type, AIMSGID_VIDEO_CANCEL);
    EXPECT_TRUE(Logged(u"VCALL: Send cancel to bob@velmo.com/desk", LOG_INFO));
}

TEST_F(AIMsgDispatchTest, AnAcceptUnderTheNewProtocolStopsTheCalleesOtherInstances)
{
    StartCall({u"bob@velmo.com"});
    mgr->m_VCallProtocol = 1;
    auto m = Make<CImplAIMsg_VIDEO_CALL_ANSWER>();
    m->SetAnswer(vcAccept);
    mgr->OnAIMsg(kBobDesk, m);
    ASSERT_TRUE(OnlyRecord<CCallAnswer>(vcCallAnswer));
    ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
    EXPECT_EQ(messages.sentAIMsgs[0].to, u"bob@velmo.com");
    auto broadcast = AIMsgAs<CImplAIMsg_VIDEO_CANCEL_BROADCAST>(messages.sentAIMsgs[0].message);
    ASSERT_TRUE(broadcast);
    EXPECT_EQ(broadcast->GetExceptedId(), kBobDesk);
    ASSERT_EQ(history.outgoing.size(), 1u);
    EXPECT_EQ(history.outgoing[0], std::make_pair(std::u16string(u"bob@velmo.com"), 0));
}

// The ring-back tone plays while an own call waits for its answer: each answer ends the wait of the
// own call to the one who answered, so the tone goes on for the others and stops with the last.
TEST_F(AIMsgDispatchTest, EachAnswerEndsTheRingBackOfTheOwnCallToTheAnswerer)
{
    mgr->ResetForSignIn(); // the call's own participant is the signed-in user
    StartCall({u"bob@velmo.com", u"carol@velmo.com"});
    const std::u16string own = mgr->GetSelfUser()->GetId();
    mgr->zAddCall(own, u"bob@velmo.com", false);
    mgr->zAddCall(own, u"carol@velmo.com", false);
    ASSERT_EQ(mgr->zCountMyCalls(true, false), 2);

    auto accept = Make<CImplAIMsg_VIDEO_CALL_ANSWER>();
    accept->SetAnswer(vcAccept);
    mgr->OnAIMsg(kBobDesk, accept);
    EXPECT_EQ(mgr->zCountMyCalls(true, false), 1);
    EXPECT_EQ(sounds.named, std::vector<std::u16string>{u"I_CALL_SOMEONE"}) << "carol's call still rings";

    sounds.named.clear();
    const size_t stops = sounds.stopped.size();
    auto reject = Make<CImplAIMsg_VIDEO_CALL_ANSWER>();
    reject->SetAnswer(vcReject);
    mgr->OnAIMsg(u"carol@velmo.com/laptop", reject);
    EXPECT_EQ(mgr->zCountMyCalls(true, false), 0);
    EXPECT_TRUE(sounds.named.empty()) << "no call waits: no ring-back";
    EXPECT_GT(sounds.stopped.size(), stops) << "the ring loop is stopped";
    mgr->ResetForSignOut();
}

TEST_F(AIMsgDispatchTest, FilteredBeforeTheStateMachine)
{
    // A broadcast cancel that excepts this very instance.
    auto broadcast = Make<CImplAIMsg_VIDEO_CANCEL_BROADCAST>();
    broadcast->SetExceptedId(kMe);
    mgr->OnAIMsg(kBobDesk, broadcast);
    // An end of call without a sender.
    mgr->OnAIMsg(u"", CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL));
    EXPECT_TRUE(Fed().empty());
    EXPECT_TRUE(Logged(u"VCVMSG:  Can't to get users from jabber", LOG_ERROR));
}

// A message that claims a call-signalling type but is no such message is logged and dropped.
TEST_F(AIMsgDispatchTest, AMessageNotOfItsClassIsLoggedAndDropped)
{
    class Impostor : public CImplAIMsg {
    public:
        Impostor() : CImplAIMsg(AIMSGID_VIDEO_CALL_QUERY) {}
    };
    ComPtr<CImplAIMsg> impostor(new Impostor);
    mgr->OnAIMsg(kBobDesk, impostor);
    EXPECT_TRUE(Fed().empty());
    EXPECT_TRUE(Logged(u"VCVMSG: Unexpected error by processing message 10", LOG_ERROR));
    StartCall({u"bob@velmo.com"}); // only a user of the call confirms the connection
    mgr->OnAIMsg(kBobDesk, CreateAIMsg(AIMSGID_VIDEO_CONNECTED));
    EXPECT_EQ(Fed().size(), 1u) << "the call manager stays usable";
}

TEST_F(AIMsgDispatchTest, OutsideCallsOnlyThroughTheBridge)
{
    auto alien = [&] {
        auto m = Make<CImplAIMsg_VIDEO_CALL_QUERY_ALIEN>();
        m->SetDisplayName(u" Guest ");
        m->SetUserId(u"Guest-42@outside.velmo.com");
        return m;
    };
    // An ordinary contact posing as the bridge.
    mgr->OnAIMsg(kBobDesk, alien());
    EXPECT_TRUE(Fed().empty());
    EXPECT_EQ(User(kBobDesk)->GetUserType(), USER_REGULAR);
    EXPECT_EQ(User(u"Guest-42@outside.velmo.com")->GetDisplayName(), u"");
    EXPECT_TRUE(history.incoming.empty());

    // The bridge named in the call options.
    WriteCallOptions("[config]\nOutsideCallBridge=bridge@velmo.com\n");
    mgr->LoadCallConfig();
    mgr->OnAIMsg(u"bridge@velmo.com/relay", alien());
    CCallQuery* q = OnlyRecord<CCallQuery>(vcCallQueryAlien);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->m_bApplet);
    EXPECT_FALSE(q->m_bConference);
    EXPECT_EQ(q->m_OutsideUserId, u"guest-42@outside.velmo.com");
    EXPECT_EQ(User(u"bridge@velmo.com/relay")->GetUserType(), USER_APPLET);
    EXPECT_EQ(User(u"Guest-42@outside.velmo.com")->GetDisplayName(), u"Guest");
    ASSERT_EQ(history.incoming.size(), 1u);

    // Without a configured bridge, a sender that already is an outside-user contact relays.
    WriteCallOptions("[config]\n");
    mgr->LoadCallConfig();
    Fed().clear();
    mgr->OnAIMsg(u"bridge@velmo.com/relay", alien());
    EXPECT_EQ(Fed().size(), 1u);
    Fed().clear();
    mgr->OnAIMsg(u"carol@velmo.com/desk", alien());
    EXPECT_TRUE(Fed().empty());
}

} // namespace
