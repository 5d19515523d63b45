// The main window's own sign-in pane end to end: the stand-in service's sign-in reply names a private
// Prosody holding the account; the pane's sign-in connects the main XMPP context there and the main
// window completes the sign-in, switching to its contact view (in a network namespace of its own).
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "guidlgs/tests/SignInServicePeers.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"

#include "model/AppHelpers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/AppIds.h"
#include "testing/SqliteShell.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace jabber_worker_tests {
namespace {

class MainWindowSignIn : public SignInServicePeers<JabberCtxVelmoPeers> {
protected:
    void TearDown() override
    {
        me->m_sPassword.clear();
        JabberCtxVelmoPeers::TearDown();
    }
};

TEST_P(MainWindowSignIn, ThePanesSignInConnectsAndShowsTheContactView)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartService());
    const auto version = [] {
        CRegSettings key;
        std::u16string text;
        if (key.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_ALL_ACCESS))
            text = key.ReadStringRaw(u"version");
        return text;
    };
    {
        CRegSettings key;
        if (key.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_ALL_ACCESS))
            key.DeleteValue(u"version");
    }
    // The per-user store is open before the connection, as the sign-in completion leaves it.
    jab->walk = false;
    me->SetJid(u"alice@localhost");
    jab->LoadRosterFromDB(false);
    ASSERT_TRUE(Run([&] { return jab->Has("DBGetRoster"); }));
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    dlg->show();
    QApplication::processEvents();
    EXPECT_TRUE(dlg->LoginPane()->isVisible());
    EXPECT_FALSE(dlg->ContactPane()->isVisible());

    dlg->LoginPane()->SignInWith(u"alice", u"pw-alice");
    ASSERT_TRUE(Run([&] { return dlg->m_nSignInsCompleted > 0 || dlg->LoginPane()->m_nFailures > 0; }));
    EXPECT_EQ(dlg->LoginPane()->m_nFailures, 0);
    EXPECT_EQ(dlg->m_nSignInsCompleted, 1);
    EXPECT_TRUE(dlg->m_bSignedIn);
    ASSERT_TRUE(Run([&] { return jab->Has("SetPresence") || jab->Has("Error"); }))
        << ::testing::PrintToString(jab->calls) << prosody.Log();
    EXPECT_TRUE(jab->Has("SetPresence")) << ::testing::PrintToString(jab->calls);
    QApplication::processEvents();
    // The window shows its contact view with the contacts and actions menus usable.
    EXPECT_FALSE(dlg->LoginPane()->isVisible());
    EXPECT_TRUE(dlg->ContactPane()->isVisible());
    EXPECT_TRUE(dlg->ContactsBtn().isEnabled());
    EXPECT_TRUE(dlg->ActionsBtn().isEnabled());
    EXPECT_EQ(me->GetPassword(), u"pw-alice");

    // alice's roster on the server is empty: its first delivery records the program's version; a
    // second delivery posts nothing.
    ASSERT_TRUE(Run([&] { return dlg->m_bFirstRosterHandled != FALSE; }));
    EXPECT_EQ(version(), GetAppVersionString());
    MSG msg;
    while (PeekMessageW(&msg, dlg->GetSafeHwnd(), 0x1000, 0x10FF, PM_REMOVE)) {
    }
    CObjPtr<CGUIUsers> again(new CGUIUsers);
    again->SetAt(u"bob", dlg->GetUserById(u"bob@localhost", false));
    dlg->OnJabberRoster(again.Get());
    // None of the first delivery's own messages (other parts of the window may post theirs meanwhile).
    std::vector<UINT> posted;
    while (PeekMessageW(&msg, dlg->GetSafeHwnd(), 0x1000, 0x10FF, PM_REMOVE))
        posted.push_back(msg.message);
    for (const UINT first : {CVelmoDlg::kMsgRunPendingCommands, CVelmoDlg::kMsgShowWelcomeDlg,
                             CVelmoDlg::kMsgRefreshLastGroupItem})
        EXPECT_EQ(std::count(posted.begin(), posted.end(), first), 0) << "message " << first << " posted again";

    // The user's chat history and extended roster are open in the user's folder; the window's end
    // closes them.
    const std::string folder = win::Utf16ToUtf8(GetCurrentUserFolder());
    dlg->DestroyWindow();
    QApplication::processEvents();
    for (const char* file : {"/ChatHistory.db", "/ExtendedRoster.db"}) {
        const testsupport::SqliteShellResult tables =
            testsupport::RunSqliteShell(folder + file, "SELECT count(*) > 0 FROM sqlite_master;");
        EXPECT_EQ(tables.output, "1\n") << file;
        std::filesystem::remove(folder + file);
    }
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowSignIn);

} // namespace
} // namespace jabber_worker_tests
