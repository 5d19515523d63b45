// The call window's commands as the user reaches them: the main window of the assembled program opens
// its call window (module 3, the program's own call window row) over its own call manager and render
// manager; each ribbon entry is pressed in the ribbon's open strip, F11 is typed, the participant
// menu's command comes from the render window, contacts come from the add-to-call panel's Add button
// and from a drop, and the moderator panel opens from the ribbon. Only the call's other side is
// missing: its participant is put into the call manager as a joined call would. The tests that open the
// side bar run on the program's own desk, an Xvfb screen with openbox, where the bar docks as it does
// for a user.
#include "app/VelmoDlg.h"
#include "app/tests/DockedBarChecks.h"
#include "app/tests/MainWindowTest.h"
#include "platform/ui/FilePicker.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/CallMeLinkDlg.h"
#include "guidlgs/IMLoginDlg.h"
#include "rosterui/GroupTree.h"
#include "runtime/ThreadCtx.h"
#include "services/AppShell.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"
#include "vcall/CallRecords.h"
#include "vcall/RecordingMgr.h"
#include "vcall/VCUser.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/ModeratorDlg.h"
#include "vcalldlg/ReportAbuseDlg.h"
#include "guidlgs/EventBrowser.h"
#include "rosterui/DialerDlgEx.h"
#include "guiutils/DropSource.h"
#include "guiutils/DropTarget.h"
#include "model/GlobalParams.h"
#include "platform/ui/Menu.h"
#include "testing/HttpPeers.h"
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/VCAppBar.h"
#include "platform/ui/AppBar.h"
#include "render/BarRenderEng.h"
#include "vcall/ui/ControllerSidebar.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guidlgs/ChangeDisplayPicDlg.h"
#include "guidlgs/DialerExtDlg.h"
#include "guidlgs/DesktopNotificationDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

namespace call_window_commands_wiring_test {

namespace {

// The save picker stands for the user: it keeps the request and cancels.
struct CancellingPicker : win::ui::IFilePicker {
    CancellingPicker() { win::ui::SetFilePicker(this); }
    ~CancellingPicker() { win::ui::SetFilePicker(nullptr); }
    bool PickFiles(const win::ui::FilePickRequest&, std::vector<std::u16string>&) override
    {
        ++asked;
        return false;
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
    int asked = 0;
};

// The render host ends with the main window, after the test: this thread's runtime data goes after it.
class CallWindowWiringTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    CallWindowWiringTest() : MainWindowTest("vcwire", u"alice@velmo.test") {}
    void SetUp() override
    {
        // The call window's keep-awake finds no bus.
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
        ASSERT_TRUE(call);
        ASSERT_TRUE(call->GetRibbon());
        mgr = GetVideoCallMgr();
        ASSERT_EQ(mgr, &dlg.CallMgr());
    }
    void TearDown() override
    {
        win::ui::SetMenuTracker(nullptr);
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        EndMainWindow();
    }
    // The user opens the top button's menu and presses the entry in the open strip.
    void Press(const char16_t* button, const char16_t* entry)
    {
        VelmoUI::Ribbon& ribbon = *call->GetRibbon();
        ribbon.OpenMenu(button);
        ASSERT_TRUE(ribbon.GetMenu()) << "the strip opens";
        ribbon.GetMenu()->OnItemClick(std::u16string(VelmoUI::kRibbonItemPrefix) + entry, POINT{});
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    CAddContactsDlg* Panel() const { return dynamic_cast<CAddContactsDlg*>(call->GetAddToCallPanel()); }
    // bob has joined the call: a regular user of the call and a participant whose client is up, with
    // call control in its one-on-one call (where a contact called is added to the running call; in
    // its idle state the contact would get a new outgoing call, which takes no more participants until
    // it is answered).
    CObjPtr<CVCUser> BobJoined()
    {
        CObjPtr<CVCUser> bob = Joined(u"bob@velmo.test", u"bob@velmo.test/pc", 7, false);
        mgr->GetCommandHandler().SwitchTo(kInCallOneOnOne);
        return bob;
    }
    // A user of the call (`id`) whose participant (`participant`) joined: its client is up.
    CObjPtr<CVCUser> Joined(const std::u16string& id, const std::u16string& participant, DWORD remoteId, bool phone)
    {
        mgr->m_bNoCall = 0;
        mgr->m_bAccepted = 1;
        mgr->m_bConnected = 1;
        mgr->AddUserToCall(id, phone, 0);
        CObjPtr<CVCUser> user = mgr->GetCVCUser(participant);
        user->SetRemoteId(remoteId);
        user->m_bClientUp = 1;
        user->m_Status.SetByte(CVCUserStatus::kTelephone, phone ? 1 : 0);
        mgr->GetAVSUsers().SetAt(remoteId, user);
        return user;
    }
    CObjPtr<CGUIUser> Contact(const std::u16string& id)
    {
        int created = 0;
        CObjPtr<CGUIUser> user = GetOrCreateUser(id, created, true);
        user->m_nPresence = PRESENCE_ONLINE;
        user->m_dwSubscription = 3;
        return user;
    }
    bool Calls(const std::u16string& id) { return mgr->FindCallUser(id) != nullptr; }

    testsupport::EnvGuard env;
    // The program's GUI task queue on the test's loop: the render manager's answers (the full-screen
    // request among them) reach the call window through it.
    GuiTaskQueue guiTasks{qt};
    CVCallDlg* call = nullptr;
    CVideoCallMgr* mgr = nullptr;
};

// Runs as a child of CallWindowOnX11Desktop below: screen sharing docks the side bar on its desk.
TEST_F(CallWindowWiringTest, DISABLED_OnX11_RibbonEntriesActInTheProgramsCallWindow)
{
    using namespace VelmoUI;
    CancellingPicker picker;

    Press(kRibbonActions, u"RECORD");
    EXPECT_TRUE(call->GetRecordingMgr()->IsRecording());
    call->GetRibbon()->OpenMenu(kRibbonActions);
    EXPECT_EQ(call->GetRibbon()->GetMenu()->FindEntry(u"RECORD")->Caption, u"Stop recording");
    Press(kRibbonActions, u"RECORD");
    EXPECT_FALSE(call->GetRecordingMgr()->IsRecording());

    Press(kRibbonAddToCall, u"CONTACTS");
    ASSERT_TRUE(Panel());
    EXPECT_EQ(Panel()->m_nPages, CAddContactsDlg::PAGE_CONTACTS);
    Press(kRibbonAddToCall, u"PHONE");
    ASSERT_TRUE(Panel());
    EXPECT_EQ(Panel()->m_nPages, CAddContactsDlg::PAGE_PHONE);

    ASSERT_EQ(call->GetViewMode(), 1);
    Press(kRibbonView, u"2D");
    EXPECT_EQ(call->GetViewMode(), 2);
    EXPECT_TRUE(call->GetRibbon()->FindButton(kRibbonView)->IsItemChecked(u"2D"));
    Press(kRibbonView, u"3D");
    EXPECT_EQ(call->GetViewMode(), 1);

    Press(kRibbonActions, u"TAKE SNAPSHOT");
    EXPECT_TRUE(qt.RunUntil([&] { return picker.asked > 0; }, testsupport::kWaitLimitMs)) << "the file is asked for";

    Press(kRibbonModeration, u"MODERATOR PANEL");
    EXPECT_TRUE(dynamic_cast<CModeratorDlg*>(call->GetModeratorPanel()));

    BobJoined();
    // Sharing asks first: the user presses OK on the screen-sharing notice; the frame then outlines the
    // shared monitor.
    bool noticed = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The notice is a frameless tool window: Qt names no active modal widget for it, so it is
        // found among the shown windows.
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* notice = dynamic_cast<CDesktopNotificationDlg*>(shown); notice && notice->isVisible()) {
                noticed = true;
                notice->SendMessage(WM_COMMAND, CDesktopNotificationDlg::kConfirmId, 0);
            }
    });
    answer.start(50);
    Press(kRibbonActions, u"SCREEN SHARING");
    answer.stop();
    EXPECT_TRUE(noticed) << "the notice asked";
    ASSERT_TRUE(call->GetSharingArea());
    EXPECT_TRUE(call->GetSharingArea()->IsWindow() && call->GetSharingArea()->IsVisible()) << "the frame shows";
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), mgr->GetSelfUser().Get()) << "the own desktop is shared";
    EXPECT_TRUE(call->IsSideBarOpen()) << "the call moves to the side bar";
    apptest::ExpectDockedAt(call->GetSideBar(), 2);
}

TEST_F(CallWindowWiringTest, FullScreenFromTheRibbonAndFromFEleven)
{
    // A running call has call control's render events in the render manager.
    BobJoined();
    mgr->GetRenderMgr();
    Press(VelmoUI::kRibbonView, u"FULL SCREEN");
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetFullScreenWnd() != nullptr; }, testsupport::kWaitLimitMs))
        << "the full-screen window shows";
    call->SetFullScreen(false, nullptr, false);
    QApplication::processEvents();
    ASSERT_FALSE(call->GetFullScreenWnd());
    QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(&call->RenderWnd(), &f11);
    EXPECT_TRUE(qt.RunUntil([&] { return call->GetFullScreenWnd() != nullptr; }, testsupport::kWaitLimitMs))
        << "F11 shows it too";
}

// The tile menu's "Take a picture" on a participant offers that participant's frame in the program's
// change-display-picture box, which asks about the participant by name.
TEST_F(CallWindowWiringTest, TakeAPictureOfAParticipantOffersItAsTheirDisplayPicture)
{
    const CObjPtr<CVCUser> bob = BobJoined();
    Contact(u"bob@velmo.test")->m_sRosterName = u"Bob";
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_RGB32;
    frame->m_nWidth = 32;
    frame->m_nHeight = 24;
    const std::vector<BYTE> pixels(32 * 24 * 4, 0x80);
    frame->Append(pixels.data(), static_cast<DWORD>(pixels.size()));
    bob->SetFrame(frame.Get());

    std::u16string asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<CChangeDisplayPicDlg*>(shown); box && box->isVisible()) {
                asked = box->QuestionText();
                box->SendMessage(WM_COMMAND, CChangeDisplayPicDlg::IDC_CANCEL, 0);
            }
    });
    answer.start(50);
    CObjPtr<CEvt_VCMENU> take(new CEvt_VCMENU(2, bob.Get()));
    call->RenderWnd().Notify(take.Get());
    EXPECT_TRUE(qt.RunUntil([&] { return !asked.empty(); }, testsupport::kWaitLimitMs));
    answer.stop();
    EXPECT_EQ(asked, u"Would you like to save Bob's picture as his/her display picture?");
}

// The ribbon's DIALPAD entry opens the program's dial pad over the call's telephone participant: its
// name stands in the pad, a key shows its digit, and collapsing and expanding the pad make the call
// window place it 24 and 164 pixels high.
TEST_F(CallWindowWiringTest, TheRibbonsDialPadShowsThePadWithTheTelephoneParty)
{
    CObjPtr<CVCUser> desk = Joined(u"+15550100", u"+15550100", 21, true);
    Contact(u"+15550100")->m_sRosterName = u"Front desk";
    CObjPtr<CEvt_CLIENT_UP> up(new CEvt_CLIENT_UP(desk.Get()));
    mgr->Notify(up.Get());
    QApplication::processEvents();

    auto* pad = dynamic_cast<CDialerExtDlg*>(call->GetDialerPanel());
    ASSERT_TRUE(pad) << "the program's dial pad";
    pad->Hide();
    Press(VelmoUI::kRibbonActions, u"DIALPAD");
    ASSERT_TRUE(pad->IsVisible());
    ASSERT_EQ(pad->GetShownContacts().size(), 1u);
    EXPECT_EQ(pad->GetShownContacts()[0]->GetGuiName(), u"Front desk");
    EXPECT_EQ(pad->GetRemoteId(), 21u);
    pad->GetKey(5)->SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    pad->GetKey(5)->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_EQ(pad->GetDigits(), u"5");

    const auto click = [](CBtnEx& button) {
        button.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
        button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    };
    click(pad->GetCollapseButton());
    EXPECT_TRUE(qt.RunUntil([&] { return RectHeight(pad->GetWindowRect()) == 24; }, testsupport::kWaitLimitMs));
    click(pad->GetExpandButton());
    EXPECT_TRUE(qt.RunUntil([&] { return RectHeight(pad->GetWindowRect()) == 164; }, testsupport::kWaitLimitMs));

    Press(VelmoUI::kRibbonActions, u"DIALPAD");
    EXPECT_FALSE(pad->IsVisible()) << "the entry hides it again";
}

// The ribbon's View, Sidebar moves the call to the side bar docked at the right edge, 174 pixels wide,
// and hides the call window; Esc leaves the bar, which docks left and right again from its menu's
// commands; the bar's Return to standard view brings the call window back, and the desktop command
// SWITCHSIDEBAR to the main window opens and closes the bar.
// Runs as a child of CallWindowOnX11Desktop below.
TEST_F(CallWindowWiringTest, DISABLED_OnX11_TheRibbonsSidebarDocksTheSideBarAndStandardViewComesBack)
{
    BobJoined();
    Press(VelmoUI::kRibbonView, u"SIDEBAR");
    ASSERT_TRUE(call->IsSideBarOpen());
    auto* bar = dynamic_cast<CVCAppBar*>(call->GetSideBar());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->IsVisible());
    apptest::ExpectDockedAt(bar, 2);
    EXPECT_FALSE(call->isVisible()) << "the call window makes way";

    // The bar shows the call's participants through its own side-bar engine, its toolbar below them
    // with the call window's device buttons, and its call-menu button and standard-view button on top.
    ASSERT_FALSE(bar->RenderWnd().IsDestroyed());
    ASSERT_TRUE(bar->RenderWnd().RenderMgr());
    const ComPtr<RenderEngine::IRenderEngine> engine =
        bar->RenderWnd().RenderMgr()->GetRender(bar->RenderWnd().GetSafeHwnd());
    ASSERT_TRUE(engine) << "an engine draws the bar's participants";
    EXPECT_TRUE(dynamic_cast<RenderEngine::CImplBar3DRenderEng*>(engine.Get()) ||
                dynamic_cast<RenderEngine::CImplBarRenderEng*>(engine.Get()))
        << "the side-bar engine";
    ASSERT_TRUE(bar->GetToolbar());
    ASSERT_TRUE(bar->GetToolbar()->IsWindowAlive());
    const RECT toolbar = bar->GetToolbar()->GetWnd()->GetWindowRect();
    EXPECT_EQ(RectHeight(toolbar), VelmoUI::ControllerSidebar::kHeight);
    EXPECT_GE(toolbar.top, bar->RenderWnd().GetWindowRect().bottom) << "the toolbar lies below the pictures";
    for (const char16_t* id : {u"CAMERA_BTN", u"MIC_BTN", u"SPK_BTN"}) {
        SCOPED_TRACE(QString::fromUtf16(id).toStdString());
        EXPECT_EQ(bar->GetToolbar()->IsItemEnabled(id), call->IsToolbarItemEnabled(id));
    }
    EXPECT_TRUE(bar->GetMenuButton().isVisible());
    EXPECT_TRUE(bar->GetStandardViewButton().isVisible());
    EXPECT_FALSE(bar->GetSecondMenuButton().isVisible()) << "nobody else shares";

    // The menu button opens the call menu, owned by the bar, 137 pixels wide.
    host.popups.clear();
    bar->GetMenuButton().SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    bar->GetMenuButton().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    QApplication::processEvents();
    ASSERT_EQ(host.popups.size(), 1u);
    EXPECT_EQ(host.popups[0].menuId, CVCAppBar::kCallMenu);
    EXPECT_EQ(host.popups[0].owner, bar->GetSafeHwnd());
    EXPECT_EQ(host.popups[0].minWidth, CVCAppBar::kMenuWidth);

    // Esc leaves the bar open; the bar menu's dock commands move it from edge to edge.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bar, &escape);
    EXPECT_TRUE(bar->IsVisible());
    bar->SendMessage(WM_COMMAND, CVCAppBar::kDockLeftId, 0);
    apptest::ExpectDockedAt(bar, 0);
    bar->SendMessage(WM_COMMAND, CVCAppBar::kDockRightId, 0);
    apptest::ExpectDockedAt(bar, 2);

    // The call menu's Full screen takes the call from the bar to the full-screen window: the bar is
    // kept but hidden and gives its strip back; Esc in full screen docks it again.
    mgr->GetRenderMgr();
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdFullScreen, 0);
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetFullScreenWnd() != nullptr; }, testsupport::kWaitLimitMs))
        << "the full-screen window shows";
    EXPECT_EQ(call->GetSideBar(), bar);
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_TRUE(apptest::StripGivenBack());
    EXPECT_FALSE(call->isVisible());
    QKeyEvent leave(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(call->GetFullScreenWnd().get(), &leave);
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetFullScreenWnd() == nullptr; }, testsupport::kWaitLimitMs))
        << "Esc leaves full screen";
    EXPECT_TRUE(bar->IsVisible()) << "the bar is back";
    apptest::ExpectDockedAt(bar, 2);
    EXPECT_FALSE(call->isVisible()) << "the call stays in the bar";

    // The bar's Phone docks the telephone page beside it; the main window's closing of the call's
    // telephone picker (one dialer at a time) closes that page.
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdPhone, 0);
    QApplication::processEvents();
    QPointer<win::ui::Window> phone(bar->GetAddContactsPanel());
    ASSERT_TRUE(phone);
    EXPECT_EQ(dynamic_cast<CAddContactsDlg*>(phone.data())->m_nPages, CAddContactsDlg::PAGE_PHONE);
    dlg.ClosePhonePicker();
    QApplication::processEvents();
    EXPECT_TRUE(!phone || phone->IsDestroyed());
    EXPECT_FALSE(bar->GetAddContactsPanel());

    // The bar's Call Me link docks the link page; when the service answers the switching on of the
    // call-me link, the page shows the link, enabled.
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdLink, 0);
    QApplication::processEvents();
    auto* linkPanel = dynamic_cast<CAddContactsDlg*>(bar->GetAddContactsPanel());
    ASSERT_TRUE(linkPanel);
    auto* linkPage = dynamic_cast<CCallMeLinkDlg*>(linkPanel->m_linkPage.get());
    ASSERT_TRUE(linkPage) << "the program's link page";
    ASSERT_TRUE(dlg.LoginPane());
    dlg.LoginPane()->m_strCallMeLink = u"https://velmo.test/me/alice";
    dlg.m_callMe.OnSoapRes(nullptr);
    EXPECT_EQ(linkPage->GetLink(), u"https://velmo.test/me/alice");
    EXPECT_TRUE(linkPage->IsLinkEnabled());
    linkPanel->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();

    bar->GetStandardViewButton().SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    bar->GetStandardViewButton().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    QApplication::processEvents();
    EXPECT_FALSE(call->IsSideBarOpen());
    EXPECT_TRUE(apptest::StripGivenBack()) << "the desktop forgot the bar";
    EXPECT_TRUE(call->isVisible());

    // The desktop command SWITCHSIDEBAR to the main window opens the bar and closes it again.
    dlg.m_bSignedIn = TRUE;
    dlg.OnCommandSwitchSideBar();
    EXPECT_TRUE(call->IsSideBarOpen());
    EXPECT_FALSE(call->isVisible());
    dlg.OnCommandSwitchSideBar();
    EXPECT_FALSE(call->IsSideBarOpen());
    EXPECT_TRUE(call->isVisible());
    dlg.m_bSignedIn = FALSE;
}

TEST_F(CallWindowWiringTest, ParticipantsComeFromThePanelTheDropAndTheTileMenu)
{
    const CObjPtr<CVCUser> bob = BobJoined();
    // The tile menu's pause video reaches call control.
    CObjPtr<CEvt_VCMENU> pause(new CEvt_VCMENU(8, bob.Get()));
    call->RenderWnd().Notify(pause.Get());
    ASSERT_TRUE(qt.RunUntil([&] { return bob->m_bVideoPaused != 0; }, testsupport::kWaitLimitMs));

    // The add-to-call panel's Add button calls the contact chosen in its list.
    Contact(u"carol@velmo.test");
    call->ShowAddToCallPanel(CAddContactsDlg::PAGE_CONTACTS, nullptr, u"");
    CAddContactsDlg* panel = Panel();
    ASSERT_TRUE(panel);
    panel->LoadContacts();
    CGroupTree& tree = panel->ContactsPage().GetTree();
    tree.m_selection.clear();
    for (const auto& [key, item] : tree.m_itemIndex)
        if (key.find(u"carol") != std::u16string::npos && !item->m_items.empty())
            tree.m_selection.push_back(item->m_items.front());
    ASSERT_FALSE(tree.m_selection.empty());
    panel->SendMessage(WM_COMMAND, CAddContactsDlg::IDC_ADD, 0);
    QApplication::processEvents();
    EXPECT_TRUE(Calls(u"carol@velmo.test")) << "carol is called";

    // Contacts dropped on the call window are called.
    Contact(u"dave@velmo.test");
    CObjPtr<CStorageUsers> dropped(new CStorageUsers);
    dropped->Add(u"dave@velmo.test", u"dave");
    dropped->AddRefObj();
    std::shared_ptr<void> payload(dropped.Get(), [](void* p) { static_cast<CStorageUsers*>(p)->ReleaseObj(); });
    ASSERT_TRUE(win::PostMessagePayload(call->GetSafeHwnd(), WM_VC_DROPUSERS, 0, std::move(payload)));
    QApplication::processEvents();
    EXPECT_TRUE(Calls(u"dave@velmo.test")) << "dave is called";
}

// A new credit balance that the main window takes from the service shows on the telephone page of the
// call window's add-to-call panel.
TEST_F(CallWindowWiringTest, ANewCreditBalanceShowsOnTheAddToCallPanelsPhonePage)
{
    Press(VelmoUI::kRibbonAddToCall, u"PHONE");
    CAddContactsDlg* panel = Panel();
    ASSERT_TRUE(panel && panel->m_phonePage);
    auto* phone = dynamic_cast<CDialerDlgEx*>(panel->m_phonePage.get());
    ASSERT_TRUE(phone);
    mgr->SetCredits(12.5f, 0.0f);
    ASSERT_GT(mgr->GetCredits(), 0.0f);
    dlg.UpdateCreditsParamsAndGUI(nullptr);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f", static_cast<double>(mgr->GetCredits()));
    EXPECT_EQ(phone->GetPanel().GetBalanceText(), std::u16string(expected, expected + std::strlen(expected)));
}

// Contacts dragged from the contact list (the list's own drag data) onto the call window: the call
// window's registered drop target takes a reachable contact that is not in the call, and the drop
// arrives as WM_VC_DROPUSERS and calls the contact; once in the call, the same contact is refused.
TEST_F(CallWindowWiringTest, ContactsDraggedOntoTheCallWindowAreCalled)
{
    BobJoined();
    Contact(u"erin@velmo.test");
    CObjPtr<CStorageUsers> dragged(new CStorageUsers);
    dragged->Add(u"erin@velmo.test", u"erin");
    CDataObject* data = nullptr;
    ASSERT_TRUE(CDropSourceBinder::InitializeDataObject(dragged.Get(), 0, &data));
    CDropTarget* target = call->m_pDropTarget;
    ASSERT_TRUE(target) << "the call window takes drops";
    const RECT tiles = call->RenderWnd().GetWindowRect();
    const POINTL over{(tiles.left + tiles.right) / 2, (tiles.top + tiles.bottom) / 2};
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(data, 0, over, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY)) << "a reachable contact not in the call";
    effect = DROPEFFECT_COPY;
    target->DragOver(0, POINTL{tiles.left - 50, tiles.top - 50}, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE)) << "outside the call window's body";
    effect = DROPEFFECT_COPY;
    target->DragOver(0, over, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    effect = DROPEFFECT_NONE;
    EXPECT_EQ(target->Drop(data, 0, over, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    ASSERT_TRUE(qt.RunUntil([&] { return Calls(u"erin@velmo.test"); }, testsupport::kWaitLimitMs)) << "erin is called";
    effect = DROPEFFECT_COPY;
    target->DragEnter(data, 0, over, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE)) << "erin is in the call already";
    target->DragLeave();
    data->Release();
}

// The contact menu for one contact offers Report Abuse: the program's own report-abuse row opens
// the dialog modally over the main window, its page (a fixture of a local nginx) gets the contact's id
// and name, and the page's cancel closes the dialog.
TEST_F(CallWindowWiringTest, TheContactMenusReportAbuseOpensTheReportPageForTheContact)
{
#if defined(__SANITIZE_THREAD__)
    // The browser engine's Chromium is not instrumented for the thread checker.
    GTEST_SKIP() << "pages are not opened under ThreadSanitizer";
#endif
    http_peers::Nginx nginx;
    nginx.serverExtra = "default_type text/html;";
    ASSERT_TRUE(nginx.Start());
    std::ofstream(nginx.Dir() + "/www/abuse.html")
        << "<html><head><script>function clickIt(id) { document.getElementById(id).click(); return id; }</script>"
           "</head><body><input type='hidden' id='hdnCancel'></body></html>";
    CGlobalParams::GetInstance()->m_sAbuseUrl =
        u"http://127.0.0.1:" + QString::number(nginx.port).toStdU16String() + u"/abuse.html";
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    bob->m_sRosterName = u"Bob B";
    // The contact menu opened for bob (as a module window opens it for its contact).
    CObjPtr<CGUIUsers> target(new CGUIUsers);
    target->SetAt(bob->GetUserName(), bob);
    dlg.SetTargetUsers(11, target.Get());

    // The user picks the menu's Report Abuse entry.
    bool offered = false;
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) -> UINT_PTR {
        std::function<bool(const win::ui::Menu&)> has = [&](const win::ui::Menu& m) {
            for (const win::ui::MenuItem& item : m.items)
                if ((item.id == 559 && !(item.flags & win::ui::MF_GRAYED)) || (item.popup && has(*item.popup)))
                    return true;
            return false;
        };
        offered = has(menu);
        return offered ? 559 : 0;
    });
    // While the dialog runs: once its page showed and the server got bob's report, the page's cancel.
    CReportAbuseBaseDlg* shown = nullptr;
    bool requested = false, cancelled = false;
    const std::string request = "/abuse.html?myvelmoid=alice&abusevelmoid=bob&abusevelmoname=Bob%20B&lang=";
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* report = dynamic_cast<CReportAbuseBaseDlg*>(top); report && report->isVisible())
                shown = report;
        CReportAbuseDlg* inner = shown ? shown->Inner() : nullptr;
        if (cancelled || !inner || !inner->Page() || inner->Page()->width() != inner->width())
            return;
        requested = nginx.AccessLog().find(request) != std::string::npos;
        if (!requested)
            return;
        const CJsArg cancel[] = {std::u16string(u"hdnCancel")};
        cancelled = inner->Page()->ExecuteJSFunction(u"clickIt", cancel, 1) == S_OK;
    });
    poll.start(10);
    // Whatever happens, the dialog ends within the bound.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        if (shown)
            shown->EndDialog(77);
    });
    bound.start(static_cast<int>(testsupport::kWaitLimitMs));
    dlg.ShowPopupMenu(2104, 10, 10, 10, 10, nullptr, -1, nullptr, 0);
    win::ui::SetMenuTracker(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(offered) << "the menu offers Report Abuse";
    EXPECT_TRUE(shown) << "the report-abuse dialog opened";
    EXPECT_TRUE(requested) << nginx.AccessLog();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(bound.isActive()) << "the page's cancel ended the dialog, not the bound";
    CGlobalParams::GetInstance()->m_sAbuseUrl.clear();
}

// The command API's RECORD reaches the call window as the main window's call-menu action (the host's
// answer to it posts that action): the program's call window starts recording, and stops at a second.
TEST_F(CallWindowWiringTest, TheRecordCommandsCallMenuActionRecordsInTheProgramsCallWindow)
{
    CancellingPicker picker;
    ASSERT_FALSE(call->GetRecordingMgr()->IsRecording());
    dlg.PostCallMenuEvent();
    ASSERT_TRUE(qt.RunUntil([&] { return call->GetRecordingMgr()->IsRecording(); }, testsupport::kWaitLimitMs))
        << "the call window did not start recording";
    dlg.PostCallMenuEvent();
    EXPECT_TRUE(qt.RunUntil([&] { return !call->GetRecordingMgr()->IsRecording(); }, testsupport::kWaitLimitMs))
        << "the call window did not stop recording";
}

} // namespace

} // namespace call_window_commands_wiring_test

namespace call_window_commands_wiring_test {

namespace {

// The statistics as the application thread's statistics object gets them.
struct ThreadStatistics : IStatisticsTarget {
    ThreadStatistics() { SetStatisticsTarget(GetCurrentThreadId(), this); }
    ~ThreadStatistics() { SetStatisticsTarget(0, nullptr); }
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    size_t Count(DWORD id, DWORD value) const
    {
        return size_t(std::count(sets.begin(), sets.end(), std::pair<DWORD, DWORD>{id, value}));
    }
    std::vector<std::pair<DWORD, DWORD>> sets;
};

} // namespace

// Call control asks the program's call window, through the program's windows host, what it shows, and
// acts on the answers: no one is added to the call while a box of the call window is open; the own
// participant counts among the call's users once the window's view draws the call; a bandwidth change
// reports the side bar (statistic 101) while its window exists; a participant's new sharing state takes
// the watch-together tile out of the view.
// Runs as a child of CallWindowOnX11Desktop below: the side bar it opens docks on the desk.
TEST_F(CallWindowWiringTest, DISABLED_OnX11_CallControlActsOnWhatTheProgramsCallWindowShows)
{
    ThreadStatistics statistics;
    const CObjPtr<CVCUser> bob = BobJoined();
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_WatchTogether.m_bEnabled = 1;
    params->m_nWatchShowCounter = 0;

    ASSERT_TRUE(mgr->CanAddUserToCall(false)) << "the call is accepted and connected";
    std::optional<bool> addDuringBox;
    boxes.whileBoxOpen = [&] { addDuringBox = mgr->CanAddUserToCall(false); };
    call->ShowDualCoreNotice();
    boxes.whileBoxOpen = nullptr;
    ASSERT_TRUE(addDuringBox.has_value()) << "the box was shown";
    EXPECT_FALSE(*addDuringBox) << "the call window's box blocks";
    EXPECT_TRUE(mgr->CanAddUserToCall(false)) << "and only while it is open";

    ASSERT_TRUE(qt.RunUntil([&] { return call->IsParticipantViewActive(); }, testsupport::kWaitLimitMs))
        << "the render manager's engine on the call window's view";
    EXPECT_EQ(mgr->GetCallUsersCount(true), mgr->GetCallUsersCount(false) + 1) << "the own participant is shown";

    mgr->OnQocBwChange();
    EXPECT_EQ(statistics.Count(101, 1), 0u) << "no side bar";

    // The call's acceptance shows the watch-together tile.
    CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
    accepted->m_pUser = bob;
    mgr->Notify(accepted.Get());
    ASSERT_TRUE(qt.RunUntil([&] { return call->HasPlayerTile(); }, testsupport::kWaitLimitMs));
    mgr->OnDesktopViewModeChanged(bob.Get(), 1);
    EXPECT_TRUE(qt.RunUntil([&] { return !call->HasPlayerTile(); }, testsupport::kWaitLimitMs))
        << "the tile leaves the view";
    mgr->OnDesktopViewModeChanged(bob.Get(), 0);
    QApplication::processEvents();

    call->ShowSideBar(true);
    ASSERT_TRUE(call->IsSideBarOpen());
    apptest::ExpectDockedAt(call->GetSideBar(), 2);
    const size_t opened = statistics.Count(101, 1);
    mgr->OnQocBwChange();
    EXPECT_EQ(statistics.Count(101, 1), opened + 1) << "the bandwidth change reports the side bar";
    params->m_WatchTogether.m_bEnabled = 0;
}

// The tests whose call window docks its side bar run on the program's own desk: an Xvfb screen with
// openbox, each test in a child of this binary on the X11 platform.
TEST(CallWindowOnX11Desktop, TheSideBarsOfTheCallWindowTestsDockOnTheProgramsDesk)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    const std::string screen =
        std::to_string(apptest::kDeskWidth) + "x" + std::to_string(apptest::kDeskHeight) + "x24";
    ASSERT_TRUE(xvfb.Start(screen, &error)) << error;
    testsupport::TempFolder home("velmo-callbar");
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"openbox", "--sm-disable"}, home.Path(), home.Path() + "/openbox.log", &error)) << error;
    testsupport::XClientWindow root;
    ASSERT_TRUE(root.Open(xvfb.Display()) && root.WaitForWindowManager(testsupport::kWaitLimitMs));
    for (const char* test : {"RibbonEntriesActInTheProgramsCallWindow",
                             "TheRibbonsSidebarDocksTheSideBarAndStandardViewComesBack",
                             "CallControlActsOnWhatTheProgramsCallWindowShows"}) {
        SCOPED_TRACE(test);
        const testsupport::ToolRun child =
            testsupport::RunTestOnX11(std::string("CallWindowWiringTest.DISABLED_OnX11_") + test);
        EXPECT_EQ(child.status, 0) << child.out << child.err;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    }
}

} // namespace call_window_commands_wiring_test
