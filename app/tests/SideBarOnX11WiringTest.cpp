// The side bar on a real desktop: an Xvfb screen of 1600 x 1000 with openbox, a window manager that
// keeps docks' struts free. The program's call window (the main window's module 3, as the program
// makes it) is driven as the user drives it: the ribbon's View, Sidebar docks the bar at the right
// edge (its strut read back with xprop, the work area shrunk), its dock commands move it, its Full
// screen frees the edge until Esc ends full screen, Return to standard view brings the call window
// back, the desktop command SWITCHSIDEBAR opens and closes it, and screen sharing from the ribbon
// opens it; then "Share full desktop" frees the edge, the tray
// balloon says so once, and Esc typed into another window brings the bar back while that window still
// gets its Esc. Only the call's other side is missing: its participant is put into call control as a
// joined call would.
#include "app/VelmoDlg.h"
#include "app/tests/DockedBarChecks.h"
#include "app/tests/MainWindowTest.h"
#include "guidlgs/DesktopNotificationDlg.h"
#include "guiutils/TrayIcon.h"
#include "platform/ui/Menu.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"
#include "vcall/VCUser.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/VCAppBar.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace side_bar_on_x11_wiring_test {

namespace {

// The window another program would have: it keeps the keys it gets.
class KeyTaker : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

class SideBarOnX11 : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    SideBarOnX11() : MainWindowTest("vcbar", u"alice@velmo.test") {}
    void SetUp() override
    {
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
        host.xmppConnected = true;
        ASSERT_EQ(dlg.CreateVideoCallDlg(nullptr, nullptr), 0);
        call = CVCallDlg::GetOpenCallDlg();
        ASSERT_TRUE(call && call->GetRibbon());
        mgr = GetVideoCallMgr();
    }
    void TearDown() override
    {
        win::ui::SetMenuTracker(nullptr);
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        EndMainWindow();
    }
    void Press(const char16_t* button, const char16_t* entry)
    {
        VelmoUI::Ribbon& ribbon = *call->GetRibbon();
        ribbon.OpenMenu(button);
        ASSERT_TRUE(ribbon.GetMenu());
        ribbon.GetMenu()->OnItemClick(std::u16string(VelmoUI::kRibbonItemPrefix) + entry, POINT{});
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    void BobJoined()
    {
        // As signing in makes it: the signed-in user's own participant.
        mgr->RefreshOwnParticipant();
        mgr->m_bNoCall = 0;
        mgr->m_bAccepted = 1;
        mgr->m_bConnected = 1;
        mgr->AddUserToCall(u"bob@velmo.test", false, 0);
        CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.test/pc");
        bob->SetRemoteId(7);
        bob->m_bClientUp = 1;
        mgr->GetAVSUsers().SetAt(7, bob);
        mgr->GetCommandHandler().SwitchTo(kInCallOneOnOne);
    }
    CVCAppBar* Bar() const { return call->GetSideBar(); }
    void ExpectDockedAt(int edge) { apptest::ExpectDockedAt(Bar(), edge); }
    static bool WorkAreaIs(long left, long width) { return apptest::WorkAreaIs(left, width); }

    testsupport::EnvGuard env;
    // The program's GUI task queue on the test's loop: the render manager's answers (the full-screen
    // request among them) reach the call window through it.
    GuiTaskQueue guiTasks{qt};
    CVCallDlg* call = nullptr;
    CVideoCallMgr* mgr = nullptr;
};

} // namespace

// Runs only as the child of the test below, on the X11 platform of its Xvfb with openbox.
TEST_F(SideBarOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    BobJoined();
    Press(VelmoUI::kRibbonView, u"SIDEBAR");
    ASSERT_TRUE(call->IsSideBarOpen());
    ExpectDockedAt(2);
    EXPECT_FALSE(call->isVisible()) << "the call window makes way";

    for (const int edge : {0, 2}) {
        Bar()->SendMessage(WM_COMMAND, edge == 0 ? CVCAppBar::kDockLeftId : CVCAppBar::kDockRightId, 0);
        ExpectDockedAt(edge);
    }

    // The call menu's Full screen: the bar leaves its edge for the full-screen window, and Esc there
    // docks it again while the call window stays hidden.
    {
        mgr->GetRenderMgr();
        CVCAppBar* bar = Bar();
        bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdFullScreen, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return call->GetFullScreenWnd() != nullptr; }, testsupport::kWaitLimitMs));
        EXPECT_TRUE(WorkAreaIs(0, 1600)) << "the strip is given back";
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(call->isVisible());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(call->GetFullScreenWnd().get(), &escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return call->GetFullScreenWnd() == nullptr; }, testsupport::kWaitLimitMs));
        EXPECT_EQ(Bar(), bar) << "the same bar";
        ExpectDockedAt(2);
        EXPECT_FALSE(call->isVisible());
    }

    CBtnEx& standard = Bar()->GetStandardViewButton();
    standard.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    standard.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    QApplication::processEvents();
    EXPECT_FALSE(call->IsSideBarOpen());
    EXPECT_TRUE(call->isVisible());
    EXPECT_TRUE(WorkAreaIs(0, 1600)) << "the strip is given back";

    dlg.m_bSignedIn = TRUE;
    dlg.OnCommandSwitchSideBar();
    ASSERT_TRUE(call->IsSideBarOpen());
    ExpectDockedAt(2);
    dlg.OnCommandSwitchSideBar();
    EXPECT_FALSE(call->IsSideBarOpen());
    dlg.m_bSignedIn = FALSE;

    // Screen sharing from the ribbon: the user confirms the notice, the bar opens.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* notice = dynamic_cast<CDesktopNotificationDlg*>(shown); notice && notice->isVisible())
                notice->SendMessage(WM_COMMAND, CDesktopNotificationDlg::kConfirmId, 0);
    });
    answer.start(50);
    Press(VelmoUI::kRibbonActions, u"SCREEN SHARING");
    answer.stop();
    ASSERT_TRUE(call->IsSideBarOpen()) << "sharing opens the bar";
    ExpectDockedAt(2);
    // The frame around the shared monitor reports the user's go (its own message to the call window).
    call->SendMessage(WM_VC_SHARING_START, 0, 0);
    QApplication::processEvents();
    ASSERT_TRUE(call->IsSharingActive());
    CVCAppBar* bar = Bar();
    ASSERT_TRUE(bar->GetTrayIcon()) << "the sharer's tray icon";
    EXPECT_EQ(bar->GetMenuButton().m_nMenuId, CVCAppBar::kSharingMenu);

    // "Share full screen" from the sharing menu the bar's menu button opens (the program's menu, the
    // user's choice): the bar leaves its edge and the balloon tells once.
    std::u16string offered;
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) -> UINT_PTR {
        for (const win::ui::MenuItem& section : menu.items)
            if (section.popup)
                for (const win::ui::MenuItem& item : section.popup->items)
                    if (item.id == CVCAppBar::kShareFullDesktopId && !(item.flags & win::ui::MF_GRAYED)) {
                        offered = item.text;
                        return item.id;
                    }
        return 0;
    });
    dlg.ShowPopupMenu(CVCAppBar::kSharingMenu, 0, 0, 0, 0, nullptr, -1, bar->GetSafeHwnd(), CVCAppBar::kMenuWidth);
    win::ui::SetMenuTracker(nullptr);
    EXPECT_EQ(offered, u"Share full screen");
    ASSERT_TRUE(QTest::qWaitFor([&] { return call->IsFullAreaSharing(); }, testsupport::kWaitLimitMs));
    EXPECT_TRUE(bar->IsWatchingEscape());
    EXPECT_TRUE(WorkAreaIs(0, 1600)) << "the whole desktop";
    const win::ui::TrayIcon& tray = bar->GetTrayIcon()->Tray();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray.MessageTitle() == u"Screen sharing"; }, testsupport::kWaitLimitMs))
        << "the balloon on the work area's change";
    EXPECT_EQ(tray.MessageTimeout(), CVCAppBar::kFullDesktopBalloonMs);

    // Esc typed into another program's window: that window gets it, and the bar comes back.
    KeyTaker other;
    other.setGeometry(300, 300, 300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, testsupport::kWaitLimitMs));
    ASSERT_EQ(testsupport::RunTool({"xdotool", "key", "Escape"}).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !other.keys.empty(); }, testsupport::kWaitLimitMs));
    EXPECT_EQ(other.keys, std::vector<int>{Qt::Key_Escape}) << "Esc is not taken from the other window";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !call->IsFullAreaSharing(); }, testsupport::kWaitLimitMs));
    EXPECT_FALSE(bar->IsWatchingEscape());
    EXPECT_EQ(call->GetSideBar(), bar);
    ExpectDockedAt(2);
}

TEST(SideBarOnX11Desktop, DocksAtTheEdgeAndLeavesItForTheWholeDesktop)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1600x1000x24", &error)) << error;
    testsupport::TempFolder home("velmo-sidebar");
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"openbox", "--sm-disable"}, home.Path(), home.Path() + "/openbox.log", &error)) << error;
    testsupport::XClientWindow root;
    ASSERT_TRUE(root.Open(xvfb.Display()) && root.WaitForWindowManager(testsupport::kWaitLimitMs));
    const testsupport::ToolRun child = testsupport::RunTestOnX11("SideBarOnX11.DISABLED_Child");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace side_bar_on_x11_wiring_test
