// The phone-number dialogs and the call-me link panel as a user reaches them in the program as it
// assembles itself: the main window made as the program makes it, signed in; "Add phone number"
// (2360) on a contact shows the add-number window on that contact, the offer to keep a number just
// used (0x107C) runs the new phone entry dialog on it, and in the program's call window the call-me
// alert's link (11) and the broadcast link the main window hands on open the add-to-call panel on the
// program's own link page, in call-me and in broadcast mode, whose e-mail action runs the program's
// e-mail recipients dialog for the link.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/MainWindowTest.h"
#include "guidlgs/AddEMailDlg.h"
#include "guidlgs/tests/ModalTestSupport.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/AddPhoneNumberDlg.h"
#include "rosterui/CallMeLinkDlg.h"
#include "rosterui/NewPhoneEntryDlg.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace phone_number_dialogs_wiring_test {

namespace {

class PhoneNumberDialogsWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
        AssembleProgram();
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        ASSERT_NE(dlg, nullptr);
        dlg->m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        host.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    template <class W>
    static W* Shown()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<W*>(w); found && !found->IsDestroyed() && found->isVisible())
                return found;
        return nullptr;
    }

    apptest::ThreadCtxRelease release;
    apptest::UserFolders folders{"vpnw"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

} // namespace

TEST_F(PhoneNumberDialogsWiring, AddPhoneNumberShowsTheWindowOnTheContactAndItsCloseIsHeard)
{
    int created = 0;
    CObjPtr<CGUIUser> ann = GetOrCreateUser(u"ann@velmo.test", created, true);
    CObjPtr<CGUIUsers> targets(new CGUIUsers);
    targets->SetAt(ann->GetUserName(), ann);
    dlg->SetTargetUsers(27, targets.Get());
    dlg->SendMessage(WM_COMMAND, 2360, 0);
    CAddPhoneNumberDlg* window = Shown<CAddPhoneNumberDlg>();
    ASSERT_NE(window, nullptr) << "the add-number window is up";
    EXPECT_EQ(window->GetContact(), ann.Get());
    EXPECT_EQ(window->GetCallButton().GetWindowText(), u"Save & call");
    ASSERT_EQ(dlg->Modules().windows.count(MODULE_ADD_PHONE_NUMBER), 1u);

    // Cancel closes it; the main window forgets it and a second command makes a new one.
    window->SendMessage(WM_COMMAND, CAddPhoneNumberDlg::IDC_CANCEL, 0);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dlg->Modules().windows.count(MODULE_ADD_PHONE_NUMBER), 0u);
    EXPECT_EQ(Shown<CAddPhoneNumberDlg>(), nullptr);
    dlg->SetTargetUsers(27, targets.Get());
    dlg->SendMessage(WM_COMMAND, 2360, 0);
    EXPECT_NE(Shown<CAddPhoneNumberDlg>(), nullptr);
}

TEST_F(PhoneNumberDialogsWiring, TheOfferToKeepANumberRunsTheNewPhoneEntryDialogOnIt)
{
    int created = 0;
    CObjPtr<CGUIUser> number = GetOrCreateUser(u"+442071234567@phone", created, true);
    ASSERT_TRUE(number->IsPhoneNumberUser());
    bool seen = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (CNewPhoneEntryDlg* entry = Shown<CNewPhoneEntryDlg>(); entry && !seen) {
            seen = true;
            EXPECT_EQ(entry->GetNumber(), number->GetGuiName());
            EXPECT_EQ(entry->GetParentWindow(), dlg);
            entry->EndDialog(win::ui::IDCANCEL);
        }
    });
    probe.start(10);
    number->AddRefObj(); // the poster's reference, which the handler takes over
    dlg->SendMessage(CVelmoDlg::kMsgSavePhoneNumber, 0, reinterpret_cast<LPARAM>(number.Get()));
    probe.stop();
    EXPECT_TRUE(seen) << "the new phone entry dialog came up";
}

namespace {

// The render host ends with the main window, after the test: this thread's runtime data goes after it.
class CallMeLinkWiring : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    CallMeLinkWiring() : MainWindowTest("vclw", u"alice@velmo.test") {}
    void SetUp() override
    {
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        host.callMeLink = u"https://velmo.test/callme/alice";
        host.callMeLinkEnabled = u"1";
        ASSERT_EQ(dlg.CreateVideoCallDlg(nullptr, nullptr), 0);
        call = CVCallDlg::GetOpenCallDlg();
        ASSERT_TRUE(call);
    }
    void TearDown() override
    {
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        EndMainWindow();
    }
    CCallMeLinkDlg* LinkPage() const
    {
        auto* panel = dynamic_cast<CAddContactsDlg*>(call->GetAddToCallPanel());
        return panel ? dynamic_cast<CCallMeLinkDlg*>(panel->m_linkPage.get()) : nullptr;
    }

    testsupport::EnvGuard env;
    GuiTaskQueue guiTasks{qt};
    CVCallDlg* call = nullptr;
};

} // namespace

TEST_F(CallMeLinkWiring, TheAlertLinkAndTheBroadcastLinkOpenTheProgramsLinkPage)
{
    call->SendMessage(WM_CALLUI_ITEM_EVENT, 11, 0);
    CCallMeLinkDlg* page = LinkPage();
    ASSERT_NE(page, nullptr) << "the add-to-call panel shows the program's call-me link page";
    EXPECT_FALSE(page->IsBroadcast());
    EXPECT_TRUE(page->IsLinkEnabled());
    EXPECT_EQ(page->GetLinkEdit().GetWindowText(), u"https://velmo.test/callme/alice");
    EXPECT_TRUE(page->isVisible());

    CModuleCallWindow* face = dlg.Modules().callWindow.get();
    ASSERT_NE(face, nullptr);
    face->SetBroadcastLink(u"https://velmo.test/live/9");
    page = LinkPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsBroadcast());
    EXPECT_EQ(page->GetLinkEdit().GetWindowText(), u"https://velmo.test/live/9");
}

// The link page's e-mail action runs the program's e-mail recipients dialog in Call Me link mode with
// an empty list: nothing to send until an address is added; Cancel ends it and sends nothing.
TEST_F(CallMeLinkWiring, TheEMailActionRunsTheEMailRecipientsDialogForTheLink)
{
    call->SendMessage(WM_CALLUI_ITEM_EVENT, 11, 0);
    CCallMeLinkDlg* page = LinkPage();
    ASSERT_NE(page, nullptr);
    const RECT mail = page->GetEMailRect();
    ASSERT_FALSE(IsRectEmpty(mail));
    dialog_tests::WhenModal<CAddEMailDlg> when([&](CAddEMailDlg& email) {
        EXPECT_EQ(email.GetMode(), CAddEMailDlg::kModeCallMeLink);
        EXPECT_EQ(email.GetWindowText(), u"Send Call Me link");
        EXPECT_EQ(email.List().GetItemCount(), 0);
        EXPECT_FALSE(email.OkButton().isEnabled());
        dialog_tests::Press(email.CancelButton());
    });
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier,
                      QPoint((mail.left + mail.right) / 2, (mail.top + mail.bottom) / 2));
    EXPECT_TRUE(when.seen);
}

} // namespace phone_number_dialogs_wiring_test
