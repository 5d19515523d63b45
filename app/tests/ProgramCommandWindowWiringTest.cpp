// The program's own command window in front of the program's own main window, both as the assembled
// program makes them, driven by a trusted client over the window's socket: MANAGEBLOCKCONTACTS asks
// for the sign-in while signed out and opens the settings' blocked-users page once signed in.
#include "app/AppFactories.h"
#include "app/CmdWnd.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/CmdApiPeers.h"
#include "model/GUIUsers.h"
#include "settings/SettingsDlg.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

namespace program_command_window_wiring_test {

namespace {

class ProgramCommandWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = (std::filesystem::path(::testing::TempDir()) / ("pcw" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        saved = CurrentModuleFactories();
        ProgramEdges edges;
        edges.playSound = [](UINT) {}; // the test machine has no sound server
        AssembleProgram(edges);
        InitContactModel();
        m_loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
        ASSERT_TRUE(GetAppFactories().makeCmdWnd);
        made = GetAppFactories().makeCmdWnd();
        // The program's command window, its socket in the test's folder rather than the user's.
        wnd = dynamic_cast<CCmdWnd*>(made.get());
        ASSERT_TRUE(wnd && wnd->CreateIn(*m_loop, m_folder));
    }
    void TearDown() override
    {
        if (wnd)
            wnd->Destroy();
        made.reset();
        m_loop.reset();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetUserDirectory().RemoveAll();
        std::filesystem::remove_all(m_folder);
    }
    bool Run(const std::function<bool()>& done) { return m_loop->RunUntil(done, testsupport::kWaitLimitMs); }
    // Sends a command from the trusted client and waits for the window to have taken it.
    bool Command(apptest::OwnClient& client, const std::string& text)
    {
        const uint32_t sequence = client.Send(text);
        return Run([&] { return client.Answered(sequence); });
    }

    std::string m_folder;
    ModuleFactories saved;
    std::unique_ptr<win::ui::IGuiLoop> m_loop;
    std::unique_ptr<IAppCmdWnd> made;
    CCmdWnd* wnd = nullptr;
};

TEST_F(ProgramCommandWindow, ManageBlockedContactsAsksForTheSignInThenOpensTheBlockedPage)
{
    velmo_test::ScriptedDialogHost boxes;
    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg* dlg = host.MainDlg();
    ASSERT_NE(dlg, nullptr);
    apptest::OwnClient own(*m_loop, win::ipc::SocketPath(m_folder, apptest::kCmdWndClass));
    ASSERT_TRUE(own.Connected());

    // Signed out: the box, and no settings window.
    ASSERT_TRUE(Command(own, "MANAGEBLOCKCONTACTS"));
    QApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"You must be logged in to complete the operation.");
    EXPECT_EQ(dlg->OpenSettingsWindow(), nullptr);

    // Signed in: the program's settings window on its blocked-users page, and no box.
    dlg->m_bSignedIn = TRUE;
    ASSERT_TRUE(Command(own, "MANAGEBLOCKCONTACTS"));
    QApplication::processEvents();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    CSettingsDlg* settings = dlg->OpenSettingsWindow();
    ASSERT_NE(settings, nullptr) << "no settings window opened";
    EXPECT_EQ(settings->GetCurrentPage(), 6);
    EXPECT_TRUE(settings->isVisible());

    settings->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();
    dlg->m_bSignedIn = FALSE;
    dlg->DestroyWindow();
    QApplication::processEvents();
}

} // namespace

} // namespace program_command_window_wiring_test
