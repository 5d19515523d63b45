// The application's main-window host against a live main window: every operation it answers reaches
// the window, lower code finds the window through the registration, and nothing reaches a window that
// is gone.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>

namespace {

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    QApplication::processEvents();
}

} // namespace

TEST(MainDlgHost, AnswersEveryOperationFromTheLiveMainWindow)
{
    CMainDlgHost host(nullptr, nullptr);
    EXPECT_EQ(GetMainDlg(), nullptr); // nothing before the window is made
    host.SetPreregister(true);
    ASSERT_TRUE(host.Create());
    ASSERT_EQ(GetMainDlgHost(), &host);
    CVelmoDlg* dlg = GetMainDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->m_bPreregister);
    EXPECT_TRUE(host.IsWindow());
    IMainDlgHost& h = host;

    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> check;
    } cases[] = {
        {"mode before the first connection", [] {}, [&] { return h.MainWindowMode() == -1; }},
        {"mode connected", [&] { h.SetVelmoMode(OM_JABBER_CONNECTED); },
         [&] { return dlg->GetVelmoMode() == 1 && h.MainWindowMode() == 1; }},
        {"mode disconnected", [&] { h.SetVelmoMode(OM_JABBER_DISCONNECTED); }, [&] { return h.MainWindowMode() == 0; }},
        {"target users from a menu button",
         [&] {
             CObjPtr<CGUIUsers> users(new CGUIUsers);
             h.SetTargetUsers(59, users.Get());
         },
         [&] { return h.TargetUsersSource() == 59 && dlg->GetTargetSource() == 59; }},
        {"hidden", [&] { dlg->hide(); }, [&] { return !h.IsMainWindowVisible(); }},
        {"shown by a posted show request", [&] { EXPECT_TRUE(h.PostToMainDlg(WM_SHOW_MAIN_WINDOW, 0, 0)); },
         [&] { return h.IsMainWindowVisible(); }},
        {"closed by a sent close", [&] { h.SendToMainDlg(WM_CLOSE, 0, 0); },
         [&] { return !h.IsMainWindowVisible() && h.MainDlg() == dlg; }},
        {"shown for a desktop command", [&] { h.ShowMainWindow(false); }, [&] { return h.IsMainWindowVisible(); }},
        {"hidden again", [&] { dlg->hide(); }, [&] { return !h.IsMainWindowVisible(); }},
        {"not signed in", [] {}, [&] { return !h.WasSignedIn(); }},
        {"signed in", [&] { dlg->m_bSignedIn = TRUE; }, [&] { return h.WasSignedIn(); }},
        {"the teardown", [&] { MainDlgDisconnectAll(dlg); },
         [&] { return !h.WasSignedIn() && dlg->m_bTeardownDone; }},
        {"the subject", [] {}, [&] { return h.MainWindowSubject() == static_cast<CSubject*>(dlg); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        Pump();
        EXPECT_TRUE(c.check());
    }

    // A window destroyed behind the host's back is gone for every operation.
    dlg->DestroyWindow();
    Pump();
    EXPECT_FALSE(host.IsWindow());
    EXPECT_EQ(GetMainDlg(), nullptr);
    EXPECT_FALSE(h.PostToMainDlg(WM_SHOW_MAIN_WINDOW, 1, 0));
    EXPECT_EQ(h.SendToMainDlg(WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(h.MainWindowMode(), -1);
    EXPECT_EQ(h.MainWindowSubject(), nullptr);
    h.ShowMainWindow(true);
    h.SetVelmoMode(1);
    MainDlgDisconnectAll(dlg);
}

TEST(MainDlgHost, GoingClearsTheRegistrationFirst)
{
    {
        CMainDlgHost host(nullptr, nullptr);
        ASSERT_TRUE(host.Create());
        EXPECT_EQ(GetMainDlgHost(), &host);
    }
    EXPECT_EQ(GetMainDlgHost(), nullptr);
    EXPECT_EQ(GetMainDlg(), nullptr);
    QApplication::processEvents();
}
