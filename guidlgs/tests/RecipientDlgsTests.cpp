// The contact windows open the e-mail dialog through their own seam: once registered it is this
// program's e-mail recipients dialog, over the parent, contacts and mode they gave; the phone book's
// import is the Outlook one.
#include "guidlgs/RecipientDlgs.h"

#include "guidlgs/ImportPhoneNumbersDlg.h"
#include "guidlgs/tests/ScriptedOutlook.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/DialerPages.h"
#include "rosterui/PhoneBookMngmntDlg.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

namespace recipient_dlgs_tests {

namespace {

class RecipientDlgs : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
    }
    void TearDown() override
    {
        RegisterAddEMailDialogMaker({});
        RegisterImportPhoneNumbersDialogMaker({});
        RegisterOutlookCheck({});
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    win::ui::QtLoop qt;
    velmo_test::ScopedMainDlgHost host;
};

} // namespace

TEST_F(RecipientDlgs, TheContactWindowsEMailDialogIsThisOneOnceRegistered)
{
    EXPECT_EQ(MakeAddEMailDialog(nullptr, nullptr, 2), nullptr);
    EXPECT_EQ(MakeImportPhoneNumbersDialog(nullptr), nullptr);
    RegisterContactDialogs();

    win::ui::Window parent;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    CObjPtr<CGUIUser> ann(new CGUIUser);
    ann->SetJid(u"EMAIL:ann@mail.example");
    users->SetAt(ann->GetUserName(), ann);
    for (CGUIUsers* given : {static_cast<CGUIUsers*>(nullptr), users.Get()}) {
        auto email = MakeAddEMailDialog(&parent, given, 2);
        ASSERT_NE(email, nullptr);
        CAddEMailDlg* shown = nullptr;
        int rows = -1;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = dynamic_cast<CAddEMailDlg*>(w); dlg && dlg->IsModalRunning()) {
                    shown = dlg;
                    rows = dlg->List().GetItemCount();
                    dlg->SendMessage(WM_COMMAND, CAddEMailDlg::IDC_CANCEL, 0);
                }
        });
        EXPECT_EQ(email->DoModal(), win::ui::IDCANCEL);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->GetMode(), 2);
        EXPECT_EQ(rows, given ? 1 : 0);
    }
    EXPECT_NE(dynamic_cast<CImportPhoneNumbersDlg*>(MakeImportPhoneNumbersDialog(&parent).get()), nullptr);
}

// The phone book's Outlook check, once registered, makes the import's Outlook and reports how that went.
TEST_F(RecipientDlgs, ThePhoneBooksOutlookCheckMakesTheImportsOutlook)
{
    EXPECT_FALSE(HasOutlookCheck());
    RegisterContactDialogs();
    ASSERT_TRUE(HasOutlookCheck());
    outlook_test::Model outlook;
    const struct {
        const char* outlook;
        Outlook::ApplicationSource source;
        HRESULT result;
    } cases[] = {
        {"the program's own", {}, Outlook::kClassNotRegistered},
        {"there", outlook.Source(), S_OK},
        {"refusing", [] () -> std::shared_ptr<Outlook::Application> { throw Outlook::COutlookError(E_ACCESSDENIED); },
         E_ACCESSDENIED},
        {"giving nothing", [] { return std::shared_ptr<Outlook::Application>(); }, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outlook);
        Outlook::SetApplicationSource(c.source);
        EXPECT_EQ(CheckOutlook(), c.result);
    }
    Outlook::SetApplicationSource({});
    RegisterAddEMailDialogMaker({});
    RegisterImportPhoneNumbersDialogMaker({});
    RegisterOutlookCheck({});
}

} // namespace recipient_dlgs_tests
