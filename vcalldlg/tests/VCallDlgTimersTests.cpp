// The call window's timers on a virtual clock with the tick clock frozen and moved by hand: the
// toolbar refresh (call time and quality meter), the CPU watch over scripted processor times in a
// stat file, the quality watch over a scripted score, the hiding of the alerts, the window's sounds
// and the dual-core notice.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "platform/threads/Tick.h"
#include "services/Dialogs.h"
#include "vcall/AlertsMgr.h"
#include "vcall/CallHosts.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/ControllerSidebar.h"
#include "vcall/ui/StatusItems.h"
#include "vcalldlg/tests/CallWindowHalf.h"
#include "vcalldlg/VCAppBar.h"
#include "platform/ui/AppBar.h"

#include <fstream>

using namespace vcalldlg_test;

namespace {

class TimersTest : public CallEventsTest {
protected:
    TimersTest() { virtualTimers = true; }
    void SetUp() override
    {
        win::FreezeTickClock(true);
        CallEventsTest::SetUp();
        VCallHosts hosts;
        hosts.sounds = &sounds;
        SetVCallHosts(hosts);
        statPath = dir.Path() + "/stat";
        WriteStat();
        dlg->UseCpuStat(statPath);
        // The high-CPU count is the process's: a quiet second starts it afresh.
        Second(0);
        ASSERT_EQ(CVCallDlg::HighCpuCount(), 1u);
    }
    void TearDown() override
    {
        CallEventsTest::TearDown();
        SetVCallHosts({});
        win::SetTickOffset(0);
        win::FreezeTickClock(false);
    }
    // The tick clock and the window's timers move on by `ms`.
    void Pass(UINT ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        timers.Advance(ms);
    }
    // One second passes with the processor `load` percent busy.
    void Second(int load)
    {
        busy += static_cast<uint64_t>(load);
        idle += static_cast<uint64_t>(100 - load);
        WriteStat();
        Pass(1000);
    }
    void WriteStat()
    {
        std::ofstream(statPath, std::ios::trunc) << "cpu  " << busy << " 0 0 " << idle << " 0 0 0 0 0 0\n"
                                                 << "cpu0 " << busy << " 0 0 " << idle << " 0 0 0 0 0 0\n";
    }
    VelmoUI::AlertsMgr& Alerts() { return *dlg->GetAlertsMgr(); }
    template <class T>
    std::shared_ptr<T> ToolbarItem(const char16_t* id)
    {
        return std::dynamic_pointer_cast<T>(dlg->GetToolbar()->GetRoot()->FindChild(id));
    }

    RecordedSounds sounds;
    std::string statPath;
    uint64_t busy = 0, idle = 0;
};

} // namespace

// Ten consecutive seconds above 90 percent raise the CPU alert once and stop the watch; a second at
// exactly 90 percent starts the count again.
TEST_F(TimersTest, TenSecondsAbove90PercentRaiseTheCpuAlertOnce)
{
    Accept(own.Get());
    ASSERT_TRUE(timers.Armed(CVCallDlg::kTimerCpu));
    struct Run {
        int seconds, load;
        bool alert; // the CPU alert is up afterwards
    };
    const Run runs[] = {{9, 95, false}, {1, 90, false}, {9, 95, false}, {1, 95, true}};
    for (const Run& run : runs) {
        for (int i = 0; i < run.seconds; ++i)
            Second(run.load);
        EXPECT_EQ(Alerts().HasAlert(7), run.alert) << run.seconds << " s at " << run.load;
    }
    EXPECT_FALSE(timers.Armed(CVCallDlg::kTimerCpu)) << "the watch stops after its warning";
    EXPECT_EQ(CVCallDlg::HighCpuCount(), 1u);
    EXPECT_TRUE(timers.Armed(CVCallDlg::kTimerHideAlerts));
    const int fired = timers.fired[CVCallDlg::kTimerCpu];
    for (int i = 0; i < 12; ++i)
        Second(99);
    EXPECT_EQ(timers.fired[CVCallDlg::kTimerCpu], fired);
}

// A score of 45 starts the 30-second delay and 46 stops it, taking the quality alert down; 30 seconds
// at 45 raise the alert and end the watch. A call without a score (-1) is not watched.
TEST_F(TimersTest, ThirtySecondsAtOrBelow45RaiseTheQualityAlertAnd46StopsTheDelay)
{
    struct Step {
        int score;
        int seconds;
        bool delay; // timer 14 runs afterwards
        bool alert; // the quality alert is up afterwards
    };
    dlg->AddAlert(10, true); // raised by an earlier warning
    const Step steps[] = {
        {-1, 2, false, true}, {46, 2, false, true}, {45, 1, true, true}, {46, 1, false, false}, {20, 1, true, false}};
    for (const Step& step : steps) {
        dlg->quality = step.score;
        for (int i = 0; i < step.seconds; ++i)
            Pass(1000);
        EXPECT_EQ(timers.Armed(CVCallDlg::kTimerQualityAlert), step.delay) << "score " << step.score;
        EXPECT_EQ(Alerts().HasAlert(10), step.alert) << "score " << step.score;
    }
    Pass(29000);
    EXPECT_FALSE(Alerts().HasAlert(10));
    Pass(1000);
    EXPECT_TRUE(Alerts().HasAlert(10));
    EXPECT_FALSE(timers.Armed(CVCallDlg::kTimerQualityAlert));
    EXPECT_FALSE(timers.Armed(CVCallDlg::kTimerAlerts)) << "the watch ends with its alert";
}

// The hide timer starts when the alert count changes; raising an alert that is already up leaves it
// running, so the alert goes 30 seconds after it first came.
TEST_F(TimersTest, AnAlertAlreadyUpDoesNotRestartTheHideTimer)
{
    dlg->AddAlert(7, true);
    ASSERT_TRUE(timers.Armed(CVCallDlg::kTimerHideAlerts));
    Pass(20000);
    dlg->AddAlert(7, true);
    Pass(10000);
    EXPECT_FALSE(Alerts().HasAlert(7)) << "hidden at 30 s after the first raise";
    EXPECT_FALSE(timers.Armed(CVCallDlg::kTimerHideAlerts));
    EXPECT_EQ(timers.fired[CVCallDlg::kTimerHideAlerts], 1);
    // Taking the last alert down does not start it either.
    dlg->AddAlert(6, true);
    dlg->AddAlert(6, false);
    Pass(1);
    dlg->AddAlert(6, false);
    EXPECT_EQ(Alerts().GetCount(), 0);
}

// The toolbar shows "00:00:00" until the call is accepted, then the time since the acceptance, and the
// quality score on its meter (-1 without one); the counter's picture changes with its text.
TEST_F(TimersTest, TheToolbarShowsTheCallTimeFromTheAcceptanceAndTheQuality)
{
    const auto counter = ToolbarItem<VelmoUI::TimeCounter>(VelmoUI::kTimeCounterId);
    const auto meter = ToolbarItem<VelmoUI::QualityMeter>(VelmoUI::kQualityMeterId);
    ASSERT_TRUE(counter && meter);
    EXPECT_EQ(counter->GetText(), u"00:00:00");
    EXPECT_EQ(meter->GetLevel(), -1);
    Pass(5000);
    EXPECT_EQ(counter->GetText(), u"00:00:00") << "not accepted yet";

    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    Accept(bob.Get());
    dlg->quality = 62;
    QWidget* bar = dlg->GetToolbar()->GetWnd();
    ASSERT_NE(bar, nullptr);
    const QImage before = bar->grab().toImage();
    Pass(3725000);
    EXPECT_EQ(counter->GetText(), u"01:02:05");
    EXPECT_EQ(meter->GetLevel(), 62);
    std::u16string text;
    dlg->FormatCallTime(text);
    EXPECT_EQ(text, u"01:02:05");
    QCoreApplication::processEvents();
    EXPECT_NE(bar->grab().toImage(), before) << "the bar shows the new time";
}

// The window's sounds by their ids; joining the conference first clears the alerts.
TEST_F(TimersTest, TheWindowsSoundsAndTheConferenceJoin)
{
    dlg->AddAlert(7, true);
    dlg->PlayMinimizeSound();
    dlg->PlayRestoreSound();
    EXPECT_EQ(dlg->OnCallCommand(4, 0), 0);
    EXPECT_EQ(sounds.played, (std::vector<int>{22, 23, 8}));
    EXPECT_EQ(Alerts().GetCount(), 0);
}

// The dual-core notice: an OK box with the help link to the CPU topic.
TEST_F(TimersTest, TheDualCoreNoticeLinksToTheCpuTopic)
{
    velmo_test::ScriptedDialogHost boxes;
    boxes.boxAnswer = IDOK;
    dlg->ShowDualCoreNotice();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(boxes.boxes[0].caption, u"Velmo video call");
    EXPECT_EQ(boxes.boxes[0].text,
              u"Your computer needs to be more powerful (dual core PC) to turn on High Quality Video.");
    EXPECT_EQ(boxes.boxes[0].link, u"Learn more...");
    EXPECT_EQ(boxes.boxes[0].helpTopic, 48);
}

// While the side bar shows, its toolbar shows the call time and the quality as well.
TEST_F(TimersTest, TheSideBarsToolbarShowsTheCallTimeAndTheQuality)
{
    struct TakingDesk : win::ui::IAppBarDesk {
        TakingDesk() { win::ui::SetAppBarDesk(this); }
        ~TakingDesk() override { win::ui::SetAppBarDesk(nullptr); }
        UINT_PTR Message(DWORD, win::ui::APPBARDATA&) override { return TRUE; }
        SIZE ScreenSize() override { return SIZE{1600, 1000}; }
    } desk;
    CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    Accept(bob.Get());
    dlg->quality = 71;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar && bar->isVisible() && bar->GetToolbar());
    const auto item = [&](const char16_t* id) { return bar->GetToolbar()->GetRoot()->FindChild(id); };
    const auto counter = std::dynamic_pointer_cast<VelmoUI::TimeCounter>(item(VelmoUI::kTimeCounterId));
    const auto meter = std::dynamic_pointer_cast<VelmoUI::QualityMeter>(item(VelmoUI::kQualityMeterId));
    ASSERT_TRUE(counter && meter);
    Pass(65000);
    EXPECT_EQ(counter->GetText(), u"00:01:05");
    EXPECT_EQ(meter->GetLevel(), 71);
    dlg->ShowSideBar(false);
    QCoreApplication::processEvents();
}

// Desktop capture's stall reaches the open call window as call control's sharing notice: through the
// call window's half of the windows host it joins the window's alerts and starts their hide timer.
TEST_F(TimersTest, TheSharingNoticeOfCallControlJoinsTheAlerts)
{
    // Static: a failed step leaves it registered, and the fixture's end still reaches it.
    static CallWindowHalf windows;
    VCallHosts hosts;
    hosts.sounds = &sounds;
    hosts.windows = &windows;
    SetVCallHosts(hosts);
    ASSERT_FALSE(Alerts().HasAlert(10));
    mgr->ShowSharingNotice(1);
    EXPECT_TRUE(Alerts().HasAlert(10));
    EXPECT_TRUE(timers.Armed(CVCallDlg::kTimerAlerts));
    hosts.windows = nullptr; // the host goes with this test
    SetVCallHosts(hosts);
}
