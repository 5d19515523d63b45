// Conference calls: ann calls several contacts at once, their answers arrive as they come, the
// conference goes up on the central server and parties join and leave it. First the callees are accounts
// whose messages the test hands to ann's call manager itself, then call managers of their own.
#include "vcall/RenderModes.h"
#include "vcall/tests/CallPartiesFixture.h"

using namespace vcall_tests;

namespace {

constexpr int kSoundUserLeft = 10;
const std::u16string kBen = u"ben@velmo.com/Office";
const std::u16string kCleo = u"cleo@velmo.com/Lab";
const std::u16string kDan = u"dan@velmo.com/Desk";
const std::u16string kMallory = u"mal@velmo.com/Evil";

class ConferenceTest : public CallPartiesTest {
protected:
    ConferenceTest()
        : CallPartiesTest({u"ann@velmo.com/Home"},
                          {u"ben@velmo.com", u"cleo@velmo.com", u"dan@velmo.com", u"mal@velmo.com"})
    {
    }

    // A message from an account that is no party of the test reaches ann.
    void From(const std::u16string& sender, IAIMsg* message)
    {
        Activate(ann);
        ann.mgr->OnAIMsg(sender, message);
        Pump();
    }
    static ComPtr<IAIMsg> AnswerMsg(BYTE answer)
    {
        auto msg = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(CreateAIMsg(AIMSGID_VIDEO_CALL_ANSWER));
        msg->SetAnswer(answer);
        return ComPtr<IAIMsg>(msg);
    }
    static ComPtr<IAIMsg> QueryMsg(bool conference)
    {
        auto query = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY));
        query->SetRelayServer(u"relay.velmo.com");
        query->SetSessionId(u"other-session");
        query->SetCallKind(conference ? CImplAIMsg_VIDEO_CALL_QUERY::kKindConference : 0);
        return ComPtr<IAIMsg>(query);
    }
    // The answers ann sent, as "<to> <answer name>".
    std::vector<std::u16string> AnswersSent() const
    {
        std::vector<std::u16string> out;
        for (const auto& m : ann.messages.sentAIMsgs)
            if (auto a = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(m.message.Get()))
                out.push_back(m.to + u" " + CallAnswerName(a->GetAnswer()));
        return out;
    }
    // ann calls ben, cleo and dan.
    void AnnCallsThree() { CallTo(ann, {kBen, kCleo, kDan}); }
    // ann calls (by default the three), ben accepts and ann's join of the central server succeeds.
    void ConferenceUp(const std::vector<std::u16string>& callees = {kBen, kCleo, kDan})
    {
        CallTo(ann, callees);
        From(kBen, AnswerMsg(vcAccept).Get());
        AnswerJoins(ann, true);
        ASSERT_EQ(ann.State(), kInCallConference);
    }

    Side& ann = Party(0);
};

TEST_F(ConferenceTest, TheFirstAcceptanceStartsTheCentralJoinAndTheConferenceState)
{
    AnnCallsThree();
    ASSERT_EQ(ann.State(), kCallerToConference);
    size_t queries = 0;
    for (const auto& m : ann.messages.sentAIMsgs) {
        if (auto q = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(m.message.Get())) {
            ++queries;
            EXPECT_TRUE(q->GetCallKind() & CImplAIMsg_VIDEO_CALL_QUERY::kKindConference) << win::Utf16ToUtf8(m.to);
        }
    }
    EXPECT_EQ(queries, 3u);
    EXPECT_TRUE(ann.avs->pendingJoins.empty()) << "nothing is joined before somebody accepts";

    From(kBen, AnswerMsg(vcAccept).Get());
    EXPECT_EQ(ann.State(), kInCallConference);
    ASSERT_EQ(ann.avs->pendingJoins.size(), 1u);
    EXPECT_EQ(LastJoin(ann)->m_Host, u"relay.velmo.com");
    EXPECT_TRUE(ann.mgr->IsLegInCall(kBen, false));

    // The second acceptance is the conference state's: no second join.
    From(kCleo, AnswerMsg(vcAccept).Get());
    EXPECT_EQ(ann.avs->pendingJoins.size(), 1u);
    EXPECT_TRUE(ann.mgr->IsLegInCall(kCleo, false));

    AnswerJoins(ann, true);
    EXPECT_EQ(ann.State(), kInCallConference);
    EXPECT_EQ(ann.mgr->m_OwnConnectState, 1);
    EXPECT_EQ(std::count(ann.avs->calls.begin(), ann.avs->calls.end(), "CreateMedia"), 1);
}

TEST_F(ConferenceTest, CalleesThatDeclineLeaveTheCallAndTheLastOneEndsIt)
{
    struct Row {
        const char* name;
        BYTE answer;
        bool rejected; // the callee is among the rejected users afterwards
    };
    for (const Row& row : {Row{"reject", vcReject, true}, Row{"chat", vcChat, false}, Row{"busy", vcBusy, true}}) {
        SCOPED_TRACE(row.name);
        ann.sounds.played.clear();
        AnnCallsThree();
        Activate(ann);
        ann.mgr->SetRejectedUsers(false);
        From(kBen, AnswerMsg(row.answer).Get());
        EXPECT_EQ(ann.State(), kCallerToConference) << "two callees are still being called";
        EXPECT_FALSE(ann.mgr->IsIdInCall(kBen));
        EXPECT_EQ(ann.mgr->GetRejectedUsers()->GetCount(), row.rejected ? 1u : 0u);
        EXPECT_EQ(Count(ann.sounds.played, kSoundNoResponse), row.answer == vcBusy ? 0u : 1u);
        From(kCleo, AnswerMsg(row.answer).Get());
        From(kDan, AnswerMsg(row.answer).Get());
        EXPECT_EQ(ann.State(), kIdleCall) << "nobody is left to call";
        CloseWindows();
    }
}

TEST_F(ConferenceTest, ACalleeThatEndsBeforeAnsweringIsCancelledAndCountsAsRejected)
{
    AnnCallsThree();
    Activate(ann);
    ann.mgr->SetRejectedUsers(false);
    const size_t sent = ann.messages.sentAIMsgs.size();
    From(kCleo, CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL).Get());
    EXPECT_EQ(ann.State(), kCallerToConference);
    EXPECT_FALSE(ann.mgr->IsIdInCall(kCleo));
    EXPECT_EQ(ann.mgr->GetRejectedUsers()->GetCount(), 1u);
    bool cancelled = false;
    for (size_t i = sent; i < ann.messages.sentAIMsgs.size(); ++i)
        cancelled |= ann.messages.sentAIMsgs[i].type == AIMSGID_VIDEO_CANCEL && IsSameUserId(ann.messages.sentAIMsgs[i].to, kCleo) >= 0;
    EXPECT_TRUE(cancelled);
}

TEST_F(ConferenceTest, AFullConferenceAnswersNewCallersBusy)
{
    struct Row {
        const char* name;
        DWORD limit;       // the main window's video-user limit
        bool withDan;      // dan is in the call too (three regular users)
        bool conference;   // the query is itself a conference invitation
        bool waits;        // the caller waits in a pop-up
    };
    const Row rows[] = {
        {"room for one more", 4, false, false, true},
        {"three regular users fill a limit of four", 4, true, false, false},
        {"a limit of 0 takes nobody", 0, false, false, false},
        {"another conference", 4, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ConferenceUp(row.withDan ? std::vector<std::u16string>{kBen, kCleo, kDan} : std::vector<std::u16string>{kBen, kCleo});
        ann.windows.maxVideoUsers = row.limit;
        ann.messages.sentAIMsgs.clear();
        From(u"eve@velmo.com/Pad", QueryMsg(row.conference).Get());
        EXPECT_EQ(ann.mgr->m_pPopInfo != nullptr, row.waits);
        const std::vector<std::u16string> busy = {u"eve@velmo.com/Pad vcBusy"};
        EXPECT_EQ(AnswersSent(), row.waits ? std::vector<std::u16string>{} : busy);
        Activate(ann);
        ann.mgr->ClosePopup(); // else the closing call window takes eve's query up
        ann.mgr->OnEndOfCall();
        CloseWindows();
        ASSERT_EQ(ann.State(), kIdleCall);
    }
}

TEST_F(ConferenceTest, TheOwnVideoGoesSmallWithMoreThanSevenVideoUsers)
{
    ConferenceUp();
    Activate(ann);
    // The own camera is off: the mode switches without restarting the video.
    ann.mgr->m_bOwnVideoOff = 1;
    ann.mgr->m_bCamOffAtStart = 1;
    CObjPtr<CVCUser> self = ann.mgr->GetSelfUser();
    ASSERT_TRUE(self);
    const int usual = self->m_Status.VideoQuality();
    ASSERT_NE(usual, kRenderSmall);
    std::vector<std::u16string> ids;
    for (int i = 1; i <= 8; ++i) {
        ids.push_back(u"p" + win::Utf8ToUtf16(std::to_string(i)) + u"@velmo.com/x");
        ann.mgr->AvsClient_OnClientUp(ids.back(), DWORD(100 + i));
        EXPECT_EQ(self->m_Status.VideoQuality(), i < 8 ? usual : kRenderSmall) << i << " video users";
    }
    // One leaves: seven are left and the usual mode is back.
    ann.mgr->AvsClient_OnClientDown(ids.back(), 108);
    EXPECT_EQ(self->m_Status.VideoQuality(), usual);
    EXPECT_FALSE(ann.mgr->IsIdInCall(ids.back())) << "no time to come back in a conference";
    EXPECT_EQ(Count(ann.sounds.played, kSoundUserLeft), 1u);
}

TEST_F(ConferenceTest, AHighOwnModeStaysWhenTheCallFillsUp)
{
    ConferenceUp();
    Activate(ann);
    ann.mgr->m_bOwnVideoOff = 1;
    ann.mgr->m_bCamOffAtStart = 1;
    ann.mgr->SetMeRenderMode(kRenderHigh, true, false);
    CObjPtr<CVCUser> self = ann.mgr->GetSelfUser();
    ASSERT_EQ(self->m_Status.VideoQuality(), kRenderHigh);
    for (int i = 1; i <= 9; ++i)
        ann.mgr->AvsClient_OnClientUp(u"p" + win::Utf8ToUtf16(std::to_string(i)) + u"@velmo.com/x", DWORD(100 + i));
    EXPECT_EQ(self->m_Status.VideoQuality(), kRenderHigh);
}

TEST_F(ConferenceTest, APartyThatEndsIsCancelledAndRemoved)
{
    ConferenceUp();
    From(kCleo, AnswerMsg(vcAccept).Get());
    ann.messages.sentAIMsgs.clear();
    From(kCleo, CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL).Get());
    EXPECT_EQ(ann.State(), kInCallConference) << "ben is still in the call";
    EXPECT_FALSE(ann.mgr->IsIdInCall(kCleo));
    ASSERT_FALSE(ann.messages.sentAIMsgs.empty());
    EXPECT_EQ(ann.messages.sentAIMsgs.front().type, AIMSGID_VIDEO_CANCEL);
    EXPECT_EQ(IsSameUserId(ann.messages.sentAIMsgs.front().to, kCleo) >= 0, true);
}

// Join results without their join's parameters or of an abandoned join change nothing.
TEST_F(ConferenceTest, JoinResultsThatAreNotTheCurrentJoinsAreNotTaken)
{
    AnnCallsThree();
    From(kBen, AnswerMsg(vcAccept).Get());
    ASSERT_EQ(ann.State(), kInCallConference);
    Activate(ann);
    CObjPtr<CJoinSessionParams> stale(new CJoinSessionParams); // a stamp of its own
    const int16_t joining = ann.mgr->m_OwnConnectState;
    for (int code : {vcConnectOK, vcConnectFail}) {
        ann.mgr->ProcessEvent(code, nullptr);
        ann.mgr->ProcessEvent(code, stale.Get());
        EXPECT_EQ(ann.State(), kInCallConference);
        EXPECT_EQ(ann.mgr->m_OwnConnectState, joining);
    }
    EXPECT_EQ(std::count(ann.avs->calls.begin(), ann.avs->calls.end(), "CreateMedia"), 0);
    AnswerJoins(ann, true);
    EXPECT_EQ(ann.mgr->m_OwnConnectState, 1);
}

// A message from an account that is not in the call changes nothing, while calling and in the call.
TEST_F(ConferenceTest, MessagesFromOutsideTheCallChangeNothing)
{
    auto fromMallory = [&] {
        Activate(ann);
        const int state = ann.State();
        const size_t joins = ann.avs->pendingJoins.size();
        const size_t sent = ann.messages.sentAIMsgs.size();
        const size_t legs = ann.mgr->GetLegsInCallCount();
        const size_t users = ann.mgr->GetCallUsersCount(false);
        auto move = AIMsgAs<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>(CreateAIMsg(AIMSGID_VIDEO_CONNECT_TO_SERVER));
        move->SetServerKind(3);
        auto result = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(CreateAIMsg(AIMSGID_VIDEO_CALLEE_RESULT));
        result->SetServerKind(3);
        result->SetResult(0);
        for (ComPtr<IAIMsg> message :
             {ComPtr<IAIMsg>(CreateAIMsg(AIMSGID_VIDEO_CANCEL)), ComPtr<IAIMsg>(CreateAIMsg(AIMSGID_VIDEO_ENDOFCALL)),
              ComPtr<IAIMsg>(move), ComPtr<IAIMsg>(result), AnswerMsg(vcAccept), AnswerMsg(vcReject)}) {
            SCOPED_TRACE(message->GetType());
            From(kMallory, message.Get());
            EXPECT_EQ(ann.State(), state);
            EXPECT_EQ(ann.avs->pendingJoins.size(), joins) << "no join started";
            EXPECT_EQ(ann.mgr->GetLegsInCallCount(), legs);
            EXPECT_EQ(ann.mgr->GetCallUsersCount(false), users);
        }
        // Nothing went to the users of the call.
        for (size_t i = sent; i < ann.messages.sentAIMsgs.size(); ++i)
            EXPECT_EQ(ann.messages.sentAIMsgs[i].to, kMallory) << ann.messages.sentAIMsgs[i].type;
    };
    AnnCallsThree();
    {
        SCOPED_TRACE("calling");
        fromMallory();
    }
    From(kBen, AnswerMsg(vcAccept).Get());
    AnswerJoins(ann, true);
    ASSERT_EQ(ann.State(), kInCallConference);
    SCOPED_TRACE("in the conference");
    fromMallory();
}

} // namespace

// ---- Conferences between call managers ----------------------------------------------------------------

namespace {

constexpr int kParties = 10;

// Up to ten call managers, each the party of one account: ann creates the conferences.
class ConferencePartiesTest : public CallPartiesTest {
protected:
    ConferencePartiesTest()
        : CallPartiesTest({u"ann@velmo.com/Home", u"ben@velmo.com/Office", u"cleo@velmo.com/Lab", u"dan@velmo.com/Desk",
                           u"eve@velmo.com/Pad", u"fay@velmo.com/A", u"gus@velmo.com/B", u"hal@velmo.com/C",
                           u"ivy@velmo.com/D", u"jon@velmo.com/E"})
    {
    }
    // ann calls the others; each accepts in turn and joins the central server, then every client comes
    // up in the session.
    void Conference(const std::vector<Side*>& callees)
    {
        std::vector<std::u16string> ids;
        for (Side* callee : callees)
            ids.push_back(callee->jid);
        CallTo(ann, ids);
        ASSERT_EQ(ann.State(), kCallerToConference);
        for (Side* callee : callees) {
            ASSERT_EQ(callee->State(), kCalleeConference) << win::Utf16ToUtf8(callee->jid);
            Answer(*callee, ann, 1);
            AnswerJoins(ann, true);
            AnswerJoins(*callee, true);
            ASSERT_EQ(callee->State(), kInCallConference) << win::Utf16ToUtf8(callee->jid);
        }
        ASSERT_EQ(ann.State(), kInCallConference);
        std::vector<Side*> all{&ann};
        all.insert(all.end(), callees.begin(), callees.end());
        for (Side* side : all) {
            Activate(*side);
            // The own camera is off: a mode switch needs no restart of the video.
            side->mgr->m_bOwnVideoOff = 1;
            side->mgr->m_bCamOffAtStart = 1;
            for (Side* up : all)
                side->mgr->AvsClient_OnClientUp(up->callId, up->rid);
        }
    }
    static int OwnMode(Side& side) { return side.mgr->GetSelfUser()->m_Status.VideoQuality(); }

    Side& ann = Party(0);
};

TEST_F(ConferencePartiesTest, AConferenceOfFourTakesNoFifthAndGoesOnWhenOneLeaves)
{
    Side& ben = Party(1);
    Side& cleo = Party(2);
    Side& dan = Party(3);
    Side& eve = Party(4);
    ann.windows.maxVideoUsers = 4;
    Conference({&ben, &cleo, &dan});
    for (Side* side : {&ben, &cleo, &dan})
        EXPECT_TRUE(ann.mgr->IsLegInCall(side->jid, false)) << win::Utf16ToUtf8(side->jid);
    EXPECT_EQ(ann.mgr->GetConnectedRegularCount(), 3u);

    // eve's call finds the conference full: busy, and her call ends.
    CallTo(eve, {&ann});
    EXPECT_EQ(eve.State(), kIdleCall);
    EXPECT_EQ(Count(eve.received, AIMSGID_VIDEO_CALL_ANSWER), 1u);
    ASSERT_FALSE(ann.messages.sentAIMsgs.empty());
    auto answer = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(ann.messages.sentAIMsgs.back().message.Get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetAnswer(), vcBusy);
    EXPECT_FALSE(ann.mgr->m_pPopInfo);
    EXPECT_EQ(ann.State(), kInCallConference);

    // cleo leaves: her client goes down at the others, who go on without her.
    Activate(cleo);
    cleo.mgr->OnEndOfCall();
    Pump();
    for (Side* side : {&ann, &ben, &dan}) {
        Activate(*side);
        side->mgr->AvsClient_OnClientDown(cleo.callId, cleo.rid);
        EXPECT_EQ(side->State(), kInCallConference) << win::Utf16ToUtf8(side->jid);
        EXPECT_FALSE(side->mgr->IsLegInCall(cleo.jid, false)) << win::Utf16ToUtf8(side->jid);
    }
    EXPECT_TRUE(ann.mgr->IsLegInCall(ben.jid, false));
    EXPECT_TRUE(ann.mgr->IsLegInCall(dan.jid, false));
    CloseWindows();
}

TEST_F(ConferencePartiesTest, TheRenderModeFollowsTheNumberOfVideoUsers)
{
    std::vector<Side*> callees;
    for (size_t i = 1; i < kParties - 1; ++i)
        callees.push_back(&Party(i));
    // ann may call eight at once; with eight regular users her conference is full.
    ann.windows.maxVideoUsers = 9;
    Conference(callees);
    std::vector<Side*> all{&ann};
    all.insert(all.end(), callees.begin(), callees.end());
    for (Side* side : all)
        EXPECT_EQ(OwnMode(*side), kRenderSmall) << "eight others: " << win::Utf16ToUtf8(side->jid);

    Side& jon = Party(kParties - 1);
    CallTo(jon, {&ann});
    EXPECT_EQ(jon.State(), kIdleCall) << "the conference is full";

    // One leaves: seven others each, and everyone's usual mode is back.
    Side& leaving = *callees.back();
    Activate(leaving);
    leaving.mgr->OnEndOfCall();
    Pump();
    for (Side* side : all) {
        if (side == &leaving)
            continue;
        Activate(*side);
        side->mgr->AvsClient_OnClientDown(leaving.callId, leaving.rid);
        EXPECT_NE(OwnMode(*side), kRenderSmall) << win::Utf16ToUtf8(side->jid);
    }
    CloseWindows();
}

} // namespace
