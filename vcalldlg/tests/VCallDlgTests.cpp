// The call window under the offscreen platform with its real toolbar, ribbon, render window and
// phones panel: its parts at their places in the grabbed picture, its statistics and the main window's
// closing notice, the keep-awake inhibitors on a bus of the test's own (a stand-in screen saver and
// logind) taken at open and given back at close, also when a stage of the teardown throws, and the
// phones panel's rows.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "avsctrl/AvsSessionClient.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/Ribbon.h"
#include "vcall/ui/RenderWnd.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/CallDlgHost.h"

using namespace vcalldlg_test;


// Ten open and close cycles; each shows the ribbon band, the render window and the toolbar at their
// places, registers the render windows' host while it lives and tells the main window it closes.
TEST_F(VCallDlgTest, OpensWithItsPartsAtTheirPlacesAndClosesCleanly)
{
    for (int cycle = 0; cycle < 10; ++cycle) {
        std::unique_ptr<TestCallDlg> dlg = Open();
        ASSERT_FALSE(dlg->IsDestroyed());
        EXPECT_EQ(dlg->pendingCalls, 0);
        EXPECT_EQ(dlg->width(), 750);
        EXPECT_EQ(dlg->height(), 613);
        EXPECT_EQ(dlg->minimumWidth(), 750);
        EXPECT_EQ(dlg->minimumHeight(), 491);
        EXPECT_EQ(CVCallDlg::GetOpenCallDlg(), dlg.get());
        ASSERT_NE(VelmoUI::GetCallDlgHost(), nullptr);
        EXPECT_EQ(VelmoUI::GetCallDlgHost()->CallWindow(), dlg->GetSafeHwnd());

        const RECT body = dlg->Body();
        ASSERT_NE(dlg->GetRibbon(), nullptr);
        ASSERT_NE(dlg->GetToolbar(), nullptr);
        const QRect ribbon = dlg->GetRibbon()->GetWnd()->geometry();
        EXPECT_EQ(ribbon, QRect(body.left, body.top, RectWidth(body), 29));
        const QRect toolbar = dlg->GetToolbar()->GetWnd()->geometry();
        EXPECT_EQ(toolbar, QRect(body.left, body.bottom - 34, RectWidth(body), 34));
        ASSERT_FALSE(dlg->RenderWnd().IsDestroyed());
        EXPECT_EQ(dlg->RenderWnd().GetDlgCtrlID(), 2051);
        EXPECT_EQ(dlg->RenderWnd().geometry(), QRect(body.left, body.top, RectWidth(body), RectHeight(body) - 34));
        EXPECT_FALSE(dlg->PhonesPanel().isVisible());
        EXPECT_EQ(dlg->PhonesPanel().GetDlgCtrlID(), 2068);
        // The first entry states: RECORD stays enabled, the others of the Actions menu are disabled.
        auto actions = dlg->GetRibbon()->FindButton(VelmoUI::kRibbonActions);
        ASSERT_TRUE(actions);
        EXPECT_TRUE(actions->IsItemEnabled(u"RECORD"));
        EXPECT_FALSE(actions->IsItemEnabled(u"TAKE SNAPSHOT"));

        if (cycle == 0) {
            // The toolbar's band is drawn at the bottom of the body, the video area above it is the
            // render window's (black until an engine presents a frame).
            const QImage face = dlg->grab().toImage();
            const QPoint inBar(body.left + RectWidth(body) / 2 + dlg->NonClientInsets().left(),
                               body.bottom - 17 + dlg->NonClientInsets().top());
            const QPoint inVideo(body.left + RectWidth(body) / 2 + dlg->NonClientInsets().left(),
                                 body.top + RectHeight(body) / 2 + dlg->NonClientInsets().top());
            EXPECT_FALSE(Near(face.pixel(inBar), face.pixel(inVideo)));
            EXPECT_EQ(qGray(face.pixel(inVideo)), 0);
        }
        Close(*dlg);
        EXPECT_EQ(CVCallDlg::GetOpenCallDlg(), nullptr);
        EXPECT_EQ(VelmoUI::GetCallDlgHost(), nullptr);
    }
    EXPECT_EQ(host.moduleClosings.size(), 10u);
    EXPECT_EQ(host.moduleClosings.back().first, MODULE_VIDEO_CALL);
}

// The render windows reach the main window through the call window's host: the watch-together
// panel's use is posted to it, and the render window's menus draw from its menu picture strip.
TEST_F(VCallDlgTest, TheRenderWindowsHostLeadsToTheMainWindow)
{
    BitmapCore strip;
    host.images.menuStrip = &strip;
    std::unique_ptr<TestCallDlg> dlg = Open();
    VelmoUI::ICallDlgHost* callHost = VelmoUI::GetCallDlgHost();
    ASSERT_NE(callHost, nullptr);
    EXPECT_EQ(callHost->MenuImageStrip(), &strip);

    host.posted.clear();
    EXPECT_EQ(dlg->RenderWnd().SendMessage(WM_CALLUI_WATCH_TOGETHER, 1, kWatchFromToolbar), 0);
    const auto used = std::find_if(host.posted.begin(), host.posted.end(),
                                   [](const auto& p) { return p.message == WM_WATCH_TOGETHER_PANEL_USED; });
    ASSERT_NE(used, host.posted.end());
    EXPECT_EQ(used->wParam, 1u);
    EXPECT_EQ(used->lParam, 0);

    // A main window that takes no posts (gone) leaves the render window's answer at "not sent".
    host.failPosts = true;
    EXPECT_EQ(dlg->RenderWnd().SendMessage(WM_CALLUI_WATCH_TOGETHER, 0, kWatchFromToolbar), -1);
    host.failPosts = false;
    host.images.menuStrip = nullptr;
    EXPECT_EQ(callHost->MenuImageStrip(), nullptr);
    Close(*dlg);
}

// With users to call the window posts the pending call to itself and makes neither ribbon nor render
// window; the toolbar and the phones panel are there. Once the pending call runs, a list with nobody
// to call closes the window.
TEST_F(VCallDlgTest, WithUsersToCallItPostsThePendingCallInsteadOfMakingTheRenderWindows)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    auto dlg = std::make_unique<TestCallDlg>();
    dlg->SetUsers(users.Get());
    ASSERT_TRUE(dlg->CreateModeless());
    EXPECT_EQ(dlg->GetRibbon(), nullptr);
    EXPECT_EQ(dlg->RenderWnd().parentWidget(), nullptr);
    EXPECT_NE(dlg->GetToolbar(), nullptr);
    EXPECT_FALSE(dlg->PhonesPanel().IsDestroyed());
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->pendingCalls, 1);
    EXPECT_TRUE(dlg->IsDestroyed());
}

// Statistic 10: nothing for a window never maximised; 1 once, then 0 once, for one that was.
TEST_F(VCallDlgTest, TheMaximisedStatisticIsReportedOnlyForAWindowThatWasMaximised)
{
    std::unique_ptr<TestCallDlg> plain = Open();
    Close(*plain);
    EXPECT_TRUE(stats.Values(10).empty());

    std::unique_ptr<TestCallDlg> dlg = Open();
    dlg->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    dlg->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    EXPECT_EQ(stats.Values(10), (std::vector<DWORD>{1}));
    Close(*dlg);
    EXPECT_EQ(stats.Values(10), (std::vector<DWORD>{1, 0}));
}

// The screen saver and the sleep inhibitor are held from the window's start to its teardown, and
// given back also when a stage of the teardown throws (here the dial pad's).
TEST_F(VCallDlgTest, TheKeepAwakeInhibitorsAreHeldWhileTheWindowIsOpen)
{
    StartBus();
    for (bool throwing : {false, true}) {
        auto dialer = std::make_shared<DialerDouble*>(nullptr);
        incall::InCallWindowMakers makers;
        makers.dialer = [dialer, throwing] {
            auto made = std::make_unique<DialerDouble>();
            made->throwOnDestroy = throwing;
            *dialer = made.get();
            return made;
        };
        incall::SetInCallWindowMakers(makers);
        std::unique_ptr<TestCallDlg> dlg = Open();
        ASSERT_NE(*dialer, nullptr);
        EXPECT_TRUE((*dialer)->created);
        const std::string inhibit = PeerLine();
        EXPECT_EQ(inhibit.rfind("Inhibit Velmo|Video call ", 0), 0u) << inhibit;
        EXPECT_EQ(PeerLine(), "InhibitSleep idle:sleep|Velmo|Video call|block");
        EXPECT_TRUE(dlg->GetKeepAwake().IsHeld());
        EXPECT_NE(dlg->GetKeepAwake().Cookie(), 0u);
        EXPECT_GE(dlg->GetKeepAwake().Descriptor(), 0);
        Close(*dlg);
        EXPECT_EQ(PeerLine(), "UnInhibit " + inhibit.substr(inhibit.rfind(' ') + 1));
        EXPECT_EQ(PeerLine(), "closed idle:sleep");
        EXPECT_FALSE(dlg->GetKeepAwake().IsHeld());
        // The teardown went on past the throwing stage: the window is gone and unregistered.
        EXPECT_EQ(CVCallDlg::GetOpenCallDlg(), nullptr);
    }
}

// A dial pad whose maker fails to make it fails the creation.
TEST_F(VCallDlgTest, ADialPadThatCannotBeMadeFailsTheCreation)
{
    incall::InCallWindowMakers makers;
    makers.dialer = [] {
        auto made = std::make_unique<DialerDouble>();
        made->createAnswer = false;
        return made;
    };
    incall::SetInCallWindowMakers(makers);
    TestCallDlg dlg;
    EXPECT_FALSE(dlg.CreateModeless());
    if (!dlg.IsDestroyed())
        dlg.DestroyWindow();
}

// Rows: a contact added under two phone-number rows takes row 0 and pushes them down; folding shrinks
// the panel to its heading in the call window; the last row removed hides the panel and opens it.
TEST_F(VCallDlgTest, PhonesPanelKeepsContactRowsFirstAndHidesWithTheLastRow)
{
    std::unique_ptr<TestCallDlg> dlg = Open();
    CVCPhonesPanel& panel = dlg->PhonesPanel();
    auto make = [](const std::u16string& id, DWORD remote, bool connected) {
        CObjPtr<CVCUser> user(new CVCUser(id));
        user->SetRemoteId(remote);
        user->m_bClientUp = connected ? 1 : 0;
        return user;
    };
    CObjPtr<CVCUser> phone1 = make(u"4930123@phone", 11, true), phone2 = make(u"4930456@phone", 12, false),
                     contact = make(u"bob@velmo.com", 13, true);
    ASSERT_TRUE(panel.AddUser(phone1.Get()));
    EXPECT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.AddUser(phone2.Get()));
    EXPECT_FALSE(panel.AddUser(phone2.Get()));
    ASSERT_TRUE(panel.AddUser(contact.Get()));
    EXPECT_EQ(panel.Row(13)->m_nRow, 0);
    EXPECT_EQ(panel.Row(11)->m_nRow, 1);
    EXPECT_EQ(panel.Row(12)->m_nRow, 2);
    EXPECT_TRUE(panel.Row(13)->m_bContactEntry);
    EXPECT_NE(panel.Row(11)->HangUpButton(), nullptr);
    EXPECT_EQ(panel.Row(12)->HangUpButton(), nullptr) << "not connected";
    EXPECT_EQ(panel.Row(12)->GetDlgCtrlID(), 16);
    dlg->LayoutPhonesPanel();
    EXPECT_EQ(panel.height(), 52 * 3 + 29);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.Row(12)->geometry().top(), 52 * 2 + 23);

    panel.SendMessage(WM_COMMAND, CVCPhonesPanel::kFoldId, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.IsCollapsed());
    EXPECT_EQ(panel.height(), 29);
    EXPECT_FALSE(panel.Row(13)->isVisible());
    panel.SendMessage(WM_COMMAND, CVCPhonesPanel::kOpenId, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.height(), 52 * 3 + 29);

    // The heading band is drawn at the top of the panel.
    const QImage face = panel.grab().toImage();
    EXPECT_NE(face.pixel(60, 10), qRgb(255, 255, 255));

    EXPECT_TRUE(panel.RemoveUser(13));
    EXPECT_EQ(panel.Row(11)->m_nRow, 0);
    EXPECT_FALSE(panel.RemoveUser(13));
    panel.SendMessage(WM_COMMAND, CVCPhonesPanel::kFoldId, 0);
    EXPECT_TRUE(panel.RemoveUser(11));
    EXPECT_TRUE(panel.RemoveUser(12));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.IsCollapsed());
    Close(*dlg);
}

// The outside programs' control bits: setting adds only the bits allowed while the window is open,
// clearing takes any.
TEST_F(VCallDlgTest, SetCallUiBitsAddsOnlyTheAllowedBits)
{
    CQOCMgr::Options qoc;
    qoc.startControlThread = false;
    auto mgr = std::make_unique<CVideoCallMgr>(std::make_unique<CAvsClientImpl>(), std::move(qoc));
    ASSERT_EQ(GetVideoCallMgr(), mgr.get());
    mgr->allowedControlMask = 0x0F;
    mgr->callControlMask = 0x100;
    CVCallDlg::SetCallUiBits(true, 255);
    EXPECT_EQ(mgr->callControlMask, 0x10Fu);
    CVCallDlg::SetCallUiBits(false, 0x103);
    EXPECT_EQ(mgr->callControlMask, 0x0Cu);
}
