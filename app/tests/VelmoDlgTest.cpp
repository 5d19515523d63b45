// The main window on the offscreen platform: its menu bar and panes as the user finds them, closing,
// the minimum size, and the members the other parts of the window start from.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "services/MainDlgEvents.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TrayIcon.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "platform/registry/Registry.h"
#include "runtime/RegSettings.h"
#include "runtime/tests/LogTestSupport.h"
#include "devices/MediaDeviceMgr.h"
#include "services/Dialogs.h"
#include "app/ModuleWindows.h"
#include "platform/win/Text.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace velmo_dlg_test {

namespace {

// The row colour of a tiled skin picture (testing/probe_skin/MakeSkinPictures.py RowColour), and whether a
// grabbed pixel shows it.
QColor RowColour(int y) { return QColor(150 + y, 150 + y, 150 + 2 * y); }
bool Near(QRgb a, const QColor& b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// The window's timers run on a virtual clock: the process's GUI loop while the window lives.
struct VirtualTimers {
    VirtualTimers() { win::ui::SetProcessGuiLoop(&loop); }
    ~VirtualTimers() { win::ui::SetProcessGuiLoop(nullptr); }
    win::ui::QtLoop qtLoop;
    paneltest::VirtualTimerLoop loop{qtLoop};
};

class VelmoDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.resize(400, 720);
        dlg.show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        dlg.DestroyWindow();
        QApplication::processEvents();
    }
    // The window part the user hits at a client point.
    QWidget* At(int x, int y)
    {
        const QMargins m = dlg.NonClientInsets();
        return dlg.childAt(x + m.left(), y + m.top());
    }

    // Where a child sits in the main window's client coordinates.
    QRect InClient(const QWidget* w)
    {
        const QMargins m = dlg.NonClientInsets();
        return w->geometry().translated(-m.left(), -m.top());
    }

    VirtualTimers timers;
    CVelmoDlg dlg{nullptr, nullptr};
};

} // namespace

TEST_F(VelmoDlgTest, SignedOutTheMenuBarSitsAboveTheSignInPaneOnly)
{
    ASSERT_TRUE(dlg.LoginPane() && dlg.ContactPane());
    CMenuBtn* order[] = {&dlg.ProductBtn(), &dlg.ContactsBtn(), &dlg.ActionsBtn(), &dlg.HelpBtn()};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(InClient(order[i]), QRect(72 * i, 0, 72, 30));
        EXPECT_TRUE(order[i]->isVisible());
        EXPECT_EQ(At(72 * i + 36, 15), order[i]);
    }
    EXPECT_EQ(dlg.ProductBtn().GetDlgCtrlID(), 116);
    EXPECT_EQ(dlg.ContactsBtn().GetDlgCtrlID(), 117);
    EXPECT_EQ(dlg.ActionsBtn().GetDlgCtrlID(), 118);
    EXPECT_EQ(dlg.HelpBtn().GetDlgCtrlID(), 119);
    const std::pair<CMenuBtn*, UINT> menus[] = {
        {&dlg.ProductBtn(), 157}, {&dlg.ContactsBtn(), 158}, {&dlg.ActionsBtn(), 121}, {&dlg.HelpBtn(), 159}};
    for (const auto& [btn, menu] : menus) {
        EXPECT_EQ(btn->m_nMenuId, menu);
        EXPECT_EQ(btn->m_crText, 0xFFFFFFu);
    }
    EXPECT_EQ(dlg.ContactsBtn().GetWindowText(), u"&Contacts");
    EXPECT_EQ(dlg.ProductBtn().GetWindowText(), u"Ve&lmo");
    // Until sign-in only the product and help menus answer.
    EXPECT_TRUE(dlg.ProductBtn().isEnabled());
    EXPECT_TRUE(dlg.HelpBtn().isEnabled());
    EXPECT_FALSE(dlg.ContactsBtn().isEnabled());
    EXPECT_FALSE(dlg.ActionsBtn().isEnabled());

    // Below the bar the whole client area is the sign-in pane.
    const RECT client = dlg.GetClientRect();
    EXPECT_EQ(InClient(dlg.LoginPane()), QRect(0, 30, client.right, client.bottom - 30));
    EXPECT_TRUE(dlg.LoginPane()->isVisible());
    EXPECT_FALSE(dlg.ContactPane()->isVisible());
    EXPECT_EQ(At(20, 100), dlg.LoginPane());
    EXPECT_EQ(At(client.right - 5, client.bottom - 5), dlg.LoginPane());

    // Signed in, the contact pane takes the same place; a resize lays both out again.
    dlg.m_bSignedIn = TRUE;
    dlg.resize(500, 740);
    QApplication::processEvents();
    const RECT wider = dlg.GetClientRect();
    EXPECT_EQ(InClient(dlg.ContactPane()), QRect(0, 30, wider.right, wider.bottom - 30));
    EXPECT_TRUE(dlg.ContactPane()->isVisible());
    EXPECT_FALSE(dlg.LoginPane()->isVisible());
    QWidget* shown = At(20, 100);
    EXPECT_TRUE(shown == dlg.ContactPane() || dlg.ContactPane()->isAncestorOf(shown))
        << "the contact pane, or the contact list inside it";
}

TEST_F(VelmoDlgTest, ClosingOnlyMinimisesWithoutATrayAndEnterOrEscapeEndNothing)
{
    // The offscreen desktop has no notification area: closing leaves the window in the task list.
    ASSERT_FALSE(win::ui::TrayIcon::IsAvailable());
    dlg.show();
    dlg.SendMessage(WM_CLOSE);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isMinimized());
    EXPECT_FALSE(dlg.IsDestroyed());
    // Asked to show itself again (a second start of the program asks so), it is back as it was.
    dlg.ShowMainWindow(true);
    QApplication::processEvents();
    EXPECT_FALSE(dlg.isMinimized());
    EXPECT_TRUE(dlg.isVisible());

    dlg.show();
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &press);
    }
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsDestroyed());
}

TEST_F(VelmoDlgTest, TheMinimumSizeFollowsThePaneAndIsCappedByTheScreen)
{
    const QSize screen = QApplication::primaryScreen()->geometry().size();
    struct Case {
        bool signedIn, side, banner;
        int width; // before the frame and the screen cap
    } cases[] = {
        {false, false, false, 330}, {false, false, true, 330}, {true, false, false, 330}, {true, false, true, 497},
        {false, true, false, 839},  {true, true, false, 839},  {true, true, true, 1006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        dlg.m_bSignedIn = c.signedIn;
        dlg.ContactPane()->m_bSidePanelOpen = c.side;
        dlg.ContactPane()->m_bBannerShown = c.banner;
        const SIZE min = dlg.GetMinTrackSize();
        EXPECT_EQ(min.cx, std::min(c.width + 16, screen.width()));
        EXPECT_EQ(min.cy, std::min(706, screen.height()));
    }
    // The widest minimum is wider than the offscreen screen: the user can still fit the window on it.
    ASSERT_LT(screen.width(), 1006 + 16);
    dlg.LayoutPanes();
    EXPECT_EQ(dlg.minimumWidth(), screen.width());
}

TEST_F(VelmoDlgTest, StartsFromItsInitialMembers)
{
    EXPECT_EQ(dlg.GetVelmoMode(), -1);
    EXPECT_EQ(dlg.GetTargetSource(), 62);
    EXPECT_EQ(dlg.m_nPushPeriod, 86400000);
    EXPECT_EQ(dlg.m_nFrameWidth, 8);
    EXPECT_EQ(dlg.m_nFrameHeight, 8);
    EXPECT_FALSE(dlg.m_bSignedIn);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 5);

    struct Step {
        DWORD bits;
        bool remove;
        DWORD mask;
    } steps[] = {{0x5, false, 0x5}, {0, false, 0x5}, {0, true, 0x5}, {0x4, true, 0x1}, {0x2, false, 0x3},
                 {0x3, true, 0x0}, {0x8, true, 0x0}};
    for (const Step& s : steps) {
        dlg.SetCameraInUseState(s.bits, s.remove);
        EXPECT_EQ(dlg.GetCameraInUseMask(), s.mask);
    }

    dlg.m_nResubscribeTimer = dlg.SetTimer(8, 1000);
    dlg.KillResubscribeTimer();
    EXPECT_EQ(dlg.m_nResubscribeTimer, 0u);
    dlg.KillResubscribeTimer();

    // Going while signed in runs the sign-out teardown on the way.
    dlg.m_bSignedIn = TRUE;
    dlg.DestroyWindow();
    EXPECT_TRUE(dlg.m_bTeardownDone);
    EXPECT_FALSE(dlg.m_bSignedIn);
}

TEST_F(VelmoDlgTest, TheShowRequestShowsTheWindowAndBringsItForwardWhenAsked)
{
    const auto request = [this](WPARAM front) {
        ASSERT_TRUE(dlg.PostMessage(WM_SHOW_MAIN_WINDOW, front, 0));
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        QApplication::processEvents();
    };
    dlg.hide();
    QApplication::processEvents();
    request(0);
    EXPECT_TRUE(dlg.isVisible());

    // Behind another window, 0 leaves it there and 1 brings it to the front.
    CVelmoDlg other{nullptr, nullptr};
    ASSERT_TRUE(other.CreateModeless());
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &other);
    request(0);
    EXPECT_EQ(QApplication::activeWindow(), &other);
    request(1);
    EXPECT_EQ(QApplication::activeWindow(), &dlg);
    other.DestroyWindow();
}

TEST_F(VelmoDlgTest, FittingToThePaneKeepsTheHeightAndRefreshesWhenTheWidthWasRight)
{
    dlg.m_bSignedIn = TRUE;
    dlg.resize(600, 720);
    QApplication::processEvents();
    CIMMainDlg& pane = *dlg.ContactPane();
    const int height = dlg.height();
    // The pane spans the client area: the window is as wide as the fit asks already.
    dlg.FitWidthToPane(false);
    QApplication::processEvents();
    EXPECT_EQ(dlg.width(), 600);
    EXPECT_EQ(dlg.height(), height);
    EXPECT_EQ(dlg.m_nHeight, height);
    EXPECT_EQ(pane.m_nRefreshes, 1);

    // A set-up web banner gives its column back.
    pane.m_bWebBannerInitialised = true;
    dlg.FitWidthToPane(true);
    QApplication::processEvents();
    EXPECT_EQ(dlg.width(), 600 - 167);
    EXPECT_EQ(dlg.height(), height);
    EXPECT_EQ(pane.m_nRefreshes, 1);
}

TEST_F(VelmoDlgTest, TheTrayAnimationWrapsAndIgnoredMessagesChangeNothing)
{
    EXPECT_EQ(dlg.m_nTrayFrame, 262);
    std::vector<int> frames;
    for (int i = 0; i < 13; ++i) {
        dlg.SendMessage(WM_TIMER, 6, 0);
        frames.push_back(dlg.m_nTrayFrame);
        // The tray shows that frame's picture.
        std::unique_ptr<BitmapCore> shown = LoadSkinIcon(dlg.m_nTrayFrame);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(dlg.TrayIcon().Tray().Icon() == shown->GetImage()) << dlg.m_nTrayFrame;
    }
    EXPECT_FALSE(dlg.TrayIcon().Tray().Icon() == LoadSkinIcon(262)->GetImage()) << "the frames differ";
    EXPECT_EQ(frames, (std::vector<int>{263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 262, 263}));
    // Other timers leave the animation alone.
    for (WPARAM id : {5, 7, 12, 13, 15, 99})
        dlg.SendMessage(WM_TIMER, id, 0);
    EXPECT_EQ(dlg.m_nTrayFrame, 263);

    for (UINT message : {0xFEDu, 0x1030u})
        EXPECT_EQ(dlg.SendMessage(message, 1, 1), 0);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.GetVelmoMode(), -1);
    EXPECT_FALSE(dlg.m_bSignedIn);
}

TEST(VelmoDlgStart, AStartInTheTrayHoldsOnlyWhileNoSignUpIsDue)
{
    apptest::UserFolders user("vd");
    CRegSettings::SetIniModeFlag(0);
    // A sign-in pane that does not keep the password: only a count of exactly 0 keeps the tray start.
    struct Case {
        bool minimized;
        int count; // -2: absent
        bool shown;
    } cases[] = {
        {true, 0, false}, {true, 1, true}, {true, -2, true}, {true, -1, true}, {false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.minimized << " " << c.count);
        if (c.count == -2) {
            RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Velmo\\Main");
        } else {
            CRegSettings key;
            ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
            ASSERT_TRUE(key.WriteDword(u"RegistrationCount", static_cast<DWORD>(c.count)));
        }

        CVelmoDlg dlg(nullptr, nullptr, c.minimized);
        ASSERT_TRUE(dlg.CreateModeless());
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        QApplication::processEvents();
        EXPECT_EQ(dlg.isVisible(), c.shown);
        EXPECT_TRUE(dlg.LoginPane()->isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.ContactPane()->isVisibleTo(&dlg));
        dlg.DestroyWindow();
    }
}

// Each timer runs its own action: the one-shot timers stop themselves (the re-subscription timer also
// forgets its id, the reconnect timer its companions), the pushable-roster timer keeps running, and the
// kill-all of the session timers leaves only the tray refresh running.
TEST_F(VelmoDlgTest, EachTimerRunsOnlyItsOwnAction)
{
    paneltest::VirtualTimerLoop& clock = timers.loop;
    // The window starts with the tray refresh and the menu buttons' hover.
    EXPECT_TRUE(clock.Armed(7));
    EXPECT_TRUE(clock.Armed(5));
    struct Case {
        UINT_PTR id;
        bool stillArmed;
    } const cases[] = {{9, false}, {11, false}, {12, false}, {13, false}, {15, false},
                       {16, false}, {17, false}, {18, true}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        dlg.SetTimer(c.id, 1000);
        if (c.id == 8)
            dlg.m_nResubscribeTimer = 8;
        if (c.id == 11) {
            dlg.m_nReconnectTimer = 11;
            dlg.m_nReconnectPriority = 2;
            dlg.m_dwReconnectStart = 5;
        }
        const int frame = dlg.m_nTrayFrame;
        const int fired = clock.fired[c.id];
        clock.Advance(1000);
        EXPECT_EQ(clock.fired[c.id], fired + 1);
        EXPECT_EQ(clock.Armed(c.id), c.stillArmed);
        EXPECT_EQ(dlg.m_nTrayFrame, frame);
        dlg.KillTimer(c.id);
    }
    EXPECT_EQ(dlg.m_nResubscribeTimer, 0u);
    EXPECT_EQ(dlg.m_nReconnectTimer, 0u);
    EXPECT_EQ(dlg.m_nReconnectPriority, 0);
    EXPECT_EQ(dlg.m_dwReconnectStart, 0u);

    // The kill-all of the session timers arms the tray refresh again.
    const UINT_PTR session[] = {1, 6, 11, 12, 13, 15, 17, 18};
    for (UINT_PTR id : session)
        dlg.SetTimer(id, 600000);
    dlg.KillTimer(7);
    dlg.m_nTrayState = 2;
    dlg.KillTimers();
    EXPECT_EQ(dlg.m_nTrayState, 0) << "the tray shows the plain state again";
    for (UINT_PTR id : session)
        EXPECT_FALSE(clock.Armed(id)) << id;
    EXPECT_TRUE(clock.Armed(7));
    EXPECT_TRUE(clock.Armed(5));

    // Going stops every timer of the window.
    dlg.SetTimer(12, 600000);
    dlg.m_nResubscribeTimer = dlg.SetTimer(8, 120000);
    dlg.DestroyWindow();
    for (UINT_PTR id : {5, 7, 8, 12})
        EXPECT_FALSE(clock.Armed(id)) << id;
}

// The messages that carry counted objects for the main window give every reference back once handled.
TEST_F(VelmoDlgTest, MessagesWithCountedObjectsGiveTheirReferencesBack)
{
    int created = 0;
    CObjPtr<CGUIUser> ann = GetOrCreateUser(u"ann@velmo.test", created, true);
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(ann->GetUserName(), ann);
    CObjPtr<CGUIUsers> none(new CGUIUsers);
    const LONG annRefs = ann->RefCountObj(), usersRefs = users->RefCountObj(), noneRefs = none->RefCountObj();
    // As the senders post them: call control its objects as counted objects, the contact list's row
    // buttons the list or the contact itself.
    const auto post = [this](UINT message, WPARAM w, LPARAM l) {
        ASSERT_TRUE(dlg.PostMessage(message, w, l));
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    };
    const auto ref = [](CAObject* o) {
        o->AddRefObj();
        return o;
    };
    post(0x10B4, reinterpret_cast<WPARAM>(ref(ann.Get())), reinterpret_cast<LPARAM>(ref(users.Get())));
    post(0x10B4, 0, 0);
    post(0x10B6, reinterpret_cast<WPARAM>(ref(none.Get())), 0);
    users->AddRefObj();
    post(0x105C, reinterpret_cast<WPARAM>(users.Get()), 0);
    ann->AddRefObj();
    post(0x107D, reinterpret_cast<WPARAM>(ann.Get()), 0);
    // A contact without numbers gets the add-phone-number window, which holds it while it is open:
    // once that window has gone the reference is back too.
    ASSERT_EQ(dlg.Modules().windows.count(MODULE_ADD_PHONE_NUMBER), 1u);
    EndSingleWindow(dlg.Modules(), MODULE_ADD_PHONE_NUMBER);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ann->RefCountObj(), annRefs);
    EXPECT_EQ(users->RefCountObj(), usersRefs);
    EXPECT_EQ(none->RefCountObj(), noneRefs);
    EXPECT_EQ(dlg.GetTargetSource(), 62);
    GetUserDirectory().RemoveAll();
}

// The login update and grace timers: signed out they only log so; signed in the update timer forces a
// sign-in when the service gave its default configuration and updates the sign-in otherwise, and the
// grace timer forces a sign-in. Each stops itself.
TEST(VelmoDlgTimers, TheLoginTimersFollowTheSignInAndTheServicesConfiguration)
{
    apptest::UserFolders user("vt");
    apptest::LogStop logStop;
    VirtualTimers timers;
    CVelmoDlg dlg(nullptr, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    ASSERT_TRUE(log_tests::StartTestLog());
    const std::string signedOut = "CVelmoDlg::OnTimer() - timer reached during sign out...ignore";
    const std::string force = "CVelmoDlg::OnTimer() - IDT_UPDATE_PERIOD, default xml flag is set --> calling force login";
    const std::string update = "CVelmoDlg::OnTimer() - IDT_UPDATE_PERIOD, default xml flag is not set --> calling update";
    const std::string grace = "CVelmoDlg::OnTimer() - we should not reach grace timer unless something is wrong with "
                              "update service -> calling force login";
    struct Case {
        UINT_PTR id;
        bool signedIn, defaultConfig;
        std::string line;
    } const cases[] = {{12, false, true, signedOut}, {12, true, true, force}, {12, true, false, update},
                       {13, false, false, signedOut}, {13, true, false, grace}};
    for (const Case& c : cases) {
        dlg.m_bSignedIn = c.signedIn;
        dlg.LoginPane()->m_bDefaultConfig = c.defaultConfig;
        dlg.SetTimer(c.id, 1000);
        timers.loop.Advance(1000);
        EXPECT_FALSE(timers.loop.Armed(c.id)) << c.id;
    }
    dlg.m_bSignedIn = FALSE;
    dlg.DestroyWindow();
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    std::vector<std::string> lines;
    const std::vector<std::string> wanted = {signedOut, force, update, grace};
    for (const log_tests::LogRecord& r : log.records) {
        const std::string text = win::Utf16ToUtf8(r.text);
        if (r.file == u"VelmoDlg" && std::find(wanted.begin(), wanted.end(), text) != wanted.end())
            lines.push_back(text);
    }
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.line);
    EXPECT_EQ(lines, expected);
}

// The buddy-message timer with no message waiting only stops itself; the tray animation goes from
// 273 back to 262 on its own timer.
TEST_F(VelmoDlgTest, TheBuddyTimerWithNothingPendingOnlyStopsItself)
{
    paneltest::VirtualTimerLoop& clock = timers.loop;
    dlg.SetTimer(15, 60000);
    dlg.SetTimer(6, 250);
    dlg.m_nTrayFrame = 272;
    clock.Advance(500);
    EXPECT_EQ(dlg.m_nTrayFrame, 262);
    dlg.KillTimer(6);
    clock.Advance(60000);
    EXPECT_EQ(clock.fired[15], 1);
    EXPECT_FALSE(clock.Armed(15));
    EXPECT_TRUE(dlg.m_strPendingBuddyMsgId.empty());
    EXPECT_TRUE(dlg.isVisible());
}

// Right of the four buttons, and under them beside their texts, the band of picture 870 shows across
// the top of the client area; the tray
// icon is there with its offline tip; the menus draw the main window's command pictures.
TEST_F(VelmoDlgTest, TheBandTheTrayIconAndTheMenuPicturesAreThere)
{
    dlg.Invalidate();
    QApplication::processEvents();
    const QImage shot = dlg.grab().toImage();
    const QMargins m = dlg.NonClientInsets();
    // The rows down to 25 lie under the skinned caption strip.
    for (int y : {26, 28, 29}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(Near(shot.pixel(m.left() + 350, m.top() + y), RowColour(y), 3))
            << std::hex << shot.pixel(m.left() + 350, m.top() + y);
        for (int button = 0; button < 4; ++button)
            EXPECT_TRUE(Near(shot.pixel(m.left() + 72 * button + 2, m.top() + y), RowColour(y), 3))
                << "under button " << button << ": " << std::hex << shot.pixel(m.left() + 72 * button + 2, m.top() + y);
    }
    EXPECT_TRUE(dlg.TrayIcon().IsShown());
    EXPECT_EQ(dlg.TrayIcon().Tray().ToolTip(), u"Velmo (Offline)");
    const std::pair<int, int> images[] = {{198, 0}, {203, 1}, {164, 8}, {552, 11}, {2338, 17}, {9451, 39}};
    for (const auto& [command, cell] : images) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(MenuImageMap().count(command));
        EXPECT_EQ(MenuImageMap()[command].m_nIndex, cell);
        ASSERT_NE(MenuImageMap()[command].m_pImg, nullptr);
        EXPECT_GE(MenuImageMap()[command].m_pImg->GetWidth(), 20 * (cell + 1));
    }
    // The shared pictures, among them the emoticon strip of twelve 16 x 16 cells.
    for (UINT id : {832u, 2019u, 835u, 17033u, 150u, 2076u, 2107u, 17020u, 6928u, 2106u, 17019u})
        EXPECT_NE(dlg.SharedPicture(id), nullptr) << id;
    ASSERT_NE(dlg.SharedPicture(835), nullptr);
    EXPECT_EQ(dlg.SharedPicture(835)->GetWidth(), 192);
    EXPECT_EQ(dlg.SharedPicture(835)->GetHeight(), 16);
    EXPECT_EQ(dlg.SharedPicture(870), nullptr);
    // The contact pictures' waiting animation: the main window's copy follows the frame selected.
    MainDlgImages& shared = *dlg.SharedImages();
    ASSERT_GT(shared.waitingFrames, 1);
    ASSERT_NE(shared.waiting, nullptr);
    EXPECT_EQ(dlg.ShownAnimationFrame(), 0);
    const auto centre = [&] {
        QImage drawn(32, 32, QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        shared.waiting->Draw(painter, QRect(0, 0, 32, 32));
        painter.end();
        return drawn.pixel(16, 16);
    };
    const QRgb first = centre();
    dlg.SelectAnimationFrame(1);
    EXPECT_EQ(dlg.ShownAnimationFrame(), 1);
    EXPECT_EQ(shared.waitingFrame, 1);
    EXPECT_NE(centre(), first);
    dlg.SelectAnimationFrame(shared.waitingFrames);
    EXPECT_EQ(dlg.ShownAnimationFrame(), 1);
}

// The stored placement and language as the window reads them: a height below 700 and any width give
// the default size, a maximized window the default place and size, language 1 or none English; the
// window writes its placement and language back when it goes.
TEST(VelmoDlgState, ReadsAndWritesThePlacementAndLanguage)
{
    apptest::UserFolders user("vs");
    CRegSettings::SetIniModeFlag(0);
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, DWORD>> stored;
        int x, y, width, height, language;
    } const cases[] = {
        {"nothing stored", {}, 0, 0, 293, 622, 2},
        {"a low height and a width", {{u"Height", 650}, {u"Width", 900}, {u"XPos3.5", 40}, {u"YPos3.5", 50}}, 40, 50, 293,
         622, 2},
        {"a height kept", {{u"Height", 800}, {u"Language", 1}}, 0, 0, 293, 800, 2},
        {"maximized", {{u"Height", 800}, {u"XPos3.5", 40}, {u"YPos3.5", 50}, {u"Maximized", 1}, {u"Language", 2}}, 0,
         0, 293, 622, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Velmo\\Main");
        {
            CRegSettings key;
            ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
            for (const auto& [name, value] : c.stored)
                ASSERT_TRUE(key.WriteDword(name, value));
        }
        CVelmoDlg dlg(nullptr, nullptr);
        EXPECT_EQ(dlg.m_nPlaceX, c.x);
        EXPECT_EQ(dlg.m_nPlaceY, c.y);
        EXPECT_EQ(dlg.m_nPlaceWidth, c.width);
        EXPECT_EQ(dlg.m_nPlaceHeight, c.height);
        EXPECT_EQ(dlg.m_nUILanguage, c.language);
    }
    {
        CRegSettings key;
        ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
        ASSERT_TRUE(key.WriteString(u"RegistrationLink", u"https://velmo.test/r?id=7"));
    }
    CVelmoDlg dlg(nullptr, nullptr);
    EXPECT_EQ(dlg.m_strRegistrationLink, u"https://velmo.test/r?id=7");
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.setGeometry(60, 70, 420, 760);
    QApplication::processEvents();
    const RECT r = dlg.GetWindowRect();
    dlg.DestroyWindow();
    QApplication::processEvents();
    CRegSettings key;
    ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", false));
    EXPECT_EQ(key.ReadDword(u"XPos3.5"), DWORD(r.left));
    EXPECT_EQ(key.ReadDword(u"YPos3.5"), DWORD(r.top));
    EXPECT_EQ(key.ReadDword(u"Width"), DWORD(r.right - r.left));
    EXPECT_EQ(key.ReadDword(u"Height"), DWORD(r.bottom - r.top));
    EXPECT_EQ(key.ReadDword(u"Language"), DWORD(i18n::Locale::Get().GetLanguageNumber()));
    EXPECT_EQ(key.ReadDword(u"Maximized"), 0u);
    // The next window starts where this one was.
    CVelmoDlg next(nullptr, nullptr);
    EXPECT_EQ(next.m_nPlaceX, r.left);
    EXPECT_EQ(next.m_nPlaceHeight, r.bottom - r.top);
}

// The window's going takes its live pop-ups, its event browser and its contact pane with it, never
// touches a pop-up that went without telling, and its teardown empties the contacts.
TEST(VelmoDlgGoing, TakesItsPopupsAndContactsWithIt)
{
    InitContactModel();
    int created = 0;
    GetOrCreateUser(u"bob@velmo.test", created, true);
    ASSERT_EQ(GetUserDirectory().Entries().size(), 1u);
    struct Browser : win::ui::Window {
        explicit Browser(bool& gone) : m_gone(gone) {}
        ~Browser() override { m_gone = true; }
        bool& m_gone;
    };
    bool browserGone = false;
    win::ui::Dialog survey, conference, editor;
    for (win::ui::Dialog* d : {&survey, &conference, &editor})
        ASSERT_TRUE(d->CreateModeless());
    {
        CVelmoDlg dlg(nullptr, nullptr);
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.m_hSurveyWnd = survey.GetSafeHwnd();
        dlg.m_hConferenceRoomDlg = conference.GetSafeHwnd();
        dlg.m_hPhoneItemEditor = editor.GetSafeHwnd();
        editor.DestroyWindow(); // gone without telling the main window
        dlg.m_pEventBrowser = std::make_unique<Browser>(browserGone);
        dlg.DestroyWindow();
        QApplication::processEvents();
        EXPECT_TRUE(survey.IsDestroyed());
        EXPECT_TRUE(conference.IsDestroyed());
        EXPECT_EQ(dlg.m_hSurveyWnd, nullptr);
        EXPECT_EQ(dlg.m_hPhoneItemEditor, nullptr);
        EXPECT_TRUE(browserGone);
        EXPECT_TRUE(dlg.ContactPane()->IsDestroyed());
        EXPECT_TRUE(GetUserDirectory().Entries().empty()) << "the teardown detaches every contact";
    }
    EXPECT_TRUE(GetUserDirectory().Entries().empty());
}

// The hidden sign-out page window (the window itself is tested against a real page with the
// dialogs): a sign-out without a social-network access token or page address makes none; signing out
// twice leaves exactly one, for the logout address, the first one destroyed; unlinking replaces it
// without a token; the main window's going takes it along.
TEST(VelmoDlgGoing, SigningOutKeepsAtMostOneHiddenLogoutPage)
{
    static int pagesMade = 0;
    struct Page : win::ui::Dialog {
        Page(std::vector<Page*>& live, std::u16string address) : m_live(live), m_address(std::move(address))
        {
            m_live.push_back(this);
        }
        ~Page() override { std::erase(m_live, this); }
        std::vector<Page*>& m_live;
        std::u16string m_address;
        // Tells page windows apart: a new one may get the address of the one just deleted.
        const int m_serial = ++pagesMade;
    };
    struct Main : CVelmoDlg {
        explicit Main(std::vector<Page*>& pages) : CVelmoDlg(nullptr, nullptr), live(pages) {}
        std::unique_ptr<win::ui::Window> MakeLogoutPage(const std::u16string& address) override
        {
            auto page = std::make_unique<Page>(live, address);
            if (!page->CreateModeless())
                return nullptr;
            page->hide();
            return page;
        }
        std::vector<Page*>& live;
    };
    FacebookParams& social = CGlobalParams::GetInstance()->m_Facebook;
    const FacebookParams kept = social;
    std::vector<Page*> pages; // outlives the window, whose going takes its page along
    Main dlg(pages);
    ASSERT_TRUE(dlg.CreateModeless());
    social.m_sAppLink = u"https://social.example/app";
    social.m_sAccessToken.clear();
    EXPECT_FALSE(dlg.ReplaceLogoutPageOnSignOut());
    social.m_sAccessToken = u"token";
    social.m_sAppLink.clear();
    EXPECT_FALSE(dlg.ReplaceLogoutPageOnSignOut());
    EXPECT_TRUE(dlg.live.empty());
    EXPECT_EQ(dlg.m_pEventBrowser, nullptr);

    social.m_sAppLink = u"https://social.example/app";
    ASSERT_TRUE(dlg.ReplaceLogoutPageOnSignOut());
    ASSERT_EQ(dlg.live.size(), 1u);
    Page* first = dlg.live.front();
    bool firstDestroyed = false;
    QObject::connect(first, &QObject::destroyed, [&] { firstDestroyed = true; });
    ASSERT_TRUE(dlg.ReplaceLogoutPageOnSignOut());
    EXPECT_TRUE(firstDestroyed) << "the second sign-out destroys the first page window";
    ASSERT_EQ(dlg.live.size(), 1u);
    Page* page = dlg.live.front();
    EXPECT_EQ(page, dlg.m_pEventBrowser.get());
    EXPECT_EQ(page->m_address, u"https://social.example/app?action=logout");
    EXPECT_FALSE(page->IsDestroyed());
    EXPECT_FALSE(page->isVisible());

    // Unlinking clears the token first and still replaces the page window.
    social.m_sAccessToken.clear();
    const int pageSerial = page->m_serial;
    dlg.ReplaceLogoutPage();
    ASSERT_EQ(dlg.live.size(), 1u);
    EXPECT_NE(dlg.live.front()->m_serial, pageSerial);
    dlg.DestroyWindow();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.live.empty());
    social = kept;
}

// The connection mode hands its event to the window's own handler and to none of its observers.
TEST(VelmoDlgMode, TheModeGoesToTheWindowsOwnHandlerOnly)
{
    struct Handler : CVelmoDlg {
        Handler() : CVelmoDlg(nullptr, nullptr) {}
        void OnNotify(CEvtBase* event) override
        {
            heard.push_back(event->GetType());
            CVelmoDlg::OnNotify(event);
        }
        std::vector<WORD> heard;
    } dlg;
    struct Observer : CObserver {
        ~Observer() override { DetachAll(); }
        void OnNotify(CEvtBase* event) override
        {
            ++told;
            CObserver::OnNotify(event);
        }
        int told = 0;
    } observer;
    dlg.Attach(&observer);
    const struct {
        int mode;
        std::vector<WORD> heard;
    } cases[] = {{OM_JABBER_DISCONNECTED, {EvtId::CEvtJabberDisconnected}},
                 {OM_JABBER_CONNECTED, {EvtId::CEvtJabberConnected}},
                 {7, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        dlg.heard.clear();
        dlg.SetVelmoMode(c.mode);
        EXPECT_EQ(dlg.GetVelmoMode(), c.mode);
        EXPECT_EQ(dlg.heard, c.heard);
    }
    EXPECT_EQ(observer.told, 0);
    dlg.Detach(&observer);
}

// The window goes where it was, inside the work area: centred when its place is unset or off the
// area, moved in when its right edge would leave it, no taller than the area.
TEST(VelmoDlgPlace, PlacesTheWindowInsideTheWorkArea)
{
    CVelmoDlg dlg(nullptr, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    const RECT work = win::ui::GetWorkArea();
    const int w = work.right - work.left, h = work.bottom - work.top;
    // The window is never smaller than its minimum tracking size.
    const int ew = std::max(293, dlg.minimumWidth()), eh = std::min(std::max(622, dlg.minimumHeight()), h);
    struct Case {
        const char* what;
        int x, y, height;
        QRect expected;
    } const cases[] = {
        {"unset place", 0, 0, 622, QRect(work.left + (w - ew) / 2, work.top + (h - eh) / 2, ew, eh)},
        {"kept place", work.left + 40, work.top + 30, 622, QRect(work.left + 40, work.top + 30, ew, eh)},
        {"off the area", work.right + 100, work.top + 30, 622, QRect(work.left + (w - ew) / 2, work.top + (h - eh) / 2, ew, eh)},
        {"right edge outside", work.right - 100, work.top + 30, 622, QRect(work.right - ew, work.top + 30, ew, eh)},
        {"taller than the area", work.left + 40, work.top + 30, h + 200, QRect(work.left + 40, work.top + 30, ew, h)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.m_nPlaceX = c.x;
        dlg.m_nPlaceY = c.y;
        dlg.m_nPlaceHeight = c.height;
        dlg.PlaceWindow(true);
        EXPECT_EQ(dlg.geometry(), c.expected);
        EXPECT_FALSE(dlg.isVisible());
    }
    dlg.PlaceWindow(false);
    EXPECT_TRUE(dlg.isVisible());
    dlg.DestroyWindow();
}

// A web registration in the cookie signs that account in once: an account already stored in
// "WebRegistration" is not signed in again; a registration through the social network without an
// account lowers the registration count and opens the sign-up or signs in, unless the count is 0.
TEST(VelmoDlgStart, AWebRegistrationSignsItsAccountInOnce)
{
    apptest::UserFolders user("vw");
    CRegSettings::SetIniModeFlag(0);
    struct Case {
        const char* what;
        const char16_t* stored; // "WebRegistration"
        const char16_t* account; // the cookie's account
        int social;
        int count; // "RegistrationCount", -2 absent
        int biz; // "IsBiz", -1 absent
        int createAccount;
        bool signedIn;
        int signIns; // sign-ins the pane started
        const char16_t* signInId;
        const char16_t* storedAfter;
        int countAfter;
        bool handled;
    } const cases[] = {
        {"new account", u"", u"ann", 0, -2, -1, 0, false, 1, u"ann", u"ann", -2, true},
        {"account signed in before", u"ann", u"ann", 0, -2, -1, 0, false, 0, u"", u"ann", -2, false},
        {"another account", u"ann", u"bob", 0, -2, -1, 0, false, 1, u"bob", u"bob", -2, true},
        {"no account", u"", u"", 0, 3, -1, 0, false, 0, u"", u"", 3, false},
        {"signed in already", u"", u"", 1, 2, 1, 0, true, 0, u"", u"", 2, false},
        {"social, count 0", u"", u"", 1, 0, -1, 0, false, 0, u"", u"", 0, false},
        {"social, sign-up", u"", u"", 1, 2, -1, 0, false, 0, u"", u"", 1, false},
        {"social, business", u"", u"", 1, 2, 1, 0, false, 1, u"", u"", 1, true},
        {"social, created on the web", u"", u"", 1, 3, 1, 1, false, 0, u"", u"", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CRegSettings u;
            ASSERT_TRUE(u.OpenSection(u"User", true, KEY_READ | KEY_WRITE));
            u.WriteString(u"WebRegistration", c.stored);
            CRegSettings dm;
            ASSERT_TRUE(dm.OpenSection(u"DM", true, KEY_READ | KEY_WRITE));
            dm.WriteString(u"velmoId", c.account);
            CRegSettings main;
            ASSERT_TRUE(main.OpenPath(u"Software\\Velmo\\Main", true));
            main.DeleteValue(u"RegistrationCount");
            main.DeleteValue(u"IsBiz");
            if (c.count != -2)
                main.WriteDword(u"RegistrationCount", static_cast<DWORD>(c.count));
            if (c.biz != -1)
                main.WriteDword(u"IsBiz", static_cast<DWORD>(c.biz));
        }
        CGlobalParams::GetInstance()->m_bWebAccountCreateAccount = c.createAccount;
        CVelmoDlg dlg(nullptr, nullptr);
        ASSERT_TRUE(dlg.CreateModeless());
        // The start ran the check with a pane that signs in without the social network; a social
        // registration is checked again with the pane's social flag set.
        if (c.social) {
            EXPECT_EQ(dlg.LoginPane()->m_nSignInsStarted, 0);
            EXPECT_FALSE(dlg.m_bWebRegistrationHandled);
            dlg.m_bSignedIn = c.signedIn;
            dlg.LoginPane()->m_bSocialSignIn = c.social;
            dlg.HandleWebRegistration();
        }
        EXPECT_EQ(dlg.LoginPane()->m_nSignInsStarted, c.signIns);
        EXPECT_EQ(dlg.LoginPane()->m_strSignInId, c.signIns ? std::u16string(c.signInId) : dlg.LoginPane()->m_strSignInId);
        if (c.signIns) {
            EXPECT_EQ(dlg.LoginPane()->m_nDrawState, 2);
            EXPECT_EQ(GetSignedInUser()->m_nPresence, -2);
        }
        EXPECT_EQ(dlg.m_bWebRegistrationHandled != FALSE, c.handled);
        CRegSettings u;
        ASSERT_TRUE(u.OpenSection(u"User", false, KEY_READ));
        if (c.signIns) {
            EXPECT_EQ(u.ReadStringRaw(u"WebRegistration"), c.storedAfter);
        }
        DWORD count = static_cast<DWORD>(-2);
        CUserRegKey main;
        if (main.Open(u"Software\\Velmo\\Main", false))
            main.ReadDword(u"RegistrationCount", count, count);
        EXPECT_EQ(static_cast<int32_t>(count), c.countAfter);
        dlg.DestroyWindow();
        QApplication::processEvents();
    }
    CGlobalParams::GetInstance()->m_bWebAccountCreateAccount = 0;
    // The signed-in user is the process's: nobody is signed in again for the other tests.
    GetSignedInUser()->SetJid(u"");
    GetSignedInUser()->m_nPresence = 5;
}

// Signed in, the contact pane shows the main contact list over the whole pane; the selection of its
// tree gives the target users of the contact-list and menu-button sources, the stored list those of
// any other source; the alert buttons take the counts of their three kinds.
TEST(VelmoDlgPane, TheContactPaneHostsTheContactListAndItsSelection)
{
    VirtualTimers timers;
    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg& dlg = *host.MainDlg();
    dlg.resize(400, 720);
    dlg.show();
    dlg.m_bSignedIn = TRUE;
    dlg.LayoutPanes();
    QApplication::processEvents();
    CIMMainDlg& pane = *dlg.ContactPane();
    ASSERT_NE(pane.BuddyList(), nullptr);
    ASSERT_EQ(pane.m_pTree, &pane.BuddyList()->GetTree());
    EXPECT_TRUE(pane.BuddyList()->isVisible());
    // The panel covers the pane below the own user's header (inside the panel's own frame); the
    // header's picture and presence buttons open the own-picture and own-presence menus.
    EXPECT_TRUE(pane.BuddyList()->geometry().adjusted(-2, -2, 2, 2).contains(
        pane.rect().adjusted(0, CIMMainDlg::kHeaderHeight, 0, 0)));
    EXPECT_TRUE(pane.OwnPictureButton().isVisible());
    EXPECT_EQ(pane.OwnPictureButton().m_nMenuId, 214u);
    {
        // Without a picture of one's own the button shows the default picture, not an empty square.
        const QImage face = pane.OwnPictureButton().grab().toImage();
        int drawn = 0;
        for (int y = 2; y < face.height() - 2; ++y)
            for (int x = 2; x < face.width() - 2; ++x)
                drawn += (face.pixel(x, y) & 0xFFFFFF) != 0x3C3C3C;
        EXPECT_GT(drawn, face.width() * face.height() / 4);
    }
    EXPECT_TRUE(pane.OwnStatusButton().isVisible());
    EXPECT_EQ(pane.OwnStatusButton().m_nMenuId, 199u);
    EXPECT_TRUE(pane.m_pTree->isVisible());

    // Nothing is selected in the tree: the contact-list and menu-button sources give an empty list,
    // the others a copy of the stored one.
    CObjPtr<CGUIUser> ann = treetest::Contact(u"ann@velmo.com", u"Ann", 2);
    CObjPtr<CGUIUsers> stored(new CGUIUsers);
    stored->SetAt(u"ann", ann);
    const struct {
        int source;
        size_t count;
    } cases[] = {{62, 0}, {59, 0}, {11, 1}, {27, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        dlg.SetTargetUsers(c.source, stored.Get());
        CObjPtr<CGUIUsers> users = dlg.GetTargetUsers();
        ASSERT_TRUE(users);
        EXPECT_NE(users.Get(), stored.Get());
        EXPECT_EQ(users->GetCount(), c.count);
        if (c.count) {
            EXPECT_EQ(users->GetAt(0).Get(), ann.Get());
        }
    }
    dlg.SetTargetUsers(62, nullptr);

    for (int kind : {0, 1, 2})
        pane.SetAlertCount(kind, kind + 4);
    pane.SetAlertCount(3, 9);
    pane.SetAlertCount(-1, 9);
    EXPECT_EQ(pane.GetAlertCount(0), 4);
    EXPECT_EQ(pane.GetAlertCount(1), 5);
    EXPECT_EQ(pane.GetAlertCount(2), 6);
    EXPECT_EQ(pane.GetAlertCount(3), 0);
    dlg.m_bSignedIn = FALSE;
}

namespace {

// Moves the pointer over the middle of a widget, as the user's mouse would.
void PointAt(QWidget& w)
{
    const QPoint local(w.width() / 2, w.height() / 2);
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(w.mapToGlobal(local)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    QApplication::processEvents();
}

} // namespace

// While a menu-bar button's menu is open, the hover timer opens the menu of the enabled button under
// the pointer; a disabled button and a pointer over the open button itself open nothing, and without an
// open menu the timer does nothing.
TEST_F(VelmoDlgTest, HoveringOverAnotherMenuButtonSwitchesToItsMenu)
{
    velmo_test::ScopedMainDlgHost host;
    host.dlg = &dlg;
    struct Case {
        const char* what;
        CMenuBtn* over;
        bool contactsEnabled;
        std::vector<UINT> menus;
    } const cases[] = {
        {"the help button", &dlg.HelpBtn(), false, {157, 159}},
        {"the disabled contacts button", &dlg.ContactsBtn(), false, {157}},
        {"the enabled contacts button", &dlg.ContactsBtn(), true, {157, 158}},
        {"the open button itself", &dlg.ProductBtn(), true, {157}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.EnableMenuButtons(c.contactsEnabled);
        host.popups.clear();
        // The product menu is open while the pointer moves on and the timer ticks.
        host.onPopup = [&](const velmo_test::ScriptedMainDlgHost::Popup& p) {
            if (p.menuId != 157)
                return;
            PointAt(*c.over);
            timers.loop.Advance(100);
        };
        dlg.ProductBtn().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
        dlg.ProductBtn().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
        host.onPopup = nullptr;
        PumpMessages();
        std::vector<UINT> menus;
        for (const auto& p : host.popups)
            menus.push_back(p.menuId);
        EXPECT_EQ(menus, c.menus);
    }
    // No menu open: the timer leaves the buttons alone.
    host.popups.clear();
    PointAt(dlg.HelpBtn());
    timers.loop.Advance(300);
    PumpMessages();
    EXPECT_TRUE(host.popups.empty());
    dlg.EnableMenuButtons(false);
}

// From its construction on the main window observes the connectivity watch, until it goes; its task
// list was handed the signed-out state.
TEST(VelmoDlgParts, ObservesTheConnectivityWatchWhileItLives)
{
    {
        CVelmoDlg dlg(nullptr, nullptr);
        EXPECT_EQ(dlg.InternetDetection().GetObserverCount(), 1u);
        ASSERT_TRUE(dlg.CreateModeless());
        EXPECT_EQ(dlg.JumpList().GetStatus(), CJumpList::kSignedOut);
        dlg.DestroyWindow();
        EXPECT_EQ(dlg.InternetDetection().GetObserverCount(), 1u); // still observed until the window object goes
    }
    QApplication::processEvents();

    // The device list is heard from the window object's start to its end.
    ASSERT_TRUE(CreateMediaDeviceMgr());
    const size_t before = g_pMediaDeviceMgr->GetObserverCount();
    {
        CVelmoDlg dlg(nullptr, nullptr);
        EXPECT_EQ(g_pMediaDeviceMgr->GetObserverCount(), before + 1);
    }
    EXPECT_EQ(g_pMediaDeviceMgr->GetObserverCount(), before);
    DestroyMediaDeviceMgr();
}

// A box the window still shows when it goes ends as cancelled.
TEST(VelmoDlgGoing, EndsAnOpenBoxAsCancelled)
{
    CVelmoDlg dlg(nullptr, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    CMessageBoxDlg box(dlg.GetSafeHwnd(), 0, u"Velmo", u"Select files", false);
    int result = -1;
    box.SetEndHandler([&result](int r) { result = r; });
    dlg.Modules().openMessageBox = &box;
    dlg.DestroyWindow();
    EXPECT_EQ(result, win::ui::IDCANCEL);
    dlg.Modules().openMessageBox = nullptr;
    QApplication::processEvents();
}

} // namespace velmo_dlg_test
