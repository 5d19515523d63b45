// The own id copied by command 9421 on a real X display: the test's own Xvfb, the main window in a
// child process on Qt's X11 platform, and xclip reading the display's clipboard while the child owns it.
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "services/Dialogs.h"
#include "testing/DisplayClipboard.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>

namespace velmo_dlg_copy_id_test {

// Runs only as the child of the test below, on the X11 platform.
TEST(CopyMyIdOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    win::ui::QtLoop qt;
    win::ui::SetProcessGuiLoop(&qt);
    InitContactModel();
    GetSignedInUser()->SetJid(u"alice@velmo.test/home");
    velmo_test::ScriptedDialogHost boxes;
    {
        CVelmoDlg dlg(nullptr, nullptr);
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.SendMessage(WM_COMMAND, 9421, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption + u": " + boxes.boxes[0].text,
                  u"Velmo: Your Velmo ID was copied to the clipboard.");
        EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
        // The clipboard is this process's while xclip asks for it: the events go on meanwhile.
        const testsupport::ToolRun xclip = testsupport::ReadDisplayClipboard();
        EXPECT_EQ(xclip.status, 0) << xclip.err;
        EXPECT_EQ(xclip.out, "alice");
        dlg.DestroyWindow();
    }
    QApplication::processEvents();
    GetSignedInUser()->SetJid(u"");
    GetUserDirectory().RemoveAll();
    win::ui::SetProcessGuiLoop(nullptr);
}

// The own user name, without domain or resource, is what the display's clipboard holds.
TEST(CopyMyIdOnX11, TheOwnUserNameIsOnTheDisplaysClipboard)
{
    apptest::UserFolders folders{"vclip"};
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("640x480x24", &error)) << error;
    testsupport::EnvGuard env;
    env.Set("VELMO_TEST_QPA", "xcb");
    // The X11 platform's plug-ins keep a few blocks to the end of the process; they are not ours.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    const testsupport::ToolRun child = testsupport::RunTool(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=CopyMyIdOnX11.DISABLED_Child"});
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace velmo_dlg_copy_id_test
