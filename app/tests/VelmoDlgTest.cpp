// The main window on the offscreen platform: its menu bar and panes as the user finds them, closing,
// the minimum size, and the members the other parts of the window start from.
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "platform/registry/Registry.h"
#include "runtime/RegSettings.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {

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
    EXPECT_EQ(At(20, 100), dlg.ContactPane());
}

TEST_F(VelmoDlgTest, ClosingOnlyHidesAndEnterOrEscapeEndNothing)
{
    dlg.SendMessage(WM_CLOSE);
    QApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsDestroyed());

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
    }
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
