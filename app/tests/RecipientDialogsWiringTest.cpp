// The video-message window's two recipient dialogs as the user reaches them on the main window the
// program makes: the recording window (module 1) comes from the program's own factories, its
// add-mobile and e-mail buttons show the program's own dialogs, and what the user adds there ends up
// among the message's recipients. The sound back end is the fake one (no sound card here).
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "guidlgs/RecipientDlgs.h"
#include "guidlgs/VMsgWnd.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "platform/audio/FakeAudio.h"
#include "services/tests/ServicesTestSupport.h"
#include "guidlgs/tests/ModalTestSupport.h"

#include <QApplication>
#include <QTimer>

#include <functional>

namespace recipient_dialogs_wiring_test {

namespace {

using dialog_tests::Press;
using dialog_tests::WhenModal;

class RecipientDialogsWiring : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        audio::SetBackend(fake);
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
        // The recording window goes first, as the user closes it; the main window then goes alone.
        if (dlg)
            if (CVMsgWnd* window = dlg->Modules().videoMessage.object)
                window->EndWindow(win::ui::IDCANCEL);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        host.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        audio::SetBackend(nullptr);
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // The recording window for a new message to one contact, as the main window opens it.
    CVMsgWnd* OpenRecording()
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
        users->SetAt(bob->GetUserName(), bob);
        dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 0, u"", 0);
        CVMsgWnd* window = dlg->Modules().videoMessage.object;
        return window && window->isVisible() ? window : nullptr;
    }

    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

} // namespace

// The window's add-mobile button shows the add-mobile dialog; a number typed there becomes a mobile
// recipient of the message.
TEST_P(RecipientDialogsWiring, TheAddMobileButtonAddsAMobileRecipient)
{
    CVMsgWnd* window = OpenRecording();
    ASSERT_NE(window, nullptr);
    WhenModal<CAddMobileDlg> when([&](CAddMobileDlg& mobile) {
        EXPECT_TRUE(mobile.isVisible());
        EXPECT_EQ(mobile.List().GetItemCount(), 0);
        mobile.NumberEdit().SetWindowText(u"+447700900123");
        Press(mobile.AddButton());
        Press(mobile.OkButton());
    });
    ASSERT_TRUE(window->Button(IDC_VM_MOBILE).isEnabled());
    Press(window->Button(IDC_VM_MOBILE));
    EXPECT_TRUE(when.seen);
    CGUIUsers* recipients = window->GetEntry()->m_pUsers.Get();
    ASSERT_NE(recipients, nullptr);
    CObjPtr<CGUIUser> added = recipients->Lookup(u"+447700900123");
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->IsPhoneUser());
    EXPECT_TRUE(recipients->Lookup(u"bob")) << "the contact stays";
}

// The window's e-mail button shows the e-mail recipients dialog in recipients mode; an address typed
// there becomes an e-mail recipient of the message.
TEST_P(RecipientDialogsWiring, TheEMailButtonAddsAnEMailRecipient)
{
    CVMsgWnd* window = OpenRecording();
    ASSERT_NE(window, nullptr);
    WhenModal<CAddEMailDlg> when([&](CAddEMailDlg& email) {
        EXPECT_TRUE(email.isVisible());
        EXPECT_EQ(email.GetMode(), CAddEMailDlg::kModeRecipients);
        email.AddressEdit().SetWindowText(u"Ann@Mail.Example");
        Press(email.AddButton());
        Press(email.OkButton());
    });
    ASSERT_TRUE(window->Button(IDC_VM_EMAIL).isEnabled());
    Press(window->Button(IDC_VM_EMAIL));
    EXPECT_TRUE(when.seen);
    CGUIUsers* recipients = window->GetEntry()->m_pUsers.Get();
    ASSERT_NE(recipients, nullptr);
    CObjPtr<CGUIUser> added = recipients->Lookup(u"ann@mail.example");
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->IsEmailUser());
    EXPECT_EQ(added->GetJid(), u"EMAIL:ann@mail.example");
    EXPECT_EQ(added->GetDisplayName(), u"Ann@Mail.Example");
}

INSTANTIATE_TEST_SUITE_P(Qt, RecipientDialogsWiring, ::testing::Values(win::ui::GuiLoopKind::Qt),
                         services_tests::LoopName);

} // namespace recipient_dialogs_wiring_test
