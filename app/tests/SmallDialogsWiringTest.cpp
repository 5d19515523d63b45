// The about box, the forgotten-password dialog and the video chat room notice as the user reaches them
// on the main window the program makes: Help's "About", the sign-in pane's forgotten-password link, and
// asking to enter a room while in one.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "guidlgs/AboutDlg.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/NewForgotPasswordDlg.h"
#include "guidlgs/VideoConfRoomDlg.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/ui/Messages.h"
#include "platform/ui/OpenAddress.h"
#include "runtime/RegSettings.h"
#include "services/tests/ServicesTestSupport.h"
#include "vcall/VideoCallMgr.h"
#include "guidlgs/tests/ModalTestSupport.h"

#include <QApplication>
#include <QTimer>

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
