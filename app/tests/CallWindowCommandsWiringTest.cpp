// The call window's commands as the user reaches them: the main window of the assembled program opens
// its call window (module 3, the program's own call window row) over its own call manager and render
// manager; each ribbon entry is pressed in the ribbon's open strip, F11 is typed, the participant
// menu's command comes from the render window, contacts come from the add-to-call panel's Add button
// and from a drop, and the moderator panel opens from the ribbon. Only the call's other side is
// missing: its participant is put into the call manager as a joined call would.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "platform/ui/FilePicker.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/GroupTree.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "testing/WaitLimit.h"
#include "vcall/CallRecords.h"
#include "vcall/RecordingMgr.h"
#include "vcall/VCUser.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/ModeratorDlg.h"
#include "vcalldlg/VCallDlg.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guidlgs/ChangeDisplayPicDlg.h"
#include "guidlgs/DesktopNotificationDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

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
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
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
        mgr->m_bNoCall = 0;
        mgr->m_bAccepted = 1;
        mgr->m_bConnected = 1;
        mgr->AddUserToCall(u"bob@velmo.test", false, 0);
        mgr->GetCommandHandler().SwitchTo(kInCallOneOnOne);
        CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.test/pc");
        bob->SetRemoteId(7);
        bob->m_bClientUp = 1;
        mgr->GetAVSUsers().SetAt(7, bob);
        return bob;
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

TEST_F(CallWindowWiringTest, RibbonEntriesActInTheProgramsCallWindow)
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

} // namespace
