// What call control asks of the windows through the program's own windows host, on the program as it
// assembles itself: the main window of the assembled program makes its call window, and call control's
// microphone switch, room hand-off and reset of its call state reach the real windows.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "model/GlobalParams.h"
#include "rosterui/AddContactsDlg.h"
#include "testing/EnvGuard.h"
#include "testing/WaitLimit.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/AudioButtons.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/ModeratorDlg.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

namespace call_window_host_answers_test {

namespace {

// The render host ends with the main window, after the test: this thread's runtime data goes after it.
class CallWindowHostTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    CallWindowHostTest() : MainWindowTest("vchost", u"alice@velmo.test") {}
    void SetUp() override
    {
        // The call window's keep-awake finds no bus.
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        mgr = GetVideoCallMgr();
        ASSERT_EQ(mgr, &dlg.CallMgr());
    }
    void TearDown() override
    {
        if (CGlobalParams* params = CGlobalParams::GetInstance())
            params->m_PreCall.m_sPreCallVideo.clear();
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        EndMainWindow();
    }
    CVCallDlg* OpenCallWindow()
    {
        EXPECT_EQ(dlg.CreateVideoCallDlg(nullptr, nullptr), 0);
        return CVCallDlg::GetOpenCallDlg();
    }
    static VelmoUI::AudioVideoButton* MicButton(CVCallDlg& call)
    {
        return dynamic_cast<VelmoUI::AudioVideoButton*>(call.GetToolbar()->GetRoot()->FindChild(u"MIC_BTN").get());
    }
    static CObjPtr<CConnectToRoom> RoomRequest(const std::u16string& roomId)
    {
        CObjPtr<CConnectToRoom> request(new CConnectToRoom);
        request->m_RoomId = roomId;
        request->m_Language = u"en";
        return request;
    }

    testsupport::EnvGuard env;
    CVideoCallMgr* mgr = nullptr;
};

} // namespace

// Call control mutes and unmutes the microphone: the call window's microphone button shows it at once,
// unless the button is greyed out (its device switching), which the device's own answer settles later.
TEST_F(CallWindowHostTest, TheMicrophoneSwitchShowsOnTheCallWindowsButton)
{
    EXPECT_EQ(CallWindows().DeviceButtonState(u"MIC"), -1) << "no call window, no button";
    CVCallDlg* call = OpenCallWindow();
    ASSERT_TRUE(call);
    VelmoUI::AudioVideoButton* mic = MicButton(*call);
    ASSERT_TRUE(mic);
    CVCUserStatus& status = mgr->GetSelfUser()->m_Status;

    struct Case {
        const char* what;
        bool on;           // call control switches the microphone on, else off
        bool shownOff;     // the button before
        bool enabled;      // the button is not greyed out
        bool shownOffThen; // the button after
    } const cases[] = {
        {"muted", false, false, true, true},
        {"unmuted", true, true, true, false},
        {"muted while the button is greyed out", false, false, false, false},
        {"unmuted while the button is greyed out", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mic->SetEnabled(c.enabled);
        mic->ShowOff(c.shownOff);
        // The switch acts only from the other state.
        status.SetMicState(c.on ? 0 : 1);
        mgr->ActivateMic(c.on);
        EXPECT_EQ(mic->IsOff(), c.shownOffThen);
        if (c.enabled)
            EXPECT_EQ(CallWindows().DeviceButtonState(u"MIC"), c.shownOffThen ? 6 : 3);
        else
            EXPECT_EQ(CallWindows().DeviceButtonState(u"MIC"), -1);
    }
    mic->SetEnabled(true);
    EXPECT_EQ(CallWindows().DeviceButtonState(u"PHONE"), -1) << "no such button";
    const int shown = CallWindows().DeviceButtonState(u"MIC");
    CallWindows().SetDeviceButtonState(u"MIC", 4);
    EXPECT_EQ(CallWindows().DeviceButtonState(u"MIC"), shown) << "a state call control does not use changes nothing";
}

// A room request goes through the call window only in the main window's mode 810 with a pre-call video;
// otherwise call control takes it itself.
TEST_F(CallWindowHostTest, TheRoomHandOffTestFollowsTheModeAndThePreCallVideo)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    ASSERT_TRUE(params);
    struct Case {
        int mode;
        const char16_t* video;
        bool handOff;
    } const cases[] = {
        {810, u"https://ads.velmo.test/precall", true},
        {810, u"", false},
        {1, u"https://ads.velmo.test/precall", false},
        {-1, u"https://ads.velmo.test/precall", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        dlg.SetVelmoMode(c.mode);
        params->m_PreCall.m_sPreCallVideo = c.video;
        EXPECT_EQ(CallWindows().RoomHandOffTest(), c.handOff);
    }
}

// The room the user enters in mode 810 goes to a new call window, which hands it back to call control
// when its pending start runs (a pre-call video that is no web address is skipped); call control then
// asks the service for the room (which this test has not, so the room call ends there).
TEST_F(CallWindowHostTest, ARoomHandedToTheCallWindowComesBackToCallControl)
{
    dlg.SetVelmoMode(810);
    CGlobalParams::GetInstance()->m_PreCall.m_sPreCallVideo = u"none";
    ASSERT_FALSE(CVCallDlg::GetOpenCallDlg());
    mgr->m_nRoomValue = 0;
    ASSERT_TRUE(mgr->ConnectToRoom(u"room-5", u"en", u"", 7));
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call) << "the main window made the call window";
    ASSERT_TRUE(call->GetRoom());
    EXPECT_EQ(call->GetRoom()->m_RoomId, u"room-5");
    EXPECT_EQ(mgr->m_nRoomValue, 0) << "call control has not taken it yet";
    EXPECT_TRUE(qt.RunUntil([&] { return mgr->m_nRoomValue == 7; }, testsupport::kWaitLimitMs))
        << "the call window handed the room back and call control asked for it";
}

// A call window that is there already is restored and brought up, and holds the room.
TEST_F(CallWindowHostTest, ARoomHandedToAMinimisedCallWindowRestoresIt)
{
    CVCallDlg* call = OpenCallWindow();
    ASSERT_TRUE(call);
    call->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(call->isMinimized());
    const CObjPtr<CConnectToRoom> request = RoomRequest(u"room-9");
    CallWindows().HandRoomToCallWindow(request.Get());
    EXPECT_EQ(CVCallDlg::GetOpenCallDlg(), call) << "the same window";
    EXPECT_FALSE(call->isMinimized());
    EXPECT_EQ(call->GetRoom(), request.Get());
}

// Call control resets its call state: the panels beside the call close, and the call window keeps the
// call's conference id, which call control reads back for what it still reports once its own is gone.
TEST_F(CallWindowHostTest, ResettingTheCallClosesThePanelsAndKeepsTheConferenceId)
{
    EXPECT_TRUE(CallWindows().RoomText().empty()) << "no call window";
    CVCallDlg* call = OpenCallWindow();
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->GetRibbon());
    call->ShowAddToCallPanel(CAddContactsDlg::PAGE_CONTACTS, nullptr, u"");
    QApplication::processEvents();
    ASSERT_TRUE(call->GetAddToCallPanel());
    QPointer<QWidget> panel = call->GetAddToCallPanel();
    mgr->m_ConfId = u"group-17";
    mgr->ResetCallState();
    QApplication::processEvents();
    EXPECT_TRUE(!panel || !panel->isVisible()) << "the add-to-call panel closed";
    EXPECT_FALSE(call->GetAddToCallPanel());
    EXPECT_TRUE(mgr->m_ConfId.empty());
    EXPECT_EQ(CallWindows().RoomText(), u"group-17");
    EXPECT_FALSE(call->GetRoomTextFlag());

    // What call control hands over is kept as handed.
    struct Case {
        const char16_t* text;
        bool room;
    } const cases[] = {{u"group-3", true}, {u"", false}};
    for (const Case& c : cases) {
        CallWindows().SetRoomText(c.text, c.room);
        EXPECT_EQ(CallWindows().RoomText(), c.text);
        EXPECT_EQ(call->GetRoomTextFlag(), c.room);
    }
}

} // namespace call_window_host_answers_test
