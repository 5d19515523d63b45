// The media of a call and the received custom messages: creation once per session, the device
// reports with their deferred alerts, the outgoing-video result's render-mode outcome, frames stored
// on a media thread while the GUI thread drops participants, the duplicate filter, the participant
// statuses (recording count, a camera that appears, a foreign status), status queries while sharing,
// the connection-quality flags and the device changes of the settings.
#include "services/DeviceEvents.h"
#include "vcall/CustomMessages.h"
#include "vcall/RenderModes.h"
#include "vcall/tests/VCallTestSupport.h"

#include "testing/WaitLimit.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace vcall_tests;

namespace {

class MediaTest : public ConferenceCallTest {
protected:
    void SetUp() override
    {
        ConferenceCallTest::SetUp();
        self = mgr->GetSelfUser();
        self->SetRemoteId(kSelfRid);
        mgr->AddAVSUser(self.Get());
    }
    // The capabilities are known and the call is accepted and connected.
    void MediaUp()
    {
        mgr->m_bMediaActive = 1;
        mgr->m_bAccepted = 1;
        mgr->m_bConnected = 1;
    }
    // A custom message as the relay session hands it over, from the participant of relay id `sender`
    // (0: the one the text names).
    void Feed(const std::u16string& text, DWORD sender = 0)
    {
        CObjPtr<CCustomMsg> record(new CCustomMsg);
        record->m_Text = text;
        const std::unique_ptr<ICustomMessage> named = CreateCustomMessage(win::Utf16ToUtf8(text));
        record->m_Sender = sender ? sender : named ? named->GetSender() : 0;
        mgr->ProcessEvent(vcCustomMsg, record.Get());
    }
    // A status of `sender` about `about` (its own relay id unless given), filled by `fill`.
    std::u16string Status(DWORD sender, const std::function<void(CVCUserStatus&)>& fill, DWORD about = 0)
    {
        CM_Status status(sender);
        status.Status().SetRemoteID(about ? about : sender);
        fill(status.Status());
        return status.Serialize();
    }
    size_t Calls(const char* name) const { return size_t(std::count(avs->calls.begin(), avs->calls.end(), name)); }
    std::vector<int> AlertsOn() const
    {
        std::vector<int> on;
        for (const auto& [alert, value] : windows.alerts)
            if (value)
                on.push_back(alert);
        return on;
    }

    CObjPtr<CVCUser> self;
};

// ---- Creation, reports and alerts -------------------------------------------------------------------

TEST_F(MediaTest, MediaAreCreatedOncePerSession)
{
    mgr->CreateMedia();
    mgr->CreateMedia();
    EXPECT_EQ(Calls("CreateMedia"), 1u);
    EXPECT_EQ(windows.alerts, (std::vector<std::pair<int, bool>>{
                                  {5, false}, {4, false}, {3, false}, {1, false}, {8, false}, {9, false}, {11, false},
                                  {12, false}}))
        << "the first creation clears the device alerts, the second does nothing";

    CObjPtr<CJoinSessionParams> join(new CJoinSessionParams);
    mgr->zJoinSession(join.Get());
    mgr->CreateMedia();
    EXPECT_EQ(Calls("CreateMedia"), 2u) << "a new session creates its media anew";
    EXPECT_EQ(CountLines(Records(), u"VCALL: CreateMedia called already"), 1u);
}

struct AlertCase {
    const char* name;
    LONG capture, render, video;
    std::vector<int> alerts;
};

class DeferredAlerts : public MediaTest, public testing::WithParamInterface<AlertCase> {};

TEST_P(DeferredAlerts, RaisedOnceTheCapabilitiesAreKnown)
{
    const AlertCase& c = GetParam();
    mgr->m_nCaptureStatus = c.capture;
    mgr->m_nRenderStatus = c.render;
    mgr->m_nVideoCaptureStatus = c.video;
    mgr->Activate();
    EXPECT_TRUE(windows.alerts.empty()) << "nothing before the camera's report";
    mgr->ProcessEvent(vcVideoCaptureA, nullptr);
    EXPECT_EQ(AlertsOn(), c.alerts);
    EXPECT_EQ(mgr->m_nCaptureStatus + mgr->m_nRenderStatus + mgr->m_nVideoCaptureStatus, 0) << "used up";
}

INSTANTIATE_TEST_SUITE_P(Table, DeferredAlerts,
                         testing::Values(AlertCase{"MicrophoneAndSpeakerFailed", 2, 2, 0, {3}},
                                         AlertCase{"SpeakerFailed", 0, 2, 0, {1}},
                                         AlertCase{"CameraBusy", 0, 0, 1, {4}},
                                         AlertCase{"CameraBusyOtherwise", 0, 0, 3, {4}},
                                         AlertCase{"NoCameraAndNoMicrophone", 2, 0, 2, {3, 5}},
                                         AlertCase{"AllAvailable", 0, 0, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaTest, CameraMissingBeforeAnyOtherReportIsAnnouncedOff)
{
    ConnectParticipant(u"bob@velmo.com", 7);
    mgr->ProcessEvent(vcVideoCaptureNA, nullptr);
    const CVCUserStatus& s = self->m_Status;
    EXPECT_EQ(s.CameraPresent(), 0);
    EXPECT_EQ(s.CameraState(), 0);
    EXPECT_EQ(s.CameraOffNotice(), 1);
    EXPECT_FALSE(self->HasFrame());
    EXPECT_EQ(windows.devicesOff, std::vector<std::u16string>{u"CAMERA"});
    ASSERT_EQ(StatusesSent().size(), 1u);
    EXPECT_EQ(StatusesSent()[0].CameraOffNotice(), 1);
    EXPECT_EQ(StatusesSent()[0].CameraPresent(), 0);
}

TEST_F(MediaTest, AOneToOneCallSendsItsCameraOnceOneIsReported)
{
    ConnectParticipant(u"bob@velmo.com", 7);
    MediaUp();
    mgr->ProcessEvent(vcVideoCaptureA, nullptr);
    EXPECT_EQ(Calls("VideoOutOn"), 1u) << "the camera comes on by itself";
    EXPECT_TRUE(mgr->m_bVideoOutStarted);
    EXPECT_EQ(self->m_Status.CameraOffNotice(), 0);
}

TEST_F(MediaTest, MutedMicrophoneStaysOffWhenReportedSpeakersComeOn)
{
    MediaUp();
    mgr->m_bMicOff = 1;
    mgr->ProcessEvent(vcAudioCaptureA, nullptr);
    EXPECT_EQ(self->m_Status.MicState(), 0);
    EXPECT_EQ(Calls("AudioOutOn"), 0u);
    ASSERT_FALSE(StatusesSent().empty());
    EXPECT_EQ(StatusesSent().back().MicState(), 0);

    mgr->ProcessEvent(vcAudioRenderA, nullptr);
    EXPECT_EQ(Calls("AudioInOn"), 1u) << "the speakers were not muted";
    EXPECT_EQ(self->m_Status.SpeakerState(), 1);
    mgr->ProcessEvent(vcAudioRenderA, nullptr);
    EXPECT_EQ(Calls("AudioInOn"), 2u) << "a new report starts over from 2";
}

// ---- The outgoing video's result ---------------------------------------------------------------------

struct ModeCase {
    const char* name;
    int asked;      // the local mode asked for
    int format;     // the format the capture reached, -1 none
    int reached;    // the local mode afterwards
    std::vector<int> alertsOn;
    std::vector<DWORD> statistics;
};

class VideoOutResult : public MediaTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(VideoOutResult, RenderModeOutcome)
{
    const ModeCase& c = GetParam();
    MediaUp();
    mgr->m_bCamOffAtStart = 0;
    mgr->m_nRenderMode = c.asked;
    mgr->m_bVideoOutStarted = 1;
    for (int i = 0; i < 2; ++i) {
        mgr->m_nRenderMode = c.asked; // asked again
        mgr->OnVideoOutOnRes(0, c.format);
        EXPECT_EQ(mgr->m_nRenderMode, c.reached);
    }
    EXPECT_EQ(AlertsOn(), c.alertsOn);
    std::vector<DWORD> statistics;
    for (const auto& [id, value] : usage.statistics)
        statistics.push_back(id);
    EXPECT_EQ(statistics, c.statistics) << "once per call";
    EXPECT_EQ(self->m_Status.CameraState(), 1);
    ASSERT_FALSE(StatusesSent().empty());
    EXPECT_EQ(StatusesSent().back().VideoQuality(), c.reached == kRenderHigh || c.reached == kRenderSuper ? c.reached : 0);
    EXPECT_EQ(avs->videoInOn, (std::vector<DWORD>{kSelfRid})) << "the own video looped back once";
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoOutResult,
    testing::Values(ModeCase{"HighReached", kRenderHigh, 4, kRenderHigh, {}, {128}},
                    ModeCase{"SuperReached", kRenderSuper, 12, kRenderSuper, {}, {129}},
                    ModeCase{"SuperFellToHigh", kRenderSuper, 4, kRenderHigh, {9, 9}, {128}},
                    ModeCase{"HighFellToStandard", kRenderHigh, 3, kRenderStandard, {8, 8}, {}},
                    ModeCase{"StandardAsAsked", kRenderStandard, 3, kRenderStandard, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaTest, CaptureThatDidNotStartFallsBackToTheDefaultMode)
{
    MediaUp();
    mgr->m_bCamOffAtStart = 0;
    mgr->m_nDefaultRenderMode = kRenderSmall;
    mgr->SetMeRenderMode(kRenderHigh, false, false);
    ASSERT_TRUE(mgr->m_bVideoOutStarted);
    mgr->OnVideoOutOnRes(0, -1);
    EXPECT_EQ(AlertsOn(), std::vector<int>{8});
    EXPECT_EQ(windows.markedModes, (std::vector<int>{kRenderHigh, kRenderSmall})) << "the default mode asked for";
    EXPECT_EQ(mgr->m_nRenderMode, kRenderSmall);
    EXPECT_EQ(Calls("VideoOutOn"), 2u);
}

TEST_F(MediaTest, RefusedVideoIsACameraWithoutVideo)
{
    MediaUp();
    self->m_Status.SetCameraPresent(1);
    mgr->m_bVideoOutStarted = 1;
    mgr->OnVideoOutOnRes(5, 3);
    EXPECT_EQ(self->m_Status.CameraPresent(), 0);
    EXPECT_EQ(self->m_Status.CameraOffNotice(), 1);
    EXPECT_FALSE(mgr->m_bVideoOutStarted);
    EXPECT_TRUE(avs->videoInOn.empty());
}

// ---- Frames ------------------------------------------------------------------------------------------

TEST_F(MediaTest, FramesOnlyForParticipantsWhoseVideoIsShown)
{
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 7);
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->SetFormat(3);
    struct Case {
        const char* name;
        std::function<void()> set;
        DWORD rid;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"unknown", [] {}, 9, false},
        {"camera off", [&] { bob->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1); }, 7, false},
        {"held back", [&] { bob->m_bVideoSuspended = 1; }, 7, false},
        {"shown", [] {}, 7, true},
    };
    for (const auto& c : cases) {
        bob->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 0);
        bob->m_bVideoSuspended = 0;
        bob->ClearFrame();
        render.clientFrames.clear();
        c.set();
        std::thread media([&] { mgr->StoreVideoFrame(c.rid, frame.Get(), nullptr); });
        media.join();
        EXPECT_EQ(bob->GetVideoFrame().Get() == frame.Get(), c.stored) << c.name;
        EXPECT_EQ(render.clientFrames.size(), c.stored ? 1u : 0u) << c.name;
    }
}

TEST_F(MediaTest, FramesWhileTheGuiThreadDropsTheParticipant)
{
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->SetFormat(3);
    std::atomic<bool> done{false};
    std::thread media([&] {
        while (!done)
            mgr->StoreVideoFrame(7, frame.Get(), nullptr);
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    bool overlapped = true;
    for (int i = 0; i < 300 && overlapped; ++i) {
        CObjPtr<CVCUser> bob(new CVCUser(u"bob@velmo.com"));
        bob->SetRemoteId(7);
        mgr->AddAVSUser(bob.Get());
        // The media thread stores into this participant before the GUI thread drops it.
        while (bob->GetVideoFrame().Get() != frame.Get() && (overlapped = std::chrono::steady_clock::now() < limit))
            std::this_thread::yield();
        mgr->GetAVSUsers().SetAt(7, nullptr);
    }
    done = true;
    media.join();
    EXPECT_TRUE(overlapped) << "the media thread stored no frame while participant 7 was there";
    {
        std::lock_guard<std::mutex> g(render.lock);
        EXPECT_GE(render.clientFrames.size(), 300u);
    }
    EXPECT_FALSE(mgr->GetAVSUsers().Lookup(7)) << "no participant 7 is left";
    EXPECT_EQ(frame->RefCountObj(), 1) << "no dropped participant is kept with its frame";
}

TEST_F(MediaTest, QualityPauseAndResumeMarkTheParticipant)
{
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 7);
    mgr->OnVideoPause(7);
    EXPECT_EQ(bob->m_bVideoSuspended.load(), 1);
    mgr->OnVideoResume(7);
    EXPECT_EQ(bob->m_bVideoSuspended.load(), 0);
    EXPECT_EQ(bob->m_bVideoResuming.load(), 1);
    const size_t published = events.Count(CEvt_CLIENT_STATUS::kType);
    EXPECT_GE(published, 2u);
    mgr->OnVideoPause(9);
    EXPECT_EQ(events.Count(CEvt_CLIENT_STATUS::kType), published) << "an unknown relay id does nothing";
}

// ---- Received custom messages ------------------------------------------------------------------------

TEST_F(MediaTest, RepeatedAndOwnMessagesAreDropped)
{
    MediaUp();
    ConnectParticipant(u"bob@velmo.com", 7);
    ConnectParticipant(u"carol@velmo.com", 8);
    mgr->GetQocMgr().m_Params.m_bLogCustomMsg = 1;
    win::FreezeTickClock(true);
    const int64_t offset = win::GetTickOffset();
    // A status query is answered with a status to its sender: the answers show what passed.
    struct Step {
        const char16_t* text;
        int64_t advance;
        std::vector<DWORD> answeredTo;
        DWORD sender = 0; // the relay's sender, when not the one the text names
    };
    const std::vector<Step> steps = {
        {u"4:5:7:", 0, {7}},
        {u"4:5:7:", 30, {}},    // the IM copy of the same message
        {u"4:4:7:", 0, {}},     // an older one
        {u"4:5:8:", 0, {8}},    // the same number from another sender
        {u"4:ffffffff:7:", 0, {}, 8}, // 8 names 7 with the highest number: dropped before the filter
        {u"4:6:7:", 0, {7}},
        {u"4:9:1:", 0, {}},     // the own message
        {u"zz", 0, {}},         // no message at all
    };
    for (const auto& step : steps) {
        win::SetTickOffset(win::GetTickOffset() + step.advance);
        avs->customMsgs.clear();
        Feed(step.text, step.sender);
        std::vector<DWORD> answeredTo;
        for (const auto& m : avs->customMsgs)
            answeredTo.push_back(m.destination);
        EXPECT_EQ(answeredTo, step.answeredTo) << std::string(step.text, step.text + std::char_traits<char16_t>::length(step.text));
    }
    // A new session: the sender's numbers start again.
    CObjPtr<CJoinSessionParams> join(new CJoinSessionParams);
    mgr->zJoinSession(join.Get());
    ConnectParticipant(u"bob@velmo.com", 7);
    mgr->AddAVSUser(self.Get());
    mgr->m_bMediaActive = 1;
    avs->customMsgs.clear();
    Feed(u"4:1:7:");
    EXPECT_EQ(avs->customMsgs.size(), 1u);
    win::SetTickOffset(offset);
    win::FreezeTickClock(false);
    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"*** Duplicated custom message delay is 30 msec"), 2u)
        << "measured from the last accepted message";
    EXPECT_EQ(CountLines(records, u"VCALL: Custom message naming 7 from 8 dropped"), 1u);
}

// The relay names the senders of the session; the filter keeps a bounded table of them, those that are
// no participants going first, and a participant is heard after any number of them.
TEST_F(MediaTest, TheDuplicateFilterKeepsABoundedTable)
{
    MediaUp();
    ConnectParticipant(u"bob@velmo.com", 7);
    Feed(CM_QueryAllowConnect(7, 0).Serialize());
    size_t most = 0;
    for (DWORD rid = 100; rid < 100 + 3 * CVideoCallMgr::kMaxCustomMsgSenders; ++rid) {
        Feed(CM_QueryAllowConnect(rid, 0).Serialize());
        most = std::max(most, mgr->m_CM_UserID2MsgIDMap.size());
    }
    EXPECT_LE(most, CVideoCallMgr::kMaxCustomMsgSenders);
    EXPECT_EQ(mgr->m_CM_UserID2MsgIDMap.count(7), 1u) << "the participant's entry stays";
    avs->customMsgs.clear();
    Feed(CM_QueryStatus(7).Serialize());
    EXPECT_EQ(avs->customMsgs.size(), 1u) << "the participant is answered";
}

TEST_F(MediaTest, RecordingCountRisesAndFallsWithTheParticipants)
{
    MediaUp();
    for (const auto& [id, rid] : {std::pair{u"bob@velmo.com", 7}, std::pair{u"carol@velmo.com", 8}}) {
        mgr->AddUserToCall(id, false, 0);
        ConnectParticipant(id, rid);
    }
    const auto recording = [](BYTE on) { return [on](CVCUserStatus& s) { s.SetRecording(on); }; };
    const std::vector<std::pair<DWORD, BYTE>> steps = {{7, 1}, {8, 1}, {7, 0}, {8, 0}};
    std::vector<LONG> counts;
    for (const auto& [rid, on] : steps) {
        Feed(Status(rid, recording(on)));
        counts.push_back(mgr->m_RecordingCount);
    }
    EXPECT_EQ(counts, (std::vector<LONG>{1, 2, 1, 0}));
    EXPECT_EQ(windows.commands, (std::vector<std::pair<int, LONG>>{{7, 0}, {7, 0}, {7, 0}, {8, 0}}));
    EXPECT_EQ(render.indicators.back(), std::make_pair(false, true));
    EXPECT_EQ(std::count(usage.statistics.begin(), usage.statistics.end(), std::pair<DWORD, LONG>{98, 1}), 1)
        << "statistic 98 once per call";
}

TEST_F(MediaTest, StatusKeepsWhatOnlyThisSideKnowsAndTurnsAppearingVideoOnOnce)
{
    MediaUp();
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 7);
    bob->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    bob->m_Status.SetCameraState(0);
    const auto camera = [](CVCUserStatus& s) {
        s.SetCameraPresent(1);
        s.SetCameraState(1);
        s.SetIncomingVideoOn(0);
        s.SetByte(CVCUserStatus::kTelephone, 0);
    };
    Feed(Status(7, camera));
    Feed(Status(7, camera));
    EXPECT_EQ(avs->videoInOn, std::vector<DWORD>{7}) << "the camera appeared once";
    EXPECT_EQ(bob->m_Status.CameraPresent(), 1);
    EXPECT_EQ(bob->m_Status.IncomingVideoOn(), 1) << "kept from this side";
    EXPECT_EQ(bob->m_Status.IsTelephone(), 1) << "kept from this side";
    EXPECT_EQ(render.clientFrames, std::vector<CVCUser*>{bob.Get()}) << "the picture refreshed on the camera change";

    // A status about another participant than its sender is dropped.
    Feed(Status(7, [](CVCUserStatus& s) { s.SetCameraPresent(0); }, 8));
    ConnectParticipant(u"carol@velmo.com", 8);
    Feed(Status(7, [](CVCUserStatus& s) { s.SetRecording(1); }, 8));
    EXPECT_EQ(mgr->GetAVSUsers().Lookup(8)->m_Status.Recording(), 0);
    EXPECT_EQ(bob->m_Status.CameraPresent(), 1);
    EXPECT_EQ(CountLines(Records(), u"VCALL: Status of 8 from 7 dropped"), 2u);

    // Nor can a text that names 8 as its sender pass when the relay says 7 sent it.
    Feed(Status(8, [](CVCUserStatus& s) { s.SetRecording(1); }), 7);
    EXPECT_EQ(mgr->GetAVSUsers().Lookup(8)->m_Status.Recording(), 0);
    EXPECT_EQ(mgr->m_RecordingCount, 0);
}

TEST_F(MediaTest, StatusQueryWhileSharingIsAnsweredTwice)
{
    MediaUp();
    ConnectParticipant(u"bob@velmo.com", 7);
    for (BYTE flags : {BYTE(kSharingOn), BYTE(0)}) {
        self->m_Status.SetSharingFlags(flags);
        avs->customMsgs.clear();
        Feed(CM_QueryStatus(7).Serialize());
        std::vector<int> sent;
        for (const auto& m : MessagesSent()) {
            EXPECT_EQ(m.to, 7u);
            sent.push_back(static_cast<CM_Status&>(*m.message).Status().SharingFlags());
        }
        EXPECT_EQ(sent, (flags ? std::vector<int>{5, 1} : std::vector<int>{0}));
        EXPECT_EQ(self->m_Status.SharingFlags(), flags);
    }
}

TEST_F(MediaTest, BadReceptionInACallOfTwoMarksTheOtherSide)
{
    MediaUp();
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 7);
    mgr->SetQosFlags(2, 2);
    EXPECT_EQ(bob->m_bStatusBit0.load(), 1u);
    EXPECT_EQ(self->m_bStatusBit0.load(), 0u);
    ASSERT_EQ(MessagesSent().size(), 1u);
    EXPECT_EQ(MessagesSent()[0].to, 0u) << "to everyone";
    EXPECT_EQ(StatusesSent()[0].StatusFlags(), 2);
    mgr->SetQosFlags(2, 2);
    EXPECT_EQ(MessagesSent().size(), 1u) << "no change, nothing sent";
    mgr->SetQosFlags(3, 1);
    EXPECT_EQ(StatusesSent().back().StatusFlags(), 1);
    EXPECT_EQ(bob->m_bStatusBit0.load(), 0u);
}

TEST_F(MediaTest, MessagesForTheCallWindowAndTheStateMachine)
{
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 7);
    Feed(CM_WatchTogetherCommand(7, u"play", CM_WatchTogetherCommand::kCommand).Serialize());
    Feed(CM_WatchTogetherCommand(7, u"", CM_WatchTogetherCommand::kStatusRequest).Serialize());
    Feed(CM_ShowVideoAdCommand(7, u"c42").Serialize());
    Feed(CM_CustomEndCall(7).Serialize());
    // Commands of a sender that is no participant of the call go nowhere.
    Feed(CM_WatchTogetherCommand(9, u"seek", CM_WatchTogetherCommand::kCommand).Serialize());
    Feed(CM_WatchTogetherCommand(9, u"", CM_WatchTogetherCommand::kStatusRequest).Serialize());
    Feed(Status(7, [](CVCUserStatus& s) { s.SetWatchFlags(1); })); // Bob watches together, this side not
    EXPECT_EQ(windows.watchCommands,
              (std::vector<std::pair<std::u16string, CVCUser*>>{{u"play", bob.Get()}, {u"?", bob.Get()}}));
    EXPECT_EQ(windows.adverts, std::vector<std::u16string>{u"c42 " + bob->GetDisplayName()});
    EXPECT_EQ(state->Count(vcEndOfCall), 1u);
    EXPECT_EQ(CountLines(Records(), u"CVideoCallMgr::GetWatchTogetherStatus - RemoteId - [7]"), 1u);
}

TEST_F(MediaTest, VideoOfEveryOtherReceivableParticipantTurnsOnOnce)
{
    struct Row {
        const char16_t* id;
        DWORD rid;
        std::function<void(CVCUser&)> set;
        bool turnedOn;
    };
    const std::vector<Row> rows = {
        {u"bob@velmo.com", 7, [](CVCUser&) {}, true},
        {u"carol@velmo.com", 8, [](CVCUser& u) { u.m_Status.SetIncomingVideoOn(1); }, false},
        {u"5551234", 9, [](CVCUser& u) { u.m_Status.SetByte(CVCUserStatus::kTelephone, 1); }, false},
        {u"dave@velmo.com", 10, [](CVCUser& u) { u.m_bVideoSuspended = 1; }, false},
        {u"erin@velmo.com", 11, [](CVCUser& u) { u.m_bVideoPaused = 1; }, false},
    };
    std::vector<DWORD> expected;
    for (const auto& row : rows) {
        row.set(*ConnectParticipant(row.id, row.rid));
        if (row.turnedOn)
            expected.push_back(row.rid);
    }
    EXPECT_EQ(mgr->zUsersVideoInOn(), rows.size() + 1);
    EXPECT_EQ(mgr->zUsersVideoInOn(), rows.size() + 1);
    EXPECT_EQ(avs->videoInOn, expected);
    EXPECT_EQ(render.clientsUp.size(), 2 * (rows.size() + 1)) << "every participant shown, the own one too";
}

// ---- Device changes ----------------------------------------------------------------------------------

TEST_F(MediaTest, DeviceChangesOfTheSettingsBecomeCallEvents)
{
    GUID mic{}, speaker{}, ring{};
    mic.Data1 = 1;
    speaker.Data1 = 2;
    ring.Data1 = 3;
    CObserver& observer = *mgr;
    // An observer is handed a reference of its own, which it releases.
    observer.OnNotify(CObjPtr<CEvtBase>(new CEvtVideoDevChanged(u"USB Camera")).Detach());
    observer.OnNotify(CObjPtr<CEvtBase>(new CEvtAudioDevChanged(mic, speaker, ring)).Detach());
    ASSERT_EQ(state->Count(vcVidDevChg), 1u);
    ASSERT_EQ(state->Count(vcAudDevChg), 1u);
    for (const auto& [code, record] : state->fed) {
        if (code == vcVidDevChg) {
            EXPECT_EQ(RecordAs<CVideoDevChanged>(record.Get())->m_Camera, u"USB Camera");
        }
        if (code == vcAudDevChg) {
            auto* change = RecordAs<CAudioDevChanged>(record.Get());
            EXPECT_EQ(change->m_Mic, mic);
            EXPECT_EQ(change->m_Speaker, speaker);
            EXPECT_EQ(change->m_RingSpeaker, ring);
        }
    }
    EXPECT_EQ(avs->render, speaker) << "the common step switched the client's speakers";
}

} // namespace
