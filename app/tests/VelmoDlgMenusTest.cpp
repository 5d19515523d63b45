// The main window's popup menus as the user would see them: each menu is read through the menu
// tracker of the offscreen platform (items, texts, disabled, checked, default) and compared with its
// table for the window's state, and the chosen command reaches the window.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/PopupMenus.h"
#include "app/VelmoDlg.h"
#include "app/tests/MenuTestEnv.h"

#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "rosterui/GroupTree.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velmo_dlg_menus_test {

namespace {

using namespace win::ui;
using apptest::Lines;

// The commands that reached the window, kept from their handlers.
std::vector<WPARAM> g_commands;
LRESULT RecordCommands(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COMMAND)
        return CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
    g_commands.push_back(wParam);
    return 0;
}

class MenusTest : public apptest::MenusTest {
protected:
    void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        QApplication::processEvents();
    }
};

TEST_F(MenusTest, TheAccountMenuFollowsTheSignInState)
{
    // Signed out and idle: the status chosen for the next sign-in is checked.
    dlg->LoginPane()->m_nStatusPresence = 4;
    const Lines signedOut = {
        "> &Change my status", "  198 &Online", "  200 &Busy", "  201 &Away *", "  203 &Invisible",
        "> My &profile ~", "  161 &Edit my profile ~", "  234 Change &password ~", "  > Change &display picture",
        "    246 From &file ~", "    247 From &webcam ~",
        "> My account ~", "  593 My Call Me &button ~",
        "859 Connect with Facebook ~",
        "-",
        "> &History ~", "  2249 &Call history", "  2440 C&hat history", "  2248 &Video messages history", "  -",
        "  2252 &Recorded files", "  2250 Received &files",
        "-",
        "> &Language", i18n::Locale::Get().GetLanguageNumber() == i18n::kLanguageEnglish ? "  300 English *" : "  300 English",
        "164 &Settings",
        "-",
        "165 Log &in",
        "-",
        "166 E&xit",
    };
    EXPECT_EQ(Show(157), signedOut);

    dlg->LoginPane()->m_bSigningIn = 1;
    EXPECT_EQ(Show(157).end()[-3], "165 Ca&ncel");
    dlg->LoginPane()->m_bSigningIn = 0;

    // Signed in through the social network, rooms without a page of their own: the own room is
    // offered, the password is the social network's.
    dlg->m_bSignedIn = TRUE;
    dlg->LoginPane()->m_bSocialSignIn = 1;
    CGlobalParams::GetInstance()->m_bParlorEnabled = 0;
    GetSignedInUser()->m_nPresence = 1;
    const Lines signedIn = Show(157);
    const Lines expectedHead = {
        "> &Change my status", "  198 &Online", "  200 &Busy *", "  201 &Away", "  203 &Invisible",
        "> My &profile", "  161 &Edit my profile", "  234 Change &password ~", "  > Change &display picture",
        "    246 From &file", "    247 From &webcam",
        "> My account", "  594 My video chat &room", "  593 My Call Me &button",
        "879 Link accounts ~",
    };
    ASSERT_GE(signedIn.size(), expectedHead.size());
    EXPECT_EQ(Lines(signedIn.begin(), signedIn.begin() + expectedHead.size()), expectedHead)
        << "an empty list and a social sign-in offer only the account link, blocked while the social chat is down";
    EXPECT_EQ(signedIn.end()[-3], "165 Log &out");
    EXPECT_EQ(signedIn.back(), "166 E&xit") << "the menu ends with Exit, signed in or not";
    dlg->LoginPane()->m_bSocialSignIn = 0;
    dlg->m_bSignedIn = FALSE;
}

// While a group dialog is open the group commands wait for it; while the change-password dialog is
// open its command does. A dialog that went away counts no more.
TEST_F(MenusTest, AnOpenGroupOrPasswordDialogDisablesItsCommands)
{
    dlg->m_bSignedIn = TRUE;
    dlg->SetVelmoMode(OM_JABBER_CONNECTED);
    const auto password = [this] {
        const Lines account = Show(157);
        return std::count(account.begin(), account.end(), "  234 Change &password ~") == 1;
    };
    const Lines groupsEnabled = {"233 Rename group", "179 Edit group", "180 Delete group", "-", "178 Create a group"};
    const Lines groupsDisabled = {"233 Rename group ~", "179 Edit group ~", "180 Delete group ~", "-",
                                  "178 Create a group ~"};
    EXPECT_EQ(Show(2211), groupsEnabled);
    EXPECT_FALSE(password());

    const struct {
        int module;
        bool groups, changePassword;
    } cases[] = {
        {MODULE_GROUPS, true, false},       {MODULE_RENAME_GROUP, true, false},    {MODULE_DELETE_GROUP, true, false},
        {MODULE_CHANGE_PASSWORD, false, true}, {MODULE_RENAME_CONTACT, false, false},
    };
    CModuleRegistry& reg = dlg->Modules();
    for (const auto& c : cases) {
        auto window = std::make_unique<win::ui::Window>();
        OpenModuleWindow<win::ui::Window> open;
        open.object = window.get();
        open.id = window->GetSafeHwnd();
        open.window = window.get();
        reg.dialogs[c.module] = std::move(open);
        EXPECT_EQ(Show(2211), c.groups ? groupsDisabled : groupsEnabled) << c.module;
        EXPECT_EQ(password(), c.changePassword) << c.module;
        window.reset();
        EXPECT_EQ(Show(2211), groupsEnabled) << c.module << " closed";
        EXPECT_FALSE(password()) << c.module << " closed";
        reg.dialogs.erase(c.module);
    }
    dlg->m_bSignedIn = FALSE;
}

TEST_F(MenusTest, TheOtherMenusShowTheirTextsAndStates)
{
    const Lines help = {"193 &Help topics", "815 Check audio and video ~", "814 &FAQ",
                        "256 &Support center", "215 &Check for update", "194 &About"};
    EXPECT_EQ(Show(159, 815), help) << "the caller's grayed command, though the builder enabled it";

    GetSignedInUser()->SetJid(u"bob@velmo.example");
    const Lines picture = {"9421 Velmo ID: bob", "-", "161 Edit my &profile", "> Change display photo",
                           "  246 From file", "  247 From webcam", "815 Check your audio and video"};
    EXPECT_EQ(Show(214), picture);

    dlg->LoginPane()->m_nStatusPresence = 3;
    EXPECT_EQ(Show(199), (Lines{"198 Online", "200 Busy", "201 Away", "203 Invisible *"}));

    // The main list grouped by groups in name view, no group selected.
    CGroupTree* tree = dlg->ContactPane()->m_pTree;
    ASSERT_NE(tree, nullptr);
    tree->m_nGroupBy = 1;
    tree->m_nViewMode = 2;
    tree->m_bShowMostFrequent = TRUE;
    const Lines contacts = {
        "172 &Search for friends", "-", "173 &Add friends", "853 Add &phone", "2251 Phone &book", "-",
        "> &Contact list view options", "  181 Sort by &status", "  182 Sort by &groups *", "  2124 View &all", "  -",
        "  183 Show &most frequently called *", "  -", "  186 &Icon view", "  187 &Thumbnail view",
        "  188 &Name view *", "  -", "  2311 &Hide Action buttons ~",
        "-",
        "> Groups", "  178 &Create a group ~", "  233 &Rename group ~", "  179 &Edit group ~", "  180 &Delete group ~",
        "177 Manage &blocked users ~",
    };
    EXPECT_EQ(Show(158), contacts) << "no contacts yet, no group selected, no mail client";
    const Lines viewOptions = {"181 Sort by status", "182 Sort by group *", "2124 View all", "-",
                               "183 Show most frequently called *", "-", "186 Icon view", "187 Thumbnail view",
                               "188 Name view *", "-", "2311 &Hide Action buttons ~"};
    EXPECT_EQ(Show(2120), viewOptions);
    tree->m_nListKind = 1;
    EXPECT_EQ(Show(2120)[2], "2124 View all ~") << "a list of another kind";
    tree->m_nListKind = 0;
    EXPECT_TRUE(Show(4242).empty()) << "no resource, nothing shown";
}

TEST_F(MenusTest, TheChosenCommandReachesTheWindowAndTheMenuButtonsOpenTheirMenus)
{
    g_commands.clear();
    dlg->SetSubclassProc(&RecordCommands);
    pick = 194;
    Show(159);
    Pump();
    dlg->SetSubclassProc(nullptr);
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{194}));
    pick = 0;
    const auto command = [&](UINT id) {
        shown.clear();
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, kAcceleratorCode), 0);
        return shown.size();
    };
    dlg->hide();
    EXPECT_EQ(command(116), 0u) << "hidden";
    EXPECT_EQ(command(119), 0u) << "hidden";
    dlg->show();
    EXPECT_EQ(command(116), 1u);
    EXPECT_EQ(command(119), 1u);
    EXPECT_EQ(command(117), 0u) << "signed out";
    EXPECT_EQ(command(118), 0u) << "signed out";
    dlg->m_bSignedIn = TRUE;
    EXPECT_EQ(command(117), 1u);
    EXPECT_EQ(shown.back().front(), "172 &Search for friends");
    dlg->m_bSignedIn = FALSE;
}

TEST_F(MenusTest, ContactCommandsWithoutTargetUsersDoNothing)
{
    dlg->m_bSignedIn = TRUE;
    const auto visibleWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() ? 1 : 0;
        return n;
    };
    Pump();
    const int before = visibleWindows();
    for (UINT id : {122u, 124u, 125u, 205u, 207u, 209u, 2150u, 2338u, 2618u, 2322u, 2359u, 2314u}) {
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
        EXPECT_EQ(visibleWindows(), before) << id;
    }
    dlg->m_bSignedIn = FALSE;
}

TEST_F(MenusTest, TheContactMenuFitsTheUsers)
{
    int created = 0;
    const CObjPtr<CGUIUser> alice = GetOrCreateUser(u"alice@velmo.example", created, true);
    const CObjPtr<CGUIUser> entry = GetOrCreateUser(std::u16string(kPrefixPhoneBook) + u"1", created, true);
    const CObjPtr<CGUIUser> chat = GetOrCreateUser(u"-77@" + GetSocialChatDomain(), created, true);
    ASSERT_EQ(entry->GetUserType(), USER_PHONEBOOK);
    ASSERT_EQ(chat->GetUserType(), USER_FACEBOOK);
    const auto choose = [&](UINT menu, std::vector<CGUIUser*> list) {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (CGUIUser* u : list)
            users->SetAt(u->GetUserName(), CObjPtr<CGUIUser>(u));
        dlg->SetTargetUsers(11, users.Get());
        return dlg->ChooseContactMenu(menu, nullptr, true);
    };
    EXPECT_EQ(choose(2104, {alice.Get()}), 2104u);
    EXPECT_EQ(choose(2105, {alice.Get(), entry.Get()}), 850u) << "one phone-book entry among them";
    EXPECT_EQ(choose(2104, {chat.Get()}), 877u);
    chat->SetServiceId(u"carol");
    EXPECT_EQ(choose(2104, {chat.Get()}), 878u) << "linked to an account of its own";
    EXPECT_EQ(choose(2105, {chat.Get(), alice.Get()}), 2105u);
    dlg->SetTargetUsers(62, nullptr);
}

TEST_F(MenusTest, TheTrayIconShowsTheOwnStateAndPendingNotifications)
{
    const auto tip = [&] { return win::Utf16ToUtf8(dlg->TrayIcon().Tray().ToolTip()); };
    // A refused sign-in, then the next refresh.
    GetSignedInUser()->m_nPresence = 0;
    dlg->UpdateTrayIcon(2);
    EXPECT_EQ(dlg->m_nTrayIconId, 287);
    EXPECT_EQ(tip(), "Velmo (Offline)\nIncorrect Velmo ID or password");
    dlg->UpdateTrayIcon(0);
    EXPECT_EQ(dlg->m_nTrayIconId, 261);
    EXPECT_EQ(tip(), "Velmo (Offline)");
    EXPECT_EQ(dlg->JumpList().GetOverlayIcon(), 1);

    dlg->m_bSignedIn = TRUE;
    GetSignedInUser()->m_nPresence = 2;
    dlg->UpdateTrayIcon(0);
    EXPECT_EQ(dlg->m_nTrayIconId, 274);
    EXPECT_EQ(tip(), "Velmo (Online)");
    EXPECT_EQ(dlg->JumpList().GetOverlayIcon(), 0);
    dlg->m_nMissedCalls = 2;
    dlg->m_nNewFiles = 1;
    dlg->UpdateTrayIcon(0);
    EXPECT_EQ(dlg->m_nTrayIconId, 880);
    EXPECT_EQ(tip(), "Velmo (Online), you have:\r\n2 missed calls\r\n1 new file");
    EXPECT_EQ(dlg->JumpList().GetOverlayIcon(), 8);
    for (const auto& [messages, overlay] : {std::pair{6, 14}, std::pair{7, 15}, std::pair{40, 15}}) {
        dlg->m_nNewMessages = messages;
        dlg->UpdateTrayIcon(0);
        EXPECT_EQ(dlg->JumpList().GetOverlayIcon(), overlay) << messages;
    }
    dlg->m_nMissedCalls = dlg->m_nNewMessages = dlg->m_nNewFiles = 0;
    GetSignedInUser()->m_nPresence = 1;
    dlg->UpdateTrayIcon(0);
    EXPECT_EQ(dlg->m_nTrayIconId, 260);
    EXPECT_EQ(dlg->JumpList().GetOverlayIcon(), 3);

    // The icon's right click opens the tray menu; signed in it checks the own presence.
    dlg->TrayIcon().Tray().Hide();
    dlg->UpdateTrayIcon(0);
    EXPECT_TRUE(dlg->TrayIcon().IsShown()) << "an icon the shell lost is added again";
    shown.clear();
    dlg->SendMessage(WM_TRAYICON_NOTIFY, 101, WM_RBUTTONUP);
    const Lines tray = {"> Change my status", "  198 Online", "  200 Busy *", "  201 Away", "  203 Invisible",
                        "243 Open Velmo !", "-", "165 Log out", "166 Exit"};
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], tray);
    dlg->m_bSignedIn = FALSE;
    dlg->LoginPane()->m_nStatusPresence = 4;
    EXPECT_EQ(Show(235)[3], "  201 Away *") << "signed out: the next sign-in's presence";
    shown.clear();
    dlg->SendMessage(WM_TRAYICON_NOTIFY, 102, WM_RBUTTONUP);
    EXPECT_TRUE(shown.empty()) << "another icon";

    dlg->hide();
    dlg->SendMessage(WM_TRAYICON_NOTIFY, 101, WM_LBUTTONUP);
    EXPECT_TRUE(dlg->isVisible());

    // A sign-in attempt shows its progress, its end the signed-out state again.
    dlg->ShowConnecting(true);
    EXPECT_EQ(tip(), "Connecting...");
    dlg->ShowConnecting(false);
    EXPECT_EQ(tip(), "Velmo (Offline)");
    EXPECT_EQ(dlg->m_nTrayIconId, 261);
}

} // namespace

} // namespace velmo_dlg_menus_test
