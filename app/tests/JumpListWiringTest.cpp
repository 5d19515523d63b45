// The launcher tasks of the assembled program's main window: once the program is registered as the
// handler of its links (its desktop entry written), the main window's start writes the signed-out
// user's tasks into that entry, a completed sign-in the signed-in user's, and each entry passes
// desktop-file-validate. The window's icon shows the own state's overlay.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/Velmo.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/GUIUsers.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/ShellFolders.h"
#include "testing/ProsodyServer.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace jump_list_wiring_test {

namespace {

namespace fs = std::filesystem;

// The names of the entry's launcher actions, in order.
std::vector<std::string> LauncherTasks(const fs::path& entry)
{
    std::vector<std::string> names;
    std::ifstream in(entry);
    bool action = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[')
            action = line.rfind("[Desktop Action ", 0) == 0;
        else if (action && line.rfind("Name=", 0) == 0)
            names.push_back(line.substr(5));
    }
    return names;
}

TEST(JumpListWiring, TheMainWindowWritesEachStatussTasksIntoTheProgramsValidEntry)
{
    if (!testsupport::ProgramOnPath("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed";
    // The user's own folders, desktop entries among them.
    apptest::UserFolders folders{"vjump"};
    const ModuleFactories saved = CurrentModuleFactories();
    ProgramEdges edges;
    edges.playSound = [](UINT) {}; // the test machine has no sound server
    AssembleProgram(edges);
    InitContactModel();
    GetSignedInUser()->SetJid(u"me@velmo.test");
    velmo_test::ScriptedDialogHost boxes;
    // The program registered as its links' handler, as its registration switch does.
    ASSERT_TRUE(win::RegisterUrlSchemeHandler(CVelmoApp::kDesktopEntryId, "Velmo", win::ToNativePath(win::GetProgramPath()),
                                              {"velmo"}));
    const fs::path entry = folders.root / "data" / "applications" / CVelmoApp::kDesktopEntryId;
    ASSERT_TRUE(fs::exists(entry));

    {
        CMainDlgHost host(nullptr, nullptr);
        ASSERT_TRUE(host.Create());
        CVelmoDlg* dlg = host.MainDlg();
        ASSERT_NE(dlg, nullptr);
        // Each status's tasks, in the entry the program wrote, which stays valid.
        const auto expectTasks = [&](const char* when, const std::vector<std::string>& tasks) {
            EXPECT_EQ(LauncherTasks(entry), tasks) << when;
            const testsupport::ToolRun check = testsupport::RunTool({"desktop-file-validate", entry.string()});
            EXPECT_EQ(check.status, 0) << when << ": " << check.out << check.err;
        };
        expectTasks("started", {"Settings", "Log in", "Exit"});
        // The window's icon carries the own state's overlay in its lower right: offline signed out.
        const auto icon = [&] { return dlg->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); };
        dlg->UpdateTrayIcon(0);
        const QImage offline = icon();
        EXPECT_EQ(dlg->JumpList().GetOverlayIcon(), 1);

        host.OnSignInCompleted();
        expectTasks("signed in", {"Online", "Busy", "Away", "Invisible", "Settings", "Log out", "Exit"});
        // Online once signed in: another overlay over the same icon.
        GetSignedInUser()->m_nPresence = PRESENCE_ONLINE;
        dlg->UpdateTrayIcon(1);
        EXPECT_EQ(dlg->JumpList().GetOverlayIcon(), 0);
        const QImage online = icon();
        EXPECT_NE(online.copy(16, 16, 16, 16), offline.copy(16, 16, 16, 16)) << "the overlay did not change";
        EXPECT_EQ(online.copy(0, 0, 16, 16), offline.copy(0, 0, 16, 16)) << "the icon itself changed";
        dlg->DestroyWindow();
        QApplication::processEvents();
    }
    win::UnregisterUrlSchemeHandler(CVelmoApp::kDesktopEntryId, {"velmo"});
    GetSignedInUser()->SetJid(u"");
    GetUserDirectory().RemoveAll();
    CurrentModuleFactories() = saved;
    SetAppFactories({});
}

} // namespace

} // namespace jump_list_wiring_test
