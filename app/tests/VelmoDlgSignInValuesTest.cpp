// The sign-in reply's values the main window keeps itself: the banner addresses with their enable word
// and package, the limits and the push period; and the welcome window's closing, whose "don't show
// again" is kept in the user's extended-roster database (read back with sqlite3), so that the next
// welcome check of that version shows nothing while a new version shows.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/SignInSessionValues.h"
#include "testing/SqliteShell.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace velmo_dlg_sign_in_values_test {

namespace {

class SignInValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().watchModuleRequest = [this](int module, CGUIUsers*, DWORD, DWORD) {
            modules.push_back(module);
        };
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        CloseStore();
        dlg.m_bSignedIn = FALSE;
        dlg.DestroyWindow();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    void OpenStore()
    {
        store = CExtendedRosterMgr::GetInstance();
        store->OpenDB(win::Utf8ToUtf16(path));
        ASSERT_NO_FATAL_FAILURE(Barrier());
        ASSERT_TRUE(store->IsDBReady());
    }
    // Waits until the store's worker ran what was queued so far.
    void Barrier()
    {
        ComPtr<CExtendedRosterTaskSync> sync(new CExtendedRosterTaskSync(store));
        ASSERT_TRUE(sync->PushAndWait(testsupport::kWaitLimitMs));
    }
    void CloseStore()
    {
        if (!store)
            return;
        store->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        store = nullptr;
    }
    std::string Declined()
    {
        const testsupport::SqliteShellResult r = testsupport::RunSqliteShell(
            path, "SELECT dont_show_version FROM Welcome_Popups_Versions ORDER BY dont_show_version;");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // The welcome check after a sign-in: whether it opened the welcome window (module 38) or handed on
    // to the marketing check (0x102E).
    bool WelcomeShown()
    {
        modules.clear();
        MSG msg;
        while (PeekMessageW(&msg, dlg.GetSafeHwnd(), CVelmoDlg::kMsgNoWelcomeShown, CVelmoDlg::kMsgNoWelcomeShown,
                            PM_REMOVE)) {
        }
        dlg.SendMessage(CVelmoDlg::kMsgShowWelcomeDlg, 0, 0);
        const bool handedOn = PeekMessageW(&msg, dlg.GetSafeHwnd(), CVelmoDlg::kMsgNoWelcomeShown,
                                           CVelmoDlg::kMsgNoWelcomeShown, PM_REMOVE) != 0;
        const bool opened = std::find(modules.begin(), modules.end(), int(MODULE_WELCOME)) != modules.end();
        EXPECT_NE(opened, handedOn);
        return opened;
    }

    apptest::UserFolders user{"svl"};
    apptest::ThreadCtxRelease release;
    std::string path = user.root.string() + "/ExtendedRoster.db";
    CExtendedRosterMgr* store = nullptr;
    ModuleFactories saved;
    std::vector<int> modules;
    CVelmoDlg dlg{nullptr, nullptr};
};

} // namespace

// The reply's banners fill the banner map and its enable word and package reach the addresses; a later
// reply without them keeps them. The limits replace their defaults and the push period is the reply's
// minutes (bounded to what a timer takes); a reply that gives none leaves what was there.
TEST_F(SignInValuesTest, TheBannersLimitsAndPushPeriodComeFromTheReply)
{
    SignInSessionValues values;
    values.bannerUrls = {{42, u"https://ads.velmo.test/b?a=1"}, {50, u"https://ads.velmo.test/fifty"}};
    values.hasBannerFlags = true;
    values.bannerFlags = 0x100000;
    values.hasPackage = true;
    values.package = 7;
    values.inviteMax = 10;
    values.rosterMaxAllowed = 250;
    values.unknownMaxAllowed = 40;
    values.pushablePeriodMinutes = 30;
    dlg.TakeSignInValues(values);
    const std::u16string params =
        u"&lang=" + i18n::MsgCatalog::GetLanguage() + u"&package=7&id=6&uid=alice&pid=&sk=0";
    EXPECT_EQ(dlg.GetBannerUrl(5), u"https://ads.velmo.test/b?a=1" + params) << "module 42's address";
    EXPECT_EQ(dlg.GetBannerUrl(50), u"https://ads.velmo.test/fifty") << "as stored";
    EXPECT_EQ(dlg.m_nInviteMax, 10);
    EXPECT_EQ(dlg.m_nMaxRosterUsers, 250);
    EXPECT_EQ(dlg.m_nMaxUnknownUsers, 40);
    EXPECT_EQ(dlg.m_nPushPeriod, 30 * 60000);

    SignInSessionValues later;
    later.pushablePeriodMinutes = 10 * 366 * 24 * 60;
    dlg.TakeSignInValues(later);
    EXPECT_EQ(dlg.GetBannerUrl(5), u"https://ads.velmo.test/b?a=1" + params);
    EXPECT_EQ(dlg.m_nInviteMax, 10);
    EXPECT_EQ(dlg.m_nPushPeriod, std::numeric_limits<int>::max() / 60000 * 60000) << "the longest a timer takes";
}

// The server asks for welcome version 6: shown once; closed with "don't show again" the version is
// stored as declined and the next check shows nothing. Closed without the tick, the user may see it
// again; a new version 7 shows, and the database keeps only the declined one.
TEST_F(SignInValuesTest, TheWelcomeWindowsClosingKeepsTheUsersChoice)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the welcome window's web engine (Chromium, its event loop and device monitor) under "
                    "ThreadSanitizer; the address checker's run covers it";
#endif
    ASSERT_NO_FATAL_FAILURE(OpenStore());
    SignInSessionValues values;
    values.showWelcome = true;
    values.welcomeVersion = 6;
    values.welcomePageId = u"w6";
    dlg.TakeSignInValues(values);
    dlg.m_nWelcomePopupVersion = -1;
    EXPECT_TRUE(WelcomeShown());

    dlg.m_bWelcomeDlgOpen = TRUE;
    dlg.m_nWelcomePopupVersion = 6;
    dlg.SendMessage(WM_MODULE_IS_CLOSING, MODULE_WELCOME, 1);
    EXPECT_FALSE(dlg.m_bWelcomeDlgOpen);
    EXPECT_EQ(dlg.m_nWelcomePopupVersion, -1);
    EXPECT_FALSE(dlg.m_bUserHasChosenNotToSeeWelcomePopup) << "may not show again";
    ASSERT_NO_FATAL_FAILURE(Barrier());
    EXPECT_EQ(Declined(), "6\n");
    EXPECT_FALSE(WelcomeShown());

    dlg.SendMessage(WM_MODULE_IS_CLOSING, MODULE_WELCOME, 0);
    EXPECT_EQ(dlg.m_nWelcomePopupVersion, -1);
    EXPECT_TRUE(dlg.m_bUserHasChosenNotToSeeWelcomePopup) << "may show again";
    values.welcomeVersion = 7;
    dlg.TakeSignInValues(values);
    EXPECT_TRUE(WelcomeShown());
    ASSERT_NO_FATAL_FAILURE(Barrier());
    EXPECT_EQ(Declined(), "6\n");

    // Without the server asking, nothing shows.
    values.showWelcome = false;
    dlg.TakeSignInValues(values);
    EXPECT_FALSE(WelcomeShown());
}

} // namespace velmo_dlg_sign_in_values_test
