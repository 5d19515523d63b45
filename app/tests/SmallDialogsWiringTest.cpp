// The about box, the forgotten-password dialog, the video chat room notice and the box of a page no
// browser opened as the user reaches them on the main window the program makes: Help's "About", the
// sign-in pane's forgotten-password link, asking to enter a room while in one, and Help's "Help topics"
// on a desktop without a browser.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "guidlgs/AboutDlg.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/MessageBoxWnd.h"
#include "guidlgs/NewForgotPasswordDlg.h"
#include "guidlgs/VideoConfRoomDlg.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/ui/Messages.h"
#include "platform/ui/OpenAddress.h"
#include "runtime/RegSettings.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/EnvGuard.h"
#include "vcall/VideoCallMgr.h"
#include "guidlgs/tests/ModalTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace small_dialogs_wiring_test {

namespace {

using dialog_tests::Press;
using dialog_tests::WhenModal;

class SmallDialogsWiring : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        saved = CurrentModuleFactories();
        AssembleProgram();
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        dlg->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        host.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    CAboutDlg* About()
    {
        auto it = dlg->Modules().windows.find(MODULE_ABOUT);
        return it == dlg->Modules().windows.end() ? nullptr : dynamic_cast<CAboutDlg*>(it->second.window.data());
    }

    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

} // namespace

// Help, "About": the about box shows; a second request brings the same window; Close makes the main
// window forget it.
TEST_P(SmallDialogsWiring, AboutShowsTheAboutBox)
{
    dlg->SendMessage(WM_COMMAND, 194, 0);
    CAboutDlg* about = About();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->GetVersion().empty());
    dlg->SendMessage(WM_COMMAND, 194, 0);
    EXPECT_EQ(About(), about);
    Press(about->CloseButton());
    QApplication::processEvents();
    EXPECT_EQ(About(), nullptr);
}

// Help, "Help topics" where the opener finds no browser (a stand-in "xdg-open" first on PATH ends with
// 3, as xdg-open does on a desktop without one): one box says so, with the address, which the user can
// select and copy from it.
TEST_P(SmallDialogsWiring, HelpTopicsWithoutABrowserSaysSoWithTheAddressToCopy)
{
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("velmo-nobrowser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        const auto opener = dir / "xdg-open";
        // It keeps what it was given, then finds no browser.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "given").string() << "'\nexit 3\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }
    testsupport::EnvGuard env;
    env.Set("PATH", dir.string() + ":" + std::getenv("PATH"));
    CDialogHost::Install();
    int boxes = 0;
    std::u16string caption, text;
    QString line;
    bool readOnly = false, shown = false;
    WhenModal<CMessageBoxWnd> when([&](CMessageBoxWnd& box) {
        ++boxes;
        caption = box.Box().GetCaption();
        text = box.Box().GetText();
        line = box.CopyableLine().text();
        readOnly = box.CopyableLine().isReadOnly();
        shown = box.CopyableLine().isVisible();
        box.SendMessage(WM_CLOSE, 0, 0);
    });
    dlg->SendMessage(WM_COMMAND, 193, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!when.seen && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    SetDialogHost(nullptr);
    std::stringstream given;
    given << std::ifstream(dir / "given").rdbuf();
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(when.seen) << "no box";
    ASSERT_FALSE(given.str().empty()) << "the opener was not started";
    EXPECT_EQ(caption, u"Velmo");
    EXPECT_EQ(text, u"No web browser could open this address:");
    EXPECT_EQ(line.toStdString(), given.str()) << "the address the opener was given";
    EXPECT_TRUE(readOnly && shown) << "selectable to copy, not to change";
    EXPECT_EQ(boxes, 1);
}

// The sign-in pane's link runs the forgotten-password dialog modally over the main window.
TEST_P(SmallDialogsWiring, TheSignInPanesLinkRunsTheForgottenPasswordDialog)
{
    ASSERT_TRUE(dlg->LoginPane()->ForgotPasswordLink().isVisible());
    WhenModal<CNewForgotPasswordDlg> when([&](CNewForgotPasswordDlg& forgot) {
        EXPECT_TRUE(forgot.isVisible());
        EXPECT_EQ(forgot.SendButton().GetWindowText(), u"Send");
        forgot.SendMessage(WM_CLOSE);
    });
    Press(dlg->LoginPane()->ForgotPasswordLink());
    EXPECT_TRUE(when.seen);
}

// A partner's installation ("WebAccountForgotPassword" 1 under the program's main key, read as the
// main window is made) sends the same link to the partner's forgotten-password page (partner link 7)
// in the user's browser; the dialog does not come.
TEST_P(SmallDialogsWiring, APartnersInstallationSendsTheLinkToThePartnersPage)
{
    host.reset();
    QApplication::processEvents();
    {
        CRegSettings key;
        ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
        ASSERT_TRUE(key.WriteDword(u"WebAccountForgotPassword", 1));
    }
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    dlg = host->MainDlg();
    dlg->show();
    QApplication::processEvents();
    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& address) {
        opened.push_back(address);
        return true;
    });
    WhenModal<CNewForgotPasswordDlg> when([&](CNewForgotPasswordDlg& forgot) { forgot.SendMessage(WM_CLOSE); });
    Press(dlg->LoginPane()->ForgotPasswordLink());
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    win::ui::SetAddressLauncher(nullptr);
    CGlobalParams::GetInstance()->m_bWebForgotPassword = 0;
    EXPECT_FALSE(when.seen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], BuildPartnerLinkUrl(7));
    EXPECT_NE(opened[0].find(u"/partner/"), std::u16string::npos);
    EXPECT_NE(opened[0].find(u"&link=7"), std::u16string::npos);
}

// Entering a room from the room list while in a room shows the kind-2 notice, the shorter one
// without a link, over the main window; OK ends it and no room is entered.
TEST_P(SmallDialogsWiring, EnteringASecondRoomShowsTheOtherRoomNotice)
{
    dlg->m_rooms = {{u"r-1", u"Lobby"}};
    dlg->CallMgr().m_bRoomCall = 1;
    WhenModal<CVideoConfRoomDlg> when([&](CVideoConfRoomDlg& notice) {
        EXPECT_EQ(notice.GetKind(), CVideoConfRoomDlg::kKindOtherRoom);
        EXPECT_TRUE(IsRectEmpty(notice.LinkRect()));
        EXPECT_EQ(notice.MainText(),
                  u"In order to enter another video chat room,\nyou need to exit from your current room.");
        Press(notice.OkButton());
    });
    dlg->SendMessage(WM_COMMAND, 595, 0);
    dlg->CallMgr().m_bRoomCall = 0;
    EXPECT_TRUE(when.seen);
}

INSTANTIATE_TEST_SUITE_P(Qt, SmallDialogsWiring, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace small_dialogs_wiring_test
