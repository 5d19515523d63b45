// Media-session and quality results: the sinks called from media threads carry each callback to the
// call manager on the GUI thread (or handle it on the calling thread), the results become call events,
// loss and delay are weighed against the quality manager's thresholds and the codec choice follows the
// capability text.
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "im/AIMsg.h"
#include "platform/ui/HeadlessLoop.h"
#include "services/GuiTaskQueue.h"
#include "vcall/CallEvents.h"
#include "vcall/MediaResults.h"
#include "vcall/VCallMgrEvents.h"
#include "vcall/tests/VCallTestSupport.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <functional>
#include <thread>

using namespace vcall_tests;

namespace {

class AvsEventsTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        state = std::make_shared<RecordingState>(mgr.get(), &mgr->GetCommandHandler());
        mgr->GetCommandHandler().ReplaceHandler(kIdleCall, state);
        sink = mgr->NewSessionEvents();
    }
    void TearDown() override
    {
        sink = nullptr;
        state->fed.clear();
        mgr.reset();
        // The queue holds a thread context of the runtime: it goes before the runtime's check.
        queue.reset();
        CallMgrTest::TearDown();
    }

    // Runs the GUI loop until the queue is empty.
    bool Drain()
    {
        return loop.RunUntil([&] { return queue->PendingCount() == 0; }, testsupport::kWaitLimitMs);
    }
    // Calls `fn` on a thread of its own, standing for a media thread.
    static void OnMediaThread(const std::function<void()>& fn)
    {
        std::thread media(fn);
        media.join();
    }
    std::vector<int> FedCodes() const
    {
        std::vector<int> codes;
        for (const auto& f : state->fed)
            codes.push_back(f.code);
        return codes;
    }
    // A participant filed under a remote id.
    CObjPtr<CVCUser> Participant(const std::u16string& id, DWORD remoteId)
    {
        CObjPtr<CVCUser> user = mgr->GetCVCUser(id, true);
        user->SetRemoteId(remoteId);
        mgr->AddAVSUser(user.Get());
        return user;
    }

    win::ui::HeadlessLoop loop;
    std::unique_ptr<GuiTaskQueue> queue = std::make_unique<GuiTaskQueue>(loop);
    std::shared_ptr<RecordingState> state;
    CObjPtr<AvsClientEvents> sink;
};

// Every operation of the media-session sink: whether it becomes a GUI task, the call event it ends
// in (-1: none) and a check of its record or effect.
struct SinkRow {
    const char* operation;
    std::function<void(AvsClientEvents&)> call;
    bool task;
    int event;
};

TEST_F(AvsEventsTest, EveryOperationReachesItsHandlerInOrder)
{
    CObjPtr<CVCUser> peer = Participant(u"peer@velmo.com/desk", 7);
    CObjPtr<CJoinSessionParams> join(new CJoinSessionParams);
    CObjPtr<CVideoInState> videoIn(new CVideoInState(7, 1));
    CObjPtr<CCallParams> phoneCall(new CCallParams);
    phoneCall->m_Number = u"5551234";
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nWidth = 352;
    frame->m_nHeight = 288;
    CObjPtr<CAObject> audioInfo(new CLongParam(3));
    // The join's error: any error object makes the result a failure.
    ComPtr<SYSUtils::IErrorInfoEx> error;
    try {
        throw std::runtime_error("join refused");
    } catch (...) {
        error.Attach(ErrorInfoFromCurrentException());
    }
    ASSERT_TRUE(error);

    const std::vector<SinkRow> rows = {
        {"OnJoinSession", [&](AvsClientEvents& s) { s.OnJoinSession(join.Get(), nullptr); }, true, vcConnectOK},
        {"OnClientUp", [](AvsClientEvents& s) { s.OnClientUp(u"Peer@Velmo.com/Desk", 7); }, true, vcClientUp},
        {"OnClientDown", [](AvsClientEvents& s) { s.OnClientDown(u"Peer@Velmo.com/Desk", 7); }, true, vcClientDown},
        {"OnAudioInOnRes", [](AvsClientEvents& s) { s.OnAudioInOnRes(5); }, true, vcAudioInOnRes},
        {"OnAudioInOffRes", [](AvsClientEvents& s) { s.OnAudioInOffRes(); }, true, vcAudioInOffRes},
        {"OnAudioOutOnRes", [](AvsClientEvents& s) { s.OnAudioOutOnRes(6); }, true, vcAudioOutOnRes},
        {"OnAudioOutOffRes", [](AvsClientEvents& s) { s.OnAudioOutOffRes(); }, true, vcAudioOutOffRes},
        {"OnAudioRenderStatus", [](AvsClientEvents& s) { s.OnAudioRenderStatus(2); }, true, vcAudioRenderNA},
        {"OnAudioCaptureStatus", [](AvsClientEvents& s) { s.OnAudioCaptureStatus(0); }, true, vcAudioCaptureA},
        {"OnVideoCaptureStatus", [](AvsClientEvents& s) { s.OnVideoCaptureStatus(1); }, true, vcVideoCaptureNA},
        {"OnError", [&](AvsClientEvents& s) { s.OnError(error.Get(), 9); }, true, vcAVSError},
        {"OnStreamProtocolChanged", [](AvsClientEvents& s) { s.OnStreamProtocolChanged(4); }, true, -1},
        {"OnAudioInfo", [&](AvsClientEvents& s) { s.OnAudioInfo(audioInfo.Get()); }, true, -1},
        {"OnInboundConnectionStatus",
         [](AvsClientEvents& s) { s.OnInboundConnectionStatus(CObjPtr<CConnectionStatus>(new CConnectionStatus(1.5)).Get()); },
         true, -1},
        {"OnOutboundConnectionStatus",
         [](AvsClientEvents& s) { s.OnOutboundConnectionStatus(CObjPtr<CConnectionStatus>(new CConnectionStatus(2.75)).Get()); },
         true, -1},
        {"OnAudioCodecChange", [](AvsClientEvents& s) { s.OnAudioCodecChange(1); }, true, -1},
        {"OnVideoOutOffRes", [](AvsClientEvents& s) { s.OnVideoOutOffRes(); }, true, vcVideoOutOffRes},
        {"OnVideoOutOnRes", [](AvsClientEvents& s) { s.OnVideoOutOnRes(1, 7); }, true, vcVideoOutOnRes},
        {"OnVideoInOnRes", [&](AvsClientEvents& s) { s.OnVideoInOnRes(videoIn.Get()); }, true, vcVideoInOnRes},
        {"OnVideoInOffRes", [&](AvsClientEvents& s) { s.OnVideoInOffRes(videoIn.Get()); }, true, vcVideoInOffRes},
        {"OnVideoFrame", [&](AvsClientEvents& s) { s.OnVideoFrame(7, frame.Get(), nullptr); }, false, -1},
        {"OnCustomMsg", [](AvsClientEvents& s) { s.OnCustomMsg(3, u"CM text"); }, true, vcCustomMsg},
        {"OnAudioInProblem", [](AvsClientEvents& s) { s.OnAudioInProblem(1); }, true, -1},
        {"OnSignalActivityStatusChanged", [](AvsClientEvents& s) { s.OnSignalActivityStatusChanged(1); }, true, -1},
        {"OnAudioOutDelay", [](AvsClientEvents& s) { s.OnAudioOutDelay(10); }, true, -1},
        {"OnAudioInDelay", [](AvsClientEvents& s) { s.OnAudioInDelay(20); }, true, -1},
        {"OnPhoneMakeCallRes", [&](AvsClientEvents& s) { s.OnPhoneMakeCallRes(phoneCall.Get(), 44, 100); }, true, -1},
        {"OnPhoneClientUp", [&](AvsClientEvents& s) { s.OnPhoneClientUp(44, phoneCall.Get()); }, true, vcClientUp},
        {"OnPhoneClientDown", [](AvsClientEvents& s) { s.OnPhoneClientDown(44); }, true, vcClientDown},
        {"OnRenderNotify", [](AvsClientEvents& s) { s.OnRenderNotify(1, 2); }, false, -1},
        {"OnDesktopViewFrame", [&](AvsClientEvents& s) { s.OnDesktopViewFrame(7, frame.Get()); }, false, -1},
        {"OnDesktopViewState", [](AvsClientEvents& s) { s.OnDesktopViewState(5); }, false, -1},
        {"OnCodecInfoChange", [](AvsClientEvents& s) { s.OnCodecInfoChange(u"vc=2;dvc=0;r=cif"); }, true, -1},
        {"OnUserVideoFlag", [](AvsClientEvents& s) { s.OnUserVideoFlag(0, 7, 1); }, false, -1},
        // The join result once more, with an error object: a failure with the same parameters.
        {"OnJoinSession (error)", [&](AvsClientEvents& s) { s.OnJoinSession(join.Get(), error.Get()); },
         true, vcConnectFail},
    };
    ASSERT_EQ(rows.size(), 35u) << "the 34 operations after the destructor, and the failed join";

    size_t tasks = 0;
    std::vector<int> expected;
    for (const auto& row : rows) {
        tasks += row.task ? 1 : 0;
        if (row.event >= 0)
            expected.push_back(row.event);
    }
    OnMediaThread([&] {
        for (const auto& row : rows)
            row.call(*sink);
    });
    EXPECT_EQ(queue->PendingCount(), tasks) << "every GUI-task operation posted one task, the others none";
    EXPECT_TRUE(state->fed.empty()) << "nothing reached the call manager on the media thread";
    ASSERT_TRUE(Drain());
    ASSERT_EQ(FedCodes(), expected);

    // Records, in the order fed.
    auto fed = [&](size_t i) { return state->fed[i].record.Get(); };
    EXPECT_EQ(fed(0), join.Get());
    auto* up = RecordAs<CClientUpDown>(fed(1));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->m_Id, u"peer@velmo.com/desk");
    EXPECT_EQ(up->m_RemoteId, 7u);
    EXPECT_EQ(up->m_bFlag, 0);
    EXPECT_EQ(RecordAs<CLongParam>(fed(3))->m_Value, 5);
    EXPECT_EQ(RecordAs<CLongParam>(fed(5))->m_Value, 6);
    EXPECT_EQ(fed(7), nullptr) << "status events carry no record";
    EXPECT_EQ(RecordAs<CAvsError>(fed(10))->m_Code, 9);
    EXPECT_EQ(RecordAs<CAvsError>(fed(10))->m_pError.Get(), error.Get());
    auto* out = RecordAs<CVideoOutOnRes>(fed(12));
    EXPECT_EQ(out->m_Result, 1);
    EXPECT_EQ(out->m_FormatIndex, 7) << "the video format the capture runs in";
    EXPECT_EQ(fed(13), videoIn.Get());
    EXPECT_EQ(fed(14), videoIn.Get());
    EXPECT_EQ(RecordAs<CCustomMsg>(fed(15))->m_Text, u"CM text");
    auto* phoneUp = RecordAs<CClientUpDown>(fed(16));
    EXPECT_EQ(phoneUp->m_Id, u"5551234");
    EXPECT_EQ(phoneUp->m_RemoteId, 44u);
    EXPECT_EQ(phoneUp->m_bFlag, 1) << "a telephone";
    EXPECT_EQ(fed(18), join.Get()) << "the failed join carries the same parameters";

    // Effects of the operations without an event.
    // The raw statuses wait for the camera's report, which raises their alerts and uses them up.
    EXPECT_EQ(mgr->m_nRenderStatus, 0);
    EXPECT_EQ(mgr->m_nVideoCaptureStatus, 0);
    EXPECT_NE(std::find(windows.alerts.begin(), windows.alerts.end(), std::make_pair(1, true)), windows.alerts.end());
    EXPECT_NE(std::find(windows.alerts.begin(), windows.alerts.end(), std::make_pair(4, true)), windows.alerts.end());
    EXPECT_EQ(mgr->m_CaptureReport, 2);
    EXPECT_EQ(mgr->m_nPhoneCallId, 44u) << "the gateway is trying the dialled number";
    EXPECT_EQ(mgr->GetMediaParams()->m_pVideoOut->m_EncoderCodec, 3u);
    EXPECT_EQ(events.Count(13), 1u) << "audio information goes to the observers";
    EXPECT_EQ(events.Count(12), 1u) << "signal activity goes to the observers";
    const std::vector<std::pair<DWORD, LONG>> statistics = {{47, 1}, {65, 2}, {66, 10}, {48, 20}};
    EXPECT_EQ(usage.statistics, statistics);
    EXPECT_EQ(peer->m_Status.IncomingVideoOn(), 0) << "video in off, its picture cleared";
    EXPECT_EQ(peer->HasFrame(), false);
    EXPECT_EQ(peer->m_Status.VideoFlag(), 1u);
    std::lock_guard<std::mutex> g(render.lock);
    EXPECT_EQ(render.clientFrames, (std::vector<CVCUser*>{peer.Get(), peer.Get()}))
        << "the frame stored on the media thread, then the picture cleared";
    ASSERT_EQ(render.desktopFrames.size(), 1u);
    EXPECT_EQ(render.desktopFrames[0].first, 7u);
    EXPECT_TRUE(render.audioMixes.empty()) << "no audio mix while no call is recorded";
}

TEST_F(AvsEventsTest, AfterTheCallEndsNoResultActs)
{
    StartCall({u"peer@velmo.com"});
    // Queued before the end: dropped by the queue once the session's marshal is gone.
    OnMediaThread([&] { sink->OnClientUp(u"peer@velmo.com", 7); });
    ASSERT_EQ(queue->PendingCount(), 1u);
    mgr->EndCall();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(FedCodes(), std::vector<int>{vcEndOfCall}) << "only the emptied user list's own end, no client up";
    state->fed.clear();
    // Late callbacks of the old session create no GUI work.
    OnMediaThread([&] {
        sink->OnClientDown(u"peer@velmo.com", 7);
        sink->OnAudioInDelay(500);
    });
    EXPECT_EQ(queue->PendingCount(), 0u);
    // The next session's sink reports again, and so does the quality sink on its marshal.
    CObjPtr<AvsClientEvents> next = mgr->NewSessionEvents();
    EXPECT_EQ(mgr->GetQocEvents().GetMarshal().Get(), next->GetMarshal().Get());
    OnMediaThread([&] {
        next->OnClientUp(u"peer@velmo.com", 8);
        mgr->GetQocEvents().OnQocProblem(2, 0);
    });
    ASSERT_TRUE(Drain());
    EXPECT_EQ(FedCodes(), (std::vector<int>{vcClientUp, vcQOSProblem}));
}

TEST_F(AvsEventsTest, CallbacksRacingEndCallLeaveNothingActingOnTheEndedCall)
{
    StartCall({u"peer@velmo.com"});
    Participant(u"peer@velmo.com", 7);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    std::thread media([&] {
        while (!stop.load()) {
            sink->OnClientUp(u"peer@velmo.com", 7);
            sink->OnVideoFrame(7, frame.Get(), nullptr);
            sink->OnUserVideoFlag(0, 7, 1 + (sent.load() & 1));
            ++sent;
        }
    });
    // Some results arrive while the call runs, then the call ends under the media thread's feet.
    ASSERT_TRUE(loop.RunUntil([&] { return !state->fed.empty(); }, testsupport::kWaitLimitMs));
    mgr->EndCall();
    const size_t atEnd = state->fed.size();
    const int sentAtEnd = sent.load();
    // The media thread goes on calling into the ended session for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    while (sent.load() < sentAtEnd + 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    media.join();
    EXPECT_GE(sent.load(), sentAtEnd + 50);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(state->fed.size(), atEnd) << "no result of the ended session reached the state machine";
}

// The manager goes while the client's media threads still deliver pictures (the client ends after
// the manager's participant list): a call under way finishes first, later ones find no manager.
TEST_F(AvsEventsTest, PicturesDeliveredWhileTheManagerGoesReachNothingGone)
{
    StartCall({u"peer@velmo.com"});
    Participant(u"peer@velmo.com", 7);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    CObjPtr<QocMgrEvents> quality(&mgr->GetQocEvents());
    std::thread media([&] {
        while (!stop.load()) {
            sink->OnVideoFrame(7, frame.Get(), nullptr);
            sink->OnUserVideoFlag(0, 7, 1);
            ++sent;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    while (sent.load() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    mgr.reset();
    const int sentAtEnd = sent.load();
    while (sent.load() < sentAtEnd + 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    media.join();
    EXPECT_GE(sent.load(), sentAtEnd + 20);
    // A late callback of either sink after the end.
    sink->OnVideoFrame(7, frame.Get(), nullptr);
    sink->OnDesktopViewState(1);
    quality->OnQocProblem(2, 0);
}

// ---- Quality sink -----------------------------------------------------------------------------------

TEST_F(AvsEventsTest, QualityReportsReachTheCallManager)
{
    main.userById = [](const std::u16string& id) { return User(id).Detach(); };
    CObjPtr<CVCUser> peer = Participant(u"peer@velmo.com", 7);
    StartCall({u"peer@velmo.com"});
    QocMgrEvents& qoc = mgr->GetQocEvents();
    OnMediaThread([&] {
        qoc.OnQocProblem(1, 1);
        qoc.OnQocBwChange(46, 300);
        qoc.OnQocBwChange(7, 1);
        qoc.SendCM(u"peer@velmo.com", u"CM_Bandwidth");
        qoc.OnVideoPause(7);
    });
    ASSERT_TRUE(Drain());
    ASSERT_EQ(FedCodes(), std::vector<int>{vcQOSProblem});
    auto* problem = RecordAs<CQOSProblem>(state->fed[0].record.Get());
    EXPECT_EQ(problem->m_Value1, 1);
    EXPECT_EQ(problem->m_Value2, 1);
    const std::vector<std::pair<DWORD, LONG>> statistics = {{46, 300}, {7, 1}};
    EXPECT_EQ(usage.statistics, statistics) << "statistic 101 waits for a live call-window child";
    EXPECT_EQ(events.callStatuses, std::vector<LONG>{4}) << "only the bandwidth statistic 7 reaches the handler";
    ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
    EXPECT_EQ(messages.sentAIMsgs[0].to, u"peer@velmo.com");
    EXPECT_EQ(messages.sentAIMsgs[0].type, AIMSGID_VIDEO_AVS_CM);
    EXPECT_EQ(peer->m_bVideoSuspended.load(), 1);

    windows.childAlive = true;
    OnMediaThread([&] {
        qoc.OnQocBwChange(7, 1);
        qoc.OnVideoResume(7);
    });
    ASSERT_TRUE(Drain());
    EXPECT_EQ(usage.statistics.back(), (std::pair<DWORD, LONG>{101, 1}));
    EXPECT_EQ(peer->m_bVideoSuspended.load(), 0);
    EXPECT_EQ(peer->m_bVideoResuming.load(), 1);
}

// ---- Loss and delay ---------------------------------------------------------------------------------

struct LossCase {
    const char* name;
    std::vector<double> losses;
    std::vector<LossReport> reports;
};

TEST(LossEvaluation, ReportsByThreshold)
{
    using R = LossReport;
    const std::vector<LossCase> cases = {
        {"critical twice, stable once", {5, 5, 0, 0}, {R::Critical, R::Critical, R::Stable, R::None}},
        {"exactly the problem threshold", {2}, {R::Problem}},
        {"exactly the critical threshold", {4}, {R::Critical}},
        {"between the thresholds, then recovery", {3.9, 1.99, 1, 2.5, 0}, {R::Problem, R::Stable, R::None, R::Problem, R::Stable}},
        {"first good report of a call is stable", {0}, {R::Stable}},
    };
    for (const auto& c : cases) {
        BYTE stable = 0;
        std::vector<LossReport> got;
        for (double loss : c.losses)
            got.push_back(EvaluateLossReport(loss, 2, 4, stable));
        EXPECT_EQ(got, c.reports) << c.name;
    }
}

TEST_F(AvsEventsTest, LossReportsReachTheQualityManager)
{
    CQOCMgr& qoc = mgr->GetQocMgr();
    {
        CriticalSectionLock g(qoc.GetLock());
        qoc.m_Params.m_nErrNonCritical = 2;
        qoc.m_Params.m_nErrCritical = 4;
        qoc.m_bAdaptEnabled = 1;
    }
    qoc.SrvAdaptStart();
    qocNow += 60000; // past the adaptation's quiet time
    ASSERT_TRUE(Drain());
    state->fed.clear();
    usage.statistics.clear();

    for (double loss : {5.0, 5.0, 0.0, 0.0})
        mgr->AvsClient_OnOutboundConnectionStatus(CObjPtr<CConnectionStatus>(new CConnectionStatus(loss)).Get());
    qocNow += 60000;
    mgr->AvsClient_OnInboundConnectionStatus(CObjPtr<CConnectionStatus>(new CConnectionStatus(2.0)).Get());
    ASSERT_TRUE(Drain());

    const std::vector<std::pair<DWORD, LONG>> statistics = {{65, 5}, {65, 5}, {65, 0}, {65, 0}, {47, 2}};
    std::vector<std::pair<DWORD, LONG>> losses;
    for (const auto& s : usage.statistics)
        if (s.first == 65 || s.first == 47)
            losses.push_back(s);
    EXPECT_EQ(losses, statistics);
    {
        CriticalSectionLock g(qoc.GetLock());
        EXPECT_EQ(qoc.m_fLostOut, 0.0);
        EXPECT_EQ(qoc.m_fLostIn, 2.0);
    }
    // The quality manager answered the first critical send problem and the recovery.
    std::vector<std::pair<int, int>> problems;
    for (const auto& f : state->fed)
        if (auto* p = RecordAs<CQOSProblem>(f.record.Get()))
            problems.emplace_back(p->m_Value1, p->m_Value2);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front(), (std::pair<int, int>{1, 1}));
    EXPECT_EQ(std::count(problems.begin(), problems.end(), std::pair<int, int>{1, 0}), 1) << "stable once";

    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"AvsClient_OnOutboundConnectionStatus packet loss: 5.00"), 2u);
    EXPECT_TRUE(FindLine(records, u"AvsClient_OnInboundConnectionStatus packet loss : 2.00"));
    const auto receiveProblem = std::find_if(records.begin(), records.end(), [](const auto& r) {
        return r.text.find(u"Receive problem. Critical=") != std::u16string::npos;
    });
    ASSERT_NE(receiveProblem, records.end());
    EXPECT_NE(receiveProblem->text.find(u"Critical= 0."), std::u16string::npos)
        << "exactly the problem threshold is a non-critical receive problem";
}

TEST_F(AvsEventsTest, DelaysAgainstTheThresholds)
{
    struct Case {
        bool in;
        LONG delay;
        const char16_t* line; // null: no line of the evaluation
    };
    const std::vector<Case> cases = {
        {true, 100, u"VCALL: OnReceiveStable (delay: 100)"},
        {true, 160, u"VCALL: OnAudioInDelay: 160 (non critical)"},
        {true, 300, u"VCALL: OnAudioInDelay: 300 (critical)"},
        {false, 159, nullptr},
        {false, 200, u"VCALL: OnAudioOutDelay: 200 (non critical)"},
        {false, 301, u"VCALL: OnAudioOutDelay: 301 (critical)"},
    };
    {
        CQOCMgr& qoc = mgr->GetQocMgr();
        CriticalSectionLock g(qoc.GetLock());
        qoc.m_Params.m_nAudioDelayNonCritical = 160;
        qoc.m_Params.m_nAudioDelayCritical = 300;
    }
    std::vector<std::pair<DWORD, LONG>> statistics;
    for (const auto& c : cases) {
        if (c.in)
            mgr->AvsClient_OnAudioInDelay(c.delay);
        else
            mgr->AvsClient_OnAudioOutDelay(c.delay);
        statistics.emplace_back(c.in ? 48 : 66, c.delay);
    }
    EXPECT_EQ(usage.statistics, statistics);
    EXPECT_EQ(mgr->GetQocMgr().m_nADelayOut, 301);
    const auto records = Records();
    for (const auto& c : cases) {
        if (c.line) {
            EXPECT_EQ(CountLines(records, c.line), 1u) << win::Utf16ToUtf8(c.line);
        }
    }
    size_t outLines = 0;
    for (const auto& r : records)
        outLines += r.text.rfind(u"VCALL: OnAudioOutDelay", 0) == 0 ? 1 : 0;
    EXPECT_EQ(outLines, 2u) << "a delay below the threshold logs nothing";
}

// ---- Codec choice -----------------------------------------------------------------------------------

TEST(CodecChoiceTable, CapabilityTexts)
{
    struct Case {
        const char16_t* text;
        bool apply;
        LONG encoder;
        LONG decoder;
    };
    const std::vector<Case> cases = {
        {u"vc=2;dvc=0", true, 3, 3},
        {u"vc=2,vp8;dvc=0", true, 11, 3}, // the VP8 bit of the codec mask wins
        {u"vc=1;dvc=4", true, 1, 11},
        {u"vc=4;dvc=1", true, 11, 1},
        {u"vc=2", true, 3, 3},             // no dvc counts as VP7
        {u"vc=2;dvc=8", true, 3, -1},      // an unknown decoder
        {u"dvc=1;r=cif", false, 0, -1},    // no vc
        {u"vc=0;dvc=1", false, 0, -1},
        {u"vc=-4", false, 0, -1},
        {u"vc=3", false, 0, 1},            // no encoder for 3: stopped after the decoder
        {u"vc=vp7,vp8,h264;dv=1", false, 0, 3}, // codec names read 0: the default text changes nothing
        {u"vc=99999999999999999999999", false, 0, 3}, // too long for a number: reads 0
    };
    for (const auto& c : cases) {
        const CodecChoice choice = ChooseCodecs(VideoCapabilityInfo(c.text));
        const std::string text = win::Utf16ToUtf8(c.text);
        EXPECT_EQ(choice.apply, c.apply) << text;
        if (c.apply) {
            EXPECT_EQ(choice.encoder, c.encoder) << text;
            EXPECT_EQ(choice.decoder, c.decoder) << text;
        }
    }
}

TEST(CodecChoiceTable, CapabilityNumbers)
{
    const std::vector<std::pair<std::u16string, int>> cases = {
        {u"", 0},        {u"12", 12},   {u"12abc", 12},  {u" -3", -3},      {u"+7", 7},
        {u"x1", 0},      {u"-", 0},     {u"2,vp8", 2},   {u"99999999999999999999", 0},
        {u"-99999999999999999999", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(win::LeadingInt(text), value) << win::Utf16ToUtf8(text);
}

// A call manager that counts the camera restarts a codec change asks for.
class CamCountingMgr : public CVideoCallMgr {
public:
    using CVideoCallMgr::CVideoCallMgr;
    void ActivateCam(bool on) override { activations.push_back(on); }
    std::vector<bool> activations;
};

TEST_F(AvsEventsTest, AChangedEncoderRestartsSendingOnce)
{
    mgr.reset();
    auto client = std::make_unique<ScriptedAvsClient>();
    CQOCMgr::Options qocOptions;
    qocOptions.startControlThread = false;
    auto counting = std::make_unique<CamCountingMgr>(std::move(client), std::move(qocOptions));
    CamCountingMgr& cam = *counting;
    mgr = std::move(counting);
    cam.m_bNoCall = 0;
    cam.m_bMediaActive = 1;
    cam.GetSelfUser()->m_Status.SetCameraPresent(1);
    CVideoOutParams& out = *cam.GetMediaParams()->m_pVideoOut;
    ASSERT_EQ(out.m_EncoderCodec, 11u);

    cam.AvsClient_OnCodecInfoChange(u"vc=2;dvc=0");
    EXPECT_EQ(out.m_EncoderCodec, 3u);
    EXPECT_EQ(out.m_DecoderCodec, 3u);
    EXPECT_EQ(cam.activations, std::vector<bool>{true});
    cam.AvsClient_OnCodecInfoChange(u"vc=2;dvc=0;r=cif");
    EXPECT_EQ(cam.activations.size(), 1u) << "the same codecs restart nothing";

    // Without vc only the capability set changes.
    cam.AvsClient_OnCodecInfoChange(u"r=vga;dvc=4");
    EXPECT_EQ(cam.GetCapabilities().GetParam(u"r"), u"vga");
    EXPECT_EQ(out.m_DecoderCodec, 3u);

    cam.m_bOwnVideoOff = 1;
    cam.AvsClient_OnCodecInfoChange(u"vc=1;dvc=1");
    EXPECT_EQ(out.m_EncoderCodec, 1u) << "the codec is stored";
    EXPECT_EQ(cam.activations.size(), 1u) << "but the own video is off: nothing restarts";

    // A new decoder of the own shared desktop restarts the share, which has no capture here (its
    // restart is the render tests').
    cam.m_bOwnVideoOff = 0;
    cam.m_pDesktopSharer = cam.GetSelfUser();
    cam.AvsClient_OnCodecInfoChange(u"vc=1;dvc=4");
    EXPECT_EQ(out.m_DecoderCodec, 11u);
    EXPECT_TRUE(windows.sharingRestarts.empty()) << "no capture to restart";
    EXPECT_EQ(cam.activations.size(), 1u) << "the encoder did not change";

    // A bit rate that the common set gives for the size being sent restarts sending as well; it is
    // never below the quality manager's minimum.
    out.m_VideoFormat = 3; // CIF
    out.m_Bitrate = 100;
    const DWORD minimum = cam.GetQocMgr().m_Params.m_nMinBW[0];
    ASSERT_LT(minimum, 300u);
    cam.AvsClient_OnCodecInfoChange(u"vc=1;dvc=4;r=cif|300");
    EXPECT_EQ(out.m_Bitrate, 300u);
    EXPECT_EQ(cam.activations.size(), 2u);
    cam.AvsClient_OnCodecInfoChange(u"vc=1;dvc=4;r=cif|300");
    cam.AvsClient_OnCodecInfoChange(u"vc=1;dvc=4;r=vga|300");
    EXPECT_EQ(cam.activations.size(), 2u) << "the same bit rate, and none for the size sent";
    cam.AvsClient_OnCodecInfoChange(u"vc=1;dvc=4;r=cif|1");
    EXPECT_EQ(out.m_Bitrate, minimum);
}

// ---- Participants -----------------------------------------------------------------------------------

TEST_F(AvsEventsTest, TelephoneSpanAddedWhenTheLastTelephoneGoes)
{
    const ULONGLONG now = CVideoCallMgr::FileTimeNow();
    mgr->FileParticipantTime(u"111@phone", 2, now - 20 * 10000000ULL);
    mgr->FileParticipantTime(u"222@phone", 2, now - 10 * 10000000ULL);
    mgr->AvsClient_OnClientDown(u"111@phone", 11);
    EXPECT_EQ(mgr->GetKindSeconds(2), 0u) << "another telephone participant remains";
    EXPECT_GE(mgr->GetParticipantTime(u"111")->Seconds(), 20u);
    mgr->AvsClient_OnClientDown(u"222@phone", 12);
    const DWORD span = mgr->GetKindSeconds(2);
    EXPECT_GE(span, 20u) << "the span runs from the first telephone's start";
    EXPECT_LT(span, 120u);
    // A second client-down of the same participant adds nothing.
    mgr->AvsClient_OnClientDown(u"222@phone", 12);
    EXPECT_EQ(mgr->GetKindSeconds(2), span);
    // A participant without a time record only feeds the event.
    mgr->AvsClient_OnClientDown(u"nobody@velmo.com", 13);
    EXPECT_EQ(FedCodes(), (std::vector<int>(4, vcClientDown)));
}

TEST_F(AvsEventsTest, AppletVisitorNamedFromItsId)
{
    main.userById = [](const std::u16string& id) { return User(id).Detach(); };
    const std::u16string id = u"APPLET:42:Jane Doe";
    mgr->AvsClient_OnClientUp(id, 5);
    CObjPtr<CGUIUser> contact = User(u"applet:42:jane doe");
    ASSERT_EQ(contact->GetUserType(), USER_APPLET);
    EXPECT_EQ(contact->GetDisplayName(), CGUIUser::MakeNameFromId(USER_APPLET, contact->GetUserName()));
    ASSERT_EQ(FedCodes(), std::vector<int>{vcClientUp});
}

TEST_F(AvsEventsTest, UserVideoFlagOnlyForKindZeroAndValuesOneAndTwo)
{
    CObjPtr<CVCUser> peer = Participant(u"peer@velmo.com", 7);
    struct Case {
        LONG kind;
        LONG value;
        DWORD flag; // after the call
    };
    const std::vector<Case> cases = {{0, 1, 1}, {0, 3, 1}, {1, 2, 1}, {0, 2, 0}, {0, 0, 0}, {2, 1, 0}, {0, 1, 1}};
    for (const auto& c : cases) {
        OnMediaThread([&] { sink->OnUserVideoFlag(c.kind, 7, c.value); });
        EXPECT_EQ(peer->m_Status.VideoFlag(), c.flag) << "kind " << c.kind << " value " << c.value;
    }
    OnMediaThread([&] { sink->OnUserVideoFlag(0, 99, 1); }); // unknown remote id: logged, nothing else
    EXPECT_EQ(queue->PendingCount(), 0u);
    EXPECT_TRUE(FindLine(Records(), u"VCMGR: user[99] not found ! Video flag: 1"));
}

TEST_F(AvsEventsTest, DesktopViewFrameOfAnUnknownParticipantIsPassedOnAndLogged)
{
    Participant(u"peer@velmo.com", 7);
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_dwFrameId = (12u << 16) | 3u;
    frame->m_bFlags = FF_FIRST_FRAME | FF_LAST_FRAME | FF_KEY_FRAME;
    OnMediaThread([&] {
        sink->OnDesktopViewFrame(7, frame.Get());
        sink->OnDesktopViewFrame(99, frame.Get());
    });
    {
        std::lock_guard<std::mutex> g(render.lock);
        ASSERT_EQ(render.desktopFrames.size(), 2u);
        EXPECT_EQ(render.desktopFrames[1].first, 99u);
    }
    const auto records = Records();
    const auto* line = FindLine(records, u"VCMGR: user[99] not found ! Frame: 12.3 f:FF_FIRST_FRAME FF_LAST_FRAME FF_KEY_FRAME");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, uint32_t(LOG_ERROR));
    EXPECT_FALSE(FindLine(records, u"VCMGR: user[7] not found ! Frame: 12.3 f:FF_FIRST_FRAME FF_LAST_FRAME FF_KEY_FRAME"));
}

TEST_F(AvsEventsTest, AudioMixOnlyWhileACallIsRecorded)
{
    struct Recorder : IVCallRecorder {
        bool recording = false;
        bool IsRecording() override { return recording; }
        void LockWrite() override {}
        void UnlockWrite() override {}
        void WriteUserState(CVCUser*) override {}
    } recorder;
    VCallHosts hosts;
    hosts.render = &render;
    hosts.recorder = &recorder;
    hosts.devices = &devices;
    SetVCallHosts(hosts);
    OnMediaThread([&] { sink->OnRenderNotify(1, 2); });
    recorder.recording = true;
    OnMediaThread([&] { sink->OnRenderNotify(3, 4); });
    std::lock_guard<std::mutex> g(render.lock);
    EXPECT_EQ(render.audioMixes, (std::vector<std::pair<DWORD, DWORD>>{{3, 4}}));
}

} // namespace
