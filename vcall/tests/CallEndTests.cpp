// The end of a call: the order of the clean-up as the windows, the render side, the users and the
// statistics see it, the relay-size statistics, the sound guard, and the user's cancel and end
// commands.
#include "vcall/CallEvents.h"
#include "vcall/CustomMessages.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

#define TRACE(...) LogWrite(LOG_SITE("test", LOG_INFO), __VA_ARGS__)

// Doubles that also write what they are told into the log, so that the log holds one ordered trace of
// the call manager's own lines and of everything it tells the others.
class TraceWindows : public RecordingWindows {
public:
    void CallWindowCommand(int code, LONG value) override { TRACE(u"TEST: window %d %d", code, int(value)); }
};

class TraceRender : public RecordingRender {
public:
    void StopConnect() override { TRACE(u"TEST: render StopConnect"); }
    void EndOfCall() override { TRACE(u"TEST: render EndOfCall"); }
    void CleanFrameMgr() override { TRACE(u"TEST: render CleanFrameMgr"); }
    void CancelCall(const std::u16string& caller, const std::u16string& callee) override
    {
        TRACE(u"TEST: render CancelCall %s %s", caller.c_str(), callee.c_str());
    }
    void SetRecordingIndicator(bool on, bool own) override
    {
        TRACE(u"TEST: render recording %d %d", on ? 1 : 0, own ? 1 : 0);
    }
    void ClientDown(DWORD remoteId) override { TRACE(u"TEST: render ClientDown %u", remoteId); }
};

class TraceMessages : public RecordingMessages {
public:
    void SendAIMsg(const std::u16string& to, IAIMsg* message) override
    {
        const size_t before = sent.size();
        RecordingMessages::SendAIMsg(to, message);
        if (sent.size() > before)
            TRACE(u"TEST: %s", sent.back().c_str());
    }
};

class TraceUsage : public RecordingUsage {
public:
    void SetStatistic(DWORD id, LONG value) override
    {
        RecordingUsage::SetStatistic(id, value);
        TRACE(u"TEST: statistic %u %d", id, int(value));
    }
};

class TraceSounds : public RecordingSounds {
public:
    void PlaySound(int id) override
    {
        RecordingSounds::PlaySound(id);
        TRACE(u"TEST: sound %d", id);
    }
};

// A call of the signed-in "me@velmo.com/Home" whose hosts trace into the log.
class EndCallTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        RegisterHosts(traceWindows, traceSounds, traceRender, traceUsage, traceMessages);
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        mgr->ResetForSignIn();
    }
    void TearDown() override
    {
        CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
    }

    // Whether `expected` appears in the log in this order (other lines may come between).
    ::testing::AssertionResult InOrder(const std::vector<std::u16string>& expected)
    {
        const auto records = Records();
        size_t at = 0;
        for (const auto& line : expected) {
            while (at < records.size() && records[at].text != line)
                ++at;
            if (at == records.size())
                return ::testing::AssertionFailure() << "missing or out of order: " << win::Utf16ToUtf8(line);
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

    TraceWindows traceWindows;
    TraceSounds traceSounds;
    TraceRender traceRender;
    TraceUsage traceUsage;
    TraceMessages traceMessages;
};

TEST_F(EndCallTest, CleanUpRunsItsStepsInOrder)
{
    StartCall({u"bob@velmo.com", u"carol@velmo.com"});
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 7);
    mgr->FindCallUser(u"bob@velmo.com")->nRegularRelayId = 7;
    mgr->m_nMaxRelayUsers = 2;
    mgr->m_nServerKind = 3;
    mgr->m_bHighModeCounted = 1;
    mgr->m_bViewSuperCounted = 1;
    mgr->m_CallObjects.emplace_back(new CCallQuery);
    mgr->m_WatchTogetherPending.push_back(7);
    CObjPtr<CCallQuery> query(new CCallQuery);
    query->m_CallerId = u"dave@velmo.com/home";
    mgr->m_pPopInfo = new CPopInfo(query.Get());
    mgr->GetCommandHandler().SwitchTo(kInCallConference);
    mgr->StartClientDownTimeout(mgr->GetCVCUser(u"carol@velmo.com").Get());
    mgr->GetCreditsTracker()->StartTracking(timeGetTime(), u"bob@velmo.com", u"bob", 2, 0.0f, false);

    mgr->EndCall();

    EXPECT_TRUE(InOrder({
        u"SND: PlaySound END_VC",
        u"TEST: sound 9",
        u"VCALL: Billing: StopAllTracks",
        u"VCALL: DV: StopDesktopSharing, current DV sender: ",
        u"TEST: render CleanFrameMgr", // the session is left
        u"TEST: render CancelCall me@velmo.com ",
        u"TEST: window 2 1",
        u"TEST: window 3 0",
        u"TEST: render StopConnect",
        u"TEST: render EndOfCall",
        u"TEST: window 8 0",
        u"TEST: render recording 0 1",
        u"TEST: CALLINFO bob@velmo.com dave@velmo.com me@velmo.com vcReject",
        u"TEST: ENDOFCALL bob@velmo.com",
        u"VCALL CommandHandler: Switching to IdleCallHandler state",
        u"VCALL: Remove USER From Call bob@velmo.com",
        u"TEST: render ClientDown 7",
        u"TEST: statistic 8 2",
        u"TEST: statistic 6 0",
        u"TEST: statistic 63 0",
    }));
    EXPECT_EQ(traceSounds.played, std::vector<int>{kSoundEndOfCall});
    EXPECT_EQ(traceMessages.sent, (std::vector<std::u16string>{
                                      u"CALLINFO bob@velmo.com dave@velmo.com me@velmo.com vcReject",
                                      u"ENDOFCALL bob@velmo.com",
                                  })) << "Carol never joined: no call information and no end of call; no custom "
                                         "end-of-call message";
    EXPECT_NE(std::find(avs->calls.begin(), avs->calls.end(), "LeaveSession"), avs->calls.end());

    // The call window closes the call: until then the clean-up stands begun.
    EXPECT_EQ(mgr->m_bCallEnding, 1);
    EXPECT_EQ(mgr->m_bNoCall, 0);
    EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kIdleCall);
    EXPECT_EQ(mgr->m_bHighModeCounted + mgr->m_bViewSuperCounted, 0);
    EXPECT_EQ(mgr->FindClientDownTimer(u"carol@velmo.com"), nullptr);
    EXPECT_FALSE(mgr->GetCreditsTracker()->IsTracking(u"bob@velmo.com", 2));
    EXPECT_EQ(mgr->GetCallUsersCount(false), 0u);
    EXPECT_EQ(mgr->GetAVSUsers().GetCount(), 0u);
    EXPECT_EQ(bob->m_Status.Byte(CVCUserStatus::kLeftCall), 1);
    EXPECT_NE(mgr->GetCVCUser(u"bob@velmo.com", true).Get(), bob.Get()) << "the participants of the call are forgotten";
    EXPECT_EQ(mgr->m_nMaxRelayUsers, 0);
    EXPECT_TRUE(mgr->m_CallObjects.empty());
    EXPECT_TRUE(mgr->m_WatchTogetherPending.empty());
    EXPECT_EQ(avs->codecInfo, kDefaultCodecInfo);
}

// The call window's close tells each participant whose client is up that the call ends: a custom
// message over the relay, in the own participant's name, naming the participant it goes to. One whose
// client is down hears nothing, nor does anyone while the own participant has no id in the session.
TEST_F(EndCallTest, TheCloseTellsEachConnectedParticipantOverTheRelay)
{
    CObjPtr<CVCUser> self = mgr->GetSelfUser();
    mgr->AddAVSUser(self.Get());
    ConnectParticipant(u"bob@velmo.com", 7);
    ConnectParticipant(u"carol@velmo.com", 8)->m_bClientUp = 0;
    avs->customMsgs.clear();
    mgr->SendEndCallToPeers();
    EXPECT_TRUE(avs->customMsgs.empty()) << "no own id to send from";

    self->SetRemoteId(9);
    mgr->SendEndCallToPeers();
    ASSERT_EQ(avs->customMsgs.size(), 1u);
    EXPECT_EQ(avs->customMsgs[0].destination, 7u);
    const std::string& bytes = avs->customMsgs[0].bytes;
    ASSERT_FALSE(bytes.empty());
    const std::unique_ptr<ICustomMessage> sent = CreateCustomMessage(std::string_view(bytes.data(), bytes.size() - 1));
    ASSERT_TRUE(sent) << bytes;
    EXPECT_EQ(sent->GetType(), 6);
    EXPECT_EQ(sent->GetSender(), 9u);
    EXPECT_EQ(static_cast<const CM_EndCall&>(*sent).GetUserId(), u"bob@velmo.com");
}

TEST_F(EndCallTest, WithoutACallWindowTheCallIsIdleAtOnce)
{
    traceWindows.callWindow = false;
    StartCall({u"bob@velmo.com"});
    mgr->EndCall();
    EXPECT_EQ(mgr->m_bNoCall, 1);
    EXPECT_EQ(mgr->m_bCallEnding, 0) << "the idle mark ends the clean-up with it";
    const auto records = Records();
    EXPECT_EQ(FindLine(records, u"TEST: render StopConnect"), nullptr);
    EXPECT_EQ(FindLine(records, u"TEST: window 3 0"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Billing: StopAllTracks"), nullptr) << "the other steps still run";
}

struct RelaySizeCase {
    const char* name;
    LONG maxRelayUsers;
    int serverKind;
    std::vector<std::pair<DWORD, LONG>> statistics;
};

class RelaySizeStatistics : public EndCallTest, public ::testing::WithParamInterface<RelaySizeCase> {};

TEST_P(RelaySizeStatistics, FollowTheLargestRelaySizeAndTheServerKind)
{
    const RelaySizeCase& c = GetParam();
    traceWindows.callWindow = false;
    mgr->m_nMaxRelayUsers = c.maxRelayUsers;
    mgr->m_nServerKind = c.serverKind;
    mgr->EndCall();
    std::vector<std::pair<DWORD, LONG>> posted;
    for (const auto& s : traceUsage.statistics)
        if (s.first == 8 || s.first == 6 || s.first == 63)
            posted.push_back(s);
    EXPECT_EQ(posted, c.statistics);
    EXPECT_EQ(mgr->m_nMaxRelayUsers, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EndCall, RelaySizeStatistics,
    ::testing::Values(RelaySizeCase{"NeverTwo", 1, 3, {}}, RelaySizeCase{"Nobody", 0, 3, {}},
                      RelaySizeCase{"TwoOnOwnServer", 2, 1, {{8, 2}, {6, 0}}},
                      RelaySizeCase{"TwoOnPeersServer", 2, 2, {{8, 2}, {6, 0}}},
                      RelaySizeCase{"TwoOnCentralServer", 2, 3, {{8, 2}, {6, 0}, {63, 0}}},
                      RelaySizeCase{"ThreeOnCentralServer", 3, 3, {{8, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndCallTest, SoundGuardKeepsTheEndSoundBackWhileItLives)
{
    {
        CVideoCallMgr::SoundGuard guard;
        EXPECT_EQ(guard.Play(mgr.get(), 11), mgr.get());
        EXPECT_EQ(guard.Play(mgr.get(), 12), nullptr) << "a guard plays once";
        {
            CVideoCallMgr::SoundGuard inner;
            EXPECT_EQ(inner.Play(mgr.get(), 13), mgr.get()) << "held elsewhere: nothing played";
        } // the inner guard held nothing and releases nothing
        mgr->EndCall();
        EXPECT_EQ(traceSounds.played, std::vector<int>{11}) << "the handler's sound only";
    }
    EXPECT_EQ(mgr->m_SoundGuard, 0);
    mgr->EndCall();
    EXPECT_EQ(traceSounds.played, (std::vector<int>{11, kSoundEndOfCall}));
}

// ---- Cancel and end commands ----------------------------------------------------------------------

class CancelTest : public ConferenceCallTest {};

struct CancelCase {
    const char* name;
    bool ringTimeout; // through the ring timer, else the user pressed cancel
    bool callEnding;  // the clean-up has begun
    bool calleeListed;
    const char16_t* confId; // the call's session id
    const char* reportedRoom; // the room text of the "Cancel" report
};

class CancelTable : public CancelTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTable, CancelGoesThroughTheStateMachineUnlessTheCallIsEnding)
{
    const CancelCase& c = GetParam();
    StartCall({u"carol@velmo.com"});
    if (c.calleeListed)
        mgr->AddUserToList(u"bob@velmo.com", false, 0);
    mgr->zAddCall(u"me@velmo.com", u"bob@velmo.com", false);
    mgr->m_bCallEnding = c.callEnding ? 1 : 0;
    mgr->m_ConfId = c.confId;
    windows.roomText = u"room-of-the-window";

    if (c.ringTimeout)
        mgr->OnRingTimeout(u"bob@velmo.com", false);
    else
        mgr->CancelCall(u"bob@velmo.com", false, 0);

    EXPECT_EQ(mgr->zFindCall(u"me@velmo.com", u"bob@velmo.com"), nullptr);
    EXPECT_EQ(mgr->GetRejectedUsers()->Lookup(u"bob") != nullptr, c.calleeListed)
        << "only a callee of the call is remembered as rejected";
    const bool cancelSent =
        std::find(messages.sent.begin(), messages.sent.end(), u"CANCEL bob@velmo.com") != messages.sent.end();
    if (c.callEnding) {
        EXPECT_EQ(state->Count(vcCallCancel), 0u);
        EXPECT_TRUE(cancelSent) << "no handler is left: the cancel goes out directly";
        EXPECT_TRUE(events.callStatuses.empty());
        ASSERT_EQ(usage.metrics.size(), 1u);
        EXPECT_NE(usage.metrics[0].find(std::string("\"ConfID\": \"") + c.reportedRoom + "\",\"CallerStatus\": "
                                        "\"Init\",\"StartCallStatus\": \"Cancel\""),
                  std::string::npos)
            << usage.metrics[0];
    } else {
        ASSERT_EQ(state->Count(vcCallCancel), 1u);
        auto* cancel = dynamic_cast<CCancelCall*>(state->fed.back().second.Get());
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->m_SenderId, u"me@velmo.com");
        EXPECT_EQ(cancel->m_AddresseeId, u"bob@velmo.com");
        EXPECT_EQ(cancel->m_bTimeout, c.ringTimeout ? 1 : 0);
        EXPECT_FALSE(cancelSent) << "the handler sends it";
        EXPECT_TRUE(usage.metrics.empty()) << "the handler reports it";
        EXPECT_EQ(events.callStatuses, std::vector<LONG>{c.calleeListed ? 7 : 5})
            << "5 when one record is left in the list, else 7";
    }
    EXPECT_NE(FindLine(Records(), u"VCALL: Pressed cancel to bob@velmo.com "), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cancel, CancelTable,
                         ::testing::Values(CancelCase{"UserCancel", false, false, true, u"", ""},
                                           CancelCase{"RingTimeout", true, false, true, u"", ""},
                                           CancelCase{"CalleeNotListed", false, false, false, u"", ""},
                                           CancelCase{"AfterTheCleanUpBegan", false, true, true, u"conf-7", "conf-7"},
                                           CancelCase{"RingTimeoutAfterTheCleanUpBegan", true, true, false, u"",
                                                      "room-of-the-window"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CancelTest, EndOfCallCommandAbortsAPendingWebRequestFirst)
{
    for (bool pending : {false, true}) {
        mgr->m_bWebRequestActive = pending ? 1 : 0;
        mgr->OnEndOfCall();
        EXPECT_EQ(mgr->m_bWebRequestActive, 0);
    }
    ASSERT_EQ(state->Count(vcEndOfCall), 2u);
    EXPECT_EQ(state->fed.back().second, nullptr) << "the command carries no event object";
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCDLG: OnEndofCall"), 2u);
    EXPECT_EQ(CountLines(records, u"VCDLG: Abort web service"), 1u);
}

} // namespace
