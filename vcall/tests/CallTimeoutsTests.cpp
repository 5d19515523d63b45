// The call manager's time-outs and the call list, on the headless GUI loop with the tick clock moved
// forward by hand: client down, telephone line unanswered, the sharing change phase and the ring timer
// of own calls.
#include "platform/threads/Tick.h"
#include "platform/ui/HeadlessLoop.h"
#include "vcall/CallEvents.h"
#include "vcall/CallTimeouts.h"
#include "vcall/tests/VCallTestSupport.h"

#include <functional>

using namespace vcall_tests;

namespace {

// Runs an action when the call manager raises an event of a type.
class EventHook : public CObserver {
public:
    ~EventHook() override { DetachAll(); }
    WORD type = 0;
    std::function<void()> action;
    void OnNotify(CEvtBase* event) override
    {
        if (event->GetType() == type && action)
            action();
        CObserver::OnNotify(event);
    }
};

TEST_F(TimeoutTest, ClientDownRemovesAParticipantFiveSecondsAfterItsLastStart)
{
    StartCall({u"bob@velmo.com", u"carol@velmo.com"});
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);

    // Carol comes back within the 5 s; Bob goes down twice, 3 s apart.
    mgr->StartClientDownTimeout(Participant(u"carol@velmo.com").Get());
    mgr->StartClientDownTimeout(Participant(u"bob@velmo.com").Get());
    CTimerNode* bobNode = mgr->FindClientDownTimer(u"bob@velmo.com");
    Advance(3000);
    mgr->StopClientDownTimeout(u"carol@velmo.com");
    // A newer participant object under the same id (with a resource): the same node, re-armed.
    CObjPtr<CVCUser> newerBob(new CVCUser(u"bob@velmo.com/home"));
    mgr->StartClientDownTimeout(newerBob.Get());
    EXPECT_EQ(mgr->FindClientDownTimer(u"bob@velmo.com"), bobNode);
    EXPECT_EQ(static_cast<ClientDownTimeout*>(bobNode)->GetWatched(), newerBob.Get());

    Advance(3000); // 6 s after the first start, 3 s after the second
    EXPECT_EQ(mgr->FindClientDownTimer(u"bob@velmo.com"), bobNode) << "not fired yet";
    Advance(2500);
    EXPECT_EQ(mgr->FindClientDownTimer(u"bob@velmo.com"), nullptr) << "the node is gone after it fired";
    EXPECT_EQ(mgr->FindClientDownTimer(u"carol@velmo.com"), nullptr);
    // Never for the own participant; stopping an id without a node logs nothing.
    mgr->StartClientDownTimeout(mgr->GetSelfUser().Get());
    EXPECT_EQ(mgr->FindClientDownTimer(mgr->GetSelfUser()->GetId()), nullptr);
    mgr->StopClientDownTimeout(u"nobody@velmo.com");
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: Client down timeout for bob@velmo.com/home"), 1u);
    EXPECT_NE(FindLine(records, u"VCALL: Remove USER From Call bob@velmo.com/home"), nullptr);
    EXPECT_EQ(FindLine(records, u"VCALL: Remove USER From Call carol@velmo.com"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Client down timeout stop for carol@velmo.com"), nullptr);
    EXPECT_EQ(FindLine(records, u"VCALL: Client down timeout stop for nobody@velmo.com"), nullptr);

}

TEST_F(TimeoutTest, StopAllFreesEveryNodeAndNoneFires)
{
    StartCall({u"bob@velmo.com", u"carol@velmo.com", u"dave@velmo.com"});
    for (const char16_t* id : {u"bob@velmo.com", u"carol@velmo.com", u"dave@velmo.com"})
        mgr->StartClientDownTimeout(Participant(id).Get());
    mgr->StopClientDownTimeout(u"");
    for (const char16_t* id : {u"bob@velmo.com", u"carol@velmo.com", u"dave@velmo.com"})
        EXPECT_EQ(mgr->FindClientDownTimer(id), nullptr);
    Advance(6000);
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Client down timeout stop for all"), nullptr);
    for (const auto& r : records)
        EXPECT_EQ(r.text.find(u"VCALL: Client down timeout for"), std::u16string::npos) << win::Utf16ToUtf8(r.text);
}

// Timers that are due together: the sharing node fires first, and its event stops every other
// time-out; the others, already due, must neither fire nor touch freed memory.
TEST_F(TimeoutTest, StoppingAllFromInsideAnotherTimeoutLeavesNothingToFire)
{
    StartCall({u"bob@velmo.com", u"carol@velmo.com"});
    CObjPtr<CGUIUser> line = User(u"15551234@phone");
    mgr->StartClientDownTimeout(Participant(u"bob@velmo.com").Get());
    mgr->StartClientDownTimeout(Participant(u"carol@velmo.com").Get());
    mgr->StartPhoneCallTimeout(line.Get());
    EventHook hook;
    hook.type = CEvt_SHARING_MODE_CHANGED(nullptr, 0).GetType();
    hook.action = [&] {
        mgr->StopClientDownTimeout(u"");
        mgr->StopPhoneCallTimeout(u"");
    };
    mgr->Attach(&hook);
    mgr->StartSharingTimeout();

    Advance(kPhoneCallTimeoutMs + 1000);

    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: DV: Sharing timeout"), 1u);
    for (const auto& r : records) {
        EXPECT_EQ(r.text.find(u"VCALL: Client down timeout for"), std::u16string::npos);
        EXPECT_EQ(r.text.find(u"VCALL: Phone call timeout for"), std::u16string::npos);
    }
    EXPECT_EQ(mgr->FindClientDownTimer(u"bob@velmo.com"), nullptr);
    EXPECT_EQ(mgr->FindPhoneCallTimer(line->GetJid()), nullptr);
}

TEST_F(TimeoutTest, AnUnansweredTelephoneLineIsRejectedAfterSixtySeconds)
{
    auto state = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kInCallConference, state);
    mgr->GetCommandHandler().SwitchTo(kInCallConference);
    StartCall({u"bob@velmo.com"});
    CObjPtr<CGUIUser> line = User(u"15551234@phone");
    CObjPtr<CGUIUser> other = User(u"15559999@phone");
    mgr->m_PhoneCall.m_pUser = line;
    const std::u16string own = mgr->GetSelfUser()->GetId();
    mgr->zAddCall(own, line->GetJid(), true);
    mgr->zAddCall(own, u"bob@velmo.com", false);
    mgr->StartPhoneCallTimeout(line.Get());
    mgr->StartPhoneCallTimeout(other.Get());
    mgr->StopPhoneCallTimeout(other->GetJid()); // answered

    Advance(kPhoneCallTimeoutMs - 2000);
    EXPECT_EQ(mgr->zCountMyCalls(false, true), 1);
    EXPECT_EQ(state->Count(vcCallAnswer), 0u);
    Advance(3000);

    ASSERT_EQ(state->Count(vcCallAnswer), 1u);
    auto* answer = RecordAs<CCallAnswer>(state->fed.back().second.Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_Answer, vcReject);
    EXPECT_EQ(answer->m_SenderId, line->GetJid());
    EXPECT_EQ(answer->m_bPhone, 1) << "flag word 256";

    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: Phone call timeout for " + line->GetJid()), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: Phone call timeout for " + other->GetJid()), 0u);
    EXPECT_EQ(mgr->zCountMyCalls(false, true), 0) << "the calls to the line leave the call list";
    EXPECT_EQ(mgr->zCountMyCalls(true, false), 1);
    CTimerNode* node = mgr->FindPhoneCallTimer(line->GetJid());
    ASSERT_NE(node, nullptr) << "a fired node stays, disarmed, until it is stopped";
    EXPECT_FALSE(node->IsArmed());
    EXPECT_NE(FindLine(records, u"SND: StopFacility VCallLp"), nullptr);
    mgr->StopPhoneCallTimeout(line->GetJid());
    EXPECT_EQ(mgr->FindPhoneCallTimer(line->GetJid()), nullptr);
}

TEST_F(TimeoutTest, SharingStartThenStopSendsTheClearedFlagsOnceTwoSecondsAfterTheStop)
{
    mgr->m_bMediaActive = 1;
    CObjPtr<CVCUser> self = mgr->GetSelfUser();
    self->SetRemoteId(1);
    self->m_Status.SetSharingFlags(5); // sharing, start in progress
    mgr->StartSharingTimeout();
    Advance(1000);
    self->m_Status.SetSharingFlags(4); // stopped, stop in progress: the time-out restarts
    mgr->StartSharingTimeout();
    Advance(1500);
    EXPECT_TRUE(StatusesSent().empty()) << "2.5 s after the start, 1.5 s after the stop";
    Advance(1000);

    ASSERT_EQ(StatusesSent().size(), 1u);
    EXPECT_EQ(self->m_Status.SharingFlags(), 0);
    EXPECT_EQ(events.Count(CEvt_SHARING_MODE_CHANGED(nullptr, 0).GetType()), 1u);
    EXPECT_FALSE(mgr->IsSharingTimeoutArmed());

    // Stopped before it fires: nothing more.
    mgr->StartSharingTimeout();
    mgr->StopSharingTimeout();
    Advance(3000);
    EXPECT_EQ(StatusesSent().size(), 1u);
}

// ---- The call list ----------------------------------------------------------------------------------

TEST_F(TimeoutTest, CallListKeepsOneEntryPerCallAndDeletesByCallerOrCallee)
{
    const std::u16string own = mgr->GetSelfUser()->GetId();
    mgr->zAddCall(u"bob@velmo.com", u"carol@velmo.com", false);
    mgr->zAddCall(u"bob@velmo.com", u"carol@velmo.com", false); // a second vcCall notification
    mgr->zAddCall(own, u"carol@velmo.com", false);
    mgr->zAddCall(own, u"15551234@phone", true);
    mgr->zAddCall(u"bob@velmo.com", u"dave@velmo.com", false);
    ASSERT_EQ(mgr->GetCallList().size(), 4u);
    EXPECT_EQ(mgr->zCountMyCalls(true, false), 1);
    EXPECT_EQ(mgr->zCountMyCalls(false, true), 1);
    EXPECT_EQ(mgr->zCountMyCalls(true, true), 2);
    EXPECT_TRUE(mgr->UserInCallList(u"dave@velmo.com"));
    EXPECT_FALSE(mgr->UserInCallList(u"dave@velmo.com/home")) << "texts compared exactly";
    EXPECT_TRUE(mgr->zFindCall(u"bob@velmo.com", u"dave@velmo.com"));

    mgr->zDelCallTo(u"carol@velmo.com"); // from every caller
    ASSERT_EQ(mgr->GetCallList().size(), 2u);
    EXPECT_EQ(mgr->GetCallList()[0]->m_To, u"15551234@phone");
    EXPECT_EQ(mgr->GetCallList()[1]->m_To, u"dave@velmo.com");
    mgr->zDelCall(u"bob@velmo.com/home", u"dave@velmo.com"); // ids compared as user ids
    EXPECT_EQ(mgr->GetCallList().size(), 1u);
    mgr->zDelCallFrom(own);
    EXPECT_TRUE(mgr->GetCallList().empty());

    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: Add Call bob@velmo.com->carol@velmo.com"), 2u);
    EXPECT_NE(FindLine(records, u"VCALL:    " + own + u"->15551234@phone phone"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL:    bob@velmo.com->dave@velmo.com ordinal"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Del Call To carol@velmo.com"), nullptr);
    EXPECT_EQ(records.back().text, u"VCALL: Call list is empty");
}

TEST_F(TimeoutTest, TheRingTimerOfAnOwnCallCancelsItAsATimeOut)
{
    windows.ringSeconds = 30;
    StartCall({u"carol@velmo.com"});
    const std::u16string own = mgr->GetSelfUser()->GetId();
    mgr->zAddCall(own, u"carol@velmo.com", false);
    mgr->zAddCall(u"bob@velmo.com", u"dave@velmo.com", false); // not ours: no ring timer
    EXPECT_TRUE(mgr->zFindCall(own, u"carol@velmo.com")->IsArmed());
    EXPECT_FALSE(mgr->zFindCall(u"bob@velmo.com", u"dave@velmo.com")->IsArmed());

    Advance(28000);
    EXPECT_TRUE(mgr->zFindCall(own, u"carol@velmo.com"));
    Advance(3000);

    EXPECT_FALSE(mgr->zFindCall(own, u"carol@velmo.com"));
    EXPECT_TRUE(mgr->zFindCall(u"bob@velmo.com", u"dave@velmo.com"));
    EXPECT_EQ(events.callStatuses, std::vector<LONG>{5}) << "the call had one user";

    // A call deleted before its ring ends never rings out, nor one of a call that ended.
    mgr->zAddCall(own, u"erin@velmo.com", false);
    mgr->zDelCallTo(u"erin@velmo.com");
    mgr->zAddCall(own, u"frank@velmo.com", false);
    mgr->EndCall();
    EXPECT_TRUE(mgr->GetCallList().empty());
    Advance(31000);
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: Pressed cancel to carol@velmo.com "), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: Pressed cancel to erin@velmo.com "), 0u);
    EXPECT_EQ(CountLines(records, u"VCALL: Pressed cancel to frank@velmo.com "), 0u);
}

} // namespace
