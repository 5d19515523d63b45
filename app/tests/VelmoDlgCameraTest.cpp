// The main window's camera check against the windows that hold the camera (a synthetic camera in the
// device registry, or none), its camera boxes on the offscreen platform, and the call window's
// creation through a recording call window.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "devices/tests/CameraTestSupport.h"
#include "guidlgs/MessageBoxWnd.h"
#include "model/GUIUsers.h"
#include "services/AppShell.h"
#include "services/tests/RecordedStatistics.h"
#include "services/Dialogs.h"
#include "vcall/CallHosts.h"

#include <gtest/gtest.h>

#include "platform/ui/QtLoop.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

namespace velmo_dlg_camera_test {

namespace {

// Answers every box with `answer` after running `during` (what the user does while it is shown).
struct RecordedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        shown.push_back({box.GetKind(), box.GetCaption(), box.GetText(), dynamic_cast<CCameraMsgBox*>(&box) != nullptr});
        if (auto during = std::exchange(this->during, nullptr))
            during();
        return answer;
    }
    struct Box {
        int kind;
        std::u16string caption, text;
        bool camera;
    };
    std::vector<Box> shown;
    int answer = IDOK;
    std::function<void()> during;
};

// A left click at a point of `w`, routed through its top-level window.
void Click(QWidget* w, QPoint p)
{
    QWindow* window = w->window()->windowHandle();
    const QPoint at = w->mapTo(w->window(), p);
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

using Statistics = statistics_test::RecordedStatistics;

// A call window that records what the main window hands it.
struct RecordingCallWindow : CModuleCallWindow {
    win::ui::Window* Window() override { return HasWindow() ? &window : nullptr; }
    void SetUsers(CGUIUsers* u) override { users = CObjPtr<CGUIUsers>(u); }
    void SetSecondUsers(CGUIUsers* u) override { second = CObjPtr<CGUIUsers>(u); }
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return created && !gone; }
    bool Create() override
    {
        ++creates;
        created = createAnswer;
        gone = false;
        return created;
    }
    void AddAlert(int alert, bool on) override { alerts.emplace_back(alert, on); }
    void ForwardDialerCountry(int) override {}
    win::ui::Window window;
    bool created = false, gone = false, createAnswer = true;
    int creates = 0;
    CObjPtr<CGUIUsers> users, second;
    std::vector<std::pair<int, bool>> alerts;
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        saved = CurrentModuleFactories();
        SetDialogHost(&boxes);
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        SetStatisticsTarget(0, nullptr);
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        if (g_pMediaDeviceMgr)
            DestroyMediaDeviceMgr();
        GetUserDirectory().RemoveAll();
    }
    // The device manager with the synthetic camera listed, or none at all.
    void SetCamera(bool present)
    {
        if (present && !g_pMediaDeviceMgr) {
            ASSERT_TRUE(CreateMediaDeviceMgr());
            g_pMediaDeviceMgr->RefreshVideoDevices();
            ASSERT_GT(g_pMediaDeviceMgr->GetVideoDeviceCount(), 0u);
        } else if (!present && g_pMediaDeviceMgr) {
            DestroyMediaDeviceMgr();
        }
    }
    CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            list->SetAt(u->GetUserName(), u);
        }
        return list;
    }
    void Mask(DWORD bits)
    {
        dlg->SetCameraInUseState(0xFF, true);
        dlg->SetCameraInUseState(bits, false);
    }

    apptest::UserFolders folders{"vcam"};
    camera_tests::SyntheticCamera camera{u"Cam (camera check)", camera_tests::UsbPath(u"vid_7777&pid_0001", u"c&0")};
    ModuleFactories saved;
    RecordedBoxes boxes;
    Statistics stats;
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
};

} // namespace

// Every purpose against each holder of the camera, with a camera and without: the first holder that
// has a row shows its box (caption of the purpose, kind OK) and refuses; the display-photo window and
// the audio and video check hold nothing without a camera, except the check's bit for the settings,
// which answer whether the camera is busy. Purpose 35 asks instead during a call.
TEST_F(CameraTest, TheCameraTableDecidesByPurposeHolderAndCamera)
{
    // Per purpose: the caption and, for the bits 2, 4, 8 and 0x10, 'b' a box, 'p' proceed, 'q' the
    // invite question; for purpose 7 '1' true and '0' false.
    struct Row {
        int purpose;
        const char16_t* caption;
        const char* outcome;
    };
    const Row rows[] = {
        {1, u"Record & send video message", "bbbb"}, {2, u"Record & send video message", "bbbb"},
        {3, u"", "pppp"},                             {7, u"", "1111"},
        {31, u"Change display photo", "bbpb"},       {35, u"Velmo video call", "qbbb"},
        {39, u"Velmo video call", "pbbb"},           {45, u"Video chat rooms", "bbbb"},
        {47, u"Chat History", "bppp"},               {52, u"Check audio and video", "bbbp"},
        {9, u"", "pppp"},
    };
    const DWORD bits[] = {2, 4, 8, 0x10};
    boxes.answer = IDNO;
    for (bool withCamera : {true, false}) {
        SetCamera(withCamera);
        for (const Row& row : rows)
            for (int b = 0; b < 4; ++b) {
                SCOPED_TRACE(testing::Message() << "purpose " << row.purpose << " bit " << bits[b] << " camera "
                                                << withCamera);
                char outcome = row.outcome[b];
                const bool needsCamera = bits[b] == 8 || (bits[b] == 0x10 && row.purpose != 7);
                if (needsCamera && !withCamera)
                    outcome = row.purpose == 7 ? '0' : 'p';
                Mask(bits[b]);
                boxes.shown.clear();
                const bool answer = dlg->CheckCameraAvailable(row.purpose, Users({u"bob@velmo.test"}).Get());
                EXPECT_EQ(answer, outcome == 'p' || outcome == '1');
                if (outcome == 'b' || outcome == 'q') {
                    ASSERT_EQ(boxes.shown.size(), 1u);
                    EXPECT_EQ(boxes.shown[0].caption, row.caption);
                    EXPECT_EQ(boxes.shown[0].kind, outcome == 'b' ? kMsgBoxOk : kMsgBoxYesNoKind);
                    EXPECT_TRUE(boxes.shown[0].camera);
                } else {
                    EXPECT_TRUE(boxes.shown.empty());
                }
            }
    }
    // Nothing holds the camera: the settings hear false, everything else may go ahead.
    SetCamera(true);
    Mask(0);
    EXPECT_FALSE(dlg->CheckCameraAvailable(7));
    for (int purpose : {1, 2, 3, 31, 35, 39, 45, 47, 52})
        EXPECT_TRUE(dlg->CheckCameraAvailable(purpose)) << purpose;
    // Several holders: the first row in order decides.
    Mask(4 | 8);
    boxes.shown.clear();
    EXPECT_FALSE(dlg->CheckCameraAvailable(1));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"In order to record a new video message, you need to close the open video message window.");
    Mask(8 | 0x10);
    boxes.shown.clear();
    EXPECT_FALSE(dlg->CheckCameraAvailable(31));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind(u"Your camera is currently being used in the \"Check audio and video\"", 0), 0u);
}

// During a call, starting one asks whether to invite: one user by name, several in general words; the
// answer decides. From the call window itself nothing is asked. While a camera box is shown, a second
// check shows nothing and refuses.
TEST_F(CameraTest, StartingACallDuringACallAsksToInviteAndOneBoxAtATime)
{
    Mask(2);
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    bob->GetAt(0)->m_sRosterName = u"Bobby";
    boxes.answer = IDYES;
    EXPECT_TRUE(dlg->CheckCameraAvailable(35, bob.Get()));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"Would you like to invite\nBobby\nto join this video conversation?");
    boxes.answer = IDNO;
    EXPECT_FALSE(dlg->CheckCameraAvailable(35, Users({u"bob@velmo.test", u"carol@velmo.test"}).Get()));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, u"Would you like to invite the selected contacts to join this video conversation?");
    // The target users stand in for missing ones.
    dlg->SetTargetUsers(27, bob.Get());
    EXPECT_FALSE(dlg->CheckCameraAvailable(35));
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[2].text, u"Would you like to invite\nBobby\nto join this video conversation?");
    dlg->SetTargetUsers(3, bob.Get());
    EXPECT_TRUE(dlg->CheckCameraAvailable(35));
    EXPECT_EQ(boxes.shown.size(), 3u) << "no question from the call window";

    boxes.shown.clear();
    bool second = true;
    boxes.during = [&] { second = dlg->CheckCameraAvailable(47); };
    EXPECT_FALSE(dlg->CheckCameraAvailable(45));
    EXPECT_FALSE(second);
    EXPECT_EQ(boxes.shown.size(), 1u) << "the second check showed nothing";
    EXPECT_EQ(dlg->m_pCameraBox, nullptr);
}

// The real boxes: a camera box on screen, then the invite question of a call start over it; its first
// button ends the camera box as well, and the call start goes ahead.
TEST_F(CameraTest, TheInviteQuestionsFirstButtonEndsTheOpenCameraBoxes)
{
    win::ui::QtLoop qt;
    win::ui::SetProcessGuiLoop(&qt);
    SetDialogHost(nullptr);
    CDialogHost host;
    SetDialogHost(&host);
    ASSERT_TRUE(dlg->CreateModeless());
    const auto shownBoxes = [] {
        std::vector<CMessageBoxWnd*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<CMessageBoxWnd*>(w); box && box->isVisible())
                found.push_back(box);
        return found;
    };
    Mask(4);
    bool invited = false;
    size_t boxesWhileAsked = 0;
    // Once the camera box is up, a call start during the call asks; its Yes is pressed once it is up.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(dlg->m_pCameraBox, nullptr);
        Mask(2 | 4);
        QTimer::singleShot(0, [&] {
            boxesWhileAsked = shownBoxes().size();
            for (CMessageBoxWnd* box : shownBoxes())
                if (&box->Box() == dlg->m_pInviteBox)
                    Click(&box->Button(1), QPoint(50, 14));
        });
        invited = dlg->CheckCameraAvailable(35, Users({u"bob@velmo.test"}).Get());
    });
    EXPECT_FALSE(dlg->CheckCameraAvailable(2));
    EXPECT_TRUE(invited);
    EXPECT_EQ(boxesWhileAsked, 2u);
    EXPECT_EQ(dlg->m_pCameraBox, nullptr);
    EXPECT_EQ(dlg->m_pInviteBox, nullptr);
    EXPECT_TRUE(CCameraMsgBox::OpenBoxes().empty());
    SetDialogHost(&boxes);
    win::ui::SetProcessGuiLoop(nullptr);
}

// The call window is made once, with one 3D probe whose value is counted and whose failures become the
// window's alerts; later calls bring it up with their users. A window that cannot be made is dropped,
// and the next call probes again.
TEST_F(CameraTest, TheCallWindowIsMadeOnceAndBroughtUpAgain)
{
    std::vector<RecordingCallWindow*> made;
    int probe = 3, probes = 0;
    CurrentModuleFactories().makeCallWindow = [&] {
        auto w = std::make_unique<RecordingCallWindow>();
        made.push_back(w.get());
        return w;
    };
    CurrentModuleFactories().check3DSupport = [&] {
        ++probes;
        return probe;
    };
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    CObjPtr<CGUIUsers> carol = Users({u"carol@velmo.test"});
    EXPECT_EQ(dlg->CreateVideoCallDlg(bob.Get(), carol.Get()), 0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->users.Get(), bob.Get());
    EXPECT_FALSE(made[0]->second) << "the second list only without users";
    EXPECT_EQ(made[0]->alerts, (std::vector<std::pair<int, bool>>{{18, true}}));
    EXPECT_EQ(stats.sets, (std::vector<std::pair<DWORD, DWORD>>{{224, 3}}));
    EXPECT_TRUE(made[0]->window.isVisible());
    EXPECT_EQ(dlg->GetCameraInUseMask(), 2u);
    EXPECT_TRUE(dlg->IsTrafficOn());

    // Brought up again: no new window, no probe, no alert.
    ASSERT_TRUE(dlg->CreateModeless());
    made[0]->window.showMinimized();
    EXPECT_EQ(dlg->SendMessage(WM_SHOW_CALL_WINDOW, 0, 0), 0);
    EXPECT_EQ(made[0]->creates, 1);
    EXPECT_FALSE(made[0]->window.isMinimized());
    // The call's window went: the same object makes the next one, still without a probe.
    made[0]->gone = true;
    EXPECT_EQ(dlg->CreateVideoCallDlg(nullptr, carol.Get()), 0);
    EXPECT_EQ(made[0]->creates, 2);
    EXPECT_EQ(made[0]->second.Get(), carol.Get());
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->alerts.size(), 1u);

    // A window that cannot be made: dropped, the next call probes again (2: the other alert).
    made[0]->gone = true;
    made[0]->createAnswer = false;
    dlg->SetCameraInUseState(2, true);
    EXPECT_EQ(dlg->CreateVideoCallDlg(nullptr, nullptr), 1);
    EXPECT_EQ(dlg->GetCameraInUseMask(), 0u);
    probe = 2;
    EXPECT_EQ(dlg->CreateVideoCallDlg(nullptr, nullptr), 0);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(made[1]->alerts, (std::vector<std::pair<int, bool>>{{19, true}}));
    CGuiNotifier::NotifyTrafficChanged(false);
}

// The incoming-call notice rings (sound 0) and opens the call notification for kinds 7 to 10, the
// pop-up for the others, each for the caller; an empty caller opens nothing.
TEST_F(CameraTest, TheIncomingCallNoticeOpensTheNotificationOrThePopup)
{
    std::vector<apptest::RecordingNotification*> notifications;
    std::vector<apptest::RecordingPopup*> popups;
    std::vector<UINT> sounds;
    ModuleFactories& f = CurrentModuleFactories();
    f.playSound = [&](UINT id) { sounds.push_back(id); };
    f.makeCallNotification = [&] {
        auto n = std::make_unique<apptest::RecordingNotification>();
        notifications.push_back(n.get());
        return n;
    };
    f.makePopup = [&](int slot, int ms, bool held) {
        auto p = std::make_unique<apptest::RecordingPopup>(slot, ms, held);
        popups.push_back(p.get());
        return p;
    };
    const std::u16string caller = u"bob@velmo.test";
    const std::u16string none;
    ASSERT_TRUE(dlg->CreateModeless());
    EXPECT_NE(dlg->SendMessage(WM_SHOW_CALL_POPUP, reinterpret_cast<WPARAM>(&caller), 8), 0);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0]->kind, 8);
    EXPECT_EQ(notifications[0]->text, caller);
    EXPECT_TRUE(popups.empty());
    EXPECT_NE(dlg->SendMessage(WM_SHOW_CALL_POPUP, reinterpret_cast<WPARAM>(&caller), 11), 0);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->kind, 11);
    EXPECT_EQ(popups[0]->address, caller);
    EXPECT_EQ(notifications.size(), 1u);
    EXPECT_EQ(dlg->SendMessage(WM_SHOW_CALL_POPUP, reinterpret_cast<WPARAM>(&none), 8), 0);
    EXPECT_EQ(notifications.size(), 1u);
    EXPECT_EQ(sounds.front(), 0u);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 0u), 2);
}

} // namespace velmo_dlg_camera_test
