// The call window's commands: the ribbon's entries, the high video modes and the machine they need,
// the F11 key, the participant menu's commands, contacts added and dropped, screen sharing and the
// addresses render engines post, over a real call manager with a recording media-session client and
// a scripted render manager.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "platform/ui/OpenAddress.h"
#include "rosterui/AddContactsDlg.h"
#include "services/Dialogs.h"
#include "vcall/CallRecords.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/CallDlgHost.h"
#include "vcall/ui/tests/RenderWndSupport.h"
#include "model/UrlEncoding.h"
#include "platform/win/Text.h"
#include "vcalldlg/ModeratorDlg.h"
#include "vcalldlg/ReportAbuseDlg.h"
#include "vcalldlg/tests/CallWindowHalf.h"
#include "vcalldlg/VCAppBar.h"
#include "platform/ui/AppBar.h"
#include "guiutils/TrayIcon.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"
#include "vcalldlg/ChooseMonitorDlg.h"
#include "testing/XvfbServer.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <set>

namespace {

using namespace vcalldlg_test;

// The media-session client, keeping the moderation commands call control sends.
class ModerationClient : public CAvsClientImpl {
public:
    struct Sent {
        std::u16string key;
        DWORD remoteId;
        LONG command;
        bool operator==(const Sent&) const = default;
    };
    void ModerationCommand(const std::u16string& key, DWORD remoteId, LONG command) override
    {
        sent.push_back({key, remoteId, command});
    }
    std::vector<Sent> sent;
};

// The render manager, keeping the render modes set and the recorder started.
class CommandRender : public rwtest::ScriptedRenderMgr {
public:
    void SetRenderMode(HWND, int32_t mode, CVCUser*, bool threeD) override
    {
        Note("SetRenderMode " + std::to_string(mode) + (threeD ? " 3D" : " 2D"));
    }
    void StartRecorder() override { Note("StartRecorder"); }
};

// Call control's usage reporting: the call attempts CallTo counts.
struct CallAttempts : IVCallUsage {
    void SetStatistic(DWORD id, LONG) override { ids.push_back(id); }
    std::vector<DWORD> ids;
    float SpentCredits() override { return 0.0f; }
    void StopTracking(DWORD, const std::u16string&, int) override {}
};

// The window that keeps the ids every WM_VC_ADDUSERS carried (before its handler frees them).
class AddWatchDlg : public TestCallDlg {};

class CommandsTest : public VCallDlgTest {
protected:
    void SetUp() override
    {
        SetVCallHosts({.usage = &usage});
        VCallDlgTest::SetUp();
        scriptedRender = &render;
        GetSignedInUser()->SetJid(u"alice@velmo.com/home");
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
        host.xmppConnected = true;
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        auto owned = std::make_unique<ModerationClient>();
        client = owned.get();
        mgr = std::make_unique<CVideoCallMgr>(std::move(owned), std::move(qoc));
        mgr->RefreshOwnParticipant();
        own = mgr->GetSelfUser();
        own->m_Status.SetCameraPresent(1);
        dlg = Open();
        ASSERT_TRUE(dlg->GetRibbon());
    }
    void TearDown() override
    {
        win::ui::SetAddressLauncher(nullptr);
        win::ui::SetMenuTracker(nullptr);
        if (dlg && !dlg->IsDestroyed())
            Close(*dlg);
        dlg.reset();
        own = nullptr;
        mgr.reset();
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"");
        VCallDlgTest::TearDown();
        SetVCallHosts({});
    }
    void Ribbon(const std::u16string& entry)
    {
        ASSERT_TRUE(PostCallUiText(dlg->GetSafeHwnd(), WM_CALLUI_RIBBON_ITEM, entry));
        QCoreApplication::processEvents();
    }
    CObjPtr<CGUIUser> Contact(const std::u16string& id, int presence)
    {
        int created = 0;
        CObjPtr<CGUIUser> user = GetOrCreateUser(id, created, true);
        user->m_nPresence = presence;
        return user;
    }
    CObjPtr<CVCUser> Participant(const std::u16string& id, DWORD remote)
    {
        CObjPtr<CVCUser> user = mgr->GetCVCUser(id);
        user->SetRemoteId(remote);
        user->m_bClientUp = 1;
        mgr->GetAVSUsers().SetAt(remote, user);
        return user;
    }
    // The call is up: accepted and connected, call control no longer idle.
    void CallUp()
    {
        mgr->m_bNoCall = 0;
        mgr->m_bAccepted = 1;
        mgr->m_bConnected = 1;
    }
    void Menu(LONG code, CVCUser* user)
    {
        CObjPtr<CEvtBase> event(new CEvt_VCMENU(code, user));
        event->AddRefObj();
        dlg->OnNotify(event.Get());
        QCoreApplication::processEvents();
    }
    // The statistic each CallTo counts first.
    size_t Attempts() const { return size_t(std::count(usage.ids.begin(), usage.ids.end(), 3u)); }
    CAddContactsDlg* Panel() const { return dynamic_cast<CAddContactsDlg*>(dlg->GetAddToCallPanel()); }

    CallAttempts usage;
    CommandRender render;
    velmo_test::ScriptedDialogHost boxes;
    ModerationClient* client = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
    CObjPtr<CVCUser> own;
    std::unique_ptr<TestCallDlg> dlg;
};

std::string Hwnd(const CVCallDlg& dlg) { return rwtest::Hwnd(const_cast<CVCallDlg&>(dlg).RenderWnd().GetSafeHwnd()); }

// ---- The ribbon ---------------------------------------------------------------------------------------

TEST_F(CommandsTest, RibbonEntriesRunTheirCommandsMatchedWithoutCase)
{
    VelmoUI::Ribbon& ribbon = *dlg->GetRibbon();
    render.Take();
    // An open menu's button is let go before the entry runs.
    ribbon.OpenMenu(VelmoUI::kRibbonView);
    ASSERT_TRUE(ribbon.IsMenuOpen());
    Ribbon(u"ribbon_item_full screen");
    EXPECT_FALSE(ribbon.IsMenuOpen());
    EXPECT_EQ(render.Take(), std::vector<std::string>{"SetFullScreenMode " + Hwnd(*dlg) + " - 110"});

    // The view: flat once, then 3D; the same view again touches nothing.
    ASSERT_EQ(dlg->GetViewMode(), 1);
    for (const char16_t* entry : {u"RIBBON_ITEM_2D", u"RIBBON_ITEM_2D", u"RIBBON_ITEM_3D", u"RIBBON_ITEM_3D"})
        Ribbon(entry);
    EXPECT_EQ(render.Named("SetRenderMode"), (std::vector<std::string>{"SetRenderMode 0 2D", "SetRenderMode 0 3D"}));
    EXPECT_TRUE(ribbon.FindButton(VelmoUI::kRibbonView)->IsItemChecked(u"3D"));
    EXPECT_FALSE(ribbon.FindButton(VelmoUI::kRibbonView)->IsItemChecked(u"2D"));

    // CONTACTS opens the add-to-call panel on its contacts page; a top button closes it again.
    Ribbon(u"RIBBON_ITEM_CONTACTS");
    ASSERT_TRUE(Panel());
    EXPECT_EQ(Panel()->m_nPages, CAddContactsDlg::PAGE_CONTACTS);
    dlg->PostMessage(WM_CALLUI_RIBBON_BUTTON, 0, 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->GetAddToCallPanel());

    // PHONE first closes the contact list's pop-up.
    Ribbon(u"RIBBON_ITEM_PHONE");
    EXPECT_EQ(host.contactListPopupCloses, 1);

    // RECORD starts the recorder and the ribbon shows the recording.
    Ribbon(u"RIBBON_ITEM_RECORD");
    EXPECT_EQ(render.Named("StartRecorder").size(), 1u);
    EXPECT_TRUE(dlg->GetRecordingMgr()->IsRecording());

    // An id that matches nothing does nothing.
    render.Take();
    Ribbon(u"RIBBON_ITEM_NOTHING");
    EXPECT_TRUE(render.Take().empty());
}

// A press in the call's picture closes the ribbon's open strip only below the window's top band of 65
// pixels, where the strip itself lies.
TEST_F(CommandsTest, APressBelowTheRibbonsBandClosesItsOpenStrip)
{
    VelmoUI::Ribbon& ribbon = *dlg->GetRibbon();
    VelmoUI::ICallDlgHost* host = VelmoUI::GetCallDlgHost();
    ASSERT_TRUE(host);
    ribbon.Reveal();
    ASSERT_TRUE(ribbon.GetWnd() && ribbon.GetWnd()->isVisible());
    const struct {
        LONG y;
        bool stays;
    } presses[] = {{10, true}, {64, true}, {65, false}, {300, false}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.y);
        ribbon.OpenMenu(VelmoUI::kRibbonView);
        ASSERT_TRUE(ribbon.IsMenuOpen());
        host->OfferRibbonPress(dlg->ClientToScreen(POINT{200, press.y}));
        EXPECT_EQ(ribbon.IsMenuOpen(), press.stays);
        ribbon.CloseMenu();
    }
    // Without an open strip a press changes nothing.
    host->OfferRibbonPress(dlg->ClientToScreen(POINT{200, 300}));
    EXPECT_FALSE(ribbon.IsMenuOpen());
}

TEST_F(CommandsTest, BroadcastAsksToStartAndWhileBroadcastingToStop)
{
    mgr->m_ConfId = u"conf-1";
    Ribbon(u"RIBBON_ITEM_BROADCAST");
    ASSERT_EQ(host.broadcasts.size(), 1u);
    EXPECT_EQ(host.broadcasts[0].session, u"conf-1");
    EXPECT_FALSE(host.broadcasts[0].broadcasting) << "the start";
    EXPECT_FALSE(dlg->GetRibbon()->IsBroadcasting()) << "only the link starts the broadcast";
    dlg->OnBroadcastLink(u"https://velmo.example/live/1");
    EXPECT_TRUE(dlg->GetRibbon()->IsBroadcasting());
    Ribbon(u"RIBBON_ITEM_BROADCAST");
    ASSERT_EQ(host.broadcasts.size(), 2u);
    EXPECT_TRUE(host.broadcasts[1].broadcasting) << "the stop";
    EXPECT_FALSE(dlg->GetRibbon()->IsBroadcasting());
}

TEST_F(CommandsTest, ModeratorPanelTwiceLeavesOnePanel)
{
    Ribbon(u"RIBBON_ITEM_MODERATOR PANEL");
    win::ui::Window* first = dlg->GetModeratorPanel();
    ASSERT_TRUE(first);
    QPointer<win::ui::Window> watch(first);
    Ribbon(u"RIBBON_ITEM_MODERATOR PANEL");
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->GetModeratorPanel());
    EXPECT_NE(dlg->GetModeratorPanel(), first);
    EXPECT_TRUE(!watch || watch->IsDestroyed()) << "the first panel went";
    int panels = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<CModeratorDlg*>(w); p && !p->IsDestroyed())
            ++panels;
    EXPECT_EQ(panels, 1);
}

// CHAT opens the chat module with the call's users; among two or more, those reachable only through
// mobile push are left out (one alone keeps the chat). A refused blocked-contact question opens nothing.
TEST_F(CommandsTest, ChatOpensWithTheCallsUsersLeavingOutMobilePushOnlyOnes)
{
    Contact(u"bob@velmo.com", PRESENCE_ONLINE);
    Contact(u"push@velmo.com", PRESENCE_OFFLINE)->m_bOnMobilePushable = 1;
    // Pushable while online: reachable in the chat itself.
    Contact(u"carol@velmo.com", PRESENCE_ONLINE)->m_bOnMobilePushable = 1;
    // The collection lives only while the module opens: its users are read there.
    std::set<std::u16string> ids;
    host.onShow = [&ids](const velmo_test::ScriptedMainDlgHost::Shown& shown) {
        ids.clear();
        if (shown.users)
            for (const auto& [key, user] : shown.users->Entries())
                ids.insert(user->GetJid());
    };
    const auto chatUsers = [&ids] { return ids; };
    mgr->AddUserToCall(u"push@velmo.com", false, 0);
    Ribbon(u"RIBBON_ITEM_CHAT");
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(chatUsers(), (std::set<std::u16string>{u"push@velmo.com"}));

    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    Ribbon(u"RIBBON_ITEM_CHAT");
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown.back().module, MODULE_CHAT);
    EXPECT_EQ(host.shown.back().flag, 20u);
    EXPECT_EQ(chatUsers(), (std::set<std::u16string>{u"bob@velmo.com", u"carol@velmo.com"}));

    host.confirmBlocked = false;
    Ribbon(u"RIBBON_ITEM_CHAT");
    EXPECT_EQ(host.shown.size(), 2u);
    host.confirmBlocked = true;
    host.onShow = nullptr;
}

// The high modes need a second processor or an HD camera; the low ones are applied on any machine.
TEST_F(CommandsTest, HighModesNeedAStrongerMachineAndHDTwiceDoesNothing)
{
    struct Case {
        const char16_t* entry;
        bool multi, hd;
        bool notice;
        int mode; // the mode applied, -1 none
    };
    const Case cases[] = {
        {u"RIBBON_ITEM_HIGH RESOLUTION", false, false, true, -1},
        {u"RIBBON_ITEM_HD", false, false, true, -1},
        {u"RIBBON_ITEM_LOW RESOLUTION", false, false, false, 3},
        {u"RIBBON_ITEM_STANDARD RESOLUTION", false, false, false, 0},
        {u"RIBBON_ITEM_HD", false, true, false, 2},
        {u"RIBBON_ITEM_HIGH RESOLUTION", true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.entry).toStdString());
        dlg->multiProcessor = c.multi;
        dlg->hdCamera = c.hd;
        own->m_Status.SetVideoQuality(c.mode == 0 ? 1 : 0);
        mgr->m_bVideoOutStarted = 0;
        mgr->m_nRenderMode = -1;
        boxes.boxes.clear();
        Ribbon(c.entry);
        EXPECT_EQ(!boxes.boxes.empty() && boxes.boxes[0].text.find(u"dual core") != std::u16string::npos, c.notice);
        EXPECT_EQ(mgr->m_nRenderMode, c.mode);
    }
    // HD while sending HD: nothing after the confirmation.
    dlg->multiProcessor = true;
    own->m_Status.SetVideoQuality(2);
    mgr->m_nRenderMode = -1;
    Ribbon(u"RIBBON_ITEM_HD");
    EXPECT_EQ(mgr->m_nRenderMode, -1);
}

TEST_F(CommandsTest, TheHighQualityQuestionOnlyWithAnotherSenderAndTwoRegularUsers)
{
    dlg->multiProcessor = true;
    const CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->SetViewRenderMode(bob.Get(), 1);
    ASSERT_TRUE(mgr->GetViewUser());
    // One regular user: no question.
    ASSERT_EQ(mgr->GetRegularUsersCount(), 1u);
    EXPECT_TRUE(dlg->ConfirmHighQuality());
    EXPECT_TRUE(boxes.boxes.empty());
    // Two: the question, and No leaves the mode.
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    boxes.boxAnswer = IDNO;
    mgr->m_nRenderMode = -1;
    Ribbon(u"RIBBON_ITEM_HD");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Velmo video call");
    EXPECT_EQ(boxes.boxes[0].text, u"Someone is already sending high quality video.\nDo you want to send your video instead?");
    EXPECT_EQ(mgr->m_nRenderMode, -1);
}

// ---- The side bar ---------------------------------------------------------------------------------------

// While another participant shares a desktop the bar shows only its second menu button, and its
// SHARE entry says so instead of sharing; once nobody shares, the call menu and standard view return.
TEST_F(CommandsTest, TheSideBarWhileAnotherSharesOffersOnlyItsSecondMenu)
{
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar);
    const CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    mgr->m_pDesktopSharer = bob;
    bar->InitializeCntrls(true);
    EXPECT_TRUE(bar->GetSecondMenuButton().isVisible());
    EXPECT_FALSE(bar->GetMenuButton().isVisible());
    EXPECT_FALSE(bar->GetStandardViewButton().isVisible());

    boxes.boxes.clear();
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdShare, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Share screen");
    EXPECT_EQ(boxes.boxes[0].text, u"Another participant is currently sharing his/her \nscreen. You cannot share your "
                                   u"screen at the \nmoment. \n\nPlease try again later.");
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), bob.Get()) << "the own desktop is not shared";

    mgr->m_pDesktopSharer = nullptr;
    bar->InitializeCntrls(true);
    EXPECT_FALSE(bar->GetSecondMenuButton().isVisible());
    EXPECT_TRUE(bar->GetMenuButton().isVisible());
    EXPECT_TRUE(bar->GetStandardViewButton().isVisible());
    dlg->ShowSideBar(false);
    EXPECT_FALSE(dlg->IsSideBarOpen());
}

// The bar menu at the caption's icon greys the edge the bar is docked at; the menu follows the bar
// to the other edge.
TEST_F(CommandsTest, TheSideBarsMenuGreysItsOwnEdge)
{
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar);
    std::vector<win::ui::MenuItem> shown;
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) -> UINT_PTR {
        shown = menu.items;
        return 0;
    });
    const auto grayed = [&](UINT id) {
        for (const win::ui::MenuItem& item : shown)
            if (item.id == id)
                return (item.flags & win::ui::MF_GRAYED) != 0;
        ADD_FAILURE() << "no entry " << id;
        return false;
    };
    for (const UINT edge : {CVCAppBar::kDockLeftId, CVCAppBar::kDockRightId}) {
        SCOPED_TRACE(edge);
        bar->SendMessage(WM_COMMAND, edge, 0);
        shown.clear();
        bar->SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(10, 10));
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].text, u"Align to left");
        EXPECT_EQ(shown[1].text, u"Align to right");
        EXPECT_EQ(shown[2].text, u"Close");
        EXPECT_EQ(grayed(CVCAppBar::kDockLeftId), edge == CVCAppBar::kDockLeftId);
        EXPECT_EQ(grayed(CVCAppBar::kDockRightId), edge == CVCAppBar::kDockRightId);
        EXPECT_FALSE(grayed(CVCAppBar::kCloseId));
    }
    shown.clear();
    bar->SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(60, 10));
    EXPECT_TRUE(shown.empty()) << "beside the icon no menu";
    dlg->ShowSideBar(false);
}

// A desktop sharer gives the bar its tray icon with the tip "Screen Sharing"; a click on its balloon
// asks whether to stop sharing, and a second click while that box is open asks nothing more; No keeps
// sharing, Yes stops it.
TEST_F(CommandsTest, TheSideBarsTrayBalloonAsksOnceToStopSharing)
{
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->GetTrayIcon()) << "no sharer, no icon";
    mgr->SetDesktopSharingState(true, false, false);
    ASSERT_EQ(mgr->GetDesktopSharingUser().Get(), own.Get());
    const auto sharingFlags = own->m_Status.SharingFlags();
    bar->InitializeCntrls(true);
    ASSERT_TRUE(bar->GetTrayIcon());
    EXPECT_EQ(bar->GetTrayIcon()->Tray().ToolTip(), u"Screen Sharing");

    const auto balloon = [&] { bar->SendMessage(WM_TRAYICON_NOTIFY, CVCAppBar::kTrayIconId, CVCAppBar::kBalloonClick); };
    boxes.boxAnswer = IDNO;
    boxes.whileBoxOpen = [&] {
        boxes.whileBoxOpen = nullptr;
        balloon();
    };
    balloon();
    ASSERT_EQ(boxes.boxes.size(), 1u) << "one box for two clicks";
    EXPECT_EQ(boxes.boxes[0].caption, u"Share screen");
    EXPECT_EQ(boxes.boxes[0].text, u"Are you sure that you want to stop the screen sharing?");
    EXPECT_EQ(own->m_Status.SharingFlags(), sharingFlags) << "No keeps sharing";

    boxes.boxAnswer = IDYES;
    balloon();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(own->m_Status.SharingFlags(), sharingFlags) << "Yes stops it";
    EXPECT_EQ(bar->GetMenuButton().m_nMenuId, CVCAppBar::kCallMenu);
    bar->SetTrayIcon(false);
    EXPECT_FALSE(bar->GetTrayIcon());
    dlg->ShowSideBar(false);
}

// The bar's quality entries act as the ribbon's: HIGH and HD on one processor without an HD camera
// give the dual-core notice and keep the mode; LOW and STANDARD apply theirs; HD while sending HD does
// nothing.
TEST_F(CommandsTest, TheSideBarsQualityEntries)
{
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar);
    struct Case {
        UINT command;
        bool multi, hd;
        int current;
        bool notice;
        int mode; // the mode applied, -1 none
    };
    const Case cases[] = {
        {CVCAppBar::kCmdHd, false, false, 0, true, -1},   {CVCAppBar::kCmdHigh, false, false, 0, true, -1},
        {CVCAppBar::kCmdHd, false, true, 0, false, 2},    {CVCAppBar::kCmdHigh, true, false, 0, false, 1},
        {CVCAppBar::kCmdHigh, true, false, 1, false, -1}, {CVCAppBar::kCmdHd, true, false, 2, false, -1},
        {CVCAppBar::kCmdLow, false, false, 0, false, 3},  {CVCAppBar::kCmdStandard, false, false, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " current " << c.current);
        dlg->multiProcessor = c.multi;
        dlg->hdCamera = c.hd;
        own->m_Status.SetVideoQuality(c.current);
        mgr->m_bVideoOutStarted = 0;
        mgr->m_nRenderMode = -1;
        boxes.boxes.clear();
        bar->SendMessage(WM_COMMAND, c.command, 0);
        EXPECT_EQ(!boxes.boxes.empty() && boxes.boxes[0].text.find(u"dual core") != std::u16string::npos, c.notice);
        EXPECT_EQ(mgr->m_nRenderMode, c.mode);
    }
    dlg->ShowSideBar(false);
}

// The bar's add-contacts entry opens the docked panel (this test's program makes only its contacts
// page), one at a time; docking at the
// other edge closes it; the moderator entry opens the docked moderator panel; the bar hears both go,
// and neither outlives the bar.
TEST_F(CommandsTest, TheSideBarsPanelsDockBesideItAndGoWithIt)
{
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar);
    const auto panel = [&] { return dynamic_cast<CAddContactsDlg*>(bar->GetAddContactsPanel()); };
    const struct {
        UINT command;
        WORD page;
    } pages[] = {{CVCAppBar::kCmdContacts, CAddContactsDlg::PAGE_CONTACTS},
                 {CVCAppBar::kCmdContacts, CAddContactsDlg::PAGE_CONTACTS}};
    QPointer<win::ui::Window> previous;
    for (const auto& c : pages) {
        SCOPED_TRACE(c.command);
        bar->SendMessage(WM_COMMAND, c.command, 0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(panel());
        EXPECT_EQ(panel()->m_nMode, CAddContactsDlg::MODE_SIDE_BAR);
        EXPECT_EQ(panel()->m_nPages, c.page);
        EXPECT_TRUE(!previous || previous->IsDestroyed()) << "the panel before it is closed";
        previous = panel();
    }
    EXPECT_EQ(bar->DockingEdge(), 2);
    // The phone page's close leaves other pages alone (this test has no phone page); docking at the
    // other edge closes any.
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdContacts, 0);
    QPointer<win::ui::Window> contacts(panel());
    bar->CloseAddContactsPhonePage();
    EXPECT_FALSE(bar->GetAddContactsPanel());
    EXPECT_TRUE(contacts && !contacts->IsDestroyed()) << "not the phone page: left open";
    contacts->SendMessage(WM_CLOSE, 0, 0);
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdContacts, 0);
    contacts = panel();
    bar->SendMessage(WM_COMMAND, CVCAppBar::kDockLeftId, 0);
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(!contacts || contacts->IsDestroyed());
    EXPECT_FALSE(bar->GetAddContactsPanel()) << "the bar heard it close";
    EXPECT_EQ(bar->DockingEdge(), 0);

    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdModerator, 0);
    auto* moderator = dynamic_cast<CModeratorDlg*>(bar->GetModeratorPanel());
    ASSERT_TRUE(moderator);
    QPointer<win::ui::Window> first(moderator);
    moderator->SendMessage(WM_COMMAND, CModeratorDlg::IDC_CLOSE, 0);
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(bar->GetModeratorPanel()) << "the bar heard it close";
    EXPECT_TRUE(!first || first->IsDestroyed());

    // Both open when the bar goes: both go with it.
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdModerator, 0);
    bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdContacts, 0);
    QPointer<win::ui::Window> open[] = {bar->GetModeratorPanel(), bar->GetAddContactsPanel()};
    ASSERT_TRUE(open[0] && open[1]);
    dlg->ShowSideBar(false);
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    for (const QPointer<win::ui::Window>& window : open)
        EXPECT_TRUE(!window || window->IsDestroyed());
}

// Contacts dropped on the bar are called as if dropped on the call window; BUY CREDITS opens only a
// web address.
TEST_F(CommandsTest, TheSideBarTakesDroppedContactsAndOpensOnlyAWebCreditsAddress)
{
    TakingDesk desk;
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar);
    CallUp();
    Contact(u"on@velmo.com", PRESENCE_ONLINE);
    Contact(u"off@velmo.com", PRESENCE_OFFLINE);
    for (const auto& [id, called] : {std::pair{u"on@velmo.com", true}, std::pair{u"off@velmo.com", false}}) {
        CallUp();
        const size_t before = Attempts();
        CObjPtr<CStorageUsers> dropped(new CStorageUsers);
        dropped->Add(id, u"");
        bar->SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped.Get()));
        QCoreApplication::processEvents();
        EXPECT_EQ(Attempts() - before, called ? 1u : 0u);
    }

    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& a) {
        opened.push_back(a);
        return true;
    });
    for (const char16_t* address : {u"", u"file:///etc/passwd", u"https://velmo.example/credits"}) {
        host.buyCreditsUrl = address;
        bar->SendMessage(WM_COMMAND, CVCAppBar::kCmdBuyCredits, 0);
    }
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://velmo.example/credits"});
    dlg->ShowSideBar(false);
}

// The user shares the desktop beside the bar; "Share full desktop" moves the bar off its edge (its
// window kept) and shares the whole desktop, and the first work-area change after it shows the tray
// balloon once; the entry again brings the bar back and takes the balloon away; a second "Share full
// desktop" shows the balloon again. Stopping the sharing gives the bar its call menu.
TEST_F(CommandsTest, TheSideBarsFullDesktopSharingAndItsBalloon)
{
    TakingDesk desk;
    const CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    CallUp();
    dlg->ShowSideBar(true);
    CVCAppBar* bar = dlg->GetSideBar();
    ASSERT_TRUE(bar);
    mgr->SetDesktopSharingState(true, false, false);
    dlg->SendMessage(WM_VC_SHARING_START, 0, 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->IsSharingActive());
    bar->InitializeCntrls(true);
    ASSERT_TRUE(bar->GetTrayIcon());
    win::ui::TrayIcon& tray = bar->GetTrayIcon()->Tray();
    const auto workAreaChanged = [&] {
        tray.ShowMessage(u"", u"", 0);
        bar->SendMessage(0x001A, 0, 0);
        return tray.MessageTitle();
    };
    EXPECT_EQ(workAreaChanged(), u"") << "no balloon while the bar is docked";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bar->SendMessage(WM_COMMAND, CVCAppBar::kShareFullDesktopId, 0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(dlg->IsFullAreaSharing());
        EXPECT_EQ(dlg->GetSideBar(), bar) << "the bar is kept";
        EXPECT_FALSE(bar->isVisible()) << "off its edge";
        EXPECT_FALSE(bar->IsRegistered());
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(workAreaChanged(), u"Screen sharing");
        EXPECT_EQ(tray.MessageText(), u"Your entire screen is now being shared.\n\nTo return to standard sharing view, "
                                      u"right-click the screen\nsharing icon in the tray, or press 'Esc'.");
        EXPECT_EQ(tray.MessageTimeout(), CVCAppBar::kFullDesktopBalloonMs);
        EXPECT_EQ(workAreaChanged(), u"") << "once";

        tray.ShowMessage(u"Screen sharing", u"still shown", 30000);
        if (round == 0) {
            bar->SendMessage(WM_COMMAND, CVCAppBar::kShareFullDesktopId, 0);
        } else {
            // Esc pressed in one of the program's windows (off X11 the watch hears only those).
            ASSERT_TRUE(bar->IsWatchingEscape());
            QWidget focused;
            focused.show();
            QTest::keyClick(focused.windowHandle(), Qt::Key_Escape);
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(dlg->IsFullAreaSharing());
        EXPECT_TRUE(bar->isVisible()) << "back at its edge";
        EXPECT_TRUE(bar->IsRegistered());
        EXPECT_EQ(tray.MessageTitle(), u"") << "the balloon is taken away";
        EXPECT_FALSE(bar->IsWatchingEscape());
    }

    bar->SendMessage(WM_COMMAND, CVCAppBar::kStopSharingId, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->GetMenuButton().m_nMenuId, CVCAppBar::kCallMenu);
    EXPECT_FALSE(bar->IsWatchingEscape());
}

// A sharing that finds the bar closed closes it again when it ends; one that finds it open leaves it
// open, without its tray icon and with its call menu.
TEST_F(CommandsTest, TheSideBarRemembersWhetherItWasOpenWhenASharingBegan)
{
    TakingDesk desk;
    const CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    CallUp();
    for (const int memory : {1, 0}) {
        SCOPED_TRACE(memory);
        dlg->ShowSideBar(true);
        CVCAppBar* bar = dlg->GetSideBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->GetVisibilityMemory(), -1);
        bar->RememberVisibility();
        EXPECT_EQ(bar->GetVisibilityMemory(), 0) << "shown";
        bar->SetVisibilityMemory(memory);
        bar->RememberVisibility();
        EXPECT_EQ(bar->GetVisibilityMemory(), memory) << "recorded once";
        mgr->SetDesktopSharingState(true, false, false);
        bar->InitializeCntrls(true);
        ASSERT_TRUE(bar->GetTrayIcon());
        mgr->SetDesktopSharingState(false, false, false);
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(dlg->IsSideBarOpen(), memory == 0);
        if (CVCAppBar* open = dlg->GetSideBar()) {
            EXPECT_FALSE(open->GetTrayIcon());
            EXPECT_EQ(open->GetMenuButton().m_nMenuId, CVCAppBar::kCallMenu);
            EXPECT_EQ(open->GetVisibilityMemory(), -1);
        }
        dlg->ShowSideBar(false);
    }
}

// F11 alone switches to full screen once per press and is swallowed; with a modifier it goes on.
TEST_F(CommandsTest, FElevenAloneSwitchesToFullScreen)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        bool switches;
    };
    const Case cases[] = {
        {Qt::NoModifier, false, true},      {Qt::ControlModifier, false, false}, {Qt::AltModifier, false, false},
        {Qt::ShiftModifier, false, false}, {Qt::NoModifier, true, false},
    };
    dlg->activateWindow();
    for (const Case& c : cases) {
        render.Take();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, c.modifiers, QString(), c.repeat);
        const bool accepted = QApplication::sendEvent(&dlg->RenderWnd(), &press);
        EXPECT_EQ(render.Named("SetFullScreenMode").size(), c.switches ? 1u : 0u) << int(c.modifiers) << c.repeat;
        if (c.switches) {
            EXPECT_TRUE(accepted) << "swallowed";
        }
    }
}

// ---- The participant menu ---------------------------------------------------------------------------------

TEST_F(CommandsTest, MenuCommandsPauseResumeAndModerateTheParticipant)
{
    const CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com/pc", 7);
    Menu(8, bob.Get());
    EXPECT_EQ(bob->m_bVideoPaused, 1);
    Menu(9, bob.Get());
    EXPECT_EQ(bob->m_bVideoPaused, 0);
    // Mute and unmute go with the signed-in user's key; eject only after Yes.
    const std::u16string key = GetSignedInUser()->GetAuthKey();
    Menu(29, bob.Get());
    Menu(30, bob.Get());
    boxes.boxAnswer = IDNO;
    Menu(28, bob.Get());
    EXPECT_EQ(client->sent, (std::vector<ModerationClient::Sent>{{key, 7, 1}, {key, 7, 2}}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Video Call");
    boxes.boxAnswer = IDYES;
    Menu(28, bob.Get());
    EXPECT_EQ(client->sent.back(), (ModerationClient::Sent{key, 7, 0}));
    // HD on one processor without an HD camera: the notice and no change.
    dlg->multiProcessor = false;
    dlg->hdCamera = false;
    mgr->m_nRenderMode = -1;
    boxes.boxes.clear();
    Menu(17, nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(u"dual core"), std::u16string::npos);
    EXPECT_EQ(mgr->m_nRenderMode, -1);
}

// ---- Adding and dropping users ------------------------------------------------------------------------------

TEST_F(CommandsTest, AddedUsersAreCalledOnceTheCallAllowsIt)
{
    Contact(u"bob@velmo.com", PRESENCE_ONLINE);
    Contact(u"15551234@phone", PRESENCE_ONLINE);
    auto add = [&](std::vector<std::u16string> ids) {
        dlg->SendMessage(WM_VC_ADDUSERS, 0, reinterpret_cast<LPARAM>(new CStringArray(std::move(ids))));
        QCoreApplication::processEvents();
    };
    // A call that is not accepted yet: the notice, nobody called.
    mgr->m_bNoCall = 0;
    add({u"bob@velmo.com"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              u"You can only invite another participant to the conversation once the conversation starts.");
    EXPECT_EQ(Attempts(), 0u);
    // A single phone before the phone call starts.
    CallUp();
    mgr->m_PhoneCall.m_pUser = GetSignedInUser();
    boxes.boxes.clear();
    ASSERT_FALSE(mgr->CanAddUserToCall(true));
    add({u"15551234@phone"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"You can only call another phone once the phone call starts.");
    EXPECT_EQ(Attempts(), 0u);
    mgr->m_PhoneCall.m_pUser = nullptr;
    // A declined unblock question adds nobody; otherwise the users are called.
    host.confirmBlocked = false;
    add({u"bob@velmo.com"});
    EXPECT_EQ(Attempts(), 0u);
    host.confirmBlocked = true;
    CallUp();
    add({u"bob@velmo.com"});
    EXPECT_EQ(Attempts(), 1u);
    EXPECT_EQ(host.blockedAsked.back(), std::vector<std::u16string>{u"bob@velmo.com"});
    // A single social-network chat contact is called on its own, without the unblock question.
    SetSocialChatDomain(u"chat.social.test");
    const CObjPtr<CGUIUser> social = Contact(u"-42@chat.social.test", PRESENCE_ONLINE);
    ASSERT_TRUE(social->IsFacebookUser());
    const size_t asked = host.blockedAsked.size();
    CallUp();
    add({u"-42@chat.social.test"});
    EXPECT_EQ(Attempts(), 2u);
    EXPECT_EQ(host.blockedAsked.size(), asked);
    SetSocialChatDomain(u"");
}

TEST_F(CommandsTest, DroppedUsersJoinOnlyWhenReachableAndNotInTheCall)
{
    CallUp();
    struct Case {
        const char16_t* id;
        int presence;
        bool pushable;
        bool added;
    };
    const Case cases[] = {
        {u"on@velmo.com", PRESENCE_ONLINE, false, true},   {u"busy@velmo.com", PRESENCE_BUSY, false, true},
        {u"away@velmo.com", PRESENCE_AWAY, false, true},   {u"off@velmo.com", PRESENCE_OFFLINE, false, false},
        {u"push@velmo.com", PRESENCE_OFFLINE, true, true}, {u"in@velmo.com", PRESENCE_ONLINE, false, false},
    };
    for (const Case& c : cases)
        Contact(c.id, c.presence)->m_bOnMobilePushable = c.pushable;
    mgr->AddUserToCall(u"in@velmo.com", false, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.id).toStdString());
        CallUp();
        const size_t before = Attempts();
        CObjPtr<CStorageUsers> dropped(new CStorageUsers);
        dropped->Add(c.id, u"");
        dlg->SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped.Get()));
        QCoreApplication::processEvents();
        EXPECT_EQ(Attempts() - before, c.added ? 1u : 0u);
    }
}

// ---- Screen sharing -------------------------------------------------------------------------------------------

// The frame the call window shows around the shared monitor.
struct FrameDouble : incall::ISharingAreaWnd {
    bool Create(win::ui::Window*) override { return made = true; }
    void Destroy() override { made = false; }
    bool IsWindow() const override { return made; }
    void Place(const RECT&) override {}
    RECT GetWindowRect() const override { return {}; }
    void Show() override {}
    void Hide() override { ++hides; }
    bool IsVisible() const override { return false; }
    void SetParent(win::ui::Window*) override {}
    void SetText(const std::u16string& t) override { text = t; }
    void ShowFor(int monitor, const std::u16string& caption, UINT reply, bool flag1, bool flag2) override
    {
        shown.push_back({monitor, caption, reply, flag1, flag2});
    }
    struct Shown {
        int monitor;
        std::u16string caption;
        UINT reply;
        bool flag1, flag2;
        bool operator==(const Shown&) const = default;
    };
    bool made = false;
    int hides = 0;
    std::u16string text;
    std::vector<Shown> shown;
};

TEST_F(CommandsTest, SharingAfterTheNoticeRemovesTheTileAndFramesTheDefaultMonitor)
{
    FrameDouble* frame = nullptr;
    int notices = 0, answer = 0;
    incall::InCallWindowMakers makers;
    makers.sharingArea = [&] {
        auto f = std::make_unique<FrameDouble>();
        frame = f.get();
        return f;
    };
    makers.runSharingNotice = [&](win::ui::Window*, bool, bool watchTile, bool) {
        ++notices;
        EXPECT_TRUE(watchTile);
        return answer;
    };
    incall::SetInCallWindowMakers(makers);
    // A confirmation of the frame while the call has no participant is ignored.
    dlg->SendMessage(WM_VC_SHARING_START, 3, 0);
    EXPECT_FALSE(dlg->IsSharingActive());
    dlg->SetPlayerTileShown();
    dlg->GetRibbon()->SetItemEnabled(VelmoUI::kRibbonView, u"3D", false);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);

    // Anything but the answer 1 ends the command.
    Ribbon(u"RIBBON_ITEM_SCREEN SHARING");
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(dlg->tileRemovals, 0);
    EXPECT_FALSE(frame);

    answer = 1;
    Ribbon(u"RIBBON_ITEM_SCREEN SHARING");
    EXPECT_EQ(dlg->tileRemovals, 1);
    EXPECT_TRUE(dlg->GetRibbon()->FindButton(VelmoUI::kRibbonView)->IsItemEnabled(u"3D"));
    EXPECT_EQ(stats.Values(178), std::vector<DWORD>{1});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->text,
              u"Your screen is now being shared. \nTo stop sharing your screen, click on the \n'Stop sharing' link.");
    // Offscreen there is one monitor at most: no chooser, the default monitor.
    EXPECT_EQ(frame->shown, (std::vector<FrameDouble::Shown>{{0, u"Default monitor", WM_VC_SHARING_START, true, false}}));
    EXPECT_TRUE(dlg->IsSharingAreaPending());
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), own.Get()) << "call control shares the own desktop";
    // The frame reports the monitor the user shares.
    dlg->SendMessage(WM_VC_SHARING_START, 3, 0);
    EXPECT_TRUE(dlg->IsSharingActive());
    EXPECT_FALSE(dlg->IsSharingAreaPending());
    EXPECT_EQ(dlg->ReportedMonitor(), 3);

    // Call control's desktop capture asks the call window for the monitor chooser's names and count,
    // and restarts the share in the whole area or beside the side bar.
    CallWindowHalf windows;
    SetVCallHosts({.windows = &windows, .usage = &usage});
    EXPECT_EQ(CallWindows().ActiveMonitors(), dlg->ActiveMonitors());
    EXPECT_EQ(CallWindows().MonitorName(0), dlg->MonitorNameById(0));
    frame->shown.clear();
    CallWindows().RestartSharing(1);
    CallWindows().RestartSharing(0);
    EXPECT_EQ(frame->shown, (std::vector<FrameDouble::Shown>{{0, u"Default monitor", 0, false, true},
                                                             {0, u"Default monitor", 0, false, false}}));
    SetVCallHosts({.usage = &usage});
}

// The monitor choice on an X server with RandR monitors: the chooser comes only with more than one
// monitor; the monitor chosen in it is framed under its own name, and with the chooser closed the share
// goes on with the default monitor.
TEST_F(CommandsTest, TheMonitorChooserComesWithTwoMonitorsAndItsChoiceIsFramed)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("3840x1080x24", &error)) << error;
    FrameDouble* frame = nullptr;
    incall::InCallWindowMakers makers;
    makers.sharingArea = [&] {
        auto f = std::make_unique<FrameDouble>();
        frame = f.get();
        return f;
    };
    makers.runSharingNotice = [](win::ui::Window*, bool, bool, bool) { return 1; };
    incall::SetInCallWindowMakers(makers);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);

    enum class Answer { OtherMonitor, Closed };
    struct Case {
        const char* what;
        std::vector<std::string> monitors;
        Answer answer;
        bool chooser;
        FrameDouble::Shown framed;
    } cases[] = {
        {"one monitor", {"ONLY 3840x1080+0+0"}, Answer::Closed, false,
         {0, u"Default monitor", WM_VC_SHARING_START, true, false}},
        {"two monitors, the other chosen", {"LEFT 1920x1080+0+0", "RIGHT 1920x1080+1920+0"}, Answer::OtherMonitor,
         true, {2, u"RIGHT", WM_VC_SHARING_START, true, false}},
        {"two monitors, the chooser closed", {"LEFT 1920x1080+0+0", "RIGHT 1920x1080+1920+0"}, Answer::Closed, true,
         {0, u"Default monitor", WM_VC_SHARING_START, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(xvfb.SetMonitors(c.monitors, &error)) << error;
        // The chooser is modal: it is answered from the loop it runs.
        bool chooserSeen = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* ok = w->findChild<QPushButton*>(QString::number(CChooseMonitorDlg::kBtnOk));
                auto* other = w->findChild<QPushButton*>(QString::number(CChooseMonitorDlg::kBtnOther));
                auto* box = qobject_cast<QDialog*>(w);
                if (!ok || !other || !box || !w->isVisible())
                    continue;
                chooserSeen = true;
                answer.stop();
                if (c.answer == Answer::OtherMonitor) {
                    other->click();
                    ok->click();
                } else {
                    box->reject();
                }
                return;
            }
        });
        answer.start();
        Ribbon(u"RIBBON_ITEM_SCREEN SHARING");
        answer.stop();
        EXPECT_EQ(chooserSeen, c.chooser);
        ASSERT_TRUE(frame);
        ASSERT_FALSE(frame->shown.empty());
        EXPECT_EQ(frame->shown.back(), c.framed);
        EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), own.Get());
        // The share ends before the next case.
        mgr->SetDesktopSharingState(false, false, false);
        frame->shown.clear();
    }
}

TEST_F(CommandsTest, AnotherSharingParticipantKeepsTheShare)
{
    int notices = 0;
    incall::InCallWindowMakers makers;
    makers.runSharingNotice = [&](win::ui::Window*, bool, bool, bool) { return ++notices, 1; };
    incall::SetInCallWindowMakers(makers);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    const CObjPtr<CVCUser> bob = Participant(u"bob@velmo.com", 7);
    bob->m_Status.SetSharingFlags(1);
    mgr->OnDesktopViewModeChanged(bob.Get(), 1);
    ASSERT_EQ(mgr->GetDesktopSharingUser().Get(), bob.Get());
    Ribbon(u"RIBBON_ITEM_SCREEN SHARING");
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(stats.Values(178).empty()) << "nothing after the confirmation";
    EXPECT_FALSE(dlg->IsSharingAreaPending());
}

// ---- The engines' addresses -------------------------------------------------------------------------------------

TEST_F(CommandsTest, OnlyWebAddressesPostedByAnEngineAreOpened)
{
    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& a) {
        opened.push_back(a);
        return true;
    });
    for (const char16_t* address : {u"javascript:alert(1)", u"file:///etc/passwd", u"https://velmo.example/ad"})
        PostCallUiText(dlg->GetSafeHwnd(), RenderEngine::WM_RENDER_LINK_CLICKED, address);
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://velmo.example/ad"});
}

// ---- The moderator panel ------------------------------------------------------------------------------------------

TEST(ModeratorPanel, PlacesBesideTheCallWindowOrDockedAtTheSideBarsEdge)
{
    const RECT owner{100, 50, 900, 650};
    const RECT work{0, 0, 1920, 1040};
    const RECT beside = CModeratorDlg::PlaceRect(owner, false, 0, work);
    EXPECT_EQ(beside.left, 100);
    EXPECT_EQ(beside.top, 104);
    EXPECT_EQ(beside.right - beside.left, 245);
    EXPECT_EQ(beside.bottom, 617);
    const RECT right = CModeratorDlg::PlaceRect(owner, true, 2, work);
    EXPECT_EQ(right.left, 1642);
    EXPECT_EQ(right.right - right.left, 278);
    EXPECT_EQ(right.bottom - right.top, 578);
    EXPECT_EQ(CModeratorDlg::PlaceRect(owner, true, 1, work).left, 0);
}

// The panel opened from the ribbon sits beside the call window's client area, its list under the
// 26-pixel header and its close button at the header's right; Close takes the panel away and the call
// window forgets it.
TEST_F(CommandsTest, TheModeratorPanelSitsBesideTheCallAndItsCloseTellsTheCallWindow)
{
    Ribbon(u"RIBBON_ITEM_MODERATOR PANEL");
    auto* panel = dynamic_cast<CModeratorDlg*>(dlg->GetModeratorPanel());
    ASSERT_TRUE(panel);
    QPointer<win::ui::Window> watch(panel);
    const RECT client = dlg->GetClientRect();
    const POINT origin = dlg->ClientToScreen(POINT{client.left, client.top});
    const RECT at = panel->GetWindowRect();
    EXPECT_EQ(at.left, origin.x);
    EXPECT_EQ(at.top, origin.y + 54);
    EXPECT_EQ(at.right - at.left, CModeratorDlg::kWidth);
    EXPECT_EQ(at.bottom, origin.y + (client.bottom - client.top) - 33);
    const RECT c = panel->GetClientRect();
    const QRect list = panel->List().geometry();
    EXPECT_EQ(list, QRect(c.left + 1, c.top + 26, (c.right - c.left) - 2, (c.bottom - c.top) - 26));
    EXPECT_TRUE(panel->List().isVisible());
    EXPECT_EQ(panel->CloseButton().pos(), QPoint(c.right - 22, c.top + 4));

    panel->SendMessage(WM_COMMAND, CModeratorDlg::IDC_CLOSE, 0);
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(dlg->GetModeratorPanel(), nullptr) << "the call window heard the panel close";
    EXPECT_TRUE(!watch || watch->IsDestroyed());
}

TEST_F(CommandsTest, ModeratorMenuNamesMuteOrUnMuteAndMatchesTheExactParticipant)
{
    CObjPtr<CGUIUsers> participants(new CGUIUsers);
    participants->SetAt(u"bob", Contact(u"bob@velmo.com", PRESENCE_ONLINE));
    // A participant whose id only contains bob's comes first.
    const CObjPtr<CVCUser> impostor = Participant(u"bob@velmo.com.evil/pc", 5);
    const CObjPtr<CVCUser> bob = Participant(u"bob@Velmo.com/pc", 7);
    participants->SetAt(u"carol", Contact(u"carol@velmo.com", PRESENCE_ONLINE));
    Ribbon(u"RIBBON_ITEM_MODERATOR PANEL");
    auto* panel = dynamic_cast<CModeratorDlg*>(dlg->GetModeratorPanel());
    ASSERT_TRUE(panel);
    panel->SetParticipants(participants.Get());
    panel->FillTree();
    CGroupTree& tree = panel->List().GetTree();
    // The participants are listed as they are, without a group row above them.
    std::vector<std::u16string> roots;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
        if (CGroupTreeItem* row = tree.GetRecord(h))
            roots.push_back(row->m_spUser ? row->m_spUser->GetUserName() : u"group " + row->m_strGroup);
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<std::u16string>{u"bob", u"carol"}));
    std::vector<std::u16string> shown;
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) -> UINT_PTR {
        shown.clear();
        for (const win::ui::MenuItem& item : menu.items)
            shown.push_back(item.text);
        return 0;
    });
    auto select = [&](std::vector<std::u16string> names) {
        tree.m_selection.clear();
        for (const auto& [key, item] : tree.m_itemIndex)
            for (const auto& name : names)
                if (key.find(name) != std::u16string::npos && !item->m_items.empty())
                    tree.m_selection.push_back(item->m_items.front());
    };
    // Two selected: no menu.
    select({u"bob", u"carol"});
    shown = {u"none"};
    panel->SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(shown, std::vector<std::u16string>{u"none"});
    // One, not muted, then muted.
    select({u"bob"});
    EXPECT_EQ(panel->GetSelectedParticipantId(), 7) << "the exact id, not the one that contains it";
    panel->SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Eject from call", u"Mute"}));
    bob->m_bMuted = 1;
    panel->SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Eject from call", u"UnMute"}));
    // Eject answered No sends nothing; Yes ejects bob.
    boxes.boxAnswer = IDNO;
    panel->SendMessage(WM_COMMAND, CModeratorDlg::ID_MODERATOR_EJECT, 0);
    EXPECT_TRUE(client->sent.empty());
    boxes.boxAnswer = IDYES;
    panel->SendMessage(WM_COMMAND, CModeratorDlg::ID_MODERATOR_EJECT, 0);
    EXPECT_EQ(client->sent, (std::vector<ModerationClient::Sent>{{GetSignedInUser()->GetAuthKey(), 7, 0}}));
    // carol is in no session: nothing is sent for her.
    select({u"carol"});
    panel->SendMessage(WM_COMMAND, CModeratorDlg::ID_MODERATOR_MUTE, 0);
    EXPECT_EQ(client->sent.size(), 1u);
    (void)impostor;
}

} // namespace

namespace {

// ---- The report-abuse page's address ----------------------------------------------------------------

TEST_F(CommandsTest, TheReportPageAddressCarriesEachValuePercentEncoded)
{
    CGlobalParams& params = *CGlobalParams::GetInstance();
    const std::u16string saved = params.m_sAbuseUrl;
    params.m_sAbuseUrl = u"https://velmo.example/abuse.aspx";
    const std::u16string lang = win::Utf8ToUtf16(UrlPercentEncode(i18n::Locale::Get().GetLanguage()));
    const CObjPtr<CVCUser> named = mgr->GetCVCUser(u"bob@velmo.com/pc");
    {
        CriticalSectionLock lock(named->m_StateLock);
        named->m_DisplayName = u"A&B=C #1";
    }
    const CObjPtr<CVCUser> unnamed(new CVCUser(u"carol@velmo.com/pc"));
    CObjPtr<CGUIUser> contact(new CGUIUser);
    contact->SetJid(u"dave@velmo.com");
    contact->m_sRosterName = u"Dave D";
    struct Case {
        CVCUser* participant;
        CGUIUser* contact;
        std::u16string expected; // the part after the signed-in user's id; empty: refused
    };
    const Case cases[] = {
        {named.Get(), nullptr, u"&abusevelmoid=bob&abusevelmoname=A%26B%3DC%20%231&lang="},
        {unnamed.Get(), nullptr, u"&abusevelmoid=carol&abusevelmoname=&lang="},
        {nullptr, contact.Get(), u"&abusevelmoid=dave&abusevelmoname=Dave%20D&lang="},
        {nullptr, nullptr, u""},
    };
    for (const Case& c : cases) {
        CReportAbuseDlg page(nullptr);
        page.SetParticipant(c.participant);
        page.SetContact(c.contact);
        const std::u16string address = page.BuildPageAddress();
        if (c.expected.empty()) {
            EXPECT_EQ(address, u"");
            EXPECT_TRUE(page.IsFailed());
            continue;
        }
        EXPECT_EQ(address, u"https://velmo.example/abuse.aspx?myvelmoid=alice" + c.expected + lang);
        EXPECT_FALSE(page.IsFailed());
    }
    // A configured address that is no web page is not opened.
    for (const char16_t* bad : {u"file:///tmp/abuse.html", u"javascript:alert(1)", u""}) {
        params.m_sAbuseUrl = bad;
        CReportAbuseDlg page(nullptr);
        page.SetParticipant(named.Get());
        EXPECT_EQ(page.BuildPageAddress(), u"");
        EXPECT_TRUE(page.IsFailed());
    }
    params.m_sAbuseUrl = saved;
}

} // namespace

// The incoming-call pop-up as call control sees it through the windows host, by the handle the main
// window answered for its show: shown while its window is (a call answered or cancelled meanwhile lets
// its ring go on), and told of a change of the call it asks about (a second caller, a conference).
namespace {

class PopupWindow : public win::ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_UPDATE_CALL_POPUP)
            updates.emplace_back(*reinterpret_cast<const std::u16string*>(wParam), lParam);
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<std::u16string, LPARAM>> updates;
};

} // namespace

TEST(CallDlgWindows, TheIncomingPopupIsFoundByItsWindow)
{
    CallWindowHalf windows;
    auto popup = std::make_unique<PopupWindow>();
    const auto handle = reinterpret_cast<WPARAM>(popup->GetSafeHwnd());
    EXPECT_FALSE(windows.IncomingPopupVisible(handle)) << "made, not shown yet";
    popup->show();
    EXPECT_TRUE(windows.IncomingPopupVisible(handle));
    windows.SendToPopup(handle, WM_UPDATE_CALL_POPUP, u"carol@velmo.com", 8, 500);
    EXPECT_EQ(popup->updates, (std::vector<std::pair<std::u16string, LPARAM>>{{u"carol@velmo.com", 8}}));
    popup->hide();
    EXPECT_FALSE(windows.IncomingPopupVisible(handle));
    popup->show();
    popup.reset();
    EXPECT_FALSE(windows.IncomingPopupVisible(handle)) << "its window gone";
    windows.SendToPopup(handle, WM_UPDATE_CALL_POPUP, u"carol@velmo.com", 8, 500); // reaches nobody
    EXPECT_FALSE(windows.IncomingPopupVisible(0));
}
