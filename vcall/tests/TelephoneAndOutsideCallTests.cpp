// Calls from users outside the service, calls to telephone numbers and video rooms, and the user's
// commands on a running call: dropping a participant with the credit report, pausing and resuming a
// participant's video.
#include "avsctrl/AvsParams.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

constexpr const char16_t* kBridge = u"bridge@velmo.com/relay";
constexpr const char16_t* kGuest = u"guest-7@outside.velmo.com";
constexpr const char16_t* kLine = u"15559876@phone.velmo.com";

class OutsideCallTest : public CallStatesTest {
protected:
    // The bridge's call is in the outside-caller state with its caller entered.
    void OutsideCallArrives(BYTE relayed = 1)
    {
        mgr->GetCommandHandler().SwitchTo(kCalleeAlien);
        mgr->m_bNoCall = 0;
        CObjPtr<CCallQuery> query(new CCallQuery);
        query->m_CallerId = kBridge;
        query->m_OutsideUserId = kGuest;
        query->m_bApplet = relayed;
        Feed(vcBeginConnect, query.Get());
    }
    CObjPtr<CCallAnswer> LocalAnswer(WORD code)
    {
        CObjPtr<CCallAnswer> answer(new CCallAnswer);
        answer->m_Answer = code;
        answer->m_SenderId = kBridge;
        answer->m_OutsideUserId = kGuest;
        answer->m_bOutside = 1;
        return answer;
    }
};

TEST_F(OutsideCallTest, AnOutsideCallerIsEnteredWithoutAQuery)
{
    OutsideCallArrives();
    EXPECT_EQ(State(), kCalleeAlien);
    EXPECT_TRUE(mgr->IsIdInCall(kBridge));
    EXPECT_TRUE(mgr->m_CalleeInfos.Lookup(kBridge));
    EXPECT_EQ(mgr->m_CalleeServerKind, 1);
    EXPECT_TRUE(messages.sentAIMsgs.empty()) << "the bridge is not queried";
}

TEST_F(OutsideCallTest, TheLocalAnswerToAnOutsideCaller)
{
    struct Row {
        const char* name;
        WORD answer;
        bool webRequest;
        bool windowFails;
        std::vector<std::u16string> answers;
        bool noResponseSound;
        int state;
        size_t joins;
    };
    const std::u16string bridge = kBridge;
    const Row rows[] = {
        {"accepted", vcAccept, false, false, {u"alien " + bridge + u" vcAccept"}, false, kInCallConference, 1},
        {"accepted while a web request runs", vcAccept, true, false, {}, false, kCalleeAlien, 0},
        {"no call window", vcAccept, false, true, {u"alien " + bridge + u" vcReject"}, false, kIdleCall, 0},
        {"declined to chat", vcChat, false, false, {u"alien " + bridge + u" vcReject"}, false, kIdleCall, 0},
        {"declined", vcReject, false, false, {u"alien " + bridge + u" vcReject"}, true, kIdleCall, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OutsideCallArrives();
        messages.sentAIMsgs.clear();
        sounds.played.clear();
        avs->calls.clear();
        windows.showAnswer = row.windowFails ? 1 : 0;
        mgr->m_bWebRequestActive = row.webRequest ? 1 : 0;
        EXPECT_TRUE(Feed(vcCallAnswerSelf, LocalAnswer(row.answer).Get()));
        EXPECT_EQ(Answers(), row.answers);
        EXPECT_EQ(Count(sounds.played, 7), row.noResponseSound ? 1u : 0u);
        EXPECT_EQ(State(), row.state);
        EXPECT_EQ(Joins(), row.joins);
        if (row.state == kIdleCall) {
            EXPECT_EQ(Count(sounds.played, kSoundEndOfCall), 1u) << "the end of the call keeps its sound";
        }
        if (row.answer == vcAccept && !row.windowFails) {
            EXPECT_TRUE(mgr->m_bAccepted);
            CObjPtr<CVCUserInfo> guest = mgr->FindCallUser(kGuest);
            ASSERT_TRUE(guest);
            EXPECT_EQ(guest->m_LinkedId, kBridge);
        }
        if (State() != kIdleCall)
            mgr->EndCall();
        mgr->m_bWebRequestActive = 0;
    }
}

TEST_F(OutsideCallTest, FurtherQueriesAndCancelsWhileAnOutsideCallWaits)
{
    OutsideCallArrives();
    CObjPtr<CCallQuery> carol(new CCallQuery);
    carol->m_CallerId = u"carol@velmo.com/desk";
    EXPECT_TRUE(Feed(vcCallQuery, carol.Get()));
    CObjPtr<CCallQuery> other(new CCallQuery);
    other->m_CallerId = u"bridge2@velmo.com/relay";
    EXPECT_TRUE(Feed(vcCallQueryAlien, other.Get()));
    EXPECT_EQ(Answers(), (std::vector<std::u16string>{u"carol@velmo.com/desk vcBusy",
                                                      u"alien bridge2@velmo.com/relay vcBusy"}));

    struct Row {
        const char* name;
        const char16_t* from;
        const char16_t* to;
        bool taken;
    };
    const Row rows[] = {
        {"for another user", kBridge, u"other@velmo.com", false},
        {"for another domain", kBridge, u"me@elsewhere.com/Home", false},
        {"from outside the call", u"carol@velmo.com/desk", u"me@velmo.com/Home", false},
        {"from the caller", kBridge, u"me@velmo.com/Home", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CObjPtr<CCancelCall> cancel(new CCancelCall);
        cancel->m_SenderId = row.from;
        cancel->m_AddresseeId = row.to;
        EXPECT_EQ(Feed(vcCallCancel, cancel.Get()), row.taken);
        EXPECT_EQ(mgr->IsIdInCall(kBridge), !row.taken);
    }
    EXPECT_EQ(State(), kIdleCall) << "the caller's cancel emptied the call";
}

TEST_F(OutsideCallTest, AQueryNotRelayedForAnOutsideUserIsNotEntered)
{
    OutsideCallArrives(0);
    EXPECT_EQ(State(), kIdleCall);
    EXPECT_FALSE(mgr->IsIdInCall(kBridge));
    const auto records = Records();
    const auto* line =
        FindLine(records, u"VCALL: Call query from bridge@velmo.com/relay was not relayed for an outside user, call ended");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, LOG_WARNING);
}

// ---- Telephone and room states --------------------------------------------------------------------

class TelephoneTest : public CallStatesTest {
protected:
    void SetUp() override
    {
        CallStatesTest::SetUp();
        mgr->SetCredits(1.234f, 0);
        line = User(kLine);
    }
    size_t Dialled() const { return size_t(std::count(avs->calls.begin(), avs->calls.end(), "MakeCall")); }
    CObjPtr<CGUIUser> line;
};

TEST_F(TelephoneTest, MakeCallRefusals)
{
    struct Row {
        const char* name;
        const char16_t* number;
        bool otherActive;
    };
    const Row rows[] = {{"blanks only", u" \t ", false}, {"empty", u"", false}, {"another call set up", u"5551", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.otherActive)
            mgr->m_PhoneCall.m_Number = u"5550000";
        mgr->MakeCall(line.Get(), row.number, 3, nullptr);
        EXPECT_TRUE(state->fed.empty());
        EXPECT_EQ(mgr->m_PhoneCall.m_Number, row.otherActive ? u"5550000" : u"");
        mgr->ResetPhoneCall();
    }
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: MakeCall when other MakeCall active"), 3u);
    const auto* refused = FindLine(records, u"VCALL: MakeCall when other MakeCall active");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->level, LOG_ERROR);
    EXPECT_NE(FindLine(records, u"VCALL: Phone Call 15559876@phone.velmo.com( \t )"), nullptr);
}

TEST_F(TelephoneTest, MakeCallKeepsTheRecordAndCallsTheLine)
{
    mgr->MakeCall(line.Get(), u"  15559876 ", 3, nullptr);
    EXPECT_EQ(mgr->m_PhoneCall.m_Number, u"15559876");
    EXPECT_EQ(mgr->m_PhoneCall.m_pUser.Get(), line.Get());
    EXPECT_EQ(mgr->m_PhoneCallMode, 3u);
    ASSERT_EQ(state->fed.size(), 1u);
    auto* callTo = dynamic_cast<CCallTo*>(state->fed[0].record.Get());
    ASSERT_NE(callTo, nullptr);
    EXPECT_EQ(callTo->m_bPhone, 1);
    ASSERT_EQ(callTo->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(callTo->m_pUsers->GetAt(0).Get(), line.Get());
}

TEST_F(TelephoneTest, TheTelephoneStateAndItsJoinResults)
{
    mgr->GetCommandHandler().SwitchTo(kCallerToPhone);
    mgr->m_bNoCall = 0;
    mgr->m_PhoneCall.m_pUser = line;
    mgr->m_PhoneCall.m_Number = u"15559876";
    // A line already in the call is not called again: the list empties and the record goes.
    mgr->AddUserToCall(kLine, true, 1);
    CObjPtr<CCallTo> again(new CCallTo);
    again->m_pUsers = mgr->MakeUserCollection(kLine);
    again->m_bPhone = 1;
    EXPECT_TRUE(Feed(vcCallTo, again.Get()));
    EXPECT_FALSE(mgr->m_PhoneCall.IsActive());
    EXPECT_EQ(State(), kCallerToPhone);
    const auto records = Records();
    const auto* empty = FindLine(records, u"VCALL: List of users for call is empty!");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->level, LOG_ERROR);

    // Anything else is swallowed; a join result is acted on even when it is not the current join's.
    mgr->m_PhoneCall.m_pUser = line;
    mgr->m_PhoneCall.m_Number = u"15559876";
    EXPECT_TRUE(Feed(vcCallCancel, new CCancelCall));
    EXPECT_TRUE(Feed(vcClientUp, new CClientUpDown));
    EXPECT_EQ(State(), kCallerToPhone);
    CObjPtr<CJoinSessionParams> stale(new CJoinSessionParams); // not the join in progress
    EXPECT_TRUE(Feed(vcConnectOK, stale.Get()));
    EXPECT_EQ(State(), kInCallConference);
    EXPECT_EQ(Dialled(), 1u);

    mgr->GetCommandHandler().SwitchTo(kCallerToPhone);
    EXPECT_TRUE(Feed(vcConnectFail, stale.Get()));
    EXPECT_EQ(State(), kIdleCall) << "a failed join ends the call";
}

TEST_F(TelephoneTest, TheRoomStateTakesOnlyItsOwnJoinsErrors)
{
    mgr->GetCommandHandler().SwitchTo(kCallerToRoom);
    mgr->m_bNoCall = 0;
    mgr->m_bRoomCall = 1;
    mgr->AddUserToCall(u"host@velmo.com", false, 0);
    mgr->ConnectTo(3);
    CObjPtr<CJoinSessionParams> stale(new CJoinSessionParams); // not the join in progress
    EXPECT_FALSE(Feed(vcAVSError, stale.Get()));
    EXPECT_FALSE(Feed(vcAVSError, new CAvsError(nullptr, 5))) << "an error without its join is not taken";
    CObjPtr<CCancelCall> stranger(new CCancelCall);
    stranger->m_SenderId = u"carol@velmo.com";
    stranger->m_AddresseeId = u"me@velmo.com";
    EXPECT_FALSE(Feed(vcCallCancel, stranger.Get()));
    EXPECT_TRUE(Feed(vcCallAnswer, new CCallAnswer)) << "other events are swallowed";
    EXPECT_EQ(State(), kCallerToRoom);
    EXPECT_TRUE(Feed(vcAVSError, avs->pendingJoins.back().Get()));
    EXPECT_EQ(State(), kIdleCall);
}

// ---- Dropping, the credit report, pausing and resuming ----------------------------------------------

TEST_F(TelephoneTest, TheCreditReportOfADrop)
{
    struct Row {
        float credit;
        float spent;
        LPARAM hundredths;
    };
    const Row rows[] = {{1.234f, 0.5f, 73}, {0.125f, 0, 13}, {0.5f, 0.75f, 0}, {0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.credit);
        mgr->SetCredits(row.credit, 0);
        usage.spent = row.spent;
        main.posted.clear();
        mgr->DropCall(42); // no such participant: only the report goes out
        ASSERT_EQ(main.posted.size(), 1u);
        EXPECT_EQ(main.posted[0].message, kMainDlgMsgBillingTick);
        EXPECT_EQ(main.posted[0].wParam, 0u);
        EXPECT_EQ(main.posted[0].lParam, row.hundredths);
    }
    main.posted.clear();
    mgr->DropCall(0);
    EXPECT_TRUE(main.posted.empty());
}

TEST_F(TelephoneTest, DroppingTheConnectedTelephoneTellsTheOthersFirst)
{
    StartCall({u"carol@velmo.com", kLine});
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    mgr->AddUserToCall(kLine, true, 1);
    mgr->m_PhoneCall.m_pUser = line;
    mgr->m_PhoneCall.m_Number = u"15559876";
    mgr->m_PhoneCallRid = 77;
    CObjPtr<CVCUser> phone = ConnectParticipant(kLine, 77);
    phone->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    mgr->FindCallUser(kLine)->nPhoneRelayId = 77;
    messages.sent.clear();

    mgr->DropCall(77);
    const std::u16string told = u"CALLINFO carol@velmo.com me@velmo.com " + std::u16string(kLine) + u" " +
                                CallAnswerName(vcPhoneReject);
    EXPECT_EQ(messages.sent, std::vector<std::u16string>{told});
    EXPECT_FALSE(mgr->m_PhoneCall.IsActive());
    EXPECT_EQ(avs->dropped, std::vector<DWORD>{77});
    EXPECT_FALSE(mgr->GetAVSUsers().Lookup(77));
    EXPECT_EQ(Count(sounds.played, 17), 1u);
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].lParam, 123);
    EXPECT_TRUE(mgr->IsIdInCall(u"carol@velmo.com"));
}

// A number dialled into a running call against the gateway's results: the line rings, comes up in the
// session as the dialled line, is answered and billed, and is dropped with the credit left reported.
TEST_F(TelephoneTest, ADialledLineAnsweredBilledAndDropped)
{
    ScopedCallLoop callLoop(*mgr);
    StartCall({u"carol@velmo.com"});
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    mgr->MakeCall(line.Get(), u"15559876", 0, nullptr);
    ASSERT_TRUE(mgr->m_PhoneCall.IsActive());

    mgr->OnPhoneMakeCallRes(u"15559876", 77, 100);
    EXPECT_EQ(mgr->m_PhoneCallRid, 77u) << "the gateway's id is the line's relay id";
    mgr->ClientUp(kLine, 77, true);
    CObjPtr<CVCUser> phone = mgr->GetAVSUsers().Lookup(77);
    ASSERT_TRUE(phone);
    EXPECT_TRUE(phone->m_bClientUp) << "the dialled line answered";
    mgr->OnPhoneMakeCallRes(u"15559876", 77, 200);
    EXPECT_TRUE(mgr->GetCreditsTracker()->IsTracking(kLine, 1));

    usage.spent = 0.5f;
    messages.sent.clear();
    main.posted.clear();
    mgr->DropCall(77);
    EXPECT_EQ(messages.sent, std::vector<std::u16string>{u"CALLINFO carol@velmo.com me@velmo.com " + std::u16string(kLine) +
                                                         u" " + CallAnswerName(vcPhoneReject)});
    EXPECT_EQ(avs->dropped, std::vector<DWORD>{77});
    EXPECT_FALSE(mgr->GetCreditsTracker()->IsTracking(kLine, 1));
    EXPECT_FALSE(mgr->m_PhoneCall.IsActive());
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].message, kMainDlgMsgBillingTick);
    EXPECT_EQ(main.posted[0].lParam, 73);
}

// A dialled line whose refusal arrives once it is up: the conference hangs it up, the one-on-one call
// keeps the line that is already there.
TEST_F(TelephoneTest, ALineThatRefusesAfterItIsUp)
{
    for (const int inState : {kInCallConference, kInCallOneOnOne}) {
        SCOPED_TRACE(inState);
        ScopedCallLoop callLoop(*mgr);
        StartCall({u"carol@velmo.com"});
        mgr->AddUserToCall(u"carol@velmo.com", false, 0);
        mgr->MakeCall(line.Get(), u"15559876", 0, nullptr);
        mgr->OnPhoneMakeCallRes(u"15559876", 77, 100);
        mgr->ClientUp(kLine, 77, true);
        ASSERT_TRUE(mgr->IsIdInCall(kLine));
        mgr->GetCommandHandler().SwitchTo(inState);
        messages.sent.clear();
        CObjPtr<CCallAnswer> refusal(new CCallAnswer);
        refusal->m_Answer = vcReject;
        refusal->m_SenderId = kLine;
        refusal->m_bPhone = 1;
        mgr->ProcessEvent(vcCallAnswer, refusal.Get());
        const bool hungUp = inState == kInCallConference;
        EXPECT_EQ(mgr->IsIdInCall(kLine), !hungUp);
        EXPECT_EQ(messages.sent.size(), hungUp ? 1u : 0u);
        if (hungUp && !messages.sent.empty()) {
            EXPECT_NE(messages.sent[0].find(CallAnswerName(vcPhoneReject)), std::u16string::npos) << win::Utf16ToUtf8(messages.sent[0]);
        }
        mgr->GetCommandHandler().SwitchTo(kIdleCall);
        mgr->ResetCallState();
        mgr->ResetPhoneCall();
    }
}

TEST_F(TelephoneTest, PausingAndResumingAParticipantsVideo)
{
    CObjPtr<CVCUser> self = mgr->GetSelfUser();
    self->SetRemoteId(1);
    mgr->AddAVSUser(self.Get());
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 5);
    struct Row {
        const char* name;
        bool pause;
        DWORD rid;
        BYTE videoIn;
        std::vector<std::string> client;
        size_t qocUsers;
    };
    const Row rows[] = {
        {"pause a received video", true, 5, 1, {"VideoInOff"}, 1},
        {"resume it", false, 5, 1, {"VideoInOn"}, 1},
        {"pause a video not received", true, 5, 0, {}, 0},
        {"pause the own video", true, 1, 1, {"VideoInOff"}, 0},
        {"resume the own video", false, 1, 1, {"VideoInOn"}, 1},
        {"no such participant", true, 9, 1, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mgr->GetQocMgr().RemoveUser(0);
        avs->calls.clear();
        CObjPtr<CVCUser> user = mgr->GetAVSUsers().Lookup(row.rid);
        if (user) {
            user->m_Status.SetIncomingVideoOn(row.videoIn);
            user->m_bVideoSuspended = 1;
        }
        const size_t published = events.Count(CEvt_CLIENT_STATUS::kType);
        row.pause ? mgr->UserPauseVideo(row.rid) : mgr->UserResumeVideo(row.rid);
        EXPECT_EQ(avs->calls, row.client);
        EXPECT_EQ(mgr->GetQocMgr().UserCount(), row.qocUsers);
        if (!user)
            continue;
        EXPECT_EQ(user->m_bVideoPaused.load(), row.pause ? 1 : 0);
        if (row.pause) {
            EXPECT_EQ(user->m_bVideoSuspended.load(), 0);
        }
        EXPECT_GT(events.Count(CEvt_CLIENT_STATUS::kType), published) << "the flags are published";
    }
}

} // namespace
