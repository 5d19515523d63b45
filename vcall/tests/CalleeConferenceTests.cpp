// The local user invited into a conference: the invitation, the local answer, the join on the central
// server and its results, the answers of the other invited users, further queries, cancels and ends of
// call, and messages from accounts outside the call.
#include "avsctrl/AvsParams.h"
#include "avsctrl/ObjVariant.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/PopInfo.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

constexpr const char16_t* kInviter = u"ann@velmo.com/desk";
constexpr const char16_t* kInvited = u"cleo@velmo.com/laptop";
constexpr const char16_t* kStranger = u"mal@velmo.com/den";
constexpr const char16_t* kOwnFull = u"me@velmo.com/Home";
// The observer event of an accepted call.
constexpr WORD kCallAcceptedEvent = 11;

class CalleeConferenceTest : public CallStatesTest {
protected:
    // This client is the local user's "Home" resource.
    void SetUp() override
    {
        CallStatesTest::SetUp();
        GetSignedInUser()->SetResource(u"Home");
    }
    void TearDown() override
    {
        GetSignedInUser()->SetResource(u"");
        CallStatesTest::TearDown();
    }
    // The inviter's conference query arrives: its pop-up opens and the idle state hands over.
    void Invited(const char16_t* outsideUser = u"")
    {
        mgr->SetCallIdle(); // a call before this one is over
        mgr->GetCommandHandler().SwitchTo(kCalleeConference);
        mgr->m_bNoCall = 0;
        CObjPtr<CCallQuery> query(new CCallQuery);
        query->m_CallerId = kInviter;
        query->m_Server = u"relay.velmo.com";
        query->m_SessionId = u"conf-7";
        query->m_bConference = 1;
        query->m_OutsideUserId = outsideUser;
        mgr->m_pPopInfo = new CPopInfo(query.Get());
        mgr->m_pPopInfo->m_nId = 31;
        EXPECT_TRUE(Feed(vcBeginConnect, query.Get()));
    }
    // The local user accepted and the join on the central server is under way; its parameters.
    CObjPtr<CJoinSessionParams> Joining()
    {
        avs->calls.clear();
        avs->pendingJoins.clear();
        Invited();
        EXPECT_TRUE(Feed(vcCallAnswerSelf, Answer(vcAccept, kInviter).Get()));
        EXPECT_EQ(Joins(), 1u);
        return avs->pendingJoins.empty() ? CObjPtr<CJoinSessionParams>() : avs->pendingJoins.back();
    }
    static CObjPtr<CCallAnswer> Answer(WORD code, const char16_t* from, BYTE phone = 0)
    {
        CObjPtr<CCallAnswer> answer(new CCallAnswer);
        answer->m_Answer = code;
        answer->m_SenderId = from;
        answer->m_bPhone = phone;
        return answer;
    }
    // The join reports sent to the inviter, as "<to> <server kind> <connected>".
    std::vector<std::u16string> JoinReports() const
    {
        std::vector<std::u16string> out;
        for (const auto& m : messages.sentAIMsgs)
            if (auto r = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(m.message.Get()))
                out.push_back(m.to + u" " + win::Utf8ToUtf16(std::to_string(r->GetServerKind()) + " " +
                                                              std::to_string(r->GetResult())));
        return out;
    }
    std::u16string OwnParticipant() const { return mgr->GetSelfUser() ? mgr->GetSelfUser()->GetId() : u""; }
    size_t PopupsClosed() const
    {
        return size_t(std::count_if(main.posted.begin(), main.posted.end(),
                                    [](const auto& p) { return p.message == WM_CLOSE_CALL_POPUP; }));
    }
};

TEST_F(CalleeConferenceTest, TheInvitationEntersTheInviter)
{
    Invited(u"guest-7@outside.velmo.com");
    EXPECT_EQ(State(), kCalleeConference);
    EXPECT_EQ(mgr->m_PeerId, kInviter);
    EXPECT_EQ(mgr->m_ConfId, u"conf-7");
    EXPECT_EQ(mgr->m_CenterServer, u"relay.velmo.com");
    CObjPtr<CVCUserInfo> inviter = mgr->FindCallUser(kInviter);
    ASSERT_TRUE(inviter);
    EXPECT_EQ(inviter->m_LinkedId, u"guest-7@outside.velmo.com");
    EXPECT_FALSE(mgr->m_bAccepted);
    EXPECT_FALSE(mgr->m_bConnected);
    EXPECT_EQ(Joins(), 0u) << "nothing is joined before the local user answers";
    EXPECT_TRUE(messages.sentAIMsgs.empty());
}

TEST_F(CalleeConferenceTest, TheLocalAnswer)
{
    struct Row {
        const char* name;
        WORD answer;
        bool windowFails;
        std::vector<std::u16string> answers;
        int state;
        size_t joins;
    };
    const std::u16string inviter = kInviter;
    const Row rows[] = {
        {"accepted", vcAccept, false, {inviter + u" vcAccept"}, kCalleeConference, 1},
        {"no call window", vcAccept, true, {}, kIdleCall, 0},
        {"declined to chat", vcChat, false, {inviter + u" vcChat"}, kIdleCall, 0},
        {"declined", vcReject, false, {inviter + u" vcReject"}, kIdleCall, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Invited();
        messages.sentAIMsgs.clear();
        avs->calls.clear();
        avs->pendingJoins.clear();
        windows.showAnswer = row.windowFails ? 1 : 0;
        EXPECT_TRUE(Feed(vcCallAnswerSelf, Answer(row.answer, kInviter).Get()));
        EXPECT_EQ(Answers(), row.answers);
        EXPECT_EQ(State(), row.state);
        EXPECT_EQ(Joins(), row.joins);
        EXPECT_EQ(mgr->m_bAccepted != 0, row.state == kCalleeConference);
        if (row.joins) {
            ASSERT_FALSE(avs->pendingJoins.empty());
            EXPECT_EQ(avs->pendingJoins.back()->m_Host, u"relay.velmo.com") << "the conference is held centrally";
            EXPECT_TRUE(mgr->IsLegInCall(kInviter, false));
        }
        if (State() != kIdleCall)
            mgr->EndCall();
    }
}

TEST_F(CalleeConferenceTest, JoinResults)
{
    struct Row {
        const char* name;
        int code;
        bool current;
        bool taken;
        int state;
        std::vector<std::u16string> reports;
    };
    const std::u16string inviter = kInviter;
    const Row rows[] = {
        {"connected", vcConnectOK, true, true, kInCallConference, {inviter + u" 3 1"}},
        {"failed", vcConnectFail, true, true, kIdleCall, {inviter + u" 3 0"}},
        {"media error before the join completed", vcAVSError, true, true, kIdleCall, {inviter + u" 3 0"}},
        {"an earlier join connected", vcConnectOK, false, false, kCalleeConference, {}},
        {"an earlier join failed", vcConnectFail, false, false, kCalleeConference, {}},
        {"an earlier join's media error", vcAVSError, false, false, kCalleeConference, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CObjPtr<CJoinSessionParams> join = Joining();
        ASSERT_TRUE(join);
        messages.sentAIMsgs.clear();
        CObjPtr<CJoinSessionParams> result = join;
        if (!row.current) {
            result = new CJoinSessionParams; // another stamp
            result->m_Host = join->m_Host;
            result->m_Port = join->m_Port;
        }
        EXPECT_EQ(Feed(row.code, result.Get()), row.taken);
        EXPECT_EQ(State(), row.state);
        EXPECT_EQ(JoinReports(), row.reports);
        if (State() != kIdleCall)
            mgr->EndCall();
    }
}

TEST_F(CalleeConferenceTest, AJoinResultWithoutItsParametersIsLoggedAndNotTaken)
{
    Joining();
    messages.sentAIMsgs.clear();
    EXPECT_FALSE(Feed(vcConnectOK, nullptr));
    EXPECT_FALSE(Feed(vcConnectFail, new CAvsError(nullptr, 3)));
    EXPECT_FALSE(Feed(vcAVSError, new CAvsError(nullptr, 5))) << "before the connection the join reports itself";
    EXPECT_EQ(State(), kCalleeConference);
    EXPECT_TRUE(JoinReports().empty());
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Connected successfully"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Connect failed"), nullptr);
}

TEST_F(CalleeConferenceTest, AMediaErrorOnceConnectedEndsTheCall)
{
    Joining();
    mgr->m_bConnected = 1;
    EXPECT_TRUE(Feed(vcAVSError, new CAvsError(nullptr, 5)));
    EXPECT_EQ(State(), kIdleCall);
    EXPECT_EQ(PopupsClosed(), 1u);
    const auto records = Records();
    const auto* line = FindLine(records, u"VCALL: AVSError");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, LOG_ERROR);
}

TEST_F(CalleeConferenceTest, TheCallWindowShowsTheConnectionOrAnnouncesTheAcceptedCall)
{
    Joining();
    EXPECT_TRUE(Feed(vcDlgCreated, new CObjVariant(0)));
    EXPECT_EQ(render.shown.back(), u"StartConnect");
    EXPECT_EQ(events.Count(kCallAcceptedEvent), 0u);
    mgr->m_bConnected = 1;
    render.shown.clear();
    EXPECT_TRUE(Feed(vcDlgCreated, new CObjVariant(0)));
    EXPECT_TRUE(render.shown.empty());
    EXPECT_EQ(events.Count(kCallAcceptedEvent), 1u);
}

// What the answers of another invited user do while the invitation is pending.
TEST_F(CalleeConferenceTest, AnswersOfTheOtherInvitedUsers)
{
    struct Row {
        const char* name;
        WORD answer;
        BYTE phone;
        bool connected;
        std::vector<std::u16string> shown;
        const char16_t* callInfo; // the answer code told to the users of the call, or none
        bool staysListed;
        size_t noResponseSounds;
    };
    const std::u16string self = OwnParticipant();
    const std::u16string cleo = kInvited;
    const Row rows[] = {
        {"accepted", vcAccept, 0, false, {u"CallAccepted " + self + u" " + cleo + u" 1"}, u"vcAccept", true, 0},
        {"accepted on a telephone", vcAccept, 1, false, {}, u"vcPhoneAccept", true, 0},
        {"declined", vcReject, 0, false, {u"CallAccepted " + self + u" " + cleo + u" 0"}, u"vcReject", false, 1},
        {"declined to chat", vcChat, 0, false, {u"CallAccepted " + self + u" " + cleo + u" 0"}, u"vcReject", false, 1},
        {"declined on a telephone", vcReject, 1, false, {u"CallAccepted " + self + u" " + cleo + u" 0"}, u"vcPhoneReject",
         false, 1},
        {"declined once connected", vcReject, 0, true, {u"CallAccepted " + self + u" " + cleo + u" 0"}, nullptr, true, 1},
        {"busy", vcBusy, 0, false, {u"CallBusy " + self + u" " + cleo}, u"vcBusy", false, 0},
        {"busy on a telephone", vcBusy, 1, false, {u"CallBusy " + self + u" " + cleo}, u"vcPhoneBusy", false, 0},
        {"busy once connected: only the display", vcBusy, 0, true, {u"CallBusy " + self + u" " + cleo}, nullptr, true, 0},
        {"an answer above busy", vcCall, 0, false, {}, nullptr, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Invited();
        mgr->AddUserToList(kInvited, row.phone != 0, 0);
        if (row.connected)
            ConnectParticipant(kInvited, 12);
        messages.sent.clear();
        render.shown.clear();
        sounds.played.clear();
        EXPECT_TRUE(Feed(vcCallAnswer, Answer(row.answer, kInvited, row.phone).Get()));
        EXPECT_EQ(render.shown, row.shown);
        // What the inviter hears: the answer of the invited user to the local user.
        std::vector<std::u16string> toInviter;
        for (const auto& line : messages.sent)
            if (line.starts_with(u"CALLINFO " + std::u16string(kInviter) + u" "))
                toInviter.push_back(line);
        std::vector<std::u16string> told;
        if (row.callInfo)
            told.push_back(u"CALLINFO " + std::u16string(kInviter) + u" cleo@velmo.com me@velmo.com " + row.callInfo);
        EXPECT_EQ(toInviter, told);
        EXPECT_EQ(mgr->IsIdInCall(kInvited), row.staysListed);
        if (row.answer == vcAccept) {
            EXPECT_TRUE(mgr->IsLegInCall(kInvited, row.phone != 0));
        }
        EXPECT_EQ(Count(sounds.played, kSoundNoResponse), row.noResponseSounds);
        EXPECT_EQ(State(), kCalleeConference) << "the inviter keeps the call";
        EXPECT_TRUE(mgr->IsIdInCall(kInviter));
        mgr->EndCall();
        mgr->GetAVSUsers().SetAt(12, nullptr);
    }
}

TEST_F(CalleeConferenceTest, FurtherQueriesAreAnsweredBusy)
{
    Invited();
    CObjPtr<CCallQuery> carol(new CCallQuery);
    carol->m_CallerId = u"carol@velmo.com/desk";
    EXPECT_TRUE(Feed(vcCallQuery, carol.Get()));
    CObjPtr<CCallQuery> bridge(new CCallQuery);
    bridge->m_CallerId = u"bridge@velmo.com/relay";
    EXPECT_TRUE(Feed(vcCallQueryAlien, bridge.Get()));
    EXPECT_EQ(Answers(), (std::vector<std::u16string>{u"carol@velmo.com/desk vcBusy",
                                                      u"alien bridge@velmo.com/relay vcBusy"}));
    EXPECT_EQ(State(), kCalleeConference);
}

TEST_F(CalleeConferenceTest, Cancels)
{
    struct Row {
        const char* name;
        const char16_t* from;
        const char16_t* to;
        bool inviterConnected;
        bool taken;
        bool inviterStays;
    };
    const Row rows[] = {
        {"to another resource of the local user", kInviter, u"me@velmo.com/Office", false, false, true},
        {"to the local user's bare id", kInviter, u"me@velmo.com", false, false, true},
        {"from another user of the call", kInvited, kOwnFull, false, false, true},
        {"from the inviter's other resource", u"ann@velmo.com/phone", kOwnFull, false, false, true},
        {"from the inviter, connected", kInviter, kOwnFull, true, true, true},
        {"from the inviter", kInviter, kOwnFull, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Invited();
        mgr->AddUserToList(kInvited, false, 0);
        if (row.inviterConnected) {
            mgr->m_bAccepted = 1;
            ConnectParticipant(kInviter, 11);
        }
        main.posted.clear();
        CObjPtr<CCancelCall> cancel(new CCancelCall);
        cancel->m_SenderId = row.from;
        cancel->m_AddresseeId = row.to;
        EXPECT_EQ(Feed(vcCallCancel, cancel.Get()), row.taken);
        EXPECT_EQ(PopupsClosed(), row.taken ? 1u : 0u);
        EXPECT_EQ(mgr->IsLegInCall(kInviter, false), row.inviterStays);
        EXPECT_EQ(mgr->m_pPopInfo != nullptr, !row.taken);
        mgr->EndCall();
        mgr->GetAVSUsers().SetAt(11, nullptr);
    }
}

TEST_F(CalleeConferenceTest, EndsOfCall)
{
    struct Row {
        const char* name;
        bool withRecord;
        const char16_t* from;
        bool popupCloses;
        bool inviterStays;
        bool invitedStays;
        int state;
    };
    const Row rows[] = {
        {"another user of the call leaves", true, kInvited, false, true, false, kCalleeConference},
        {"the inviter leaves", true, kInviter, true, false, true, kCalleeConference},
        {"the local user ends the call", false, nullptr, false, false, false, kIdleCall},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Invited();
        mgr->AddUserToCall(kInvited, false, 0);
        main.posted.clear();
        CObjPtr<CEndCall> end;
        if (row.withRecord) {
            end = new CEndCall;
            end->m_SenderId = row.from;
        }
        EXPECT_TRUE(Feed(vcEndOfCall, end.Get()));
        EXPECT_EQ(PopupsClosed() > 0, row.popupCloses);
        EXPECT_EQ(mgr->IsIdInCall(kInviter), row.inviterStays);
        EXPECT_EQ(mgr->IsIdInCall(kInvited), row.invitedStays);
        EXPECT_EQ(State(), row.state);
        if (State() != kIdleCall)
            mgr->EndCall();
    }
}

// A message from an account that is not in the call is dropped: the call, its users and the pop-up stay.
TEST_F(CalleeConferenceTest, MessagesFromAccountsOutsideTheCallChangeNothing)
{
    Invited();
    mgr->AddUserToCall(kInvited, false, 0);
    main.posted.clear();
    messages.sent.clear();
    messages.sentAIMsgs.clear();
    render.shown.clear();

    CObjPtr<CEndCall> end(new CEndCall);
    end->m_SenderId = kStranger;
    EXPECT_TRUE(Feed(vcEndOfCall, end.Get()));
    CObjPtr<CCancelCall> cancel(new CCancelCall);
    cancel->m_SenderId = kStranger;
    cancel->m_AddresseeId = kOwnFull;
    EXPECT_FALSE(Feed(vcCallCancel, cancel.Get()));
    for (WORD answer : {vcAccept, vcChat, vcReject, vcBusy})
        EXPECT_TRUE(Feed(vcCallAnswer, Answer(answer, kStranger).Get()));
    CObjPtr<CConnectToSrv> move(new CConnectToSrv);
    move->m_SenderId = kStranger;
    move->m_ServerKind = 2;
    EXPECT_TRUE(Feed(vcConnectToServer, move.Get()));

    EXPECT_EQ(State(), kCalleeConference);
    EXPECT_TRUE(mgr->IsLegInCall(kInviter, false));
    EXPECT_TRUE(mgr->IsLegInCall(kInvited, false));
    EXPECT_FALSE(mgr->IsIdInCall(kStranger));
    EXPECT_TRUE(mgr->m_pPopInfo);
    EXPECT_EQ(PopupsClosed(), 0u);
    EXPECT_TRUE(messages.sent.empty());
    EXPECT_TRUE(messages.sentAIMsgs.empty());
    EXPECT_TRUE(render.shown.empty());
    EXPECT_EQ(Joins(), 0u);
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL:   Ignored, not in our call"), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: User mal@velmo.com/den not in our list, ignored"), 4u);
}

} // namespace
