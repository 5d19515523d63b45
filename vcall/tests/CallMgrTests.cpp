#include "model/GlobalParams.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/win/Text.h"
#include "services/GuiTaskQueue.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace vcall_tests;

namespace {

// A call to one more user, checked against the limits of the call.
struct AdmissionCase {
    const char* name;
    DWORD limit;            // the main window's video-user limit L
    int regularUsers;       // users of the call that are accounts of the service
    int phoneUsers;         // telephone users of the call
    const char16_t* dialled; // the active telephone call's number (null: no telephone call)
    float credit;
    bool refused;
    WPARAM refusedWParam;
    const char16_t* reason;
};

class CallAdmission : public CallMgrTest, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(CallAdmission, CallToIsCheckedAgainstTheLimits)
{
    const AdmissionCase& c = GetParam();
    auto state = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kIdleCall, state);
    windows.maxVideoUsers = c.limit;
    CGlobalParams::GetInstance()->m_sSupportPhone = u"Support-Line";
    std::vector<std::u16string> ids;
    for (int i = 0; i < c.regularUsers; ++i)
        ids.push_back(u"user" + std::u16string(1, char16_t(u'a' + i)) + u"@velmo.com");
    for (int i = 0; i < c.phoneUsers; ++i)
        ids.push_back(u"1555000" + std::u16string(1, char16_t(u'0' + i)) + u"@phone");
    StartCall(ids);
    if (c.dialled) {
        mgr->m_PhoneCall.m_pUser = User(u"15559999@phone");
        mgr->m_PhoneCall.m_Number = c.dialled;
    }
    mgr->SetCredits(c.credit, 0);

    CObjPtr<CCallTo> callTo(new CCallTo);
    callTo->m_pUsers = new CGUIUsers;
    callTo->m_pUsers->SetAt(u"newcomer@velmo.com", User(u"newcomer@velmo.com"));
    mgr->ProcessEvent(vcCallTo, callTo.Get());

    const auto records = Records();
    const bool posted = std::any_of(main.posted.begin(), main.posted.end(),
                                    [](const auto& p) { return p.message == WM_CALL_REFUSED; });
    EXPECT_EQ(posted, c.refused);
    if (c.refused) {
        ASSERT_EQ(main.posted.size(), 1u);
        EXPECT_EQ(main.posted[0].wParam, c.refusedWParam);
        EXPECT_EQ(events.callStatuses, std::vector<LONG>{1});
        const log_tests::LogRecord* reason = FindLine(records, c.reason);
        ASSERT_NE(reason, nullptr) << log_tests::Narrow(c.reason);
        EXPECT_EQ(reason->level, LOG_WARNING);
        EXPECT_EQ(reason->file, u"BaseHandler.cpp");
        EXPECT_EQ(state->Count(vcCallTo), 0u) << "a refused call never reaches the state";
    } else {
        EXPECT_TRUE(events.callStatuses.empty());
        EXPECT_EQ(state->Count(vcCallTo), 1u) << "the idle state's own handling ran";
    }
    EXPECT_EQ(CountLines(records, u"VCALL: Clean rejected users list"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallAdmission,
    ::testing::Values(
        AdmissionCase{"UsersLimitMinusOnePasses", 0, 4, 0, nullptr, 0, false, 0, nullptr},
        AdmissionCase{"UsersLimitRefuses", 0, 5, 0, nullptr, 0, true, 0,
                      u"Can'to start call. Try add too much users in call - (Users in call:5 + 1 > 5)"},
        AdmissionCase{"NoVideoLimitWithZero", 0, 2, 0, nullptr, 0, false, 0, nullptr},
        AdmissionCase{"VideoUsersRefuse", 4, 3, 0, nullptr, 0, true, 1,
                      u"Can'to start call. Try add too much video users in call - (Videos in call:3 + 1 > 3)"},
        // The users check is named, and the main window still hears that the video check failed.
        AdmissionCase{"UsersAndVideoUsersRefuse", 1, 6, 0, nullptr, 0, true, 1,
                      u"Can'to start call. Try add too much users in call - (Users in call:6 + 1 > 6)"},
        AdmissionCase{"PhoneWithoutCreditRefuses", 4, 3, 1, u"15559999", 0, true, 0,
                      u"Can'to start call. Try add too much phones in call - (Phones in call:1 + 1 > 0)"},
        AdmissionCase{"SupportNumberInAnyCasePasses", 4, 3, 1, u"SUPPORT-line", 0, false, 0, nullptr},
        AdmissionCase{"CreditPasses", 4, 3, 1, u"15559999", 2.5f, false, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallMgrTest, AdmissionLogsItsThreeCounts)
{
    windows.maxVideoUsers = 0;
    StartCall({u"one@velmo.com"});
    CObjPtr<CCallTo> callTo(new CCallTo);
    callTo->m_pUsers = new CGUIUsers;
    callTo->m_pUsers->SetAt(u"two@velmo.com", User(u"two@velmo.com"));
    mgr->ProcessEvent(vcCallTo, callTo.Get());
    const auto records = Records();
    for (const char16_t* line : {u"Users in call       :0: (Users in call :1 + 1 >= 6)",
                                 u"Phones in call      :0: (Phones in call:0 + 1 >= 0)",
                                 u"Video users in call :0: (Videos in call:1 + 1 >= 0)"})
        EXPECT_NE(FindLine(records, line), nullptr) << log_tests::Narrow(line);
}

// A sink that hears only the join results; every other result is the client's to report elsewhere.
class JoinResults : public CAvsClient_Events {
public:
    std::vector<DWORD> stamps;
    void OnJoinSession(CJoinSessionParams* params, SYSUtils::IErrorInfoEx*) override { stamps.push_back(params->m_Stamp); }
    void OnClientUp(const std::u16string&, DWORD) override {}
    void OnClientDown(const std::u16string&, DWORD) override {}
    void OnAudioInOnRes(LONG) override {}
    void OnAudioInOffRes() override {}
    void OnAudioOutOnRes(LONG) override {}
    void OnAudioOutOffRes() override {}
    void OnAudioRenderStatus(LONG) override {}
    void OnAudioCaptureStatus(LONG) override {}
    void OnVideoCaptureStatus(LONG) override {}
    void OnError(SYSUtils::IErrorInfoEx*, LONG) override {}
    void OnStreamProtocolChanged(LONG) override {}
    void OnAudioInfo(CAObject*) override {}
    void OnInboundConnectionStatus(CConnectionStatus*) override {}
    void OnOutboundConnectionStatus(CConnectionStatus*) override {}
    void OnAudioCodecChange(LONG) override {}
    void OnVideoOutOffRes() override {}
    void OnVideoOutOnRes(LONG, DWORD) override {}
    void OnVideoInOnRes(CVideoInState*) override {}
    void OnVideoInOffRes(CVideoInState*) override {}
    void OnVideoFrame(DWORD, CVideoFrame*, CVideoFrame*) override {}
    void OnCustomMsg(LONG, const std::u16string&) override {}
    void OnAudioInProblem(LONG) override {}
    void OnSignalActivityStatusChanged(WORD) override {}
    void OnAudioOutDelay(LONG) override {}
    void OnAudioInDelay(LONG) override {}
    void OnPhoneMakeCallRes(CCallParams*, DWORD, DWORD) override {}
    void OnPhoneClientUp(DWORD, CAObject*) override {}
    void OnPhoneClientDown(DWORD) override {}
    void OnRenderNotify(DWORD, DWORD) override {}
    void OnDesktopViewFrame(DWORD, CVideoFrame*) override {}
    void OnDesktopViewState(LONG) override {}
    void OnCodecInfoChange(const std::u16string&) override {}
    void OnUserVideoFlag(LONG, DWORD, LONG) override {}
};

TEST_F(CallMgrTest, JoinResultsComeBackToTheJoinsOwnSinkWithItsStamp)
{
    CObjPtr<JoinResults> sink(new JoinResults);
    CObjPtr<CJoinSessionParams> first(new CJoinSessionParams), second(new CJoinSessionParams);
    first->m_pEvents = sink;
    second->m_pEvents = sink;
    mgr->GetAvsClient().JoinSession(first.Get());
    mgr->GetAvsClient().JoinSession(second.Get());
    EXPECT_TRUE(sink->stamps.empty()) << "results come later, never inside the call";
    avs->DeliverResults();
    EXPECT_EQ(sink->stamps, (std::vector<DWORD>{first->m_Stamp, second->m_Stamp}));
}

TEST_F(CallMgrTest, TheTenStatesByIndex)
{
    const char16_t* names[] = {u"IdleCallHandler",         u"CallerOneOnOneHandler",   u"CalleeOneOnOneHandler",
                               u"CallerToConferenceHandler", u"CalleeConferenceHandler", u"InCallOneOnOneHandler",
                               u"InCallConferenceHandler", u"CallerToPhoneHandler",    u"CalleeAlienHandler",
                               u"CallerToRoomHandler"};
    VCallCommandHandler& commands = mgr->GetCommandHandler();
    EXPECT_EQ(commands.GetCurrentIndex(), kIdleCall);
    for (int index = 0; index < 10; ++index) {
        EXPECT_EQ(commands.SwitchTo(index), 0);
        EXPECT_EQ(commands.GetCurrentIndex(), index);
        EXPECT_EQ(commands.GetCurrent()->GetName(), names[index]);
        mgr->ProcessEvent(vcBeginConnect, nullptr);
        EXPECT_EQ(commands.GetCurrentIndex(), index) << "an event without its record moves no state";
    }
    const auto records = Records();
    for (const char16_t* name : names) {
        const std::u16string line = u"VCALL CommandHandler: Switching to " + std::u16string(name) + u" state";
        const log_tests::LogRecord* r = FindLine(records, line);
        ASSERT_NE(r, nullptr) << log_tests::Narrow(line);
        EXPECT_EQ(r->file, u"VCallCommandHandler.cpp");
    }
    // Each state takes or ignores an event without its record; none raises.
    EXPECT_EQ(CountLines(records, u"Cmd: vcBeginConnect, unexpected error"), 0u);
}

TEST_F(CallMgrTest, CloseDlgProcessesThePopUpQueryAndDropsTheDelayedOne)
{
    struct Case {
        bool popUp;
        bool delayed;
        const char16_t* line;
    } cases[] = {
        {true, true, u"VCALL: PopUp opened, change text"},
        {false, true, u"VCALL: Delayed query found, processed"},
    };
    auto idle = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kIdleCall, idle);
    for (const Case& c : cases) {
        StartCall({u"peer@velmo.com"});
        mgr->GetCommandHandler().SwitchTo(kInCallOneOnOne);
        if (c.popUp)
            mgr->m_pPopInfo = new CPopInfo(new CCallQuery);
        if (c.delayed)
            mgr->m_pAnsweredQuery = new CCallQuery;
        mgr->m_bCallEnding = 1;
        mgr->ProcessEvent(vcCloseDlg, nullptr);

        EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kIdleCall);
        EXPECT_EQ(mgr->m_bNoCall, 1);
        EXPECT_EQ(mgr->m_bCallEnding, 0);
        EXPECT_EQ(mgr->GetCallUsersCount(false), 0u);
        EXPECT_EQ(avs->codecInfo, u"r=all;vc=vp7,vp8,h264;dv=1");
        EXPECT_NE(std::find(avs->calls.begin(), avs->calls.end(), "LeaveSession"), avs->calls.end());
        if (c.popUp) {
            EXPECT_FALSE(mgr->m_pAnsweredQuery) << "the delayed query is dropped";
        }
        mgr->m_pPopInfo = nullptr;
        mgr->m_pAnsweredQuery = nullptr;
    }
    EXPECT_EQ(sounds.stopped, (std::vector<int>{3, 3, 3})) << "the pop-up's ring stops the loop once more";
    EXPECT_EQ(sounds.named, std::vector<std::u16string>{u"SOMEONE_CALLS_ME"});
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: PopUp opened, change text"), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: Delayed query found, processed"), 1u);
    EXPECT_EQ(idle->Count(vcCallQuery), 1u) << "only the pop-up's query is fed";
    EXPECT_EQ(idle->Count(vcCloseDlg), 0u) << "the close never reaches the state";
    EXPECT_EQ(CountLines(records, u"VCALL CommandHandler: Switching to Recording state"), 2u);
    EXPECT_EQ(CountLines(records, u"VCALL CommandHandler: Switching to InCallOneOnOneHandler state"), 2u);
    EXPECT_NE(FindLine(records, u"VCALL:   QOSStop"), nullptr);
    EXPECT_NE(FindLine(records, u"SND: StopFacility VCallLp"), nullptr);
}

TEST_F(CallMgrTest, VideoDeviceChangeFallsBackToTheFirstCamera)
{
    struct Case {
        std::vector<std::u16string> cameras;
        std::u16string wanted;
        std::u16string expectSwitchTo; // empty: no switch, only the control is refreshed
    } cases[] = {
        {{}, u"Gone Cam", u""},
        {{u"First Cam", u"Second Cam"}, u"Gone Cam", u"First Cam"},
        {{u"First Cam", u"Second Cam"}, u"second cam", u"Second Cam"},
    };
    StartCall({u"peer@velmo.com"});
    for (const Case& c : cases) {
        devices.cameras = c.cameras;
        avs->calls.clear();
        windows.refreshed.clear();
        mgr->ProcessEvent(vcVidDevChg, new CVideoDevChanged(c.wanted));
        if (c.expectSwitchTo.empty()) {
            EXPECT_TRUE(avs->calls.empty());
            EXPECT_EQ(windows.refreshed, std::vector<std::u16string>{u"CAMERA"});
        } else {
            EXPECT_EQ(avs->calls, (std::vector<std::string>{"VideoOutOff", "SetVideoDevice"}));
            EXPECT_EQ(avs->lastCamera, c.expectSwitchTo);
            EXPECT_EQ(mgr->GetSelfUser()->m_Status.CameraState(), 2);
        }
    }
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: Can't find video device Gone Cam"), 2u);
    EXPECT_NE(FindLine(records, u"VCALL: Change video device to 'First Cam'"), nullptr);
}

TEST_F(CallMgrTest, AddedCameraIsTakenOnlyWhileNoneIsInUse)
{
    devices.cameras = {u"New Cam"};
    StartCall({u"peer@velmo.com"});
    avs->videoDevice = u"Busy Cam";
    mgr->ProcessEvent(vcAddVidDev, new CVideoDevChanged(u"New Cam"));
    EXPECT_TRUE(avs->calls.empty());
    EXPECT_TRUE(windows.refreshed.empty());

    avs->videoDevice.clear();
    mgr->ProcessEvent(vcAddVidDev, new CVideoDevChanged(u"New Cam"));
    EXPECT_EQ(avs->lastCamera, u"New Cam");
}

// A participant's changed state is written into the recording under the recording lock, and the
// observers hear of it after the lock is left: they take it themselves (a tile's picture cleared, a
// viewer's engine made) while the call manager's subject lock is held, so the two locks must never be
// taken in the other order.
TEST_F(CallMgrTest, ChangedParticipantsAreRecordedUnderTheRecordingLockAndPublishedOutsideIt)
{
    struct Recorder : IVCallRecorder {
        int depth = 0;
        std::vector<int> depthAtWrite;
        void LockWrite() override { ++depth; }
        void UnlockWrite() override { --depth; }
        bool IsRecording() override { return true; }
        void WriteUserState(CVCUser*) override { depthAtWrite.push_back(depth); }
    } recorder;
    struct StatusWatch : CObserver {
        explicit StatusWatch(const Recorder& r) : recorder(r) {}
        ~StatusWatch() override { DetachAll(); }
        void OnNotify(CEvtBase* event) override
        {
            if (event->GetType() == CEvt_CLIENT_STATUS::kType)
                depthAtNotify.push_back(recorder.depth);
            CObserver::OnNotify(event);
        }
        const Recorder& recorder;
        std::vector<int> depthAtNotify;
    } watch(recorder);
    VCallHosts hosts = HostsOf(windows, sounds, render, devices, usage, history, quality);
    hosts.messenger = &messages;
    hosts.recorder = &recorder;
    SetVCallHosts(hosts);
    mgr->Attach(&watch);

    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.test", 7);
    mgr->UpdateUserState(mgr->GetSelfUser().Get(), false);
    mgr->UpdateUserState(bob.Get(), false);
    mgr->FlushParticipantStatus();

    EXPECT_EQ(recorder.depthAtWrite, (std::vector<int>{1, 1}));
    EXPECT_EQ(watch.depthAtNotify, (std::vector<int>{0, 0}));
    EXPECT_EQ(recorder.depth, 0);
    EXPECT_EQ(render.statusOf, (std::vector<CVCUser*>{mgr->GetSelfUser().Get(), bob.Get()}));
    mgr->Detach(&watch);
}

TEST_F(CallMgrTest, AnIgnoredEventIsLoggedAndChangedParticipantsStillPublished)
{
    mgr->UpdateUserState(mgr->GetSelfUser().Get(), false);
    mgr->ProcessEvent(vcCallCancel, nullptr);
    EXPECT_EQ(events.Count(CEvt_CLIENT_STATUS::kType), 1u);
    EXPECT_EQ(render.statusOf, std::vector<CVCUser*>{mgr->GetSelfUser().Get()});
    EXPECT_EQ(mgr->GetSelfUser()->m_bChanged, 1);
    const auto records = Records();
    const log_tests::LogRecord* line = FindLine(records, u"VCALL: Task vcCallCancel ignored");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, LOG_INFO);
}

TEST_F(CallMgrTest, AThrowingStepIsLoggedOnceAndTheNextEventRuns)
{
    StartCall({u"peer@velmo.com"});
    sounds.throwOnStop = true;
    mgr->ProcessEvent(vcCloseDlg, nullptr);
    sounds.throwOnStop = false;
    mgr->ProcessEvent(vcCloseDlg, nullptr);
    EXPECT_EQ(mgr->m_bNoCall, 1);
    const auto records = Records();
    const log_tests::LogRecord* error = FindLine(records, u"Cmd: vcCloseDlg, unexpected error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->level, LOG_ERROR);
    EXPECT_EQ(CountLines(records, u"Cmd: vcCloseDlg, unexpected error"), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL:   QOSStop"), 1u) << "the second close ran through";
}

TEST_F(CallMgrTest, AnEventWithoutItsRecordIsDroppedNotCrashed)
{
    StartCall({u"peer@velmo.com"});
    mgr->ProcessEvent(vcCallTo, nullptr);
    mgr->ProcessEvent(vcVidDevChg, new CEndCall);
    mgr->ProcessEvent(vcCallInfo, new CCallQuery);
    EXPECT_TRUE(avs->calls.empty());
    EXPECT_TRUE(main.posted.empty());
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: vcCallTo without the record it needs, dropped"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: vcVidDevChg without the record it needs, dropped"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Task vcCallInfo ignored"), nullptr);
}

TEST_F(CallMgrTest, DialogCreatedStartsASessionAndRegistersTheDevices)
{
    EXPECT_TRUE(mgr->ShowDlg(true));
    ASSERT_EQ(windows.sent.size(), 2u);
    EXPECT_EQ(windows.sent[0].message, WM_SHOW_CALL_WINDOW);
    EXPECT_EQ(windows.sent[1].message, WM_NEW_SESSION_ID);
    EXPECT_EQ(windows.sent[1].text, mgr->m_ConfId);
    EXPECT_EQ(mgr->m_ConfId.size(), 36u);
    EXPECT_EQ(windows.deviceRegistrations, 1);

    windows.sent.clear();
    EXPECT_TRUE(mgr->ShowDlg(false));
    EXPECT_EQ(windows.sent.size(), 1u) << "without the flag no new session";
    windows.showAnswer = 1;
    EXPECT_FALSE(mgr->ShowDlg(true));
    EXPECT_EQ(windows.deviceRegistrations, 2);
}

TEST_F(CallMgrTest, SignInGivesANewOwnParticipantAndForgetsTheOthers)
{
    CObjPtr<CVCUser> before = mgr->GetSelfUser();
    CObjPtr<CVCUser> other = mgr->GetCVCUser(u"other@velmo.com");
    mgr->ResetForSignIn();
    EXPECT_NE(mgr->GetSelfUser().Get(), before.Get());
    EXPECT_NE(mgr->GetCVCUser(u"other@velmo.com").Get(), other.Get()) << "participants are made anew after sign-in";
    // Observing the signed-in user's contact: a second attach is refused.
    EXPECT_FALSE(GetSignedInUser()->Attach(mgr.get()));
    mgr->OnCloseDlg();
    EXPECT_TRUE(GetSignedInUser()->Attach(mgr.get())) << "the closing call window ends the observation";
    GetSignedInUser()->Detach(mgr.get());
}

TEST_F(CallMgrTest, EndOfCallFromARoomAndFromTheDesktopSharer)
{
    main.userById = [](const std::u16string& id) { return User(id).Detach(); };
    CObjPtr<CVCUser> sharer = mgr->GetCVCUser(u"sharer@velmo.com");
    mgr->m_pDesktopSharer = sharer;
    CObjPtr<CEndCall> fromRoom(new CEndCall);
    fromRoom->m_SenderId = u"APPLET:room1:Lobby";
    mgr->ProcessEvent(vcEndOfCall, fromRoom.Get());
    ASSERT_EQ(windows.sent.size(), 1u);
    EXPECT_EQ(windows.sent[0].message, WM_CALL_CANCELLED_BY);
    EXPECT_EQ(windows.sent[0].text, u"APPLET:room1:Lobby");
    EXPECT_EQ(sounds.stopped, std::vector<int>{3});
    EXPECT_TRUE(mgr->m_pDesktopSharer);

    CObjPtr<CEndCall> fromSharer(new CEndCall);
    fromSharer->m_SenderId = u"sharer@velmo.com";
    mgr->ProcessEvent(vcEndOfCall, fromSharer.Get());
    EXPECT_FALSE(mgr->m_pDesktopSharer) << "the sharer's desktop view is switched off";
    EXPECT_EQ(windows.sent.size(), 1u);

    mgr->m_bRoomCall = 1;
    mgr->ProcessEvent(vcEndOfCall, nullptr);
    EXPECT_EQ(windows.roomPopupsKilled, 1);
}

TEST_F(CallMgrTest, BillingSeesBothCopiesOfEachBalanceThroughTheSeam)
{
    ICallMgr* seam = GetCallMgr();
    ASSERT_EQ(seam, static_cast<ICallMgr*>(mgr.get()));
    seam->SetCredits(5.0f, 0);
    seam->SetIncludedTime(30000);
    seam->LowerBalances(10000, 1.5f);
    EXPECT_EQ(seam->GetIncludedTime(), 20000u);
    EXPECT_FLOAT_EQ(seam->GetMoneyBalance(), 3.5f);
    EXPECT_EQ(mgr->m_dwIncludedTime, 20000u);
    EXPECT_FLOAT_EQ(mgr->m_fCreditsBalance, 3.5f);
    // Credit bought during a call raises both copies; spending more than is left stops at 0.
    mgr->m_bNoCall = 0;
    seam->SetCredits(0, 2.0f);
    EXPECT_FLOAT_EQ(mgr->m_fCreditsBalance, 5.5f);
    EXPECT_FLOAT_EQ(seam->GetMoneyBalance(), 5.5f);
    seam->LowerBalances(25000, 9.0f);
    EXPECT_EQ(mgr->m_dwIncludedTime, 0u);
    EXPECT_EQ(seam->GetIncludedTime(), 0u);
    EXPECT_EQ(mgr->m_fCreditsBalance, 0.0f);
    EXPECT_EQ(seam->GetMoneyBalance(), 0.0f);
    EXPECT_EQ(seam->GetCredits(), 0.0f);

    EXPECT_FALSE(seam->IsDropGuarded());
    mgr->m_bDropGuard = 1;
    EXPECT_TRUE(seam->IsDropGuarded());
    mgr->m_bNoCall = 1;
    seam->DropAllCalls();
    EXPECT_EQ(CountLines(Records(), u"VCALL: DropAllCalls"), 1u);
}

TEST_F(CallMgrTest, CallPeerNameAndKindByCallState)
{
    StartCall({u"carol@velmo.com", u"15551234@phone", u"dave@velmo.com"});
    EXPECT_EQ(GetCallMgr()->GetRegularUsersCount(), 2u);
    mgr->m_PeerId = u"bob@velmo.com";
    mgr->m_RoomId = u"room-7";
    const struct {
        int state;
        BYTE room;
        int kind;
        const char16_t* name;
    } cases[] = {
        {kIdleCall, 0, kCallPeerNone, u""},
        {kCallerOneOnOne, 0, kCallPeerOneOnOne, u"bob@velmo.com"},
        {kInCallOneOnOne, 0, kCallPeerOneOnOne, u"bob@velmo.com"},
        {kCallerToPhone, 0, kCallPeerOneOnOne, u"bob@velmo.com"},
        {kCallerToConference, 0, kCallPeerConference, u"carol@velmo.com"},
        {kInCallConference, 0, kCallPeerConference, u"carol@velmo.com"},
        {kCallerToRoom, 0, kCallPeerRoom, u"room-7"},
        {kInCallConference, 1, kCallPeerRoom, u"room-7"},
    };
    for (const auto& c : cases) {
        mgr->GetCommandHandler().SwitchTo(c.state);
        mgr->m_bRoomCall = c.room;
        int kind = -1;
        EXPECT_EQ(GetCallMgr()->GetCallPeerName(kind), c.name) << c.state;
        EXPECT_EQ(kind, c.kind) << c.state;
    }
}

TEST_F(CallMgrTest, ClientDownStopsTelephoneBillingOfABilledParticipant)
{
    StartCall({u"15551234@phone", u"peer@velmo.com"});
    struct Case {
        const char16_t* id;
        DWORD remoteId;
        bool billed;
        BYTE flag;
        size_t stops;
    } cases[] = {
        {u"15551234@phone", 3, true, 1, 1},
        {u"15551234@phone", 3, true, 0, 0},
        {u"peer@velmo.com", 4, false, 1, 0},
        {u"15551234@phone", 99, true, 1, 0}, // not among the connected participants
    };
    for (const Case& c : cases) {
        usage.stoppedTracking.clear();
        CObjPtr<CVCUser> user = mgr->GetCVCUser(c.id);
        user->SetRemoteId(c.remoteId == 99 ? 5 : c.remoteId);
        user->m_bBilling = c.billed;
        mgr->AddAVSUser(user.Get());
        CObjPtr<CClientUpDown> down(new CClientUpDown);
        down->m_Id = c.id;
        down->m_RemoteId = c.remoteId;
        down->m_bFlag = c.flag;
        mgr->ProcessEvent(vcClientDown, down.Get());
        ASSERT_EQ(usage.stoppedTracking.size(), c.stops) << win::Utf16ToUtf8(c.id);
        if (c.stops) {
            EXPECT_EQ(usage.stoppedTracking[0], (std::pair<std::u16string, int>{u"15551234@phone", 1}));
        }
    }
}

TEST_F(CallMgrTest, AudioDeviceChangeDuringACall)
{
    constexpr GUID kMic = MakeGuid("11111111-0000-0000-0000-000000000001");
    constexpr GUID kSpeaker = MakeGuid("22222222-0000-0000-0000-000000000002");
    CObjPtr<CAudioDevChanged> change(new CAudioDevChanged);
    change->m_Mic = kMic;
    change->m_Speaker = kSpeaker;
    mgr->ProcessEvent(vcAudDevChg, change.Get());
    EXPECT_TRUE(avs->calls.empty()) << "nothing changes without a call";

    StartCall({u"peer@velmo.com"});
    avs->render = kSpeaker;
    mgr->ProcessEvent(vcAudDevChg, change.Get());
    EXPECT_EQ(avs->calls, std::vector<std::string>{"SetAudioDevice"});
    EXPECT_EQ(avs->capture, kMic);
    EXPECT_EQ(mgr->GetSelfUser()->m_Status.MicState(), 2);
    EXPECT_EQ(mgr->GetSelfUser()->m_Status.SpeakerState(), 2);
    EXPECT_EQ(windows.buttons, (std::vector<std::pair<int, bool>>{{3, false}, {1, false}}));
    EXPECT_EQ(windows.states, (std::vector<std::pair<int, LONG>>{{6, 1}})) << "the microphone changed";
    EXPECT_EQ(devices.audioRefreshes, 1);
    EXPECT_EQ(windows.postedToCallWindow, std::vector<UINT>{WM_AUDIO_DEVICES_CHANGED});

    mgr->ProcessEvent(vcAudDevChg, change.Get());
    EXPECT_EQ(windows.states.back(), (std::pair<int, LONG>{6, 0}));
    EXPECT_EQ(devices.audioRefreshes, 1) << "the same devices need no new list";
}

TEST_F(CallMgrTest, PortsAddressesAndRecording)
{
    mgr->SetLocalPorts(0, 0, 7000);
    EXPECT_FALSE(mgr->m_bSelfCanHost);
    mgr->SetLocalPorts(0, 5000, 0);
    EXPECT_TRUE(mgr->m_bSelfCanHost);

    mgr->SetAddress(u"127.0.0.1", false);
    EXPECT_EQ(mgr->m_LocalAddress, u"");
    mgr->SetAddress(u"198.51.100.4", true);
    mgr->SetAddress(u"198.51.100.4", false);
    EXPECT_EQ(mgr->m_LocalAddress, u"") << "a local address equal to the external one is dropped";
    mgr->SetAddress(u"192.168.0.9", false);
    EXPECT_EQ(mgr->m_LocalAddress, u"192.168.0.9");

    mgr->m_InternalAddresses = u"10.0.0.12 172.16.0.1 ";
    EXPECT_TRUE(mgr->IsOwnAddress(u"10.0.0.12"));
    EXPECT_TRUE(mgr->IsOwnAddress(u"172.16.0.1"));
    EXPECT_TRUE(mgr->IsOwnAddress(u"192.168.0.9"));
    EXPECT_FALSE(mgr->IsOwnAddress(u"10.0.0.1")) << "a prefix of one of ours is not ours";
    EXPECT_FALSE(mgr->IsOwnAddress(u""));

    mgr->SetRecording(false);
    EXPECT_EQ(mgr->m_RecordingCount, 0);
    EXPECT_EQ(windows.states.back(), (std::pair<int, LONG>{8, 0}));
    mgr->SetRecording(true);
    EXPECT_EQ(mgr->m_RecordingCount, 1);
    EXPECT_EQ(windows.states.back(), (std::pair<int, LONG>{7, 1}));
    EXPECT_EQ(render.indicators.back(), (std::pair<bool, bool>{true, true}));
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"SetLocalPorts 0, 5000, 0"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Recording reference count is 0"), nullptr);
}

TEST_F(CallMgrTest, ServerCheckDefaultsToTenMinutes)
{
    constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;
    const auto now = [] {
        using namespace std::chrono;
        return kUnixEpoch + ULONGLONG(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) * 10;
    };
    for (DWORD period : {0u, 3u}) {
        windows.serverCheckPeriod = period;
        const ULONGLONG before = now();
        mgr->ScheduleServerCheck();
        const ULONGLONG after = now();
        const ULONGLONG span = (period ? period : 10) * 600000000ULL;
        EXPECT_GE(mgr->m_NextServerCheck, before + span);
        EXPECT_LE(mgr->m_NextServerCheck, after + span);
    }
}

// A media-session result carried to the GUI thread, as the client's callbacks reach the call manager.
class CTaskGui_VideoInRes : public CTaskGui {
public:
    CTaskGui_VideoInRes(CVideoCallMgr* mgr, DWORD remoteId, bool on, std::atomic<int>& ran)
        : m_mgr(mgr), m_remoteId(remoteId), m_on(on), m_ran(ran)
    {
    }
    void Execute() override
    {
        m_mgr->ProcessEvent(m_on ? vcVideoInOnRes : vcVideoInOffRes, new CVideoInState(m_remoteId, 1));
        m_mgr->ProcessEvent(vcAudioRenderA, nullptr);
        ++m_ran;
    }

private:
    CVideoCallMgr* const m_mgr;
    const DWORD m_remoteId;
    const bool m_on;
    std::atomic<int>& m_ran;
};

TEST_F(CallMgrTest, ParticipantsFromAMediaThreadWhileEventsRun)
{
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    CObjPtr<CVCUser> peer = mgr->GetCVCUser(u"peer@velmo.com");
    peer->SetRemoteId(7);
    mgr->AddAVSUser(peer.Get());
    StartCall({u"peer@velmo.com"});
    ComPtr<CUIMarshal> marshal = mgr->GetUIMarshal();

    constexpr int kRounds = 300;
    std::atomic<int> ran{0};
    std::thread media([&] {
        for (int i = 0; i < kRounds; ++i) {
            CObjPtr<CVCUser> user = mgr->GetAVSUsers().Lookup(7);
            ASSERT_TRUE(user);
            CObjPtr<CVideoFrame> frame(new CVideoFrame);
            user->SetFrame(frame.Get());
            CObjPtr<CVideoFrame> latest = user->GetVideoFrame();
            user->m_Status.SetVideoFlag(i & 1);
            user->TakeNewFrame();
            ComPtr<CTaskGui> task(new CTaskGui_VideoInRes(mgr.get(), 7, (i & 1) != 0, ran));
            marshal->PostGuiTask(task.Get());
        }
    });
    // The GUI thread flushes participants of its own between the results it runs.
    const bool done = loop.RunUntil(
        [&] {
            mgr->FlushParticipantStatus(peer.Get());
            return ran.load() == kRounds;
        },
        60000);
    media.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(peer->m_Status.IncomingVideoOn(), 1) << "the last result switched video reception on";
    std::lock_guard<std::mutex> g(render.lock);
    EXPECT_FALSE(render.statusOf.empty());
}

} // namespace
