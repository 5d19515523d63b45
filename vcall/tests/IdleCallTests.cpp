// The idle state: where each incoming query, outgoing call and cancel takes the machine, and what the
// caller is answered when the call cannot be taken.
#include "model/GlobalParams.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

#include <functional>

using namespace vcall_tests;

namespace {

// The real idle state; every other state records what it is fed.
class IdleStateTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        mgr->ResetForSignIn();
        CGlobalParams::GetInstance()->m_nPrivacyFlags = 3;
        for (int index = kCallerOneOnOne; index <= kCallerToRoom; ++index) {
            states[index] = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
            mgr->GetCommandHandler().ReplaceHandler(index, states[index]);
        }
    }
    void TearDown() override
    {
        mgr.reset();
        CGlobalParams::GetInstance()->m_nPrivacyFlags = 3;
        GetSignedInUser()->m_nPresence = PRESENCE_UNKNOWN;
        CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
    }
    // The answers sent to callers: "<to> <answer>", with " outside" for an answer to an outside user.
    std::vector<std::u16string> Answers() const
    {
        std::vector<std::u16string> out;
        for (const auto& sent : messages.sentAIMsgs) {
            if (auto answer = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(sent.message.Get()))
                out.push_back(sent.to + u" " + CallAnswerName(answer->GetAnswer()));
            if (auto answer = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER_ALIEN>(sent.message.Get()))
                out.push_back(sent.to + u" " + CallAnswerName(answer->GetAnswer()) + u" outside");
        }
        return out;
    }
    // The pop-up codes of the incoming-call pop-ups opened, and those of pop-ups updated.
    std::vector<LPARAM> PopupsOpened() const
    {
        std::vector<LPARAM> out;
        for (const auto& s : windows.sent)
            if (s.message == WM_SHOW_CALL_POPUP)
                out.push_back(s.lParam);
        return out;
    }
    std::vector<LPARAM> PopupsUpdated() const
    {
        std::vector<LPARAM> out;
        for (const auto& p : windows.toPopup)
            out.push_back(p.kind);
        return out;
    }
    int State() const { return mgr->GetCommandHandler().GetCurrentIndex(); }
    static CObjPtr<CCallQuery> Query(const std::u16string& caller, BYTE conference = 0, BYTE applet = 0)
    {
        CObjPtr<CCallQuery> query(new CCallQuery);
        query->m_CallerId = caller;
        query->m_bConference = conference;
        query->m_bApplet = applet;
        query->m_Server = u"relay.velmo.com";
        query->m_SessionId = u"S-1";
        return query;
    }
    static CObjPtr<CCallTo> CallTo(std::vector<std::u16string> ids, BYTE phone = 0)
    {
        CObjPtr<CCallTo> callTo(new CCallTo);
        callTo->m_pUsers = new CGUIUsers;
        for (const auto& id : ids)
            callTo->m_pUsers->SetAt(id, User(id));
        callTo->m_bPhone = phone;
        return callTo;
    }

    std::shared_ptr<RecordingCallState> states[10];
};

struct IdleRow {
    const char* name;
    std::function<void(IdleStateTest&, CVideoCallMgr&)> before;
    int code;
    std::function<CObjPtr<CAObject>()> event;
    int stateAfter;
    // What the new state was fed last (-1: nothing).
    int fedLast;
    std::vector<std::u16string> answers;
    std::vector<LPARAM> popupsOpened;
    std::vector<LPARAM> popupsUpdated;
};

TEST_F(IdleStateTest, WhereEachEventTakesTheMachine)
{
    const auto nothing = [](IdleStateTest&, CVideoCallMgr&) {};
    const auto webRequest = [](IdleStateTest&, CVideoCallMgr& m) { m.m_bWebRequestActive = 1; };
    const auto invisible = [](IdleStateTest&, CVideoCallMgr&) { GetSignedInUser()->m_nPresence = PRESENCE_INVISIBLE; };
    const auto popupOpen = [](IdleStateTest&, CVideoCallMgr& m) { m.ShowIncomingPopup(Query(u"bob@velmo.com/Res").Get(), 7); };
    const auto q = [](const char16_t* caller, BYTE conference = 0, BYTE applet = 0) {
        return [=] { return CObjPtr<CAObject>(Query(caller, conference, applet).Get()); };
    };
    const IdleRow rows[] = {
        {"one user called: caller one-on-one", nothing, vcCallTo,
         [] { return CObjPtr<CAObject>(CallTo({u"bob@velmo.com"}).Get()); }, kCallerOneOnOne, vcCallTo, {}, {}, {}},
        {"two users called: caller to conference", nothing, vcCallTo,
         [] { return CObjPtr<CAObject>(CallTo({u"bob@velmo.com", u"carol@velmo.com"}).Get()); }, kCallerToConference,
         vcCallTo, {}, {}, {}},
        {"telephone with an active telephone call", [](IdleStateTest&, CVideoCallMgr& m) {
             // The service's support line: a telephone call that needs no credit.
             CGlobalParams::GetInstance()->m_sSupportPhone = u"+155512";
             m.m_PhoneCall.m_Number = u"+155512";
         },
         vcCallTo, [] { return CObjPtr<CAObject>(CallTo({u"15551234567@phone.velmo.com"}, 1).Get()); }, kCallerToPhone,
         vcCallTo, {}, {}, {}},
        {"no call while a web request runs", webRequest, vcCallTo,
         [] { return CObjPtr<CAObject>(CallTo({u"bob@velmo.com"}).Get()); }, kIdleCall, -1, {}, {}, {}},
        {"query from a contact: callee one-on-one", nothing, vcCallQuery, q(u"bob@velmo.com/Res"), kCalleeOneOnOne,
         vcBeginConnect, {}, {7}, {}},
        {"conference query: callee conference", nothing, vcCallQuery, q(u"bob@velmo.com/Res", 1), kCalleeConference,
         vcBeginConnect, {}, {7}, {}},
        {"query from an outside user: callee alien", nothing, vcCallQuery, q(u"APPLET:77:Visitor", 0, 1), kCalleeAlien,
         vcBeginConnect, {}, {9}, {}},
        {"query while a web request runs: busy, flag 0", webRequest, vcCallQuery, q(u"bob@velmo.com/Res"), kIdleCall, -1,
         {u"bob@velmo.com/Res vcBusy"}, {}, {}},
        {"query while the call window shows an advert: busy", [this](IdleStateTest&, CVideoCallMgr&) { windows.advertShown = true; },
         vcCallQuery, q(u"bob@velmo.com/Res"), kIdleCall, -1, {u"bob@velmo.com/Res vcBusy"}, {}, {}},
        {"outside query while a web request runs: busy, flag 1", webRequest, vcCallQueryAlien, q(u"bridge@velmo.com/B"),
         kIdleCall, -1, {u"bridge@velmo.com/B vcBusy outside"}, {}, {}},
        {"outside query while invisible: busy", invisible, vcCallQueryAlien, q(u"bridge@velmo.com/B"), kIdleCall, -1,
         {u"bridge@velmo.com/B vcBusy outside"}, {}, {}},
        {"outside query: callee alien with its pop-up", nothing, vcCallQueryAlien, q(u"bridge@velmo.com/B"), kCalleeAlien,
         vcBeginConnect, {}, {9}, {}},
        {"a query does not look at presence", invisible, vcCallQuery, q(u"bob@velmo.com/Res"), kCalleeOneOnOne,
         vcBeginConnect, {}, {7}, {}},
        {"second query with the pop-up open updates it", popupOpen, vcCallQuery, q(u"bob@velmo.com/Res"), kCalleeOneOnOne,
         vcBeginConnect, {}, {7}, {7}},
        {"a stranger is refused when only contacts may call",
         [](IdleStateTest&, CVideoCallMgr&) { CGlobalParams::GetInstance()->m_nPrivacyFlags = 2; }, vcCallQuery,
         q(u"mallory@velmo.com/X"), kIdleCall, -1, {u"mallory@velmo.com/X vcReject"}, {}, {}},
        {"an event of no call is ignored", nothing, vcClientUp, [] { return CObjPtr<CAObject>(new CClientUpDown); },
         kIdleCall, -1, {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mgr->GetCommandHandler().SwitchTo(kIdleCall);
        for (auto& state : states)
            if (state)
                state->fed.clear();
        messages.sentAIMsgs.clear();
        windows.sent.clear();
        windows.toPopup.clear();
        windows.advertShown = false;
        mgr->m_pPopInfo = nullptr;
        mgr->m_bWebRequestActive = 0;
        mgr->m_PhoneCall.Reset();
        mgr->m_bNoCall = 1;
        CGlobalParams::GetInstance()->m_nPrivacyFlags = 3;
        CGlobalParams::GetInstance()->m_sSupportPhone.clear();
        GetSignedInUser()->m_nPresence = PRESENCE_ONLINE;
        row.before(*this, *mgr);

        mgr->ProcessEvent(row.code, row.event().Get());

        EXPECT_EQ(State(), row.stateAfter);
        if (row.fedLast >= 0) {
            ASSERT_FALSE(states[row.stateAfter]->fed.empty());
            EXPECT_EQ(states[row.stateAfter]->fed.back().first, row.fedLast);
        }
        EXPECT_EQ(mgr->m_bNoCall, row.stateAfter == kIdleCall ? 1 : 0);
        EXPECT_EQ(Answers(), row.answers);
        EXPECT_EQ(PopupsOpened(), row.popupsOpened);
        EXPECT_EQ(PopupsUpdated(), row.popupsUpdated);
    }
    EXPECT_NE(FindLine(Records(), u"VCALL: IdleCall: Task vcClientUp ignored"), nullptr);
}

// The caller's own observer (the command API's call watch) hears how the call it asked for starts:
// refused while a web request runs, calling once the call window is up.
TEST_F(IdleStateTest, TheCallersObserverHearsWhetherItsCallStarted)
{
    struct Heard : CObserver {
        std::vector<LONG> statuses;
        void OnNotify(CEvtBase* event) override
        {
            if (event && event->GetType() == CEvt_CALL_STATUS::kType)
                statuses.push_back(static_cast<CEvt_CALL_STATUS*>(event)->m_Status);
            CObserver::OnNotify(event);
        }
    };
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(u"bob@velmo.com", User(u"bob@velmo.com"));
    Heard refused, started;
    mgr->m_bWebRequestActive = 1;
    mgr->CallTo(users.Get(), &refused, 0, 0);
    EXPECT_EQ(refused.statuses, std::vector<LONG>{0});
    EXPECT_EQ(State(), kIdleCall);
    mgr->m_bWebRequestActive = 0;
    mgr->CallTo(users.Get(), &started, 0, 0);
    EXPECT_EQ(State(), kCallerOneOnOne);
    ASSERT_FALSE(started.statuses.empty());
    EXPECT_EQ(started.statuses.front(), 2);
}

TEST_F(IdleStateTest, ACancelClosesOnlyItsCallersPopup)
{
    mgr->ShowIncomingPopup(Query(u"bob@velmo.com/Res").Get(), 7);
    CObjPtr<CCancelCall> cancel(new CCancelCall);
    cancel->m_SenderId = u"mallory@velmo.com/X";
    cancel->m_AddresseeId = u"me@velmo.com/Home";
    mgr->ProcessEvent(vcCallCancel, cancel.Get());
    ASSERT_TRUE(mgr->m_pPopInfo) << "another caller's cancel leaves the pop-up open";
    ASSERT_FALSE(windows.sent.empty());
    EXPECT_EQ(windows.sent.back().message, WM_CALL_CANCELLED_BY);
    EXPECT_EQ(windows.sent.back().text, u"mallory@velmo.com/X");

    cancel->m_SenderId = u"bob@velmo.com/Res";
    mgr->ProcessEvent(vcCallCancel, cancel.Get());
    EXPECT_FALSE(mgr->m_pPopInfo);
    EXPECT_EQ(CountLines(Records(), u"VCALL:    Cancel Ignored"), 1u);
}

TEST_F(IdleStateTest, TheDelayedQueryIsAcceptedAndACallersCancelKeepsIt)
{
    mgr->m_pAnsweredQuery = Query(u"bob@velmo.com/Res");
    CObjPtr<CCancelCall> cancel(new CCancelCall);
    cancel->m_SenderId = u"bob@velmo.com/Res";
    cancel->m_AddresseeId = GetSignedInUser()->GetFullJid();
    mgr->ProcessEvent(vcCallCancel, cancel.Get());
    ASSERT_TRUE(mgr->m_pAnsweredQuery);

    mgr->ProcessEvent(vcDelayedQuery, nullptr);
    EXPECT_FALSE(mgr->m_pAnsweredQuery);
    EXPECT_EQ(Answers(), std::vector<std::u16string>{u"bob@velmo.com/Res vcAccept"});
    EXPECT_EQ(State(), kCalleeOneOnOne);
    EXPECT_EQ(states[kCalleeOneOnOne]->Count(vcBeginConnect), 1u);
    EXPECT_TRUE(mgr->m_bAccepted);
    EXPECT_FALSE(mgr->m_bNoCall);

    // A local cancel drops a delayed query.
    mgr->GetCommandHandler().SwitchTo(kIdleCall);
    mgr->m_pAnsweredQuery = Query(u"carol@velmo.com/Res");
    cancel->m_SenderId = u"me@velmo.com";
    cancel->m_AddresseeId = u"carol@velmo.com/Res";
    mgr->ProcessEvent(vcCallCancel, cancel.Get());
    EXPECT_FALSE(mgr->m_pAnsweredQuery);
}

TEST_F(IdleStateTest, TheOwnVideoChoiceFollowsThePreferenceAndTheQuery)
{
    struct Row {
        uint32_t privacy;
        BYTE queryVideo;
        BYTE ownVideoOff;
    };
    for (const Row& row : {Row{3, 0, 0}, Row{1, 0, 1}, Row{3, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << row.privacy << " " << int(row.queryVideo));
        mgr->GetCommandHandler().SwitchTo(kIdleCall);
        mgr->m_pPopInfo = nullptr;
        CGlobalParams::GetInstance()->m_nPrivacyFlags = row.privacy;
        CObjPtr<CCallQuery> query = Query(u"bob@velmo.com/Res");
        query->m_bVideo = row.queryVideo;
        mgr->ProcessEvent(vcCallQuery, query.Get());
        EXPECT_EQ(mgr->m_bOwnVideoOff, row.ownVideoOff);
        EXPECT_EQ(mgr->m_bQueryVideoFlag, row.queryVideo);
    }
}

} // namespace
