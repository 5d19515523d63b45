// The call window following a call: real call-control events into its observer with a real call
// manager, its ribbon and toolbar, the full-screen switch, call control's commands, the end of the
// call with its question, and the survey's decision and minutes.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "avsctrl/AvsSessionClient.h"
#include "avsctrl/MediaMgrEvents.h"
#include "devices/MediaDeviceMgr.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/FakeAudio.h"
#include "vcall/DeviceMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "model/GUIUsers.h"
#include "runtime/SettingsReg.h"
#include "services/Dialogs.h"
#include "vcall/AlertsMgr.h"
#include "vcall/CallRecords.h"
#include "vcall/RecordingMgr.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/Ribbon.h"

#include <QTest>

using namespace vcalldlg_test;

namespace {

// The call's microphone as the device manager holds it: its switch and the audio reports it gets.
struct MicDouble : IAVDevice {
    void Disconnect() override {}
    void TurnOff() override { off = true; }
    void TurnOn() override { off = false; }
    bool IsOff() override { return off; }
    bool IsAvailable() override { return true; }
    void GetDevices(std::vector<AVDeviceEntry>*, bool*) override {}
    void DeviceChanged(const std::u16string&) override {}
    void Refresh() override {}
    void SetVolume(int) override {}
    int GetVolume() override { return 0; }
    void ToggleAutoConfig() override {}
    bool GetAutoConfig() override { return false; }
    void SetAutoConfig(bool) override {}
    void EnableVoiceCheck(bool on) override { voiceCheck = on; }
    void OnAudioInfo(CAudioInfoEvent* info) override { gains.push_back(info->m_micGainDelta); }
    bool off = false, voiceCheck = false;
    std::vector<int> gains;
};

using namespace VelmoUI;

} // namespace

// The acceptance counts once however often it comes; the ribbon follows only the signed-in user's own
// record, and only once the call is accepted.
TEST_F(CallEventsTest, AcceptanceCountsOnceAndTheRibbonFollowsOnlyTheOwnRecord)
{
    // With watch together on, the toolbar has its button.
    Close(*dlg);
    CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 1;
    dlg = Open();
    CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 0;
    ASSERT_NE(dlg->GetPushToTalk(), nullptr);
    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    bob->m_Status.SetCameraPresent(1);
    const int callsBefore = CGlobalParams::GetInstance()->m_nCallCounter;
    // Before the acceptance the own record changes nothing.
    dlg->PostCallEvent(own.Get());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Enabled(kRibbonAddToCall, u"CONTACTS"));

    // An acceptance carrying another participant's record: counted, but no entry changes.
    Accept(bob.Get());
    EXPECT_TRUE(dlg->IsCallAccepted());
    EXPECT_FALSE(Enabled(kRibbonAddToCall, u"CONTACTS"));
    EXPECT_FALSE(Enabled(kRibbonView, u"2D"));

    Accept(own.Get());
    EXPECT_EQ(stats.Values(5), (std::vector<DWORD>{0})) << "the call is counted once";
    EXPECT_EQ(CGlobalParams::GetInstance()->m_nCallCounter, callsBefore + 1);
    EXPECT_EQ(dlg->tiles, (std::vector<bool>{false})) << "the tile is shown at the first acceptance only";
    EXPECT_TRUE(Checked(kRibbonVideoSettings, u"STANDARD RESOLUTION"));
    struct Row {
        const char16_t* button;
        const char16_t* entry;
        bool enabled;
    };
    const Row rows[] = {
        {kRibbonAddToCall, u"CONTACTS", true},        {kRibbonAddToCall, u"CALL ME LINK", true},
        {kRibbonModeration, u"MODERATOR PANEL", false}, // not through a central relay server
        {kRibbonView, u"3D", true},                   {kRibbonView, u"2D", true},
        {kRibbonActions, u"RECORD", true},            {kRibbonActions, u"TAKE SNAPSHOT", true},
        {kRibbonActions, u"SCREEN SHARING", false},   {kRibbonVideoSettings, u"HD", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Enabled(row.button, row.entry), row.enabled) << QString::fromUtf16(row.entry).toStdString();
    EXPECT_TRUE(dlg->GetToolbar()->IsItemEnabled(u"WATCH_TOGETHER_BTN"));

    // Audio only, a central server and a main window that keeps recording off.
    own->m_bClientUpMode = 2;
    mgr->m_nServerKind = 3;
    host.recordingValue = -1;
    dlg->PostCallEvent(own.Get());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Enabled(kRibbonView, u"2D"));
    EXPECT_FALSE(Enabled(kRibbonVideoSettings, u"HD"));
    EXPECT_TRUE(Enabled(kRibbonModeration, u"BROADCAST"));
    EXPECT_FALSE(Enabled(kRibbonActions, u"RECORD"));
}

// The shared video's notifications drive the push-to-talk strip and the microphone: paused while
// push-to-talk is locked keeps the microphone's state to come back to, an ad with push-to-talk
// unlocked switches it off, the end of watch together gives the saved state back. The audio reports
// reach the microphone, the acceptance switches its voice check on.
TEST_F(CallEventsTest, WatchTogetherNotificationsSwitchTheMicrophoneAndTheStrip)
{
    Close(*dlg);
    CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 1;
    dlg = Open();
    CGlobalParams::GetInstance()->m_WatchTogether.m_bEnabled = 0;
    ASSERT_NE(dlg->GetPushToTalk(), nullptr);
    auto mic = std::make_shared<MicDouble>();
    dlg->GetDeviceMgr()->AddDevice(u"MIC", mic);
    auto notice = [](bool active, int16_t kind) {
        auto* e = new CEvt_WATCH_TOGETHER_NOTIFICATION;
        e->bActive = active;
        e->bPlaying = active;
        e->nKind = kind;
        e->strText = u"bob";
        return e;
    };
    dlg->GetWatchMgr()->SetPushToTalkLocked(true);
    Notify(notice(true, 0));
    EXPECT_EQ(dlg->GetSavedMicState(), 2) << "the microphone was on";
    EXPECT_FALSE(mic->off);
    EXPECT_TRUE(dlg->GetWatchMgr()->IsActive());
    EXPECT_EQ(dlg->GetWatchMgr()->GetMessageKind(), 0);

    dlg->GetWatchMgr()->SetPushToTalkLocked(false);
    Notify(notice(true, 4));
    EXPECT_TRUE(mic->off) << "an ad over an unlocked push-to-talk";
    Notify(notice(false, 6));
    EXPECT_FALSE(mic->off) << "the saved state comes back";
    EXPECT_FALSE(dlg->GetWatchMgr()->IsActive());

    CObjPtr<CAudioInfoEvent> info(new CAudioInfoEvent);
    info->m_micGainDelta = -3;
    Notify(new CEvt_CLIENT_VOLUME(info.Get()));
    EXPECT_EQ(mic->gains, (std::vector<int>{-3}));
    Accept(own.Get());
    EXPECT_TRUE(mic->voiceCheck);
}

// DIALPAD comes with the first connected participant and goes with the last; a visible dial pad is
// hidden then.
TEST_F(CallEventsTest, TheDialPadEntryGoesWhenTheLastParticipantLeaves)
{
    Close(*dlg);
    auto pad = std::make_shared<DialerDouble*>(nullptr);
    incall::InCallWindowMakers makers;
    makers.dialer = [pad] {
        auto made = std::make_unique<DialerDouble>();
        *pad = made.get();
        return made;
    };
    incall::SetInCallWindowMakers(makers);
    dlg = Open();
    ASSERT_NE(*pad, nullptr);

    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    Notify(new CEvt_CLIENT_UP(bob.Get()));
    EXPECT_TRUE(Enabled(kRibbonActions, u"DIALPAD"));
    EXPECT_EQ(dlg->GetMaxParticipants(), 1u);
    EXPECT_TRUE((*pad)->IsVisible());

    bob->m_bClientUp = 0;
    auto* down = new CEvt_CLIENT_DOWN;
    down->m_RemoteId = 7;
    Notify(down);
    EXPECT_FALSE(Enabled(kRibbonActions, u"DIALPAD"));
    EXPECT_FALSE((*pad)->IsVisible());
    EXPECT_EQ(dlg->GetMaxParticipants(), 0u);
}

// The caption names the other participant shown first, never the own record; when that one leaves,
// the next takes its place, and the plain caption comes back with nobody. Esc ends nothing.
TEST_F(CallEventsTest, TheCaptionNamesTheOtherParticipantAndEscapeKeepsTheWindow)
{
    const auto caption = [this] { return dlg->windowTitle().toStdU16String(); };
    EXPECT_EQ(caption(), u"Velmo video call");
    own->m_bClientUp = 1;
    own->SetRemoteId(1);
    mgr->GetAVSUsers().SetAt(1, own);
    Notify(new CEvt_CLIENT_UP(own.Get()));
    EXPECT_EQ(caption(), u"Velmo video call") << "the own record names no one";

    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    bob->m_DisplayName = u"Bob";
    Notify(new CEvt_CLIENT_UP(bob.Get()));
    EXPECT_EQ(caption(), u"Velmo video call - Bob");
    CObjPtr<CVCUser> carol = Participant(u"carol@velmo.com", 8);
    carol->m_DisplayName = u"Carol";
    Notify(new CEvt_CLIENT_UP(carol.Get()));
    EXPECT_EQ(caption(), u"Velmo video call - Bob") << "the first one stays named";

    bob->m_bClientUp = 0;
    mgr->GetAVSUsers().SetAt(7, nullptr); // gone from the media session
    auto* down = new CEvt_CLIENT_DOWN;
    down->m_RemoteId = 7;
    Notify(down);
    EXPECT_EQ(caption(), u"Velmo video call - Carol");
    carol->m_bClientUp = 0;
    mgr->GetAVSUsers().SetAt(8, nullptr);
    down = new CEvt_CLIENT_DOWN;
    down->m_RemoteId = 8;
    Notify(down);
    EXPECT_EQ(caption(), u"Velmo video call");

    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->IsDestroyed()) << "Esc leaves the call running";
    EXPECT_FALSE(dlg->IsEndPosted());
}

// The room view that could not be 3D falls back to the flat view with alert 12; a failed full screen
// raises alert 11; other modes take alert 12 away.
TEST_F(CallEventsTest, RenderChangesFallBackFrom3DAndReportAFailedFullScreen)
{
    auto changed = [](BYTE mode, BYTE created, BYTE threeD) {
        auto* e = new CEvt_RENDER_CHANGED;
        e->m_Values[0] = mode;
        e->m_Values[1] = created;
        e->m_Values[2] = threeD;
        return e;
    };
    Notify(changed(3, 1, 1));
    ASSERT_EQ(dlg->GetViewMode(), 1) << "the 3D room is used";
    Notify(changed(0, 1, 0));
    EXPECT_TRUE(Checked(kRibbonView, u"2D"));
    EXPECT_FALSE(Checked(kRibbonView, u"3D"));
    EXPECT_TRUE(dlg->GetAlertsMgr()->HasAlert(12));
    EXPECT_EQ(dlg->GetViewMode(), 0);

    Notify(changed(3, 1, 0));
    EXPECT_EQ(dlg->GetViewMode(), 2) << "the flat room while 3D is not preferred";
    Notify(changed(2, 1, 0));
    EXPECT_FALSE(dlg->GetAlertsMgr()->HasAlert(12));
    Notify(changed(4, 0, 0));
    EXPECT_TRUE(dlg->GetAlertsMgr()->HasAlert(11));
}

// While the full-screen window exists a recording command goes to it and leaves the recording manager
// alone; leaving full screen with the end-call argument ends the call once the call window is back.
TEST_F(CallEventsTest, FullScreenTakesTheRecordingCommandAndLeavingItCanEndTheCall)
{
    dlg->SetFullScreen(true, nullptr, false);
    ASSERT_TRUE(dlg->GetFullScreenWnd());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->OnCallCommand(7, 1), 0);
    EXPECT_FALSE(dlg->GetRecordingMgr()->IsRecording());
    EXPECT_TRUE(dlg->GetRibbon()->FindButton(kRibbonActions)) << "the ribbon is kept";

    dlg->SetFullScreen(false, nullptr, true);
    EXPECT_FALSE(dlg->GetFullScreenWnd());
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg->endsHandled.size(), 1u);
    EXPECT_EQ(dlg->endsHandled[0].message, WM_CALLUI_END_CALL);
    EXPECT_TRUE(dlg->endsHandled[0].visible);

    EXPECT_EQ(dlg->OnCallCommand(7, 1), 0);
    EXPECT_TRUE(dlg->GetRecordingMgr()->IsRecording());
    EXPECT_TRUE(dlg->GetRecordingMgr()->IsOwnRecording());
    EXPECT_EQ(dlg->OnCallCommand(8, 0), 0);
    EXPECT_FALSE(dlg->GetRecordingMgr()->IsRecording());
    EXPECT_EQ(dlg->OnCallCommand(42, 0), 42) << "an unknown command answers itself";
}

// Command 2 shows the watch-together tile only in an accepted call and not after the player was closed
// (which takes the tile out of the view); command 1 keeps the acceptance from showing it.
TEST_F(CallEventsTest, TheWatchTogetherTileFollowsCommandsOneAndTwo)
{
    dlg->OnCallCommand(2, 0);
    EXPECT_TRUE(dlg->tiles.empty()) << "not accepted yet";
    dlg->OnCallCommand(1, 0);
    Accept(own.Get());
    EXPECT_TRUE(dlg->tiles.empty()) << "suppressed by command 1";
    dlg->OnCallCommand(2, 1);
    EXPECT_TRUE(dlg->tiles.empty()) << "only value 0 shows it";
    dlg->OnCallCommand(2, 0);
    EXPECT_EQ(dlg->tiles.size(), 1u);
    const int removals = dlg->tileRemovals;
    dlg->SendMessage(WM_WT_CLOSE, 0, 0);
    EXPECT_EQ(dlg->tileRemovals, removals + 1);
    dlg->OnCallCommand(2, 0);
    EXPECT_EQ(dlg->tiles.size(), 1u);
}

// Ending twice posts one end of call; while others may still join, No keeps the call and Yes ends it.
TEST_F(CallEventsTest, EndingAsksWhileOthersMayJoinAndPostsTheEndOnce)
{
    velmo_test::ScriptedDialogHost boxes;
    mgr->m_bConversationStaysOpen = 1;
    boxes.boxAnswer = IDNO;
    dlg->EndCall();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"End call");
    EXPECT_EQ(boxes.boxes[0].defaultButton, 2);
    EXPECT_FALSE(dlg->IsEndPosted());
    EXPECT_TRUE(dlg->endsHandled.empty());

    boxes.boxAnswer = IDYES;
    dlg->EndCall();
    dlg->EndCall();
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg->endsHandled.size(), 1u);
    EXPECT_EQ(dlg->endsHandled[0].message, WM_VC_END_OF_CALL);
    EXPECT_EQ(dlg->endsHandled[0].lParam, 1);
    // The end of call disables the controls; the call-me link stays.
    EXPECT_FALSE(Enabled(kRibbonAddToCall, u"CONTACTS"));
    EXPECT_TRUE(Enabled(kRibbonAddToCall, u"CALL ME LINK"));
    EXPECT_FALSE(Enabled(kRibbonActions, u"RECORD"));
    EXPECT_FALSE(dlg->GetToolbar()->IsItemEnabled(u"WATCH_TOGETHER_BTN"));

    // Command 5 (the conference failed) posts nothing more.
    dlg->OnCallCommand(5, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->endsHandled.size(), 1u);
}

// The main road of an accepted call's end: the user's end posts the end of call, which disables the
// controls, takes the call's devices away and tells call control; the render engine's release then
// destroys the window, which reports statistics 101 and 7 once.
TEST_F(CallEventsTest, AnAcceptedCallEndsThroughTheRenderEnginesRelease)
{
    Accept(own.Get());
    EXPECT_TRUE(Enabled(kRibbonAddToCall, u"CONTACTS"));
    dlg->EndCall();
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg->endsHandled.size(), 1u);
    EXPECT_FALSE(Enabled(kRibbonAddToCall, u"CONTACTS"));
    EXPECT_FALSE(dlg->IsDestroyed()) << "the window waits for the end-of-call display";
    dlg->SendMessage(WM_RENDER_FINISHED, 0, 0);
    ASSERT_TRUE(dlg->IsDestroyed());
    EXPECT_EQ(stats.Values(101), (std::vector<DWORD>{0}));
    EXPECT_EQ(stats.Values(7), (std::vector<DWORD>{0}));
    EXPECT_EQ(host.moduleClosings.size(), 1u);
}

// The render engine's release arriving twice tears the window down once.
TEST_F(CallEventsTest, ASecondRenderFinishedChangesNothing)
{
    dlg->SendMessage(WM_RENDER_FINISHED, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_TRUE(dlg->IsClosing());
    dlg->SendMessage(WM_RENDER_FINISHED, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.moduleClosings.size(), 1u);
}

// With a ratio of 1 every accepted call offers the survey unless VCSurvey switched it off; the call's
// part of the survey record is filled at the end. A call never accepted offers none.
TEST_F(CallEventsTest, TheSurveyIsOfferedOnEveryAcceptedCallWithARatioOfOne)
{
    host.surveyRatioOther = 1;
    host.memoryMB = 2048;
    host.cpuClock = 2800;
    host.cpuText = u"Name:Test, Vendor:Test, Family:6, Model:1";
    dlg->SendMessage(WM_VC_END_OF_CALL, 0, 1);
    EXPECT_FALSE(dlg->IsSurveyDue()) << "not accepted";

    Close(*dlg);
    dlg = Open();
    Accept(own.Get());
    dlg->SendMessage(WM_VC_END_OF_CALL, 0, 1);
    EXPECT_TRUE(dlg->IsSurveyDue());
    EXPECT_EQ(host.surveyRecord.userId, u"alice@velmo.com");
    EXPECT_EQ(host.surveyRecord.serviceUsers, 1);
    EXPECT_EQ(host.surveyRecord.memoryMB, 2048);
    EXPECT_EQ(host.surveyRecord.cpuSpeed, 2800);

    CSettingsReg::CGeneral general;
    general.Reset();
    general.Load();
    general.VCSurvey = 1;
    general.Save();
    Close(*dlg);
    dlg = Open();
    Accept(own.Get());
    dlg->SendMessage(WM_VC_END_OF_CALL, 0, 1);
    EXPECT_FALSE(dlg->IsSurveyDue()) << "switched off by the user";

    host.surveyRatioOther = 0;
    general.VCSurvey = 0;
    general.Save();
    EXPECT_EQ(dlg->DecideSurvey(), 0) << "no ratio, no survey";
}

TEST(CallMinutes, EveryStartedMinuteOfWholeSecondsCounts)
{
    const std::pair<DWORD, LONG> rows[] = {{0, 0}, {999, 0}, {1000, 1}, {60999, 1}, {61000, 2}, {3600000, 60}};
    for (const auto& [ms, minutes] : rows)
        EXPECT_EQ(CVCallDlg::CallMinutes(ms), minutes) << ms;
}

// A removed sound device that was the configured microphone or speaker tells the main window, with the
// three configured devices; the system's defaults, or configured devices still present, tell nothing.
TEST_F(CallEventsTest, ARemovedConfiguredSoundDeviceTellsTheMainWindow)
{
    // The machine's devices: the fake back end's "fake_mic" and "fake_spk".
    struct BackendGuard {
        BackendGuard() { audio::SetBackend(std::make_shared<audio::FakeBackend>()); }
        ~BackendGuard() { audio::SetBackend(nullptr); }
    } backend;
    const GUID none{}, ring = audio::DeviceGuid("ringer");
    struct Row {
        const char* mic; // null: the system's default
        const char* spk;
        bool told;
    };
    const Row rows[] = {
        {nullptr, nullptr, false},     {"fake_mic", "fake_spk", false}, {"fake_mic", nullptr, false},
        {"gone_mic", nullptr, true},   {nullptr, "gone_spk", true},     {"fake_mic", "gone_spk", true},
    };
    for (const Row& row : rows) {
        const GUID mic = row.mic ? audio::DeviceGuid(row.mic) : none;
        const GUID spk = row.spk ? audio::DeviceGuid(row.spk) : none;
        CSettingsReg::CAudioDevices audioSettings;
        audioSettings.Reset();
        audioSettings.Load();
        audioSettings.MicDeviceNameDS = mic;
        audioSettings.SpkDeviceNameDS = spk;
        audioSettings.SpkDeviceNameIncomingDS = ring;
        ASSERT_TRUE(audioSettings.Save());
        host.audioDevChanges.clear();
        Notify(new CEvtPnpDelAudioDev(u"gone"));
        const std::string what = std::string(row.mic ? row.mic : "default") + " / " + (row.spk ? row.spk : "default");
        if (!row.told) {
            EXPECT_TRUE(host.audioDevChanges.empty()) << what;
            continue;
        }
        EXPECT_TRUE(host.audioDevChanges == (std::vector<GUID>{mic, spk, ring})) << what;
    }
}

// Events the window does not handle, and events whose class does not match their id, are ignored.
TEST_F(CallEventsTest, UnknownAndMismatchedEventsAreIgnored)
{
    Notify(new CEvtOfType<4>);
    Notify(new CEvtOfType<12>);
    Notify(new CEvtOfType<777>);
    Notify(new CEvtOfType<EvtId::CEvt_CALL_ACCEPTED>); // not a CEvt_CALL_ACCEPTED
    Notify(new CEvtOfType<EvtId::CEvt_CLIENT_UP>);
    EXPECT_FALSE(dlg->IsCallAccepted());
    dlg->OnNotify(nullptr);
    // A menu command travels on as a posted message that owns its reference.
    Notify(new CEvt_VCMENU(11, own.Get()));
    // A record posted to a window that is gone is given back with the message.
    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    const LONG refs = bob->RefCountObj();
    dlg->PostCallEvent(bob.Get());
    EXPECT_EQ(bob->RefCountObj(), refs + 1);
    Close(*dlg);
    QCoreApplication::processEvents();
    EXPECT_EQ(bob->RefCountObj(), refs);
}
